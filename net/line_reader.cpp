#include "net/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "foundation/formatter.h"
#include "foundation/task_context.h"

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

// One line through a reader of its own: the line's time-out is its deadline.
int ReadOneLine(LTaskContext& task, LReplySource& source, std::string& line, uint32_t timeoutMs)
{
    LReplyReader reader(source, "", timeoutMs, SIZE_MAX);
    return reader.ReadLine(task, line);
}

// Appends what fits of line within the buffer's capacity.
void KeepInBuffer(LByteBuffer& buffer, const std::string& line)
{
    const uint64_t at = buffer.Length();
    const uint64_t n = std::min<uint64_t>(line.size(), buffer.Capacity() - at);
    buffer.SetLength(at + n);
    if (n > 0) std::memcpy(buffer.Data() + at, line.data(), n);
}

}  // namespace

int LReadLineFromSocket(LTaskContext& task, LSocket& socket, LByteBuffer& line, uint32_t timeoutMs)
{
    LSocketReplySource source(socket);
    std::string text;
    const int result = ReadOneLine(task, source, text, timeoutMs);
    KeepInBuffer(line, text);
    return result;
}

int LReadLineFromSocketToString(LTaskContext& task, LSocket& socket, LStringLongTemplate<char>& line,
                                uint32_t timeoutMs)
{
    LSocketReplySource source(socket);
    std::string text;
    const int result = ReadOneLine(task, source, text, timeoutMs);
    line.Append(text);
    return result;
}

int LReadLineFromFdToBuffer(LTaskContext& task, int& fd, LByteBuffer& line, uint32_t timeoutMs)
{
    LFdReplySource source(fd);
    std::string text;
    const int result = ReadOneLine(task, source, text, timeoutMs);
    KeepInBuffer(line, text);
    return result;
}

int LReadLineFromFdToString(LTaskContext& task, int& fd, LStringLongTemplate<char>& line, uint32_t timeoutMs)
{
    LFdReplySource source(fd);
    std::string text;
    const int result = ReadOneLine(task, source, text, timeoutMs);
    line.Append(text);
    return result;
}

// ---- Replies of the line protocols ------------------------------------------------

int LSocketReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                             uint32_t timeoutMs)
{
    return socket_.Recv(task, buffer, n, received, timeoutMs);
}

int LSocketReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                                 uint32_t timeoutMs)
{
    return socket_.RecvLine(task, buffer, n, received, "\n", timeoutMs);
}

int LFdReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs)
{
    return LRecvSome(task, fd_, buffer, n, received, timeoutMs);
}

int LFdReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                             uint32_t timeoutMs)
{
    return LRecvLine(task, fd_, buffer, n, received, "\n", timeoutMs);
}

int LMemoryReplySource::Recv(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t)
{
    *received = 0;
    if (n == 0) return 0;
    if (task.IsCancelled()) return 1;
    const std::size_t take = std::min({n, pieceSize_, size_ - at_});
    if (take == 0) return 2;
    std::memcpy(buffer, data_ + at_, take);
    at_ += take;
    *received = take;
    return 0;
}

int LMemoryReplySource::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, uint32_t)
{
    *received = 0;
    if (n == 0) return 0;
    if (task.IsCancelled()) return 1;
    std::size_t take = std::min({n, pieceSize_, size_ - at_});
    if (take == 0) return 2;
    const void* newline = std::memchr(data_ + at_, '\n', take);
    if (newline != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(newline) - (data_ + at_)) + 1;
    std::memcpy(buffer, data_ + at_, take);
    at_ += take;
    *received = take;
    return 0;
}

namespace {

// "2 seconds", "1 second", "0.5 seconds" (tenths only when there are any).
std::string SecondsText(uint32_t ms)
{
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 >= 100) text += "." + std::to_string(ms % 1000 / 100);
    return text + (text == "1" ? " second" : " seconds");
}

}  // namespace

std::string LReplyTimeText(const char* peerName, uint32_t timeoutMs)
{
    return std::string("The server ") + peerName + " did not finish its reply within " + SecondsText(timeoutMs) +
           ".";
}

std::string LStalledTransferText(const char* peerName, std::size_t bytes, uint32_t timeoutMs)
{
    return std::string("The transfer from the server ") + peerName + " stalled: less than " +
           std::to_string(bytes) + " bytes came within " + SecondsText(timeoutMs) + ".";
}

int LReceivePiece(LTaskContext& task, LReplySource& source, char* buffer, std::size_t n, uint32_t timeoutMs,
                  bool* stalled)
{
    *stalled = false;
    const LWaitDeadline deadline(timeoutMs);
    for (std::size_t filled = 0; filled < n;) {
        std::size_t got = 0;
        const int result = source.Recv(task, buffer + filled, n - filled, &got, deadline.Remaining());
        if (result == 2 && deadline.Expired()) *stalled = true;
        if (result != 0) return result;
        filled += got;
    }
    return 0;
}

LReplyReader::LReplyReader(LReplySource& source, const char* peerName, uint32_t timeoutMs, std::size_t replyLimit)
    : source_(source),
      peer_(peerName != nullptr ? peerName : ""),
      timeoutMs_(timeoutMs),
      deadline_(timeoutMs),
      replyLimit_(replyLimit)
{
}

void LReplyReader::Restart(uint32_t timeoutMs)
{
    timeoutMs_ = timeoutMs;
    deadline_ = LWaitDeadline(timeoutMs);
}

int LReplyReader::Failed(int status)
{
    if (status == 2 && error_.empty() && deadline_.Expired()) error_ = LReplyTimeText(peer_.c_str(), timeoutMs_);
    return status;
}

int LReplyReader::ReadLine(LTaskContext& task, std::string& line)
{
    line.clear();
    lineEnded_ = false;
    if (!error_.empty()) return 2;
    std::size_t lineBytes = 0;
    for (;;) {
        if (deadline_.Expired()) return Failed(2);
        // A line counts with its line end.
        char piece[512];
        const std::size_t want = std::min(sizeof piece, kLReplyLineLimit - lineBytes);
        std::size_t got = 0;
        const int result = source_.RecvLine(task, piece, want, &got, deadline_.Remaining());
        if (result == 1) return 1;
        if (result != 0 || got == 0) return lineBytes > 0 && !deadline_.Expired() ? 0 : Failed(2);
        lineBytes += got;
        total_ += got;
        const bool ended = piece[got - 1] == '\n';
        const std::size_t keep = ended ? got - 1 : got;
        if (!ended && lineBytes >= kLReplyLineLimit) {
            error_ = "The server " + peer_ + " sent a reply line longer than 64 KiB.";
            return 2;
        }
        if (total_ > replyLimit_) {
            const bool mebibytes = replyLimit_ % (1u << 20) == 0;
            error_ = "The server " + peer_ + " sent a reply longer than " +
                     std::to_string(mebibytes ? replyLimit_ >> 20 : replyLimit_) + (mebibytes ? " MiB." : " bytes.");
            return 2;
        }
        line.append(piece, keep);
        if (ended) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lineEnded_ = true;
            return 0;
        }
    }
}
