// The peak limiter keeps a source within a level, normally 0x7FFF0 (the
// 16-bit range in the internal form). It looks three blocks of about 29 ms
// ahead (14 ms for a growing source), takes each block's gain from its peak,
// and ramps the gain from block to block so that no block is scaled above
// its own gain: the output stays within the level without clicks, and
// blocks well away from loud ones pass unchanged.
//
// LPeakLimiterEffect inserts the limiter only when the source's peak bound
// exceeds the level (the copy jobs and the player apply it to every source).
// One thread at a time per source, like every source.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/core/sound_effect.h"

inline constexpr int32_t kPeakLimiterLevel16Bit = 0x7FFF0;

// Query codes of GetInfo answered by the limiter and the skim source.
enum LSoundPositionInfoCode : int32_t {
    // The value is a position that the asker adjusts by the frames still in
    // flight in the sources below it.
    kSoundInfoAdjustPosition = 1,
    // The limiter answers with the frames it has read ahead.
    kSoundInfoFramesReadAhead = 4,
    // The value is a count of this source's output frames (negative: frames
    // read ahead); a source that plays at another speed turns it into the
    // frames of its own input.
    kSoundInfoTranslateFrames = 6,
};

class LPeakLimiterEffect : public LSoundEffect {
public:
    explicit LPeakLimiterEffect(int32_t level = kPeakLimiterLevel16Bit)
        : m_level(level) {}
    void Apply(LSoundSource& output, const LSoundSource& input) override;
    void GetName(std::string& name) override;

private:
    int32_t m_level;
};

class LPeakLimiterSource : public LSoundSourceFilter {
public:
    LPeakLimiterSource(const LSoundSource& inner, int32_t level);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;
    bool GetInfo(int32_t code, int64_t* value) override;

    int64_t BlockFrames() const { return m_block; }
    // The gain of a block with this peak (Q24, 0x1000000 = unity).
    static int32_t BlockGain(int32_t level, int32_t peak);

private:
    void FirstFill();
    void FillBlock(std::vector<int32_t>& buffer, int32_t& gain);
    void StartRamp(int32_t from);

    int32_t m_level;
    int64_t m_block;      // B
    int64_t m_lookAhead;  // 3 B
    int64_t m_readIndex;  // in the current block; 3 B while nothing is buffered
    bool m_needFill = true;
    std::vector<int32_t> m_current, m_next, m_afterNext;
    int32_t m_previousGain = kUnity, m_currentGain = kUnity, m_nextGain = kUnity, m_afterNextGain = kUnity;
    int32_t m_gain = kUnity;  // the gain of the next frame
    int32_t m_step = 0;       // per frame

    static constexpr int32_t kUnity = 0x1000000;
};
