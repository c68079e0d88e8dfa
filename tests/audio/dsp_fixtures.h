// In-memory sources, sinks and task contexts for the signal-processing
// tests: a source over a vector (optionally growing as the test appends),
// a sink that keeps what it is written and where it was cut, and a task
// context that records its reports and can cancel on cue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/core/sound_sink.h"
#include "audio/core/sound_source.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"

namespace vd::test {

class VectorSource : public LSoundSourceBase {
public:
    VectorSource(std::vector<int32_t> samples, int32_t rate, uint8_t channels, uint32_t peakBound = kPeakBoundPcm)
        : LSoundSourceBase(rate, channels, peakBound),
          m_samples(std::move(samples)) {}

    void Read(int32_t* out, int64_t frames) override {
        const int ch = Channels();
        for (int64_t f = 0; f < frames; ++f, ++m_position) {
            const bool inside = m_position >= 0 && m_position < Available();
            for (int c = 0; c < ch; ++c)
                out[f * ch + c] = inside ? m_samples[static_cast<size_t>(m_position * ch + c)] : 0;
        }
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return Available(); }
    void Seek(int64_t frame) override { m_position = frame; }
    bool IsGrowing() override { return m_growing; }
    void WaitForData(uint32_t) override {
        if (onWait) onWait(*this);
    }

    int64_t Available() const { return static_cast<int64_t>(m_samples.size()) / Channels(); }
    void Append(const std::vector<int32_t>& more) { m_samples.insert(m_samples.end(), more.begin(), more.end()); }
    void SetGrowing(bool growing) { m_growing = growing; }

    std::function<void(VectorSource&)> onWait;

private:
    std::vector<int32_t> m_samples;
    int64_t m_position = 0;
    bool m_growing = false;
};

inline LSoundSource MakeSource(std::vector<int32_t> samples, int32_t rate, uint8_t channels,
                               uint32_t peakBound = kPeakBoundPcm) {
    return LSoundSource(new VectorSource(std::move(samples), rate, channels, peakBound));
}

class VectorSink : public LSoundSinkBase {
public:
    VectorSink(uint32_t rate, uint8_t channels)
        : LSoundSinkBase(rate, channels) {}
    void Write(const int32_t* samples, int64_t frames) override {
        m_samples.insert(m_samples.end(), samples, samples + frames * Channels());
        AddFramesWritten(frames);
        if (failAfterFrames >= 0 && FramesWritten() >= failAfterFrames) SetFailed("the test's disk is full");
    }
    void Truncate(int64_t frames) override {
        truncations.push_back(frames);
        if (frames <= FramesWritten()) {
            m_samples.resize(static_cast<size_t>(frames * Channels()));
            SetFramesWritten(frames);
        }
    }
    std::vector<int32_t> m_samples;
    std::vector<int64_t> truncations;
    int64_t failAfterFrames = -1;
};

// A handle and a typed view of the same sink.
struct SinkPair {
    LSoundSink handle;
    VectorSink* sink;
};
inline SinkPair MakeSink(uint32_t rate, uint8_t channels) {
    auto* sink = new VectorSink(rate, channels);
    return {LSoundSink(sink), sink};
}

class RecordingTaskContext : public LDefaultTaskContext {
public:
    bool IsCancelled() override { return cancelled; }
    void SetStatusText(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }
    void SetProgress(double fraction) override {
        progress.push_back(fraction);
        if (cancelOnProgressCall > 0 && static_cast<int>(progress.size()) >= cancelOnProgressCall) cancelled = true;
    }
    void NotifyCode4() override { notifications.push_back(4); }
    void NotifyCode5() override { notifications.push_back(5); }

    bool cancelled = false;
    int cancelOnProgressCall = 0;
    std::vector<std::string> status;
    std::vector<double> progress;
    std::vector<int> notifications;
};

// sox's decode of an input (a file or "-n") through its effects, as
// internal samples (32-bit decode rounded to the 2^19 scale). No dither.
inline std::vector<int32_t> SoxDecodeInternal(const std::vector<std::string>& input,
                                              const std::vector<std::string>& effects = {}) {
    std::vector<std::string> argv = {"sox", "-D"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char* a : {"-t", "s32", "-"})
        argv.push_back(a);
    argv.insert(argv.end(), effects.begin(), effects.end());
    std::string out;
    RunOk(argv, &out);
    std::vector<int32_t> v = BytesToS32(out);
    for (int32_t& x : v)
        x = S32ToInternal(x);
    return v;
}

// A number as sox takes it on its command line.
inline std::string SoxNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// RMS in dB of the samples [from, to) relative to full scale 2^19.
inline double RmsDb(const std::vector<int32_t>& v, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    const double rms = std::sqrt(sum / std::max<double>(1.0, static_cast<double>(to - from)));
    return 20 * std::log10(std::max(rms, 1e-9) / 524288.0);
}

}  // namespace vd::test
