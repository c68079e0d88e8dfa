/*
 * Implements the channel effects as filter sources that pull from their inner source in chunks of
 * at most kMaxReadFrames frames through a member buffer sized in the constructor, and the stereo
 * join that reads its two sides in turn into one interleaved block. LChannelConverterEffect wraps
 * only a usable source whose channel count differs, and LAdaptSoundSource chains it with the rate
 * converter. Every Apply call here passes a fresh handle copy as input, so reassigning the same
 * handle as output cannot drop the source being wrapped.
 */
#include "audio/core/channel_converter.h"

#include <algorithm>
#include <cstring>

#include "audio/core/resampler.h"

void LChannelConverterEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    // A source with a bad status passes through unwrapped, so its status stays visible to the
    // caller.
    if (input->Status() == kSourceOk && input->Channels() != m_targetChannels) {
        if (m_targetChannels == 2 && input->Channels() == 1) {
            output = LSoundSource(new LMonoToStereoSource(input));
            return;
        }
        if (m_targetChannels == 1 && input->Channels() == 2) {
            output = LSoundSource(new LStereoToMonoSource(input));
            return;
        }
    }
    // Also reached for counts other than 1 and 2, which stay as they are.
    output = input;
}

LStereoToMonoSource::LStereoToMonoSource(const LSoundSource& inner)
    : LSoundSourceFilter(inner, inner->SampleRate(), 1, inner->PeakBound()),
      m_buffer(static_cast<size_t>(2 * kMaxReadFrames)) {}

void LStereoToMonoSource::Read(int32_t* samples, int64_t frames) {
    while (frames > 0) {
        const int64_t n = std::min(frames, kMaxReadFrames);
        m_inner->Read(m_buffer.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            // 32-bit sum as the mix defines it, kept free of overflow.
            const int64_t sum = static_cast<int64_t>(m_buffer[2 * i]) + m_buffer[2 * i + 1];
            // Division truncates toward zero: samples 3 and 0 give 1, while -3 and 0 give -1.
            samples[i] = static_cast<int32_t>(sum / 2);
        }
        // The mono output advances one sample per frame.
        samples += n;
        frames -= n;
    }
}

LMonoToStereoSource::LMonoToStereoSource(const LSoundSource& inner)
    : LSoundSourceFilter(inner, inner->SampleRate(), 2, inner->PeakBound()),
      m_buffer(static_cast<size_t>(kMaxReadFrames)) {}

void LMonoToStereoSource::Read(int32_t* samples, int64_t frames) {
    while (frames > 0) {
        const int64_t n = std::min(frames, kMaxReadFrames);
        m_inner->Read(m_buffer.data(), n);
        for (int64_t i = 0; i < n; ++i)
            samples[2 * i] = samples[2 * i + 1] = m_buffer[i];
        samples += 2 * n;
        frames -= n;
    }
}

LStereoJoinSource::LStereoJoinSource(const LSoundSource& left, const LSoundSource& right)
    : LSoundSourceBase(left->SampleRate(), 2, left->PeakBound()),
      m_left(left),
      m_right(right),
      m_buffer(static_cast<size_t>(kMaxReadFrames)) {
    // Construction fails only when both sides are unusable; with one usable side it carries on,
    // and the channel converters pass the unusable side through as it is.
    if (left->Status() != kSourceOk && right->Status() != kSourceOk) {
        SetStatus(kSourceInputNotUsable, "neither side is usable");
        return;
    }
    // Both sides become mono, and the right side is then converted to the left side's rate, so the
    // two reads below line up frame for frame.
    LChannelConverterEffect(1).Apply(m_left, LSoundSource(m_left));
    LChannelConverterEffect(1).Apply(m_right, LSoundSource(m_right));
    LRateConverterEffect(m_left->SampleRate()).Apply(m_right, LSoundSource(m_right));
}

void LStereoJoinSource::Read(int32_t* samples, int64_t frames) {
    while (frames > 0) {
        const int64_t n = std::min(frames, kMaxReadFrames);
        // One buffer serves both sides: the left side fills the even slots, then the right side
        // overwrites the buffer and fills the odd slots.
        m_left->Read(m_buffer.data(), n);
        for (int64_t i = 0; i < n; ++i)
            samples[2 * i] = m_buffer[i];
        m_right->Read(m_buffer.data(), n);
        for (int64_t i = 0; i < n; ++i)
            samples[2 * i + 1] = m_buffer[i];
        samples += 2 * n;
        frames -= n;
    }
}

void LStereoJoinSource::Seek(int64_t frame) {
    // Both sides move to the same frame, while the reported position and length follow the left
    // side only.
    m_left->Seek(frame);
    m_right->Seek(frame);
}

void LAdaptSoundSource(int32_t sampleRate, uint8_t channels, LSoundSource& source) {
    // Channels are lowered before and raised after the rate conversion, so it runs on the smaller
    // count: stereo 48000 to mono 16000 mixes down and then resamples, while mono 8000 to stereo
    // 44100 resamples and then widens.
    if (source->Channels() > channels) LChannelConverterEffect(channels).Apply(source, LSoundSource(source));
    if (source->SampleRate() != sampleRate) LRateConverterEffect(sampleRate).Apply(source, LSoundSource(source));
    if (source->Channels() != channels) LChannelConverterEffect(channels).Apply(source, LSoundSource(source));
}
