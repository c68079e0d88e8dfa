// Whole-line readers over a socket or a bare descriptor, and LByteBuffer, the
// growable byte block the HTTP client reads into.
//
// A line is read in pieces of up to 48 bytes until a "\n"; the "\n" and one
// "\r" before it are dropped. Each reader returns 1 when cancelled, 2 only
// when the very first read fails, and 0 otherwise: a connection that ends in
// the middle of a line gives the partial line. The buffer readers never grow
// the buffer (bytes beyond its capacity are dropped); the string readers do.
// Caller's thread, as the transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/growable_string.h"

class LTaskContext;
class LSocket;

class LByteBuffer {
public:
    LByteBuffer() = default;
    // An empty buffer with room for capacity bytes.
    explicit LByteBuffer(uint64_t capacity)
    {
        SetLengthNoThrow(capacity);
        length_ = 0;
    }

    // Grows the capacity to the larger of n and twice the capacity when n
    // passes it (contents kept), then sets the length.
    void SetLength(uint64_t n);
    // The same; when the block cannot be had, capacity and length become 0.
    void SetLengthNoThrow(uint64_t n);

    uint8_t* Data() { return data_.get(); }
    const uint8_t* Data() const { return data_.get(); }
    uint64_t Length() const { return length_; }
    uint64_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint64_t length_ = 0;
    uint64_t capacity_ = 0;
};

int LReadLineFromSocket(LTaskContext& task, LSocket& socket, LByteBuffer& line, uint32_t timeoutMs);
int LReadLineFromSocketToString(LTaskContext& task, LSocket& socket, LStringLongTemplate<char>& line,
                                uint32_t timeoutMs);
int LReadLineFromFdToBuffer(LTaskContext& task, int& fd, LByteBuffer& line, uint32_t timeoutMs);
int LReadLineFromFdToString(LTaskContext& task, int& fd, LStringLongTemplate<char>& line, uint32_t timeoutMs);
