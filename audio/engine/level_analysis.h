// Level analysis for the automatic gain control: block levels on the
// program's level scale, the speech level of a recording from the histogram
// of its block levels, the gain curve that lifts quiet passages and holds
// loud ones down, and the tracker that follows the recent speech level with
// about a second of look-ahead.
//
// Levels are whole dB in a signed byte, -127..127; the byte 129 (-127) means
// no signal. Plain value types, used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int8_t kLevelNone = -127;  // the byte 129

// 10 log10(meanSquare / 8388626) to the nearest integer (halves away from
// zero), clamped to -127..127; 0 gives "none".
int8_t LLevelFromMeanSquare(int32_t meanSquare);

// Counts of blocks by level, indexed by level + 128.
using LLevelHistogram = std::array<uint32_t, 256>;

// The speech level of a recording: the median of the blocks from 15 dB below
// the level that only the loudest eighth of the blocks reach, upward.
int8_t LSpeechLevelFromHistogram(const LLevelHistogram& histogram);

// Gain in dB for each level relative to the tracked speech level.
class LAgcGainCurve {
public:
    // Below lowKnee: lowKnee x slope; up to highKnee: level x slope; from
    // highKnee up: highKnee x slope, 1 dB down per dB above highKnee.
    LAgcGainCurve(double lowKnee, double highKnee, double slope);
    int8_t Gain(int level) const { return m_gains[static_cast<size_t>(level + 128)]; }

private:
    std::array<int8_t, 256> m_gains{};
};

// Follows the upper quartile (13th largest of the last 50 block levels) with
// a smoothed level that rises with a weight of 12 blocks and falls with 50,
// kept between its lower and upper limits.
class LLevelTracker {
public:
    static constexpr int kSize = 50;
    static constexpr int kQuartile = kSize / 4;

    // The limits are the negated bytes (the save worker passes 2 and -8:
    // -2 and 8).
    LLevelTracker(int lowerByte, int upperByte);

    void Push(int8_t level);
    void PushEmpty();

    int8_t Oldest() const { return m_ring[static_cast<size_t>(m_write)]; }
    int8_t Tracked() const { return m_tracked; }
    int Smoothed() const { return m_smoothedInt; }
    double SmoothedValue() const { return m_smoothed; }

private:
    void Smooth();

    std::array<int8_t, kSize> m_ring{};
    int m_write = 0;
    std::array<int32_t, 256> m_histogram{};
    int8_t m_tracked = 0;
    double m_smoothed = -2.0;
    int m_smoothedInt = 0;
    int m_lower, m_upper;
};
