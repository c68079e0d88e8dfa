/*
 * Converts PCM bytes of each layout to the internal sample scale and back, rounding and clamping
 * at each edge. The internal full scale is 2^19 (524288), held in int32. Also measures a block's
 * peak magnitude and builds, once, a table of decibel gains in units of 2^-24.
 */
#include "audio/core/sample_convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "audio/core/g711.h"
#include "foundation/byte_order.h"

namespace {

int32_t SaturateInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// memcpy reinterprets the bits without breaking aliasing rules.
float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
double BitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Divides by 2^12 rounding half up, so 6144 gives 2, and full-scale 32-bit input lands on the
// 20-bit range.
int32_t Int32ToSample(int32_t v) {
    // 64-bit sum: the top of the 32-bit range saturates at 524287.
    const int64_t r = (static_cast<int64_t>(v) + 2048) >> 12;
    return r > 524287 ? 524287 : static_cast<int32_t>(r);
}

}  // namespace

void LConvertInt32ToSamples(int32_t* out, const int32_t* in, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = Int32ToSample(in[i]);
}

// Full scale 524288 maps to 1.0, so the largest sample, 524287, maps just below it.
void LSamplesToFloat(float* out, const int32_t* in, size_t count) {
    constexpr float kScale = 1.0f / 524288.0f;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * kScale;
}

// Infinities and out-of-range products saturate. For example, 0.5 with factor 524288 gives 262144.
int32_t LScaleFloatToSample(double value, double factor) {
    const double p = value * factor;
    if (!(p == p)) return 0;  // NaN
    if (p >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (p <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(p);  // truncates toward zero
}

void LFloatToSamples(int32_t* out, const float* in, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The product is formed in single precision as the readers define it.
        const float p = in[i] * 524288.0f;
        out[i] = LScaleFloatToSample(p, 1.0);
    }
}

// The extremes are kept in 64 bits so that the magnitude of INT32_MIN, 2^31, can be formed before
// it saturates to INT32_MAX. An empty block gives 0.
int32_t LPeakAbsInt32(const int32_t* samples, int64_t frames, int channels) {
    int64_t hi = 0, lo = 0;
    const int64_t n = frames * channels;
    for (int64_t i = 0; i < n; ++i) {
        if (samples[i] > hi) hi = samples[i];
        if (samples[i] < lo) lo = samples[i];
    }
    return SaturateInt32(hi > -lo ? hi : -lo);
}

// A value outside the listed layouts counts as 1 byte.
unsigned LPcmLayoutBytes(LPcmLayout layout) {
    switch (layout) {
    case LPcmLayout::kU8:
    case LPcmLayout::kS8:
    case LPcmLayout::kALaw:
    case LPcmLayout::kMuLaw: return 1;
    case LPcmLayout::kS16Le:
    case LPcmLayout::kS16Be: return 2;
    case LPcmLayout::kS24Le:
    case LPcmLayout::kS24Be: return 3;
    case LPcmLayout::kS32Le:
    case LPcmLayout::kS32Be:
    case LPcmLayout::kF32Le:
    case LPcmLayout::kF32BeScaled: return 4;
    case LPcmLayout::kF64LeScaled:
    case LPcmLayout::kF64BeScaled: return 8;
    }
    return 1;
}

// Each layout is brought to the 2^19 scale. Unsigned 8-bit is centred, so 0 gives -524288 and 255
// gives 520192. 16-bit is multiplied by 16, and 32-bit goes through Int32ToSample. Little-endian
// float is scaled by 524288 in float; the big-endian float and the double layouts are scaled by
// 524272 in double.
void LDecodePcmBytes(LPcmLayout layout, const uint8_t* in, int32_t* out, size_t count) {
    switch (layout) {
    case LPcmLayout::kU8:
        for (size_t i = 0; i < count; ++i)
            out[i] = (static_cast<int32_t>(in[i]) - 128) * 4096;
        break;
    case LPcmLayout::kS8:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int32_t>(static_cast<int8_t>(in[i])) * 4096;
        break;
    case LPcmLayout::kS16Le:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int32_t>(static_cast<int16_t>(LLe16(in + 2 * i))) * 16;
        break;
    case LPcmLayout::kS16Be:
        // Spelled out rather than LBe16: GCC vectorises this form, the
        // benchmark's s16be case runs a fifth slower through the helper.
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int32_t>(static_cast<int16_t>(in[2 * i + 1] | in[2 * i] << 8)) * 16;
        break;
    // Thus 0x800000 becomes -524288 and 0x7FFFFF becomes 524287: the 24-bit value divided by 16,
    // rounding down.
    case LPcmLayout::kS24Le:
        // The three bytes in the top of an i32, then an arithmetic shift.
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int32_t>(LLe24(in + 3 * i) << 8) >> 12;
        break;
    case LPcmLayout::kS24Be:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int32_t>(LBe24(in + 3 * i) << 8) >> 12;
        break;
    case LPcmLayout::kS32Le:
        for (size_t i = 0; i < count; ++i)
            out[i] = Int32ToSample(static_cast<int32_t>(LLe32(in + 4 * i)));
        break;
    case LPcmLayout::kS32Be:
        for (size_t i = 0; i < count; ++i)
            out[i] = Int32ToSample(static_cast<int32_t>(LBe32(in + 4 * i)));
        break;
    case LPcmLayout::kF32Le:
        for (size_t i = 0; i < count; ++i)
            out[i] = LScaleFloatToSample(BitsToFloat(LLe32(in + 4 * i)) * 524288.0f, 1.0);
        break;
    case LPcmLayout::kF32BeScaled:
        for (size_t i = 0; i < count; ++i)
            out[i] = LScaleFloatToSample(BitsToFloat(LBe32(in + 4 * i)), 524272.0);
        break;
    case LPcmLayout::kF64LeScaled:
        for (size_t i = 0; i < count; ++i)
            out[i] = LScaleFloatToSample(BitsToDouble(LLe64(in + 8 * i)), 524272.0);
        break;
    case LPcmLayout::kF64BeScaled:
        for (size_t i = 0; i < count; ++i)
            out[i] = LScaleFloatToSample(BitsToDouble(LBe64(in + 8 * i)), 524272.0);
        break;
    case LPcmLayout::kALaw:
        for (size_t i = 0; i < count; ++i)
            out[i] = LDecodeALaw(in[i]);
        break;
    case LPcmLayout::kMuLaw:
        for (size_t i = 0; i < count; ++i)
            out[i] = LDecodeMuLaw(in[i]);
        break;
    }
}

// A value outside the listed layouts counts as 1 byte.
unsigned LPcmOutLayoutBytes(LPcmOutLayout layout) {
    switch (layout) {
    case LPcmOutLayout::kU8: return 1;
    case LPcmOutLayout::kS16Le: return 2;
    case LPcmOutLayout::kS24Le: return 3;
    case LPcmOutLayout::kS32Le:
    case LPcmOutLayout::kF32Le: return 4;
    }
    return 1;
}

void LEncodePcmBytes(LPcmOutLayout layout, const int32_t* in, uint8_t* out, size_t count) {
    switch (layout) {
    case LPcmOutLayout::kU8:
        for (size_t i = 0; i < count; ++i) {
            // Rounds to 8 bits and recentres: 524287 gives 128 + 128 = 256, which clamps to 255.
            const int64_t v = ((static_cast<int64_t>(in[i]) + 2048) >> 12) + 128;
            out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        break;
    case LPcmOutLayout::kS16Le:
        for (size_t i = 0; i < count; ++i) {
            // Rounds by 16 in 64 bits: 524287 gives 32768, which clamps to 32767.
            const int64_t v = (static_cast<int64_t>(in[i]) + 8) >> 4;
            const int32_t s = Clamp(SaturateInt32(v), -32768, 32767);
            LPutLe16(out + 2 * i, static_cast<uint16_t>(s));
        }
        break;
    case LPcmOutLayout::kS24Le:
        for (size_t i = 0; i < count; ++i) {
            // Clamping to the 20-bit range first keeps the product within 24 bits: 524287 * 16 =
            // 8388592.
            const int32_t s = Clamp(in[i], -524288, 524287) * 16;
            LPutLe24(out + 3 * i, static_cast<uint32_t>(s));
        }
        break;
    case LPcmOutLayout::kS32Le:
        for (size_t i = 0; i < count; ++i) {
            // The largest value, 524287 * 4096 = 2147479552, still fits int32.
            LPutLe32(out + 4 * i, static_cast<uint32_t>(Clamp(in[i], -524288, 524287) * 4096));
        }
        break;
    case LPcmOutLayout::kF32Le:
        for (size_t i = 0; i < count; ++i) {
            const float f = static_cast<float>(in[i]) * (1.0f / 524288.0f);
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            LPutLe32(out + 4 * i, u);
        }
        break;
    }
}

// Entry d + 128 holds 10^(d/20) * 2^24, rounded and capped at INT32_MAX. Thus 0 dB is 16777216,
// -126 dB rounds to 8, and 127 dB hits the cap, while -128 and -127 give zero gain.
LdBTables::LdBTables() {
    m_entries[0] = 0;  // -128
    m_entries[1] = 0;  // -127: silence
    for (int d = -126; d <= 127; ++d) {
        long double v = std::pow(10.0L, static_cast<long double>(d) / 20.0L) * 16777216.0L + 0.5L;
        if (v > 2147483647.0L) v = 2147483647.0L;
        m_entries[d + 128] = static_cast<uint32_t>(v);
    }
}

// call_once builds the table on the first call, and only once even when several threads reach it
// together.
const LdBTables& LdBTables::Get() {
    static std::once_flag once;
    static const LdBTables* table = nullptr;
    std::call_once(once, [] { table = new LdBTables; });
    return *table;
}

// Decibel values outside -128..127 are clamped before the lookup.
uint32_t LdBTables::Gain(int db) const {
    if (db < -128) db = -128;
    if (db > 127) db = 127;
    return m_entries[db + 128];
}
