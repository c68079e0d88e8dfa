// GSM 06.10 encoding and decoding speed of our codec core against libgsm on
// the same material, as multiples of real time on one core (counter
// "x_realtime": seconds of 8 kHz audio coded per second of CPU time).
// BM_Gsm*Ratio runs both in turns and reports ours / libgsm in thread CPU
// time ("ratio", see ratio_support.h).
//
// The material is 10 s of a synthetic voiced signal (a gliding pitch with
// harmonics under a syllable envelope, plus breath noise); both encoders see
// the same 16-bit samples and both decoders the same frames (libgsm's), and
// both produce 16-bit samples. Our codec works in the internal sample form, so
// its conversions from and to 16-bit run inside the timed loop, as they do
// when the program reads or writes such a file.

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/core/sample_convert.h"
#include "audio/formats/gsm_codec.h"
#include "benchmarks/ratio_support.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 10;

struct Material {
    std::vector<int16_t> pcm;       // 16-bit samples for libgsm
    std::vector<uint8_t> pcmBytes;  // the same as little-endian bytes for us
    std::vector<uint8_t> frames;    // libgsm's 33-byte frames
};

const Material& Speech() {
    static const Material m = [] {
        Material r;
        const size_t n = size_t(kRate) * kSeconds;
        r.pcm.resize(n);
        uint32_t seed = 7;
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            const double f0 = 110 + 40 * std::sin(2 * M_PI * 0.7 * t);
            phase += 2 * M_PI * f0 / kRate;
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(h * phase) / h * (h == 3 || h == 7 ? 2.0 : 1.0);
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            seed = seed * 1664525 + 1013904223;
            const double noise = (int32_t(seed) / 2147483648.0) * 0.02;
            r.pcm[i] = int16_t(std::lround((0.2 * v * envelope + noise) * 32767));
        }
        r.pcmBytes.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            r.pcmBytes[2 * i] = uint8_t(uint16_t(r.pcm[i]) & 0xFF);
            r.pcmBytes[2 * i + 1] = uint8_t(uint16_t(r.pcm[i]) >> 8);
        }
        gsm g = gsm_create();
        for (size_t i = 0; i + 160 <= n; i += 160) {
            gsm_frame f;
            gsm_encode(g, r.pcm.data() + i, f);
            r.frames.insert(r.frames.end(), f, f + sizeof f);
        }
        gsm_destroy(g);
        return r;
    }();
    return m;
}

void SetRate(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One whole pass over the material by each side: 16-bit samples to packed
// frames, and frames to 16-bit samples.
void EncodeOursOnce(const Material& m) {
    uint8_t out[kGsmFrameBytes];
    int32_t samples[kGsmFrameSamples];
    LGsmEncoderState enc;
    for (size_t i = 0; i + kGsmFrameSamples <= m.pcm.size(); i += kGsmFrameSamples) {
        LDecodePcmBytes(LPcmLayout::kS16Le, m.pcmBytes.data() + 2 * i, samples, kGsmFrameSamples);
        LGsmFrameParams params;
        LGsmEncodeFrame(enc, samples, &params);
        LGsmPackFrame33(params, out);
        benchmark::DoNotOptimize(out);
    }
}

void EncodeLibgsmOnce(std::vector<int16_t>& in) {  // gsm_encode takes a non-const buffer
    gsm_frame out;
    gsm g = gsm_create();
    for (size_t i = 0; i + 160 <= in.size(); i += 160) {
        gsm_encode(g, in.data() + i, out);
        benchmark::DoNotOptimize(out);
    }
    gsm_destroy(g);
}

void DecodeOursOnce(const Material& m) {
    int32_t samples[kGsmFrameSamples];
    uint8_t out[2 * kGsmFrameSamples];
    LGsmDecoderState dec;
    for (size_t i = 0; i + kGsmFrameBytes <= m.frames.size(); i += kGsmFrameBytes) {
        LGsmFrameParams params;
        LGsmUnpackFrame33(m.frames.data() + i, &params);
        LGsmDecodeFrame(dec, params, samples);
        LEncodePcmBytes(LPcmOutLayout::kS16Le, samples, out, kGsmFrameSamples);
        benchmark::DoNotOptimize(out);
    }
}

void DecodeLibgsmOnce(std::vector<uint8_t>& frames) {
    gsm_signal out[160];
    gsm g = gsm_create();
    for (size_t i = 0; i + 33 <= frames.size(); i += 33) {
        gsm_decode(g, frames.data() + i, out);
        benchmark::DoNotOptimize(out);
    }
    gsm_destroy(g);
}

template <typename Once> void Repeat(benchmark::State& state, Once&& once) {
    for (auto _ : state)
        once();
    SetRate(state);
}

void BM_GsmEncodeOurs(benchmark::State& state) {
    const Material& m = Speech();
    Repeat(state, [&] { EncodeOursOnce(m); });
}

void BM_GsmEncodeLibgsm(benchmark::State& state) {
    std::vector<int16_t> in = Speech().pcm;
    Repeat(state, [&] { EncodeLibgsmOnce(in); });
}

void BM_GsmDecodeOurs(benchmark::State& state) {
    const Material& m = Speech();
    Repeat(state, [&] { DecodeOursOnce(m); });
}

void BM_GsmDecodeLibgsm(benchmark::State& state) {
    std::vector<uint8_t> frames = Speech().frames;
    Repeat(state, [&] { DecodeLibgsmOnce(frames); });
}

void BM_GsmEncodeRatio(benchmark::State& state) {
    const Material& m = Speech();
    std::vector<int16_t> in = m.pcm;
    vd::bench::RunInTurns(
        state, "libgsm", [&] { EncodeOursOnce(m); }, [&] { EncodeLibgsmOnce(in); });
}

void BM_GsmDecodeRatio(benchmark::State& state) {
    const Material& m = Speech();
    std::vector<uint8_t> frames = m.frames;
    vd::bench::RunInTurns(
        state, "libgsm", [&] { DecodeOursOnce(m); }, [&] { DecodeLibgsmOnce(frames); });
}

}  // namespace

BENCHMARK(BM_GsmEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmEncodeLibgsm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmDecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmDecodeLibgsm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmEncodeRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmDecodeRatio)->Unit(benchmark::kMillisecond);
