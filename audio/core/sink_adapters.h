// Sink adapters: a recording arrives at the input device's rate and channel
// count, the file being written has the ones the user chose. Instead of
// converting in the recorder, the target sink is wrapped in adapters that
// convert on the way in:
//   - LSinkChannelAdapter: channel count (2 -> 1 as the mean, 1 -> 2 and
//     2 -> 6 by copying, 4 -> 2 by keeping the first two);
//   - LResampleSoundSink: sample rate, with the 15-tap polyphase table of
//     the resampler;
//   - LSpeedSoundSink: restores audio that a portable recorder played back
//     at another speed.
// LAdaptSoundSink builds the chain for the capture unit.
//
// An adapter holds one reference on its wrapped sink and is used by one
// thread at a time like every sink. An adapter takes over the failed flag
// (and its detail) of the sink it wraps after each call, so whoever checks
// the outermost sink of a chain sees a write that failed further in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/core/resampler.h"
#include "audio/core/sound_sink.h"

// What the three adapters share: the wrapped sink and its failure.
class LSoundSinkAdapter : public LSoundSinkBase {
public:
    const LSoundSink& Wrapped() const { return m_wrapped; }

protected:
    LSoundSinkAdapter(const LSoundSink& wrapped, uint32_t sampleRate, uint8_t channels);
    void TakeOverFailure();

    LSoundSink m_wrapped;
};

class LSinkChannelAdapter : public LSoundSinkAdapter {
public:
    LSinkChannelAdapter(const LSoundSink& wrapped, uint8_t inputChannels);
    void Write(const int32_t* samples, int64_t frames) override;
    void Truncate(int64_t frames) override;

private:
    std::vector<int32_t> m_buffer;  // 8192 output frames
};

class LResampleSoundSink : public LSoundSinkAdapter {
public:
    static constexpr int32_t kTaps = 15;
    static constexpr int64_t kHistory = 7;  // frames of filter history

    LResampleSoundSink(const LSoundSink& wrapped, uint32_t inputRate, bool approximate);
    ~LResampleSoundSink() override;
    void Write(const int32_t* samples, int64_t frames) override;
    void Truncate(int64_t frames) override;

    const LResampleTable& Table() const { return m_table; }

private:
    void AppendZeros(int64_t frames);
    void Filter();
    void FlushOutput();

    LResampleTable m_table;
    int64_t m_inputFrames = 0;  // frames held in m_input
    int32_t m_phase = 0;
    std::vector<int32_t> m_input;   // 8192 + 15 frames in the 16-bit scale
    std::vector<int32_t> m_output;  // 8192 frames
    int64_t m_outputFrames = 0;
};

class LSpeedSoundSink : public LSoundSinkAdapter {
public:
    LSpeedSoundSink(const LSoundSink& wrapped, uint32_t sampleRate);
    void Write(const int32_t* samples, int64_t frames) override;
    void Truncate(int64_t frames) override;
};

// The sink itself when it already has inputChannels; otherwise an adapter
// taking inputChannels (see the channel rules above; other pairs: one
// channel mixes all inputs, otherwise output channel k takes input channel
// k, or the first input channel where there is no channel k).
LSoundSink LCreateChannelAdapterSink(const LSoundSink& sink, uint8_t inputChannels);
// The sink itself when its rate is inputRate; else a resampling adapter.
// approximate goes to the table builder (a ratio of at most 255 phases).
LSoundSink LCreateResampleSink(const LSoundSink& sink, uint32_t inputRate, bool approximate = false);
// Playback speed compensation in percent (0 and 100: unchanged). The caller
// then records at the sink's rate: 44100 Hz when the target's rate is above
// 11025, else 22050.
void LCreateSpeedSink(int32_t speedPercent, LSoundSink& sink);
// Makes the sink accept rate and channels (capture unit).
void LAdaptSoundSink(uint32_t sampleRate, uint8_t channels, LSoundSink& sink);
