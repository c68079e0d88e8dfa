// Channel-count conversion and source adaptation: stereo to mono (the mean
// of both channels), mono to stereo (the sample on both), the joining of two
// sources into the left and right channels of one, and LAdaptSoundSource,
// which makes any source fit a sink's rate and channel count (copy jobs,
// import). One thread at a time per source; a Read asks for at most 8192
// frames.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/core/sound_effect.h"

class LChannelConverterEffect : public LSoundEffect {
public:
    explicit LChannelConverterEffect(uint8_t targetChannels)
        : m_targetChannels(targetChannels) {}
    // Stereo to mono and mono to stereo; every other combination returns the
    // input itself.
    void Apply(LSoundSource& output, const LSoundSource& input) override;

private:
    uint8_t m_targetChannels;
};

class LStereoToMonoSource : public LSoundSourceFilter {
public:
    explicit LStereoToMonoSource(const LSoundSource& inner);
    void Read(int32_t* samples, int64_t frames) override;

private:
    std::vector<int32_t> m_buffer;
};

class LMonoToStereoSource : public LSoundSourceFilter {
public:
    explicit LMonoToStereoSource(const LSoundSource& inner);
    void Read(int32_t* samples, int64_t frames) override;

private:
    std::vector<int32_t> m_buffer;
};

// Left and right sources as the two channels of one (each side made mono,
// the right side converted to the left side's rate).
class LStereoJoinSource : public LSoundSourceBase {
public:
    LStereoJoinSource(const LSoundSource& left, const LSoundSource& right);
    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_left->GetPosition(); }
    int64_t GetLength() override { return m_left->GetLength(); }
    void Seek(int64_t frame) override;

private:
    LSoundSource m_left, m_right;
    std::vector<int32_t> m_buffer;
};

// Replaces the handle's source by one that delivers rate and channels.
void LAdaptSoundSource(int32_t sampleRate, uint8_t channels, LSoundSource& source);
