/*
 * Computes the meter and gain measures; every mean-square variant goes through one strided helper,
 * with stride 1 for a mono block and, for one channel of an interleaved block, the channel count
 * as stride and the channel as starting offset.
 */
#include "audio/core/block_measures.h"

#include "audio/core/sample_convert.h"

namespace {

// The sum is kept as a high part (q >> 13) and a low part (q & 0x1FFF) so
// the mean comes out exactly as the level tables were built for.
int32_t MeanSquareStrided(const int32_t* block, int64_t count, int64_t stride) {
    // An empty block gives 0 before any division.
    if (count <= 0) return 0;
    uint64_t high = 0, low = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t s = block[i * stride] >> 5;
        const uint32_t q = static_cast<uint32_t>(s) * static_cast<uint32_t>(s);
        high += q >> 13;
        low += q & 0x1FFFu;
    }
    // The total counts units of 8192; for squares 10000 and 20000 the high parts give 1 + 2 = 3
    // and the low parts 1808 + 3616 = 5424, which adds 0 units, so the total is 3.
    const uint64_t total = high + (low >> 13);
    const uint64_t n = static_cast<uint64_t>(count);
    // Quotient and remainder are scaled apart so total * 8192 cannot overflow; with total 3 over 2
    // samples this gives 8192 + 4096 = 12288.
    const uint64_t mean = (total / n) * 8192 + (total % n) * 8192 / n;
    return mean > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mean);
}

}  // namespace

int32_t LChannelPeak(int channel, const int32_t* block, int64_t frames, int channels) {
    // A mono block goes to LPeakAbsInt32 and the channel argument is not used.
    if (channels == 1) return LPeakAbsInt32(block, frames, 1);
    int64_t hi = 0, lo = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const int32_t x = block[f * channels + channel];
        if (x > hi) hi = x;
        if (x < lo) lo = x;
    }
    // The 64-bit extremes let a minimum of INT32_MIN give a peak of 2^31, which the next line
    // clamps to INT32_MAX.
    const int64_t peak = hi > -lo ? hi : -lo;
    return peak > INT32_MAX ? INT32_MAX : static_cast<int32_t>(peak);
}

int32_t LMeanSquare(const int32_t* block, int64_t samples) {
    return MeanSquareStrided(block, samples, 1);
}

int32_t LChannelMeanSquare(int channel, const int32_t* block, int64_t frames, int channels) {
    if (channels == 1) return LMeanSquare(block, frames);
    return MeanSquareStrided(block + channel, frames, channels);
}
