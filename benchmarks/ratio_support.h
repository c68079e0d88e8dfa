// Our code against its reference library in one benchmark: the two run in
// turns inside each iteration (the order swapped every time) and the counters
// give each one's thread CPU time per iteration and "ratio", ours over the
// reference. Thread CPU time is disturbed less than wall time on a loaded
// machine; run with --benchmark_repetitions for a median.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

namespace vd::bench {

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ours() and reference() each do one whole unit of work.
template <typename Ours, typename Reference>
void RunInTurns(benchmark::State& state, const std::string& referenceName, Ours&& ours, Reference&& reference) {
    double oursCpu = 0, referenceCpu = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            const double start = ThreadCpuSeconds();
            if (runOurs)
                ours();
            else
                reference();
            (runOurs ? oursCpu : referenceCpu) += ThreadCpuSeconds() - start;
        }
        oursFirst = !oursFirst;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursCpu * 1000 / n;
    state.counters[referenceName + "_ms"] = referenceCpu * 1000 / n;
    state.counters["ratio"] = referenceCpu > 0 ? oursCpu / referenceCpu : 0;
    state.SetLabel("ours / " + referenceName + ", thread CPU time");
}

}  // namespace vd::bench
