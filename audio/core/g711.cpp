/*
 * Converts single G.711 bytes to and from signed samples on the internal scale. Each byte holds a
 * sign bit, a 3-bit segment and a 4-bit mantissa. Decoding rebuilds the magnitude from the
 * per-segment tables. Encoding finds the segment from the start tables through Segment, then
 * quantises the magnitude within that segment.
 */
#include "audio/core/g711.h"

namespace {

constexpr int32_t kALawStep[8] = {256, 256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr int32_t kALawBase[8] = {128, 4224, 8448, 16896, 33792, 67584, 135168, 270336};
// Segment 5 is 2112 x 31 and 4096 x 16 - 2112 like its neighbours (65472, 63424).
constexpr int32_t kMuLawBase[8] = {0, 2112, 6336, 14784, 31680, 65472, 133056, 268224};
constexpr int32_t kMuLawStart[8] = {0, 1984, 6080, 14272, 30656, 63424, 128960, 260032};
constexpr int32_t kALawStart[8] = {0, 4096, 8192, 16384, 32768, 65536, 131072, 262144};

// Magnitude of a sample as a non-negative 64-bit value (INT32_MIN is safe).
int64_t Magnitude(int32_t x) {
    return x < 0 ? -static_cast<int64_t>(x) : x;
}

// Returns the largest s whose start is at or below x, given ascending starts, or 7 for anything
// past the last start; with kALawStart and x = 5000, 4096 <= 5000 < 8192 gives s = 1.
int Segment(const int32_t* starts, int64_t x) {
    for (int s = 0; s < 7; ++s)
        if (starts[s + 1] > x) return s;
    return 7;
}

}  // namespace

int32_t LDecodeALaw(uint8_t byte) {
    const unsigned c = byte ^ 0x55u;
    const unsigned e = (c >> 4) & 7;
    const unsigned m = c & 15;
    const int32_t magnitude = static_cast<int32_t>(m) * kALawStep[e] + kALawBase[e];
    return (byte & 0x80) ? magnitude : -magnitude;
}

int32_t LDecodeMuLaw(uint8_t byte) {
    const unsigned c = static_cast<uint8_t>(~byte);
    const unsigned e = (c >> 4) & 7;
    const unsigned m = c & 15;
    const int32_t magnitude = static_cast<int32_t>(m << (e + 7)) + kMuLawBase[e];
    return (byte & 0x80) ? magnitude : -magnitude;
}

uint8_t LEncodeMuLaw(int32_t sample) {
    const unsigned sign = sample < 0 ? 0x80u : 0u;
    const int64_t x = Magnitude(sample);
    const int s = Segment(kMuLawStart, x);
    // Example: x = 5000 lies in segment 1 (1984 <= 5000 < 6080), so the mantissa is (5000 - 1984)
    // >> 8 = 11, and decoding gives back (11 << 8) + 2112 = 4928.
    int64_t mantissa = (x - kMuLawStart[s]) >> (s + 7);
    if (mantissa > 15) mantissa = 15;  // beyond the top segment: its largest code, never a wrapped one
    return static_cast<uint8_t>(~(sign | (static_cast<unsigned>(s) << 4) | static_cast<unsigned>(mantissa)));
}

uint8_t LEncodeALaw(int32_t sample) {
    const unsigned sign = sample >= 0 ? 0x80u : 0u;
    const int64_t x = Magnitude(sample);
    const int s = Segment(kALawStart, x);
    int64_t mantissa = (x - kALawStart[s]) / kALawStep[s];
    if (mantissa > 15) mantissa = 15;
    return static_cast<uint8_t>((sign | (static_cast<unsigned>(s) << 4) | static_cast<unsigned>(mantissa)) ^ 0x55u);
}
