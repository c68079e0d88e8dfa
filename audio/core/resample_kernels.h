// The inner loop of the rate converter: for each output frame, two 32-tap
// dot products of one coefficient row with the history, summed in 32-bit
// arithmetic that wraps, then rounded and scaled. There is one kernel per
// channel count (mono, stereo) and per instruction set (plain C++, SSE2,
// AVX2); every kernel gives the same samples bit for bit, so the choice is
// only a matter of speed. LRateConverterSource picks the best kernel the
// machine has; tests run each one and compare.
//
// Kernels are pure functions of their arguments and safe on any thread.
#pragma once

#include <cstdint>

enum class LResampleKernelSet { kPlain, kSse2, kAvx2 };

// What one run of the kernel reads and the state it steps.
struct LResampleRun {
    const int32_t* history = nullptr;  // frame 0 of the interleaved history
    const int32_t* rows = nullptr;     // rows of kResampleRowTaps coefficients
    const int32_t* rowOf = nullptr;    // the row of each phase
    int64_t historyFrames = 0;         // frames before this index may be the first of a window
    int64_t readPosition = 0;          // first history frame under the filter
    int64_t phase = 0;                 // current phase, below phases
    int64_t phases = 1;
    int64_t stepWhole = 0;  // input step per output frame: stepWhole + stepPart / phases
    int64_t stepPart = 0;
    uint32_t rounding = 0;
    int outputShift = 15;
    bool doubleOutput = false;  // samples beyond 2^30 were scaled down an extra bit
};

// Taps per padded row: the converter's 63 taps and one zero, so each half
// of the row is 32 values.
inline constexpr int kResampleRowTaps = 64;

// Writes up to frames output frames and returns how many it wrote; it stops
// early when the next frame's window would start at historyFrames or later.
using LResampleKernel = int64_t (*)(LResampleRun& run, int32_t* out, int64_t frames);

// The kernel for channels (1 or 2) from the given set, or null when the
// machine cannot run that set.
LResampleKernel LGetResampleKernel(int channels, LResampleKernelSet set);

// The fastest set this machine runs.
LResampleKernelSet LBestResampleKernelSet();
