// Gain arithmetic shared by the limiter, the skim crossfade, the noise gate
// and the automatic gain control: the Q24 gain product that keeps every
// step inside 32 bits (no 64-bit multiply per sample), and the scaling of a
// block by a working gain (512 = unity) used by the capture and playback
// units for their volume steps.
//
// Pure functions, any thread. The arithmetic wraps at 32 bits where the
// processing is defined that way; it is done on unsigned values, so a wrap
// is defined behaviour with the same bits on every compiler.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kGainUnityQ24 = 0x1000000;  // 2^24
inline constexpr int32_t kWorkingGainUnity = 512;

// Two's-complement wrap of a 32-bit pattern (defined conversion in C++20).
inline int32_t LWrapInt32(uint32_t bits) {
    return static_cast<int32_t>(bits);
}
// Sum, difference and product in 32-bit arithmetic that wraps.
inline int32_t LWrapAdd(int32_t a, int32_t b) {
    return LWrapInt32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t LWrapSub(int32_t a, int32_t b) {
    return LWrapInt32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t LWrapMul(int32_t a, int32_t b) {
    return LWrapInt32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Coefficient of the one-pole filters of the noise gate and the level
// measure, in 1/256: trunc((1 - exp(-2 pi f / rate)) x 256).
int32_t LOnePoleCoefficient(double frequency, int32_t sampleRate);

// About g x x / 2^24, from the upper 20 and lower 12 bits of both operands
// (the lower-times-lower term is dropped):
// ((g & 0xFFF) x (x >> 12) >> 12) + ((x & 0xFFF) x (g >> 12) >> 12) + (g >> 12) x (x >> 12),
// every step in 32-bit arithmetic with arithmetic shifts.
inline int32_t LMulQ24(int32_t g, int32_t x) {
    const int32_t gh = g >> 12, xh = x >> 12;
    const uint32_t gl = static_cast<uint32_t>(g) & 0xFFFu, xl = static_cast<uint32_t>(x) & 0xFFFu;
    const int32_t a = LWrapInt32(gl * static_cast<uint32_t>(xh)) >> 12;
    const int32_t b = LWrapInt32(xl * static_cast<uint32_t>(gh)) >> 12;
    const uint32_t c = static_cast<uint32_t>(gh) * static_cast<uint32_t>(xh);
    return LWrapInt32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + c);
}

// Each sample becomes (x x gain) >> 9 in 32-bit arithmetic (wrapping on
// overflow); 512 is unity.
void LScaleSamplesByGain(int32_t gain, int32_t* samples, size_t count);
