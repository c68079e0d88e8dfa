/*
 * Implements the block gain scaling and the one-pole coefficient declared in the header.
 */
#include "audio/core/gain_arithmetic.h"

#include <cmath>

// The product wraps as unsigned and the signed shift then rounds down: gain 256 turns 1000 into
// 500 and -1001 into -501.
void LScaleSamplesByGain(int32_t gain, int32_t* samples, size_t count) {
    const uint32_t g = static_cast<uint32_t>(gain);
    size_t i = 0;
    // Four at a time so the compiler keeps the loop vectorised.
    for (; i + 4 <= count; i += 4) {
        for (size_t k = 0; k < 4; ++k)
            samples[i + k] = LWrapInt32(static_cast<uint32_t>(samples[i + k]) * g) >> 9;
    }
    for (; i < count; ++i)
        samples[i] = LWrapInt32(static_cast<uint32_t>(samples[i]) * g) >> 9;
}

int32_t LOnePoleCoefficient(double frequency, int32_t sampleRate) {
    if (sampleRate < 1) return 0;
    return static_cast<int32_t>((1.0 - std::exp(-2.0 * M_PI * frequency / sampleRate)) * 256.0);
}
