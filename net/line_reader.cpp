#include "net/line_reader.h"

#include <cstring>
#include <new>

#include "net/tcp_socket.h"
#include "net/tls_socket.h"

void LByteBuffer::SetLength(uint64_t n)
{
    if (n > capacity_) {
        const uint64_t capacity = n > capacity_ * 2 ? n : capacity_ * 2;
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
        if (length_ > 0) std::memcpy(block.get(), data_.get(), length_);
        data_ = std::move(block);
        capacity_ = capacity;
    }
    length_ = n;
}

void LByteBuffer::SetLengthNoThrow(uint64_t n)
{
    if (n > capacity_) {
        const uint64_t capacity = n > capacity_ * 2 ? n : capacity_ * 2;
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
        if (!block) {
            data_.reset();
            capacity_ = 0;
            length_ = 0;
            return;
        }
        if (length_ > 0) std::memcpy(block.get(), data_.get(), length_);
        data_ = std::move(block);
        capacity_ = capacity;
    }
    length_ = n;
}

namespace {

constexpr std::size_t kLinePiece = 48;

// Reads pieces through readPiece and hands their bytes (line end dropped) to
// keep, until a "\n" or the end of the connection.
template <class ReadPiece, class Keep>
int ReadWholeLine(ReadPiece readPiece, Keep keep)
{
    bool first = true;
    char pending = 0;  // a '\r' held back until we know whether '\n' follows
    for (;;) {
        char piece[kLinePiece];
        std::size_t got = 0;
        const int result = readPiece(piece, &got);
        if (result == 1) return 1;
        if (result != 0 || got == 0) return first ? 2 : 0;
        first = false;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = piece[i];
            if (c == '\n') return 0;
            if (pending) keep(&pending, 1);
            pending = 0;
            if (c == '\r')
                pending = c;
            else
                keep(&c, 1);
        }
    }
}

void KeepInBuffer(LByteBuffer& line, const char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (line.Length() >= line.Capacity()) return;
        const uint64_t at = line.Length();
        line.SetLength(at + 1);
        line.Data()[at] = static_cast<uint8_t>(bytes[i]);
    }
}

}  // namespace

int LReadLineFromSocket(LTaskContext& task, LSocket& socket, LByteBuffer& line, uint32_t timeoutMs)
{
    return ReadWholeLine(
        [&](char* piece, std::size_t* got) { return socket.RecvLine(task, piece, kLinePiece, got, "\n", timeoutMs); },
        [&](const char* bytes, std::size_t n) { KeepInBuffer(line, bytes, n); });
}

int LReadLineFromSocketToString(LTaskContext& task, LSocket& socket, LStringLongTemplate<char>& line,
                                uint32_t timeoutMs)
{
    const int result = ReadWholeLine(
        [&](char* piece, std::size_t* got) { return socket.RecvLine(task, piece, kLinePiece, got, "\n", timeoutMs); },
        [&](const char* bytes, std::size_t n) { line.AppendBytes(bytes, n); });
    line.Terminate();
    return result;
}

int LReadLineFromFdToBuffer(LTaskContext& task, int& fd, LByteBuffer& line, uint32_t timeoutMs)
{
    return ReadWholeLine(
        [&](char* piece, std::size_t* got) { return LRecvLine(task, fd, piece, kLinePiece, got, "\n", timeoutMs); },
        [&](const char* bytes, std::size_t n) { KeepInBuffer(line, bytes, n); });
}

int LReadLineFromFdToString(LTaskContext& task, int& fd, LStringLongTemplate<char>& line, uint32_t timeoutMs)
{
    const int result = ReadWholeLine(
        [&](char* piece, std::size_t* got) { return LRecvLine(task, fd, piece, kLinePiece, got, "\n", timeoutMs); },
        [&](const char* bytes, std::size_t n) { line.AppendBytes(bytes, n); });
    line.Terminate();
    return result;
}
