// Rate conversion cost: the program's converter and libsoxr on the same
// conversions (44100 -> 16000 and 8000 -> 44100, mono and stereo), one
// second of input per iteration, the input made before the timed loop.
// libsoxr runs on one thread at 15-bit precision with the pass band of our
// filter (its label says so). BM_Ratio runs the two in turns in one loop
// (ratio_support.h) and reports ours / libsoxr in thread CPU time, which a
// loaded machine disturbs less than wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <soxr.h>
#include <string>
#include <vector>

#include "audio/core/resampler.h"
#include "benchmarks/ratio_support.h"

namespace {

// Speech-like input: two tones and a little noise, 20-bit samples.
std::vector<int32_t> MakeInput(int rate, int channels, int seconds) {
    std::vector<int32_t> in(static_cast<size_t>(rate) * channels * seconds);
    uint32_t seed = 7;
    for (size_t i = 0; i < in.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i / channels) / rate;
        const double v = 0.5 * std::sin(2 * M_PI * 220 * t) +
                         0.3 * std::sin(2 * M_PI * (1300 + 200 * (i % channels)) * t) +
                         0.02 * (static_cast<int32_t>(seed) / 2147483648.0);
        in[i] = static_cast<int32_t>(v * 0x7FFF0);
    }
    return in;
}

// Plays a prepared buffer over and over, so reading costs a copy and no more.
class LoopSource : public LSoundSourceBase {
public:
    LoopSource(const std::vector<int32_t>& data, int32_t rate, int channels)
        : LSoundSourceBase(rate, channels, 0x7FFF0),
          m_data(data) {}
    void Read(int32_t* out, int64_t frames) override {
        const int64_t total = static_cast<int64_t>(m_data.size()) / Channels();
        while (frames > 0) {
            const int64_t at = m_position % total, n = std::min(frames, total - at);
            std::copy_n(m_data.data() + at * Channels(), n * Channels(), out);
            out += n * Channels();
            frames -= n;
            m_position += n;
        }
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return INT64_MAX / 4; }

private:
    const std::vector<int32_t>& m_data;
    int64_t m_position = 0;
};

struct Conversion {
    int from, to, channels;
    std::vector<int32_t> input;        // one second, 20-bit
    std::vector<int32_t> inputScaled;  // the same at full scale for libsoxr

    Conversion(int f, int t, int ch)
        : from(f),
          to(t),
          channels(ch),
          input(MakeInput(f, ch, 1)) {
        for (int32_t v : input)
            inputScaled.push_back(v * 4096);
    }
};

class Ours {
public:
    explicit Ours(const Conversion& c)
        : m_c(c),
          m_source(new LoopSource(c.input, c.from, c.channels)),
          m_out(static_cast<size_t>(8192) * c.channels) {
        LRateConverterEffect(c.to).Apply(m_source, LSoundSource(m_source));
    }
    void OneSecond() {
        for (int done = 0; done < m_c.to; done += 8192)
            m_source->Read(m_out.data(), std::min(8192, m_c.to - done));
        benchmark::DoNotOptimize(m_out.data());
    }

private:
    const Conversion& m_c;
    LSoundSource m_source;
    std::vector<int32_t> m_out;
};

class Soxr {
public:
    explicit Soxr(const Conversion& c)
        : m_c(c),
          m_out(static_cast<size_t>(c.to + 64) * c.channels) {
        // Our filter's -6 dB point is fc (of the input's Nyquist); its Kaiser
        // window spreads the edge over about (A - 8) / (2.285 (N - 1) pi).
        const bool up = c.to > c.from;
        const double fc = up ? 0.975 : static_cast<double>(c.to) / c.from - 0.046875;
        const double beta = up ? 5.6 : 4.538;
        const double attenuation = beta / 0.1102 + 8.7;
        const double halfEdge = (attenuation - 8) / (2.285 * (LRateConverterSource::kTaps - 1) * M_PI) / 2;
        const double lowerNyquist = up ? 1.0 : static_cast<double>(c.to) / c.from;
        m_quality = soxr_quality_spec(SOXR_LQ, 0);
        m_quality.precision = 15;
        m_quality.passband_end = (fc - halfEdge) / lowerNyquist;
        m_quality.stopband_begin = (fc + halfEdge) / lowerNyquist;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(c.from, c.to, static_cast<unsigned>(c.channels), &error, &io, &m_quality, &runtime);
        if (error) m_error = error;
    }
    ~Soxr() { soxr_delete(m_soxr); }
    const std::string& Error() const { return m_error; }
    std::string Label() const {
        char text[160];
        std::snprintf(text, sizeof text, "libsoxr 1 thread, %.0f-bit, pass band to %.3f, stop band from %.3f",
                      m_quality.precision, m_quality.passband_end, m_quality.stopband_begin);
        return text;
    }
    void OneSecond() {
        size_t done = 0;
        soxr_process(m_soxr, m_c.inputScaled.data(), static_cast<size_t>(m_c.from), nullptr, m_out.data(),
                     static_cast<size_t>(m_c.to + 64), &done);
        benchmark::DoNotOptimize(m_out.data());
    }

private:
    const Conversion& m_c;
    std::vector<int32_t> m_out;
    soxr_quality_spec_t m_quality{};
    soxr_t m_soxr = nullptr;
    std::string m_error;
};

void OursConvert(benchmark::State& state, int from, int to, int channels) {
    const Conversion c(from, to, channels);
    Ours ours(c);
    for (auto _ : state)
        ours.OneSecond();
    state.SetItemsProcessed(state.iterations() * to);
}

void SoxrConvert(benchmark::State& state, int from, int to, int channels) {
    const Conversion c(from, to, channels);
    Soxr soxr(c);
    if (!soxr.Error().empty()) {
        state.SkipWithError(soxr.Error().c_str());
        return;
    }
    for (auto _ : state)
        soxr.OneSecond();
    state.SetItemsProcessed(state.iterations() * to);
    state.SetLabel(soxr.Label());
}

// Ours and libsoxr in turns, one second of audio each per iteration.
void Ratio(benchmark::State& state, int from, int to, int channels) {
    const Conversion c(from, to, channels);
    Ours ours(c);
    Soxr soxr(c);
    if (!soxr.Error().empty()) {
        state.SkipWithError(soxr.Error().c_str());
        return;
    }
    vd::bench::RunInTurns(
        state, "libsoxr", [&] { ours.OneSecond(); }, [&] { soxr.OneSecond(); });
}

}  // namespace

BENCHMARK_CAPTURE(OursConvert, 44100_to_16000_mono, 44100, 16000, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SoxrConvert, 44100_to_16000_mono, 44100, 16000, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, 8000_to_44100_mono, 8000, 44100, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SoxrConvert, 8000_to_44100_mono, 8000, 44100, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, 44100_to_16000_mono, 44100, 16000, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, 8000_to_44100_mono, 8000, 44100, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, 44100_to_16000_stereo, 44100, 16000, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, 8000_to_44100_stereo, 8000, 44100, 2)->Unit(benchmark::kMillisecond);
