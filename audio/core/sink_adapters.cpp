/*
 * Adapters wrap a target sink and convert what is written to it. The channel adapter rebuilds each
 * frame in its own buffer. The resampler shifts samples to the 16-bit scale into an input buffer,
 * filters them and passes blocks of at most 8192 frames to the target. The speed sink relabels the
 * rate in front of a resampler. Every Write and Truncate ends by taking over the target's failure.
 */
#include "audio/core/sink_adapters.h"

#include <algorithm>
#include <cstring>

#include "audio/core/gain_arithmetic.h"

// ---- common base

LSoundSinkAdapter::LSoundSinkAdapter(const LSoundSink& wrapped, uint32_t sampleRate, uint8_t channels)
    : LSoundSinkBase(sampleRate, channels),
      m_wrapped(wrapped) {
    // An adapter built on a sink that has already failed starts out failed.
    TakeOverFailure();
}

void LSoundSinkAdapter::TakeOverFailure() {
    // The fallback text is used when the target failed without saying why.
    if (m_wrapped->Failed() && !Failed())
        SetFailed(m_wrapped->Result().HasText() ? m_wrapped->Result().Text() : "the target cannot be written");
}

// ---- channel adapter

LSinkChannelAdapter::LSinkChannelAdapter(const LSoundSink& wrapped, uint8_t inputChannels)
    : LSoundSinkAdapter(wrapped, wrapped->SampleRate(), inputChannels) {
    m_buffer.resize(static_cast<size_t>(kMaxWriteFrames * m_wrapped->Channels()));
}

void LSinkChannelAdapter::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    AddFramesWritten(frames);
    const int in = Channels();
    const int out = m_wrapped->Channels();
    while (frames > 0) {
        const int64_t n = std::min(frames, kMaxWriteFrames);
        int32_t* dst = m_buffer.data();
        if (out == 1) {
            // The mean of the inputs, truncated toward zero.
            for (int64_t f = 0; f < n; ++f) {
                int64_t sum = 0;
                for (int c = 0; c < in; ++c)
                    sum += samples[f * in + c];
                // Division truncates toward zero: inputs 100 and -301 sum to -201, which gives
                // -100.
                dst[f] = static_cast<int32_t>(sum / in);
            }
        } else {
            // Missing input channels take channel 0: 2 -> 6 maps input 0, 1, 0, 0, 0, 0, and 4 ->
            // 2 drops inputs 2 and 3.
            for (int64_t f = 0; f < n; ++f)
                for (int c = 0; c < out; ++c)
                    dst[f * out + c] = samples[f * in + (c < in ? c : 0)];
        }
        m_wrapped->Write(dst, n);
        samples += n * in;
        frames -= n;
    }
    TakeOverFailure();
}

void LSinkChannelAdapter::Truncate(int64_t frames) {
    m_wrapped->Truncate(frames);
    // The count is read back from the target, so both agree whatever the target did with frames.
    SetFramesWritten(m_wrapped->FramesWritten());
    TakeOverFailure();
}

LSoundSink LCreateChannelAdapterSink(const LSoundSink& sink, uint8_t inputChannels) {
    if (sink->Channels() == inputChannels) return sink;
    if (inputChannels == 0) return LMakeNullSink("a sink cannot take audio of 0 channels");
    return LSoundSink(new LSinkChannelAdapter(sink, inputChannels));
}

// ---- resampling adapter

LResampleSoundSink::LResampleSoundSink(const LSoundSink& wrapped, uint32_t inputRate, bool approximate)
    : LSoundSinkAdapter(wrapped, inputRate, wrapped->Channels()) {
    const uint32_t outRate = m_wrapped->SampleRate();
    LBuildResampleTable(m_table, static_cast<int32_t>(std::min<uint32_t>(inputRate, INT32_MAX)),
                        static_cast<int32_t>(std::min<uint32_t>(outRate, INT32_MAX)), kTaps, false, approximate);
    // Frames already in the target, expressed at the input rate.
    const int64_t have = m_wrapped->FramesWritten();
    const int64_t wr = std::max<uint32_t>(outRate, 1);
    // Quotient and remainder are kept apart so have x inputRate cannot overflow: 88200 frames at
    // 44100 Hz with a 22050 Hz input give 2 x 22050 + 0 = 44100.
    SetFramesWritten((have / wr) * inputRate + (have % wr) * inputRate / wr);
    const int ch = Channels();
    // This leaves room for 8192 new frames after the up to 15 kept ones; it is zeroed so the first
    // 7 frames are silent history.
    m_input.assign(static_cast<size_t>((kMaxWriteFrames + kTaps) * ch), 0);
    m_output.resize(static_cast<size_t>(kMaxWriteFrames * ch));
    m_inputFrames = kHistory;  // zeros as filter history
}

LResampleSoundSink::~LResampleSoundSink() {
    // Eight zero frames let the filter produce output for the last real frames before the target
    // reference goes.
    AppendZeros(kHistory + 1);
    FlushOutput();
}

void LResampleSoundSink::AppendZeros(int64_t frames) {
    const int ch = Channels();
    std::memset(m_input.data() + m_inputFrames * ch, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
    m_inputFrames += frames;
    Filter();
}

void LResampleSoundSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    AddFramesWritten(frames);
    const int ch = Channels();
    while (frames > 0) {
        // The filter leaves at most 15 frames unconsumed, so 8192 more fit.
        const int64_t n = std::min<int64_t>(frames, static_cast<int64_t>(m_input.size() / ch) - m_inputFrames);
        int32_t* dst = m_input.data() + m_inputFrames * ch;
        for (int64_t i = 0; i < n * ch; ++i)
            dst[i] = samples[i] >> 4;
        m_inputFrames += n;
        Filter();
        samples += n * ch;
        frames -= n;
    }
}

void LResampleSoundSink::Filter() {
    const int ch = Channels();
    // Each output frame adds M to the phase and moves the input start by phase / L frames, so L
    // outputs come from M inputs.
    const int64_t L = m_table.phases, M = m_table.step;
    // An output reads 15 frames starting at i, so filtering stops before that window could run
    // past the held frames.
    const int64_t last = m_inputFrames - kTaps;
    int64_t i = 0;
    int64_t phase = m_phase;
    while (i < last) {
        const int32_t* c = m_table.Row(static_cast<int32_t>(phase));
        const int32_t* x = m_input.data() + i * ch;
        int32_t* out = m_output.data() + m_outputFrames * ch;
        for (int k = 0; k < ch; ++k) {
            // Two half sums, each halved before they are added, in 32 bits.
            uint32_t s1 = 0, s2 = 0;
            // Products are summed as unsigned values, where overflow wraps by definition.
            for (int t = 0; t < 7; ++t)
                s1 += static_cast<uint32_t>(x[t * ch + k]) * static_cast<uint32_t>(c[t]);
            for (int t = 7; t < kTaps; ++t)
                s2 += static_cast<uint32_t>(x[t * ch + k]) * static_cast<uint32_t>(c[t]);
            const uint32_t sum =
                static_cast<uint32_t>(LWrapInt32(s1) >> 1) + static_cast<uint32_t>(LWrapInt32(s2) >> 1);
            // Adding 1024, half of 2^11, rounds the shift to nearest; with the halving the total
            // shift is 12. For example, a sum of 3072 gives (3072 + 1024) >> 11 = 2.
            out[k] = LWrapInt32(sum + 1024u) >> 11;
        }
        if (++m_outputFrames == kMaxWriteFrames) FlushOutput();
        phase += M;
        i += phase / L;
        // With L = 2 and M = 1 the phase goes 0, 1, 0 and i advances every second output, giving
        // two outputs per input frame.
        phase %= L;
    }
    m_phase = static_cast<int32_t>(phase);
    // Keep the frames not yet consumed (from i on) at the start.
    const int64_t keep = std::max<int64_t>(m_inputFrames - i, 0);
    if (keep > 0 && i > 0)
        std::memmove(m_input.data(), m_input.data() + i * ch, static_cast<size_t>(keep * ch) * sizeof(int32_t));
    m_inputFrames = keep;
    FlushOutput();
}

void LResampleSoundSink::FlushOutput() {
    if (m_outputFrames > 0) m_wrapped->Write(m_output.data(), m_outputFrames);
    m_outputFrames = 0;
    TakeOverFailure();
}

void LResampleSoundSink::Truncate(int64_t frames) {
    // Held input is pushed through the filter first, so output up to the cut reaches the target.
    AppendZeros(kHistory + 1);
    SetFramesWritten(frames);
    const int64_t L = m_table.phases, M = m_table.step;
    // Input frames become output frames as frames x L / M, split to avoid overflow: 300 frames
    // with L = 2 and M = 1 give 600.
    m_wrapped->Truncate((frames / M) * L + (frames % M) * L / M);
    m_phase = 0;
    std::fill(m_input.begin(), m_input.begin() + kHistory * Channels(), 0);
    m_inputFrames = kHistory;
    TakeOverFailure();
}

LSoundSink LCreateResampleSink(const LSoundSink& sink, uint32_t inputRate, bool approximate) {
    if (sink->SampleRate() == inputRate) return sink;
    if (inputRate == 0) return LMakeNullSink("a sink cannot take audio at 0 Hz");
    return LSoundSink(new LResampleSoundSink(sink, inputRate, approximate));
}

// ---- speed compensation

LSpeedSoundSink::LSpeedSoundSink(const LSoundSink& wrapped, uint32_t sampleRate)
    : LSoundSinkAdapter(wrapped, sampleRate, wrapped->Channels()) {}

void LSpeedSoundSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    AddFramesWritten(frames);
    m_wrapped->Write(samples, frames);
    TakeOverFailure();
}

void LSpeedSoundSink::Truncate(int64_t frames) {
    SetFramesWritten(frames);
    m_wrapped->Truncate(frames);
    TakeOverFailure();
}

void LCreateSpeedSink(int32_t speedPercent, LSoundSink& sink) {
    if (speedPercent <= 0 || speedPercent == 100) return;
    const uint32_t rate = sink->SampleRate() > 11025 ? 44100 : 22050;
    const uint32_t inputRate =
        static_cast<uint32_t>(static_cast<uint64_t>(rate) * 100 / static_cast<uint32_t>(speedPercent));
    LSoundSink resampled = LCreateResampleSink(sink, inputRate);
    // The caller's handle now points at the speed sink, which holds the resampler, or the target
    // itself when the rates already match.
    sink = LSoundSink(new LSpeedSoundSink(resampled, rate));
}

void LAdaptSoundSink(uint32_t sampleRate, uint8_t channels, LSoundSink& sink) {
    // Narrowing the channels first keeps the resampler's work small.
    if (sink->Channels() > channels) sink = LCreateChannelAdapterSink(sink, channels);
    // For a stereo 48000 Hz input to a mono 44100 Hz target, the resampler works in mono and the
    // adapter below averages the two channels.
    if (sink->SampleRate() != sampleRate) sink = LCreateResampleSink(sink, sampleRate);
    if (sink->Channels() != channels) sink = LCreateChannelAdapterSink(sink, channels);
}
