// Little- and big-endian loads and stores of 16-, 24-, 32- and 64-bit
// unsigned values at byte pointers: the one place where file headers, record
// files and sample bytes are taken apart and put together.
//
// Any thread; nothing here keeps state. The pointer must reach the value's
// whole width; nothing is checked, so callers check the length first. The
// shifts compile to single loads and stores (with a byte swap where needed)
// and work on any alignment. 24-bit values live in the low bits of a
// uint32_t; a store writes the low three bytes and ignores the top one.
#pragma once

#include <cstdint>

// ---- Little-endian --------------------------------------------------------------

constexpr uint16_t LLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr uint32_t LLe24(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

constexpr uint32_t LLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint64_t LLe64(const uint8_t* p) {
    return uint64_t(LLe32(p)) | uint64_t(LLe32(p + 4)) << 32;
}

constexpr void LPutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr void LPutLe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

constexpr void LPutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr void LPutLe64(uint8_t* p, uint64_t v) {
    LPutLe32(p, static_cast<uint32_t>(v));
    LPutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---- Big-endian -----------------------------------------------------------------

constexpr uint16_t LBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

constexpr uint32_t LBe24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

constexpr uint32_t LBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

constexpr uint64_t LBe64(const uint8_t* p) {
    return uint64_t(LBe32(p)) << 32 | uint64_t(LBe32(p + 4));
}

constexpr void LPutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

constexpr void LPutBe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

constexpr void LPutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

constexpr void LPutBe64(uint8_t* p, uint64_t v) {
    LPutBe32(p, static_cast<uint32_t>(v >> 32));
    LPutBe32(p + 4, static_cast<uint32_t>(v));
}
