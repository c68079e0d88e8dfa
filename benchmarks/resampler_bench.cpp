// Rate conversion cost: the program's converter and libsoxr on the same
// conversions (44100 -> 16000 and 8000 -> 44100), one second of mono audio
// per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <soxr.h>
#include <vector>

#include "audio/core/resampler.h"

namespace {

class ToneSource : public LSoundSourceBase {
public:
    explicit ToneSource(int32_t rate) : LSoundSourceBase(rate, 1, 0x7FFF0) {}
    void Read(int32_t* out, int64_t frames) override {
        for (int64_t i = 0; i < frames; ++i, ++m_position)
            out[i] = static_cast<int32_t>(262144 * std::sin(0.0713 * static_cast<double>(m_position)));
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return INT64_MAX / 4; }

private:
    int64_t m_position = 0;
};

void OursConvert(benchmark::State& state, int from, int to) {
    LSoundSource source(new ToneSource(from));
    LRateConverterEffect(to).Apply(source, LSoundSource(source));
    std::vector<int32_t> out(8192);
    for (auto _ : state) {
        for (int done = 0; done < to; done += 8192) source->Read(out.data(), std::min(8192, to - done));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * to);
    state.SetLabel("frames out per second of audio: " + std::to_string(to));
}

void SoxrConvert(benchmark::State& state, int from, int to) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
    soxr_t soxr = soxr_create(from, to, 1, &error, &io, nullptr, nullptr);
    if (error) {
        state.SkipWithError(error);
        return;
    }
    std::vector<int32_t> in(static_cast<size_t>(from)), out(static_cast<size_t>(to) + 64);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(262144 * std::sin(0.0713 * double(i))) * 4096;
    for (auto _ : state) {
        size_t done = 0;
        soxr_process(soxr, in.data(), in.size(), nullptr, out.data(), out.size(), &done);
        benchmark::DoNotOptimize(out.data());
    }
    soxr_delete(soxr);
    state.SetItemsProcessed(state.iterations() * to);
}

}  // namespace

BENCHMARK_CAPTURE(OursConvert, 44100_to_16000, 44100, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SoxrConvert, 44100_to_16000, 44100, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, 8000_to_44100, 8000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SoxrConvert, 8000_to_44100, 8000, 44100)->Unit(benchmark::kMillisecond);
