// LBoundedText, the fixed output the formatter and the text escapers write
// into when the caller owns the buffer (formatter.h, html_escape.h). Any
// thread; it owns nothing.
#pragma once

#include <cstdint>

// Bounded output: bytes are stored while length < capacity and dropped after
// that; the owner writes the terminator at buffer[length], so the buffer must
// hold capacity + 1 bytes.
struct LBoundedText {
    char* buffer = nullptr;
    std::uint64_t length = 0;
    std::uint64_t capacity = 0;

    void Put(char c) noexcept {
        if (length < capacity) buffer[length++] = c;
    }
    void Put(const char* bytes, std::uint64_t n) noexcept {
        for (std::uint64_t i = 0; i < n; ++i)
            Put(bytes[i]);
    }
    void Terminate() noexcept {
        if (buffer) buffer[length] = 0;
    }
};
