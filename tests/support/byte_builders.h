// Byte builders for hand-made hostile files: little- and big-endian fields,
// RIFF chunks and WAVE headers, written byte by byte so a test states every
// byte it feeds a reader without going through the program's own helpers.
// Header only; used by the format, container and record tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vd::test {

// The low `bytes` bytes of v, least significant first.
inline std::string Le(uint64_t v, int bytes) {
    std::string s(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
inline std::string Le16(uint16_t v) {
    return Le(v, 2);
}
inline std::string Le32(uint32_t v) {
    return Le(v, 4);
}

// The low `bytes` bytes of v, most significant first.
inline std::string Be(uint64_t v, int bytes) {
    std::string s(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
    return s;
}
inline std::string Be32(uint32_t v) {
    return Be(v, 4);
}

// Overwrites four bytes at offset (a size field patched after the fact).
inline void PutLe32(std::string& bytes, size_t offset, uint32_t v) {
    bytes.replace(offset, 4, Le32(v));
}
inline void PutBe32(std::string& bytes, size_t offset, uint32_t v) {
    bytes.replace(offset, 4, Be32(v));
}

// 16-bit samples as little-endian bytes.
inline std::string Pcm16(const std::vector<int16_t>& samples) {
    std::string s;
    for (int16_t v : samples)
        s += Le16(static_cast<uint16_t>(v));
    return s;
}
inline std::string Pcm16(std::initializer_list<int16_t> samples) {
    return Pcm16(std::vector<int16_t>(samples));
}

// A RIFF chunk: four-byte id, little-endian size, body. The size may lie
// about the body; no pad byte is added.
inline std::string Chunk(const std::string& id, const std::string& body, uint32_t size) {
    return id + Le32(size) + body;
}
inline std::string Chunk(const std::string& id, const std::string& body) {
    return Chunk(id, body, static_cast<uint32_t>(body.size()));
}

// The 16-byte body of a WAVE "fmt " chunk; block align defaults to whole
// bytes per frame.
inline std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
    if (!blockAlign) blockAlign = static_cast<uint16_t>(channels * bits / 8);
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits);
}

// "RIFF", the size of what follows, "WAVE", then the chunks.
inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

}  // namespace vd::test
