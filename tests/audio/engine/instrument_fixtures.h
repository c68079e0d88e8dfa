// Helpers of the instrument plug-in tests: the Debian instrument they play
// (MDA Piano of mda-lv2), and the pitch heard in a stretch of samples.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/core/sample_convert.h"
#include "platform/lv2/lv2_host.h"

namespace vd::test {

inline constexpr const char* kMdaPiano = "http://drobilla.net/plugins/mda/Piano";

// Empty when the piano is installed, else the package that brings it.
inline std::string MissingMdaPiano() {
    LLv2PluginInfo info;
    return LLv2FindPlugin(kMdaPiano, info) ? std::string() : std::string("mda-lv2 (") + kMdaPiano + ")";
}

inline double KeyHz(double key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The power of one frequency in the first channel of the interleaved
// samples over count frames from first (Goertzel's recurrence).
inline double PowerAt(const std::vector<int32_t>& samples, int channels, size_t first, size_t count, double hz,
                      int rate) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t f = first; f < first + count && f * channels < samples.size(); ++f) {
        const double s0 = double(samples[f * channels]) / kSampleFullScale + coefficient * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The key, within half an octave of key, whose pitch has the most power in
// the stretch; neighbourRatio gets how many times the power at key is that
// of the keys a semitone either side (the weaker of the two ratios).
inline int HeardKey(const std::vector<int32_t>& samples, int channels, size_t first, size_t count, int key, int rate,
                    double* neighbourRatio = nullptr) {
    auto power = [&](int k) { return PowerAt(samples, channels, first, count, KeyHz(k), rate); };
    int best = key;
    for (int k = key - 6; k <= key + 6; ++k)
        if (power(k) > power(best)) best = k;
    if (neighbourRatio) *neighbourRatio = power(key) / std::max(power(key - 1), power(key + 1));
    return best;
}

}  // namespace vd::test
