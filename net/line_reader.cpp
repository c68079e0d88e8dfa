/*
 * Grows byte buffers, turns a socket or bare descriptor into a reply source, and reads reply lines
 * through LReplyReader under one deadline and two byte caps. Each one-line reader builds a fresh
 * LReplyReader around a source made on the spot, so no deadline or byte count carries over between
 * calls. ReadLine pulls up to 512 bytes at a time through the source's RecvLine. It counts every
 * byte against the 64 KiB line cap and the reader's lifetime total. Once a cap is hit or a
 * time-out is recorded, the failure is kept and every later ReadLine returns it without reading.
 */
#include "net/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

#include "net/tcp_socket.h"
#include "net/tls_socket.h"

// Example: capacity 100 and n 150 gives capacity 200, while n 500 gives 500. Only the first
// m_length bytes are copied; bytes up to n are left uninitialised. When n fits, only the length
// changes, so shrinking never frees memory. A failed new throws and leaves the buffer unchanged.
void LByteBuffer::SetLength(uint64_t n) {
    if (n > m_capacity) {
        const uint64_t capacity = n > m_capacity * 2 ? n : m_capacity * 2;
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
        if (m_length > 0) std::memcpy(block.get(), m_data.get(), m_length);
        m_data = std::move(block);
        m_capacity = capacity;
    }
    m_length = n;
}

void LByteBuffer::SetLengthNoThrow(uint64_t n) {
    if (n > m_capacity) {
        const uint64_t capacity = n > m_capacity * 2 ? n : m_capacity * 2;
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
        // Unlike SetLength, a failed allocation also drops the old contents, so callers test
        // Capacity() or Data() afterwards.
        if (!block) {
            m_data.reset();
            m_capacity = 0;
            m_length = 0;
            return;
        }
        if (m_length > 0) std::memcpy(block.get(), m_data.get(), m_length);
        m_data = std::move(block);
        m_capacity = capacity;
    }
    m_length = n;
}

namespace {

// One line through a reader of its own: the line's time-out is its deadline.
LResult ReadOneLine(LTaskContext& task, LReplySource& source, std::string& line, uint32_t timeoutMs) {
    // SIZE_MAX lifts the whole-reply cap, so only the deadline and the 64 KiB line cap apply; the
    // empty peer name means no server is named in the messages.
    LReplyReader reader(source, "", timeoutMs, SIZE_MAX);
    return reader.ReadLine(task, line);
}

// Appends what fits of line within the buffer's capacity.
void KeepInBuffer(LByteBuffer& buffer, const std::string& line) {
    const uint64_t at = buffer.Length();
    // n is clipped to the room left, so SetLength never reallocates. Example: capacity 10, length
    // 4 and an 8-byte line keep 6 bytes.
    const uint64_t n = std::min<uint64_t>(line.size(), buffer.Capacity() - at);
    buffer.SetLength(at + n);
    if (n > 0) std::memcpy(buffer.Data() + at, line.data(), n);
}

}  // namespace

LResult LReadLineFromSocket(LTaskContext& task, LSocket& socket, LByteBuffer& line, uint32_t timeoutMs) {
    LSocketReplySource source(socket);
    std::string text;
    const LResult result = ReadOneLine(task, source, text, timeoutMs);
    // Text is appended whatever the result, so a failed read can still leave earlier pieces of the
    // line in the caller's buffer; nothing is cleared first.
    KeepInBuffer(line, text);
    return result;
}

LResult LReadLineFromSocketToString(LTaskContext& task, LSocket& socket, LStringLongTemplate<char>& line,
                                    uint32_t timeoutMs) {
    LSocketReplySource source(socket);
    std::string text;
    const LResult result = ReadOneLine(task, source, text, timeoutMs);
    line.Append(text);
    return result;
}

LResult LReadLineFromFdToBuffer(LTaskContext& task, int fd, LByteBuffer& line, uint32_t timeoutMs) {
    LFdReplySource source(fd);
    std::string text;
    const LResult result = ReadOneLine(task, source, text, timeoutMs);
    KeepInBuffer(line, text);
    return result;
}

LResult LReadLineFromFdToString(LTaskContext& task, int fd, LStringLongTemplate<char>& line, uint32_t timeoutMs) {
    LFdReplySource source(fd);
    std::string text;
    const LResult result = ReadOneLine(task, source, text, timeoutMs);
    line.Append(text);
    return result;
}

// ---- Replies of the line protocols ------------------------------------------------

LResult LSocketReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                                 uint32_t timeoutMs) {
    // The socket sets m_peerEnded itself; RecvLine leaves the flag as the last Recv set it.
    return m_socket.Recv(task, buffer, n, received, timeoutMs, &m_peerEnded);
}

LResult LSocketReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                                     uint32_t timeoutMs) {
    return m_socket.RecvLine(task, buffer, n, received, "\n", timeoutMs);
}

LResult LFdReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                             uint32_t timeoutMs) {
    return LRecvSome(task, m_fd, buffer, n, received, timeoutMs, &m_peerEnded);
}

LResult LFdReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                                 uint32_t timeoutMs) {
    return LRecvLine(task, m_fd, buffer, n, received, "\n", timeoutMs);
}

LResult LMemoryReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t) {
    *received = 0;
    // The flag is reset on every call and set only when the bytes run out, which stands for an
    // orderly close.
    m_peerEnded = false;
    if (n == 0) return kLDone;
    if (task.IsCancelled()) return kLCancelled;
    const std::size_t take = std::min({n, m_pieceSize, m_size - m_at});
    if (take == 0) {
        m_peerEnded = true;
        return LFailText("The reply ended.");
    }
    std::memcpy(buffer, m_data + m_at, take);
    m_at += take;
    *received = take;
    return kLDone;
}

LResult LMemoryReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t) {
    *received = 0;
    if (n == 0) return kLDone;
    if (task.IsCancelled()) return kLCancelled;
    std::size_t take = std::min({n, m_pieceSize, m_size - m_at});
    if (take == 0) return LFailText("The reply ended.");
    const void* newline = std::memchr(m_data + m_at, '\n', take);
    // Example: remaining "ab\ncd" with n 512 gives take 5, then 3 once the newline at index 2 is
    // found, so "cd" stays for the next call.
    if (newline != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(newline) - (m_data + m_at)) + 1;
    std::memcpy(buffer, m_data + m_at, take);
    m_at += take;
    *received = take;
    return kLDone;
}

std::string LSecondsText(uint32_t ms) {
    // Tenths are truncated, not rounded. Example: 2999 gives "2.9 seconds", 1050 gives "1 second"
    // and 500 gives "0.5 seconds".
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 >= 100) text += "." + std::to_string(ms % 1000 / 100);
    return text + (text == "1" ? " second" : " seconds");
}

std::string LReplyTimeText(const char* peerName, uint32_t timeoutMs) {
    return std::string("The server ") + peerName + " did not finish its reply within " + LSecondsText(timeoutMs) + ".";
}

std::string LStalledTransferText(const char* peerName, std::size_t bytes, uint32_t timeoutMs) {
    return std::string("The transfer from the server ") + peerName + " stalled: less than " + std::to_string(bytes) +
           " bytes came within " + LSecondsText(timeoutMs) + ".";
}

LResult LReceivePiece(LTaskContext& task, LReplySource& source, char* buffer, std::size_t n, uint32_t timeoutMs,
                      bool* stalled) {
    *stalled = false;
    // One deadline covers all n bytes, and each Recv gets only what remains of it. A source that
    // yields one byte per read still runs out of time.
    const LWaitDeadline deadline(timeoutMs);
    for (std::size_t filled = 0; filled < n;) {
        std::size_t got = 0;
        const LResult result = source.Recv(task, buffer + filled, n - filled, &got, deadline.Remaining());
        // A peer that closes or fails before the deadline returns 2 with *stalled false, so
        // callers can tell a stall from a broken connection.
        if (result == kLFailed && deadline.Expired()) *stalled = true;
        if (result != kLDone) return result;
        filled += got;
    }
    return kLDone;
}

LReplyReader::LReplyReader(LReplySource& source, const char* peerName, uint32_t timeoutMs, std::size_t replyLimit)
    : m_source(source),
      m_peer(peerName != nullptr ? peerName : ""),
      m_timeoutMs(timeoutMs),
      m_deadline(timeoutMs),
      m_replyLimit(replyLimit) {}

// Only the deadline and the time quoted in messages restart; the byte total and any kept failure
// stay.
void LReplyReader::Restart(uint32_t timeoutMs) {
    m_timeoutMs = timeoutMs;
    m_deadline = LWaitDeadline(timeoutMs);
}

LResult LReplyReader::Failed(LResult status) {
    // Only the first failure that comes after the deadline gets the time-out message. A closed or
    // failed connection before then leaves Result() done.
    if (status == kLFailed && !m_result.Failed() && m_deadline.Expired())
        m_result = LKeptResult(LFailText(LReplyTimeText(m_peer.c_str(), m_timeoutMs).c_str()));
    return status;
}

LResult LReplyReader::Refused(const std::string& error) {
    m_result = LKeptResult(LFailText(error.c_str()));
    return m_result.Code();
}

LResult LReplyReader::ReadLine(LTaskContext& task, std::string& line) {
    line.clear();
    m_lineEnded = false;
    // A kept failure from a cap or time-out makes every later call fail without touching the
    // source.
    if (m_result.Failed()) return m_result.Raise();
    std::size_t lineBytes = 0;
    for (;;) {
        if (m_deadline.Expired()) return Failed(kLFailed);
        // A line counts with its line end.
        char piece[512];
        // The line and its '\n' together stay within 64 KiB. Example: with 65300 bytes read, want
        // is 236. want never reaches 0, because a full line without '\n' is refused at 326.
        const std::size_t want = std::min(sizeof piece, kLReplyLineLimit - lineBytes);
        std::size_t got = 0;
        const int result = m_source.RecvLine(task, piece, want, &got, m_deadline.Remaining());
        if (result == kLCancelled) return kLCancelled;
        // If the connection ends mid-line while time remains, the partial line is returned as done
        // with LineEnded() false.
        if (result != kLDone || got == 0) return lineBytes > 0 && !m_deadline.Expired() ? kLDone : Failed(kLFailed);
        lineBytes += got;
        m_total += got;
        const bool ended = piece[got - 1] == '\n';
        const std::size_t keep = ended ? got - 1 : got;
        // A line of 65535 bytes plus '\n' still passes; only one still open at 65536 bytes is
        // refused.
        if (!ended && lineBytes >= kLReplyLineLimit) {
            return Refused("The server " + m_peer + " sent a reply line longer than 64 KiB.");
        }
        // The total includes line ends and is checked before the piece is appended, so the piece
        // that crosses the cap is dropped. A limit of 1048576 reads "1 MiB."; SIZE_MAX is given in
        // bytes.
        if (m_total > m_replyLimit) {
            const bool mebibytes = m_replyLimit % (1u << 20) == 0;
            return Refused("The server " + m_peer + " sent a reply longer than " +
                           std::to_string(mebibytes ? m_replyLimit >> 20 : m_replyLimit) +
                           (mebibytes ? " MiB." : " bytes."));
        }
        line.append(piece, keep);
        if (ended) {
            // The '\r' is checked on the assembled line, so it is also removed when it ended the
            // previous piece.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_lineEnded = true;
            return kLDone;
        }
    }
}
