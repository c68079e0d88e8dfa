// Whole-line readers over a socket or a bare descriptor, LByteBuffer (a
// growable byte block), and LReplyReader, which reads the replies of the line
// protocols (SMTP, FTP control, the HTTP head) within one deadline and size
// caps.
//
// The line readers give one line without its "\n" and one "\r" before it,
// read as a reply line (LReplyReader below) whose deadline is the time-out.
// Each returns 1 when cancelled, 2 when nothing of the line came, the time-out
// passed or the line passed kLReplyLineLimit, and 0 otherwise: a connection
// that ends in the middle of a line gives the partial line. The buffer
// readers never grow the buffer (bytes beyond its capacity are dropped).
// Caller's thread, as the transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/wait_deadline.h"

class LTaskContext;
class LSocket;

class LByteBuffer {
public:
    LByteBuffer() = default;
    // An empty buffer with room for capacity bytes.
    explicit LByteBuffer(uint64_t capacity) {
        SetLengthNoThrow(capacity);
        m_length = 0;
    }

    // Grows the capacity to the larger of n and twice the capacity when n
    // passes it (contents kept), then sets the length.
    void SetLength(uint64_t n);
    // The same; when the block cannot be had, capacity and length become 0.
    void SetLengthNoThrow(uint64_t n);

    uint8_t* Data() { return m_data.get(); }
    const uint8_t* Data() const { return m_data.get(); }
    uint64_t Length() const { return m_length; }
    uint64_t Capacity() const { return m_capacity; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_length = 0;
    uint64_t m_capacity = 0;
};

LResult LReadLineFromSocket(LTaskContext& task, LSocket& socket, LByteBuffer& line, uint32_t timeoutMs);
LResult LReadLineFromSocketToString(LTaskContext& task, LSocket& socket, LStringLongTemplate<char>& line,
                                    uint32_t timeoutMs);
LResult LReadLineFromFdToBuffer(LTaskContext& task, int fd, LByteBuffer& line, uint32_t timeoutMs);
LResult LReadLineFromFdToString(LTaskContext& task, int fd, LStringLongTemplate<char>& line, uint32_t timeoutMs);

// ---- Replies of the line protocols ----------------------------------------------

// A peer may not hold a send by answering slowly or without end: one reply
// (every line of it) must come within its time-out, no line may pass
// kLReplyLineLimit bytes and no reply kLReplyLimit bytes.
inline constexpr std::size_t kLReplyLineLimit = 64 * 1024;
inline constexpr std::size_t kLReplyLimit = 1024 * 1024;

// Where reply bytes come from: a socket, a bare descriptor, or memory (the
// fuzz targets). Results 0 done, 1 cancelled, 2 failed, timed out or the
// peer closed.
class LReplySource {
public:
    virtual ~LReplySource() = default;
    // 1..n bytes.
    virtual LResult Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                         uint32_t timeoutMs) = 0;
    // Through the first '\n' (kept) or n bytes; never takes bytes after it.
    virtual LResult RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                             uint32_t timeoutMs) = 0;

    // Whether the last Recv failed because the peer ended its stream in
    // order (closed, or ended TLS with its closing alert), not because it
    // timed out, broke off or failed: where the close is what ends the data
    // (a body without a length), only this end leaves it whole.
    bool PeerEnded() const { return m_peerEnded; }

protected:
    bool m_peerEnded = false;
};

class LSocketReplySource : public LReplySource {
public:
    explicit LSocketReplySource(LSocket& socket)
        : m_socket(socket) {}
    LResult Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs) override;
    LResult RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                     uint32_t timeoutMs) override;

private:
    LSocket& m_socket;
};

class LFdReplySource : public LReplySource {
public:
    explicit LFdReplySource(int fd)
        : m_fd(fd) {}
    LResult Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs) override;
    LResult RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                     uint32_t timeoutMs) override;

private:
    int m_fd;
};

// Bytes held in memory, handed out at most pieceSize at a time (so a test or
// fuzz target decides where reads split); the end of the bytes is a closed
// connection.
class LMemoryReplySource : public LReplySource {
public:
    LMemoryReplySource(const void* data, std::size_t size, std::size_t pieceSize = 4096)
        : m_data(static_cast<const char*>(data)),
          m_size(size),
          m_pieceSize(pieceSize == 0 ? 1 : pieceSize) {}
    LResult Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs) override;
    LResult RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                     uint32_t timeoutMs) override;

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_pieceSize;
    std::size_t m_at = 0;
};

// Reads the lines of one reply. The deadline starts with the reader (Restart
// begins a new one, as for the header lines after a status line); the byte
// count runs over the reader's whole life. When the deadline passes or a cap
// is hit the read fails (2) and Result() says so in words for the user, naming
// the peer (the failure record too); a connection that failed or closed
// leaves Result() done and the transport's failure recorded.
class LReplyReader {
public:
    LReplyReader(LReplySource& source, const char* peerName, uint32_t timeoutMs, std::size_t replyLimit = kLReplyLimit);

    // One line without its "\n" and the "\r" before it. 0 when a line came
    // (LineEnded() false when the connection ended inside it), 1 cancelled,
    // 2 failed (nothing of the line came, or a limit was passed).
    LResult ReadLine(LTaskContext& task, std::string& line);
    bool LineEnded() const { return m_lineEnded; }

    void Restart(uint32_t timeoutMs);
    const LKeptResult& Result() const { return m_result; }
    uint64_t BytesRead() const { return m_total; }

private:
    // Sets Result() for a failed read when the deadline has passed.
    LResult Failed(LResult status);
    // A cap was passed: Result() and the failure record say so.
    LResult Refused(const std::string& error);

    LReplySource& m_source;
    std::string m_peer;
    uint32_t m_timeoutMs;
    LWaitDeadline m_deadline;
    std::size_t m_replyLimit;
    uint64_t m_total = 0;
    bool m_lineEnded = false;
    LKeptResult m_result;
};

// The "time without progress" rule of data transfers: receives exactly n
// bytes, all within timeoutMs, so a peer that trickles a byte now and then
// (which keeps every single read alive) still ends the transfer. 0 done,
// 1 cancelled, 2 failed; *stalled says whether the time ran out (the message
// is LStalledTransferText).
LResult LReceivePiece(LTaskContext& task, LReplySource& source, char* buffer, std::size_t n, uint32_t timeoutMs,
                      bool* stalled);

// "2 seconds", "1 second", "0.5 seconds" (tenths only when there are any).
std::string LSecondsText(uint32_t ms);
// "The server NAME did not finish its reply within N seconds.": the message
// of a reply that ran past its deadline.
std::string LReplyTimeText(const char* peerName, uint32_t timeoutMs);
// The message of a transfer that moved less than bytes within timeoutMs.
std::string LStalledTransferText(const char* peerName, std::size_t bytes, uint32_t timeoutMs);
