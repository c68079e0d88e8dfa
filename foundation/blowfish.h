// The Blowfish block cipher (Schneier's published algorithm, 16 rounds) in ECB
// mode over whole buffers.
//
// Used to obscure stored passwords (settings_store) and to encipher dictation
// containers. Each 8-byte block is read as two 32-bit words in little-endian
// byte order (bytes 0-3 the left half, bytes 4-7 the right half) and written
// back the same way; files and settings written by earlier versions of the
// program depend on this framing, so it differs on purpose from the usual
// big-endian one.
//
// An object belongs to one thread at a time; it holds no buffer of its own.
// A fresh object holds the unkeyed pi tables; SetKey with a non-empty key
// runs the key schedule over them.
#pragma once

#include <cstddef>
#include <cstdint>

class LBlowfish {
public:
    LBlowfish();

    // The standard key schedule over the key's bytes (cyclically; bytes past
    // the 72nd have no effect). An empty key leaves the state unchanged.
    void SetKey(const char* keyText);
    void SetKey(const void* key, size_t n);

    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // Enciphers or deciphers every whole 8-byte block of the first n bytes in
    // place, each block on its own (no chaining). Callers pass a multiple of
    // 8; a shorter tail is left as it is rather than touching bytes past n.
    void EncryptBuffer(void* buffer, size_t n) const;
    void DecryptBuffer(void* buffer, size_t n) const;

private:
    uint32_t Round(uint32_t x) const;

    uint32_t P[18];
    uint32_t S[4][256];
};
