// Block measures for the level meters and the automatic gain control: the
// peak of one channel of an interleaved block and the mean square of a
// block, in the scale the level tables expect ((x >> 5)^2, so a full-scale
// block gives 2^28).
//
// Pure functions, any thread.
#pragma once

#include <cstdint>

// Largest of (maximum sample, minus the minimum sample) of one channel, both
// starting at 0; 0 for an empty block.
int32_t LChannelPeak(int channel, const int32_t* block, int64_t frames, int channels);

// Mean of (x >> 5)^2 over a mono block, each square taken as a 32-bit
// unsigned value; 0 for an empty block. Saturates at 2^31 - 1.
int32_t LMeanSquare(const int32_t* block, int64_t samples);
// The same over one channel of an interleaved block, divided by the frames.
int32_t LChannelMeanSquare(int channel, const int32_t* block, int64_t frames, int channels);
