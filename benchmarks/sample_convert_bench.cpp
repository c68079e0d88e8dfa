// Throughput of the sample conversion between file bytes and internal
// samples, one run per byte layout, on a second of 48 kHz stereo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/core/sample_convert.h"

namespace {

constexpr size_t kSamples = 96000;

std::vector<uint8_t> NoiseBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

void BM_Decode(benchmark::State& state) {
    const auto layout = static_cast<LPcmLayout>(state.range(0));
    const std::vector<uint8_t> in = NoiseBytes(kSamples * 8);
    std::vector<int32_t> out(kSamples);
    for (auto _ : state) {
        LDecodePcmBytes(layout, in.data(), out.data(), kSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_Encode(benchmark::State& state) {
    const auto layout = static_cast<LPcmOutLayout>(state.range(0));
    std::vector<int32_t> in(kSamples);
    const std::vector<uint8_t> noise = NoiseBytes(kSamples);
    for (size_t i = 0; i < kSamples; ++i)
        in[i] = (static_cast<int32_t>(noise[i]) - 128) * 4096;
    std::vector<uint8_t> out(kSamples * 4);
    for (auto _ : state) {
        LEncodePcmBytes(layout, in.data(), out.data(), kSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

}  // namespace

// Layouts: s16le, s16be, s24le, s24be, s32le, s32be, f32le, f32be, f64le, f64be.
BENCHMARK(BM_Decode)->DenseRange(static_cast<int>(LPcmLayout::kS16Le), static_cast<int>(LPcmLayout::kF64BeScaled));
// Layouts: s16le, s24le, s32le, f32le.
BENCHMARK(BM_Encode)->DenseRange(static_cast<int>(LPcmOutLayout::kS16Le), static_cast<int>(LPcmOutLayout::kF32Le));
