// Helpers for the audio tests: run sox and ffmpeg to make fixtures and to
// decode files independently, and read a whole source.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/core/sound_source.h"
#include "tests/support/test_support.h"

namespace vd::test {

inline bool RunOk(const std::vector<std::string>& argv, std::string* out = nullptr) {
    ToolResult r = RunTool(argv);
    if (out) *out = r.out;
    if (r.exitCode != 0) {
        ADD_FAILURE() << argv[0] << " failed (" << r.exitCode << "): " << r.err;
        return false;
    }
    return true;
}

inline std::vector<int32_t> BytesToS32(const std::string& bytes) {
    std::vector<int32_t> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

inline std::vector<float> BytesToF32(const std::string& bytes) {
    std::vector<float> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

inline std::string S32ToBytes(const std::vector<int32_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

// sox's own decode of a file as native 32-bit signed samples.
inline std::vector<int32_t> SoxDecodeS32(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"sox", "-D"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char* a : {"-t", "s32", "-"})
        argv.push_back(a);
    std::string out;
    RunOk(argv, &out);
    return BytesToS32(out);
}

inline std::vector<float> SoxDecodeF32(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"sox", "-D"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char* a : {"-t", "f32", "-"})
        argv.push_back(a);
    std::string out;
    RunOk(argv, &out);
    return BytesToF32(out);
}

inline std::string Soxi(const std::string& flag, const std::string& path) {
    std::string out;
    RunOk({"soxi", flag, path}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The names in a folder, without "." and "..".
inline std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Reads a source from its position to its length in 8192-frame blocks.
inline std::vector<int32_t> ReadAll(const LSoundSource& source, int64_t frames = -1) {
    if (frames < 0) frames = source->GetLength() - source->GetPosition();
    const int ch = source->Channels();
    std::vector<int32_t> all(static_cast<size_t>(frames * ch));
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(8192, frames - done);
        source->Read(all.data() + done * ch, n);
        done += n;
    }
    return all;
}

// Internal samples from sox's 32-bit decode of an integer file: the
// documented (x + 2048) >> 12 with saturation at full scale.
inline int32_t S32ToInternal(int32_t v) {
    const int64_t r = (static_cast<int64_t>(v) + 2048) >> 12;
    return r > 524287 ? 524287 : static_cast<int32_t>(r);
}

// A test signal of frames x channels 32-bit samples: a sine at 0.9 of full
// scale with full-scale positive and negative samples at the start.
inline std::vector<int32_t> TestSignalS32(int frames, int channels) {
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] =
                static_cast<int32_t>(0.9 * 2147483647.0 * std::sin(2 * M_PI * (440.0 + 110 * c) * f / 8000.0));
    const int32_t extremes[] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 1, 0};
    for (size_t i = 0; i < std::size(extremes) && i < v.size(); ++i)
        v[i] = extremes[i];
    return v;
}

}  // namespace vd::test

namespace vd::test {

// A source over samples held in memory (interleaved, internal scale).
class LMemorySource : public LSoundSourceBase {
public:
    LMemorySource(std::vector<int32_t> samples, int32_t rate, uint8_t channels, uint32_t peak = 0x7FFF0)
        : LSoundSourceBase(rate, channels, peak),
          m_samples(std::move(samples)) {}
    void Read(int32_t* out, int64_t frames) override {
        const int ch = Channels();
        for (int64_t f = 0; f < frames; ++f, ++m_position)
            for (int c = 0; c < ch; ++c)
                out[f * ch + c] = m_position >= 0 && m_position < GetLength()
                                      ? m_samples[static_cast<size_t>(m_position * ch + c)]
                                      : 0;
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return static_cast<int64_t>(m_samples.size()) / Channels(); }
    void Seek(int64_t frame) override { m_position = frame; }

private:
    std::vector<int32_t> m_samples;
    int64_t m_position = 0;
};

inline std::vector<int32_t> Tone(double hz, int rate, double seconds, double amplitude = 0.5 * 524288) {
    std::vector<int32_t> v(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int32_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

}  // namespace vd::test
