/*
 * Turns block mean squares into whole-dB levels and picks a recording's speech level from a level
 * histogram. It also tabulates a three-part AGC gain curve and tracks a smoothed upper quartile of
 * recent block levels. The tracker keeps its 50-entry ring and its histogram in step: Push
 * uncounts the level it overwrites before counting the new one, so the histogram always totals
 * kSize. Push then rescans from the top for the quartile, and both Push and PushEmpty end with
 * Smooth.
 */
#include "audio/engine/level_analysis.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double v) {
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

int8_t ClampLevel(int v) {
    return static_cast<int8_t>(std::clamp(v, -127, 127));
}

}  // namespace

int8_t LLevelFromMeanSquare(int32_t meanSquare) {
    if (meanSquare <= 0) return kLevelNone;
    // A mean square of 838862 is about a tenth of the reference, so it gives -10.
    const double db = 10.0 * std::log10(static_cast<double>(meanSquare) / 8388626.0);
    return ClampLevel(RoundHalfAway(db));
}

int8_t LSpeechLevelFromHistogram(const LLevelHistogram& h) {
    auto count = [&](int level) { return static_cast<uint64_t>(h[static_cast<size_t>(level + 128)]); };
    uint64_t total = 0;
    for (int l = -127; l <= 127; ++l)
        total += count(l);
    // P: the lowest level whose blocks and those above it are at most an eighth.
    const uint64_t eighth = (total + 8) >> 3;
    int p = 127;
    uint64_t above = count(127);
    if (above <= eighth) {
        // Lowers p while the blocks at p - 1 and above still fit in the eighth.
        while (p > -127 && above + count(p - 1) <= eighth) {
            --p;
            above += count(p);
        }
    } else {
        p = 128;  // even the top level holds more than an eighth
    }
    // When p is 128, counting starts at 113.
    const int from = (p - 15 < -127 || p == -127) ? -127 : p - 15;
    uint64_t n = 0;
    for (int l = from; l <= 127; ++l)
        n += count(l);
    uint64_t remaining = n;
    for (int l = from; l <= 127; ++l) {
        remaining -= count(l);
        // Returns the first level after which at most about half of the counted blocks remain,
        // which is their median.
        if (remaining <= ((n + 2) >> 1)) return ClampLevel(l);
    }
    return 127;
}

// Example with knees -20 and -5 and slope 0.5: level -30 gets -10, level -10 gets -5, and level 0
// gets -2.5 - 5 = -7.5, rounded to -8.
LAgcGainCurve::LAgcGainCurve(double lowKnee, double highKnee, double slope) {
    const int lo = RoundHalfAway(lowKnee), hi = RoundHalfAway(highKnee);
    for (int level = -128; level <= 127; ++level) {
        double g;
        if (level < lo)
            g = lo * slope;
        else if (level < hi)
            g = level * slope;
        else
            g = hi * slope - (level - hi);
        m_gains[static_cast<size_t>(level + 128)] = ClampLevel(RoundHalfAway(g));
    }
}

// Negating the bytes 2 and -8 gives the limits -2 and 8.
LLevelTracker::LLevelTracker(int lowerByte, int upperByte)
    : m_lower(std::min(-lowerByte, 127)),
      m_upper(std::min(-upperByte, 127)) {
    m_histogram[128] = kSize;  // the ring starts as 50 zeros
}

void LLevelTracker::Push(int8_t level) {
    // Uncounts the level about to be overwritten.
    --m_histogram[static_cast<size_t>(m_ring[static_cast<size_t>(m_write)] + 128)];
    m_ring[static_cast<size_t>(m_write)] = level;
    ++m_histogram[static_cast<size_t>(level + 128)];
    m_write = (m_write + 1) % kSize;
    // The 13th largest entry: more than 12 at or above it, at most 12 above.
    int seen = 0;
    // Scans from the top, so it stops at the 13th largest of the 50 levels.
    for (int l = 127; l >= -128; --l) {
        seen += m_histogram[static_cast<size_t>(l + 128)];
        if (seen > kQuartile) {
            m_tracked = static_cast<int8_t>(l);
            break;
        }
    }
    Smooth();
}

void LLevelTracker::PushEmpty() {
    // Ring and histogram stay as they are. Only the read slot moves, so Oldest reports the next
    // entry and the quartile is unchanged.
    m_write = (m_write + 1) % kSize;
    Smooth();
}

void LLevelTracker::Smooth() {
    const int oldest = Oldest(), t = m_tracked;
    // Rises only while the oldest level and the quartile both lie above it, below the upper limit.
    // From -2 toward 10 one step moves it to -1.
    if (oldest > m_smoothedInt && t > m_smoothedInt && m_smoothedInt < m_upper) {
        m_smoothed += (t - m_smoothed) / 12.0;
        m_smoothedInt = static_cast<int>(m_smoothed);
    }
    // Falls 50 times more slowly. The cast truncates toward zero, so -0.5 counts as 0.
    if (oldest < m_smoothedInt && t < m_smoothedInt && m_smoothedInt > m_lower) {
        m_smoothed += (t - m_smoothed) / 50.0;
        m_smoothedInt = static_cast<int>(m_smoothed);
    }
}
