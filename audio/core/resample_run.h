// The record a rate-converter kernel runs on (the kernels are in
// resample_kernels.h). It lies beneath both the kernels' interface and the
// frame loop they share (resample_loop.h), so neither includes the other.
#pragma once

#include <cstdint>

// What one run of the kernel reads and the state it steps. The rows come
// in the order the output frames use them (the schedule): the frame of row
// r is followed by the frame of row r + 1, advance[r] input frames later,
// and a row at rowEnd stands for the one period rows before it. The period
// is at least kResampleBatchRows, and the kResampleBatchRows - 1 rows from
// rowEnd on repeat the first ones of the period, so a batch of up to
// kResampleBatchRows frames reads consecutive rows.
inline constexpr int kResampleBatchRows = 4;
struct LResampleRun {
    const int32_t* history = nullptr;  // frame 0 of the interleaved history
    const int32_t* rows = nullptr;     // rows of kResampleRowTaps coefficients
    const int32_t* advance = nullptr;  // input frames from each row's frame to the next frame
    int64_t historyFrames = 0;         // frames before this index may be the first of a window
    int64_t readPosition = 0;          // first history frame under the filter
    int64_t row = 0;                   // the next frame's row, below rowEnd
    int64_t rowEnd = 0;
    int64_t period = 1;
    uint32_t rounding = 0;
    int outputShift = 15;
    bool doubleOutput = false;  // samples beyond 2^30 were scaled down an extra bit

    // The narrow copy, both or neither (see resample_kernels.h).
    const int16_t* narrowHistory = nullptr;  // frame f of channel k at narrowHistory[k * narrowStride + f]
    int64_t narrowStride = 0;
    const int16_t* narrowRows = nullptr;    // the rows in 16 bits, same order and length
    const int16_t* narrowExcess = nullptr;  // kResampleExcessTaps values a row (see LNarrowResampleRows)
};

// Taps per padded row: the converter's 63 taps and one zero, so each half
// of the row is 32 values.
inline constexpr int kResampleRowTaps = 64;
