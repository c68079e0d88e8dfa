/*
 * Chooses an encoder bit rate from the ranges it supports.
 */
#include "audio/formats/ext_audio_file_format.h"

uint32_t LNearestApplicableBitRate(const std::vector<LBitRateRange>& ranges, uint32_t kbitPerSecond, int channels) {
    // The halving is integer: 129 kbit/s stereo gives 64 x 2 x 1000 = 128000 bit/s.
    const double target = double(kbitPerSecond / 2) * channels * 1000.0;
    if (ranges.empty()) return static_cast<uint32_t>(target);
    for (const LBitRateRange& range : ranges) {
        if (target < range.minimum) return static_cast<uint32_t>(range.minimum);
        if (target <= range.maximum) return static_cast<uint32_t>(target);
    }
    return static_cast<uint32_t>(ranges.back().maximum);
}
