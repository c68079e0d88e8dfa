// The natural text order (LNaturalCompare) against glibc's strverscmp on the
// same names, in one run: each unit of work compares 10,000 pairs of names.
// Two sets: file-like names with short numbers ("Dictation 0042 Smith.wav")
// and names with long digit runs (20 to 40 digits), where our order reads
// each run once to its end and strverscmp walks it digit by digit. The two
// orders differ (ours folds case and puts bytes above 0x7F first); only their
// cost is compared here. Run pinned to a timing core: taskset -c 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/ratio_support.h"
#include "ui/controls/lists/list_sorter.h"

namespace {

constexpr std::size_t kPairs = 10000;

std::vector<std::string> FileNames() {
    static const char* const people[] = {"Smith", "jones", "Brown", "miller", "Davis", "wilson"};
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kPairs; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(random() % 2000));
        names.push_back(std::string("Dictation ") + number + " " + people[random() % 6] + ".wav");
    }
    return names;
}

std::vector<std::string> LongRunNames() {
    std::mt19937 random(11);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kPairs; ++i) {
        std::string name = "job-";
        const std::size_t digits = 20 + random() % 21;
        // Mostly one shared prefix, so the runs must be read far in.
        for (std::size_t d = 0; d < digits; ++d)
            name += static_cast<char>(d < digits - 4 ? '1' : '0' + random() % 10);
        name += "-part" + std::to_string(random() % 100);
        names.push_back(name);
    }
    return names;
}

template <typename Compare> int ComparePairs(const std::vector<std::string>& names, Compare compare) {
    int sum = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int order = compare(names[i].c_str(), names[(i * 7919 + 1) % names.size()].c_str());
        sum += (order > 0) - (order < 0);
    }
    return sum;
}

void Run(benchmark::State& state, const std::vector<std::string>& names) {
    vd::bench::RunInTurns(
        state, "strverscmp", [&] { benchmark::DoNotOptimize(ComparePairs(names, LNaturalCompare)); },
        [&] { benchmark::DoNotOptimize(ComparePairs(names, strverscmp)); });
}

void BM_NaturalCompareFileNames(benchmark::State& state) {
    Run(state, FileNames());
}

void BM_NaturalCompareLongDigitRuns(benchmark::State& state) {
    Run(state, LongRunNames());
}

}  // namespace

BENCHMARK(BM_NaturalCompareFileNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalCompareLongDigitRuns)->Unit(benchmark::kMillisecond);
