// The frame loop every rate-converter kernel shares; only the dot product
// differs. Included by the kernel sources alone, each of which may be built
// for a different instruction set, so everything here has internal linkage
// and no copy built for one set can stand in for another's.
#pragma once

#include <cstdint>

#include "audio/core/resample_kernels.h"

namespace {

// Rounds and scales the two half sums of one channel, exactly as the
// converter's 32-bit arithmetic defines (unsigned, so a wrap is defined).
inline int32_t FinishSample(uint32_t firstHalf, uint32_t secondHalf, uint32_t rounding, int outputShift,
                            bool doubleOutput) {
    const uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(firstHalf) >> 1) + rounding +
                         static_cast<uint32_t>(static_cast<int32_t>(secondHalf) >> 1);
    int64_t out = static_cast<int32_t>(sum) >> outputShift;
    if (doubleOutput) out *= 2;
    return static_cast<int32_t>(out);
}

// Dot(x, row, firstHalves, secondHalves) fills one pair of sums per channel.
// The run's fields are copied to locals: the output stores could otherwise
// alias them and force a reload per frame.
template <int Channels, class Dot> inline int64_t RunFrames(LResampleRun& run, int32_t* out, int64_t frames, Dot dot) {
    const int32_t* const history = run.history;
    const int32_t* const rows = run.rows;
    const int32_t* const rowOf = run.rowOf;
    const int64_t end = run.historyFrames, phases = run.phases, whole = run.stepWhole, part = run.stepPart;
    const uint32_t rounding = run.rounding;
    const int outputShift = run.outputShift;
    const bool doubleOutput = run.doubleOutput;
    int64_t position = run.readPosition, phase = run.phase, f = 0;
    for (; f < frames && position < end; ++f) {
        uint32_t first[Channels], second[Channels];
        dot(history + position * Channels, rows + static_cast<int64_t>(rowOf[phase]) * kResampleRowTaps, first, second);
        for (int k = 0; k < Channels; ++k)
            out[f * Channels + k] = FinishSample(first[k], second[k], rounding, outputShift, doubleOutput);
        // The phase is stepped, not divided: whole frames plus a fraction.
        phase += part;
        position += whole;
        if (phase >= phases) {
            phase -= phases;
            ++position;
        }
    }
    run.readPosition = position;
    run.phase = phase;
    return f;
}

}  // namespace
