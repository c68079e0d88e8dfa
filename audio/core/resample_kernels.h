// The inner loop of the rate converter: for each output frame, two 32-tap
// dot products of one coefficient row with the history, summed in 32-bit
// arithmetic that wraps, then rounded and scaled. There is one kernel per
// channel count (mono, stereo) and per instruction set (plain C++, SSE2,
// AVX2); every kernel gives the same samples bit for bit, so the choice is
// only a matter of speed. LRateConverterSource picks the best kernel the
// machine has; tests run each one and compare.
//
// The SSE2 and AVX2 kernels multiply in 16 bits (pmaddwd, two taps per
// product lane) where the run carries a narrow copy of the window: the
// history split into one 16-bit plane per channel and the rows cut to 16
// bits, the two centre taps' excess kept apart. The narrow copy holds the
// same values, so the sums modulo 2^32 are the same; where a value does not
// fit (a history sample of 32768, a coefficient beyond the split's reach)
// the run has no narrow copy and the kernels multiply in 32 bits.
//
// Kernels are pure functions of their arguments and safe on any thread.
#pragma once

#include <cstdint>

#include "audio/core/resample_run.h"

enum class LResampleKernelSet { kPlain, kSse2, kAvx2 };

// Cuts count rows to 16 bits: taps 31 and 32 (the centre, up to about
// 65000 when upsampling) become their value clamped to 16 bits, and what
// the clamp took off goes to excess, which holds for each row the values
// (0, excess of 31, excess of 32, 0), to be multiplied with the frames
// 30 to 33 of the window. False when some tap does not fit this way.
inline constexpr int kResampleExcessTaps = 4;
inline constexpr int kResampleExcessFirst = 30;
bool LNarrowResampleRows(const int32_t* rows, int64_t count, int16_t* narrow, int16_t* excess);

// Copies frames interleaved frames into one plane per channel (channel k's
// at planes + k * stride); false when a sample lies outside 16 bits.
bool LNarrowResampleHistory(const int32_t* interleaved, int64_t frames, int channels, int16_t* planes, int64_t stride);

// Writes up to frames output frames and returns how many it wrote; it stops
// early when the next frame's window would start at historyFrames or later.
using LResampleKernel = int64_t (*)(LResampleRun& run, int32_t* out, int64_t frames);

// The kernel for channels (1 or 2) from the given set, or null when the
// machine cannot run that set.
LResampleKernel LGetResampleKernel(int channels, LResampleKernelSet set);

// The fastest set this machine runs.
LResampleKernelSet LBestResampleKernelSet();
