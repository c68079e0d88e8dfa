// Level and time types of the recording and playback engine: dB values in a
// signed byte, a level per channel, and sound times in milliseconds with the
// frame conversions every recorder and player uses.
//
// Plain values and pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>

// Whole dB from -127 to 127 in a signed byte; the byte 129 (-127 as a signed
// byte) means "no signal" / "none".
template <class T> using LdB = T;
inline constexpr signed char kLdBNone = static_cast<signed char>(129);

// A position or duration in milliseconds.
using LSoundTime = int64_t;

template <class T> struct LDBMultiChannel {
    uint8_t channelCount = 0;
    T level[256] = {};
};

// frames x 1000 / rate without overflow; 0 when the rate is below 1.
inline LSoundTime LFramesToSoundTime(int64_t frames, int64_t rate) {
    if (rate < 1) return 0;
    return (frames / rate) * 1000 + ((frames % rate) * 1000) / rate;
}

// The frames of a time at a rate.
inline int64_t LSoundTimeToFrames(LSoundTime ms, int64_t rate) {
    return ((ms % 1000) * rate) / 1000 + (ms / 1000) * rate;
}

// The level of a block peak on the meter's scale: 0 dB is a peak of 2^17,
// full scale reads 12; 129 for silence.
inline signed char LPeakToLevel(int32_t peak) {
    if (peak <= 0) return kLdBNone;
    double level = 20.0 * std::log10(static_cast<double>(peak) / 131072.0) + (peak >= (1 << 17) ? 0.5 : -0.5);
    level = std::trunc(level);
    if (level < -127) level = -127;
    if (level > 127) level = 127;
    return static_cast<signed char>(level);
}
