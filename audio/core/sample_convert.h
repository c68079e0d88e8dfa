// Sample arithmetic shared by every audio path: conversions between the
// internal form (interleaved i32, full scale plus or minus 2^19) and the byte
// layouts of files, 32-bit integer and float samples, block peaks, and the
// dB-to-gain table.
//
// Called by the format readers and writers (audio/formats) and the engine on
// whatever thread runs the audio; every function is pure except
// LdBTables::Get, which builds its table once under a once-only guard.
//
// Where a result would leave the 32-bit range, these routines saturate rather
// than wrap, so that full-scale input never turns into its opposite sign.
#pragma once

#include <cstddef>
#include <cstdint>

// (in + 2048) >> 12 with rounding to nearest; full-scale input saturates at
// 524287 instead of wrapping.
void LConvertInt32ToSamples(int32_t* out, const int32_t* in, size_t count);
// in x 2^-19 in single precision.
void LSamplesToFloat(float* out, const int32_t* in, size_t count);
// in x 524288 truncated toward zero, not clipped to full scale; products
// outside the 32-bit range saturate and NaN gives 0.
void LFloatToSamples(int32_t* out, const float* in, size_t count);
// Largest magnitude over frames x channels samples (0 for an empty block).
int32_t LPeakAbsInt32(const int32_t* samples, int64_t frames, int channels);

// Float (single or double) times factor, truncated toward zero, saturating.
int32_t LScaleFloatToSample(double value, double factor);

// Byte layouts that the readers convert from. Float layouts carry the factor
// their readers use: 2^19 for the WAV and little-endian raw 32-bit readers,
// 524272 (0x7FFF0) for the others.
enum class LPcmLayout : uint8_t {
    kU8,
    kS8,
    kS16Le,
    kS16Be,
    kS24Le,
    kS24Be,
    kS32Le,
    kS32Be,
    kF32Le,        // x 2^19
    kF32BeScaled,  // x 524272
    kF64LeScaled,  // x 524272
    kF64BeScaled,  // x 524272
    kALaw,
    kMuLaw,
};

// Bytes one sample of the layout takes.
unsigned LPcmLayoutBytes(LPcmLayout layout);
// Converts count samples from their bytes into the internal form.
void LDecodePcmBytes(LPcmLayout layout, const uint8_t* in, int32_t* out, size_t count);

// Byte layouts the writers produce; each saturates at its own full scale.
enum class LPcmOutLayout : uint8_t {
    kU8,     // ((x + 2048) >> 12) + 128
    kS16Le,  // (x + 8) >> 4
    kS24Le,  // x << 4
    kS32Le,  // x << 12
    kF32Le,  // x x 2^-19
};
unsigned LPcmOutLayoutBytes(LPcmOutLayout layout);
void LEncodePcmBytes(LPcmOutLayout layout, const int32_t* in, uint8_t* out, size_t count);

// Gains: 2^24 is unity in the dB table; working gains use 512.
class LdBTables {
public:
    // The shared table, built on first use; never freed.
    static const LdBTables& Get();
    // Linear gain (2^24 = unity) of a level in dB, -128..127; -127 and below
    // are silence (0).
    uint32_t Gain(int db) const;

private:
    LdBTables();
    uint32_t m_entries[256];
};
