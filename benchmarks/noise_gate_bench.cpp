// Throughput of the four-band noise gate: frames per second through
// LNoiseReductionSource at the default level, for mono and stereo 44100 Hz
// speech-like input (a tone burst every other block over low noise).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/engine/noise_gate.h"

namespace {

// A source that repeats a prepared second of audio for ever.
class LoopSource : public LSoundSourceBase {
public:
    LoopSource(int channels)
        : LSoundSourceBase(44100, static_cast<uint8_t>(channels), kPeakBoundPcm) {
        m_samples.resize(static_cast<size_t>(44100 * channels));
        uint32_t seed = 1;
        for (size_t f = 0; f < 44100; ++f) {
            const bool speech = (f / 1470) % 2 == 0;
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 64.0;
                const double tone = speech ? 60000.0 * std::sin(2 * M_PI * 700.0 * f / 44100.0) : 0.0;
                m_samples[f * channels + c] = static_cast<int32_t>(noise + tone);
            }
        }
    }
    void Read(int32_t* out, int64_t frames) override {
        const int ch = Channels();
        for (int64_t f = 0; f < frames; ++f, ++m_position)
            for (int c = 0; c < ch; ++c)
                out[f * ch + c] = m_samples[static_cast<size_t>((m_position % 44100) * ch + c)];
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return INT64_MAX / 2; }
    void Seek(int64_t frame) override { m_position = frame; }

private:
    std::vector<int32_t> m_samples;
    int64_t m_position = 0;
};

void BM_NoiseGate(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    LSoundSource source(new LoopSource(channels));
    LSoundSource gated;
    LNoiseReductionEffect(LNoiseReductionLevelsFromSetting(kNoiseReductionDefaultLevel)).Apply(gated, source);
    std::vector<int32_t> buffer(static_cast<size_t>(8192 * channels));
    for (auto _ : state) {
        gated->Read(buffer.data(), 8192);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 8192);
    state.SetLabel("items = frames");
}
BENCHMARK(BM_NoiseGate)->Arg(1)->Arg(2);

}  // namespace
