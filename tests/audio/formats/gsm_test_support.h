// Speech fixtures and quality measures for the GSM 06.10 tests: 8 kHz speech
// made by espeak-ng and sox in the set-up, libgsm's toast and untoast as the
// reference codec, and the signal-to-noise ratio against the input.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/audio/audio_fixtures.h"

namespace vd::test {

inline std::vector<int16_t> BytesToS16(const std::string& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

inline std::string S16ToBytes(const std::vector<int16_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

// About 8 s of 8 kHz mono speech as 16-bit samples, at espeak-ng's level or
// with sox's gain (such as "-46dB"); empty (with a test failure) when a tool
// is missing.
inline std::vector<int16_t> MakeSpeech8k(const std::string& dir, const std::string& gain = {}) {
    const std::string wav = dir + "/speech.wav";
    if (!RunOk({"espeak-ng", "-w", wav,
                "The quick brown fox jumps over the lazy dog. Please send this dictation to the typist "
                "by tomorrow morning, and copy the lawyer on the letter about the lease."}))
        return {};
    std::vector<std::string> sox = {"sox", "-D",  wav, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                    "-t",  "raw", "-"};
    if (!gain.empty()) sox.insert(sox.end(), {"vol", gain});
    std::string raw;
    if (!RunOk(sox, &raw)) return {};
    return BytesToS16(raw);
}

// Signal-to-noise ratio in dB of test against ref, over the common length;
// test is in the 16-bit scale.
inline double SnrDb(const std::vector<int16_t>& ref, const std::vector<double>& test) {
    double signal = 0, noise = 0;
    const size_t n = std::min(ref.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        const double e = ref[i] - test[i];
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

inline std::vector<double> S16ToDouble(const std::vector<int16_t>& v) {
    return {v.begin(), v.end()};
}

// Internal samples (full scale 2^19) in the 16-bit scale.
inline std::vector<double> InternalToDouble(const std::vector<int32_t>& v) {
    std::vector<double> d(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        d[i] = v[i] / 16.0;
    return d;
}

inline std::vector<int32_t> S16ToInternal(const std::vector<int16_t>& v) {
    std::vector<int32_t> d(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        d[i] = v[i] * 16;
    return d;
}

// libgsm's round trip: toast's frames and untoast's samples.
inline std::string Toast(const std::vector<int16_t>& speech) {
    ToolResult r = RunTool({"toast", "-l", "-c"}, S16ToBytes(speech));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

inline std::vector<int16_t> Untoast(const std::string& frames) {
    ToolResult r = RunTool({"untoast", "-l", "-c"}, frames);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return BytesToS16(r.out);
}

}  // namespace vd::test
