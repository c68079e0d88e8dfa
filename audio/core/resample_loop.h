// The frame loop every rate-converter kernel shares; only the dot product
// differs. Included by the kernel sources alone, each of which may be built
// for a different instruction set, so everything here has internal linkage
// and no copy built for one set can stand in for another's.
#pragma once

#include <cstdint>

#include "audio/core/resample_run.h"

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

// The run's fields as locals: the output stores could otherwise alias them
// and force a reload per frame. Save writes the stepped state back.
struct Cursor {
    const int32_t* history;
    const int32_t* rows;
    const int32_t* advance;
    int64_t end, rowEnd, period;
    uint32_t rounding;
    int outputShift;
    bool doubleOutput;
    int64_t position, row;

    explicit Cursor(const LResampleRun& run)
        : history(run.history),
          rows(run.rows),
          advance(run.advance),
          end(run.historyFrames),
          rowEnd(run.rowEnd),
          period(run.period),
          rounding(run.rounding),
          outputShift(run.outputShift),
          doubleOutput(run.doubleOutput),
          position(run.readPosition),
          row(run.row) {}

    // Steps over count frames, at most kResampleBatchRows.
    void Step(int count) {
        for (int i = 0; i < count; ++i)
            position += advance[row + i];
        row += count;
        if (row >= rowEnd) row -= period;
    }

    void Save(LResampleRun& run) const {
        run.readPosition = position;
        run.row = row;
    }
};

// Takes frames Batch at a time while the last of them still has its window
// in the history: block(positions, first row, out) writes Batch frames, of
// rows first row, first row + 1, ... Returns how many frames it wrote; the
// cursor is stepped past them.
template <int Channels, int Batch, class Block>
inline int64_t RunBatches(Cursor& cursor, int32_t* out, int64_t frames, Block block) {
    static_assert(Batch <= kResampleBatchRows);
    int64_t f = 0;
    while (f + Batch <= frames) {
        int64_t at[Batch];
        at[0] = cursor.position;
        for (int i = 1; i < Batch; ++i)
            at[i] = at[i - 1] + cursor.advance[cursor.row + i - 1];
        if (at[Batch - 1] >= cursor.end) break;
        block(at, cursor.row, out + f * Channels);
        cursor.Step(Batch);
        f += Batch;
    }
    return f;
}

// Dot(x, row, firstHalves, secondHalves) fills one pair of sums per channel.
template <int Channels, class Dot> inline int64_t RunFrames(LResampleRun& run, int32_t* out, int64_t frames, Dot dot) {
    Cursor c(run);
    int64_t f = 0;
    for (; f < frames && c.position < c.end; ++f) {
        uint32_t first[Channels], second[Channels];
        dot(c.history + c.position * Channels, c.rows + c.row * kResampleRowTaps, first, second);
        for (int k = 0; k < Channels; ++k)
            out[f * Channels + k] = FinishSample(first[k], second[k], c.rounding, c.outputShift, c.doubleOutput);
        c.Step(1);
    }
    c.Save(run);
    return f;
}

}  // namespace
