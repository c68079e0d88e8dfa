#include "net/tls_socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/formatter.h"
#include "foundation/task_context.h"
#include "net/wait_deadline.h"
#include "platform/tls/tls_client.h"

LSocket::LSocket() = default;

LSocket::~LSocket()
{
    Close();
}

void LSocket::Close()
{
    if (tls_) tls_->Shutdown();
    tls_.reset();
    LCloseDescriptor(fd_);
    peerName_[0] = 0;
}

void LSocket::CloseAfterSending(uint32_t waitMs)
{
    if (fd_ < 0)
        return;
    if (tls_)
        tls_->Shutdown();
    if (::shutdown(fd_, SHUT_WR) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char sink[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd entry{fd_, POLLIN, 0};
            const int ready = poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t got = ::read(fd_, sink, sizeof sink);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;  // the peer closed (or failed): nothing is left unread
        }
    }
    Close();
}

void LSocket::SetPeerName(const char* text)
{
    if (fd_ >= 0) return;
    LSplitHostPort(text, peerName_, 0);
}

int LSocket::WaitTls(LTaskContext& task, int want, uint32_t timeoutMs)
{
    if (want == kLTlsWantWrite) return LWaitWritable(task, fd_, timeoutMs);
    return LWaitReadable(task, fd_, timeoutMs);
}

int LSocket::Handshake(LTaskContext& task, uint32_t timeoutMs)
{
    tlsError_.clear();
    if (fd_ < 0) {
        tlsError_ = "There is no connection to secure.";
        return 2;
    }
    if (tls_) return 0;
    LWaitDeadline deadline(timeoutMs);
    std::unique_ptr<LTlsClient> tls = LTlsClient::Create(fd_, peerName_, &tlsError_);
    if (!tls) return 2;
    for (;;) {
        if (task.IsCancelled()) return 1;
        const LTlsResult step = tls->Handshake();
        if (step == kLTlsDone) {
            tls_ = std::move(tls);
            return 0;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) {
            tlsError_ = tls->ErrorText();
            return 2;
        }
        const uint32_t left = deadline.Remaining();
        const int waited = left == 0 ? 2 : WaitTls(task, step, left);
        if (waited == 1) return 1;
        if (waited != 0) {
            char text[260];
            LFormatToBuffer(text, "The secure connection to %s was not set up in time.", peerName_);
            tlsError_ = text;
            return 2;
        }
    }
}

std::size_t LSocket::HasPendingData() const
{
    if (tls_) {
        const std::size_t pending = tls_->Pending();
        if (pending > 0) return pending;
    }
    int count = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

int LSocket::WaitReadable(LTaskContext& task, uint32_t timeoutMs)
{
    if (fd_ < 0) return 2;
    if (tls_ && tls_->Pending() > 0) return 0;
    return LWaitReadable(task, fd_, timeoutMs);
}

int LSocket::Recv(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs)
{
    *received = 0;
    if (n == 0) return 0;
    if (!tls_) return LRecvSome(task, fd_, buffer, n, received, timeoutMs);
    for (;;) {
        if (fd_ < 0) return 2;
        const LTlsResult step = tls_->Read(buffer, n, received);
        if (step == kLTlsDone) return 0;
        if (step == kLTlsClosed || step == kLTlsFailed) {
            tlsError_ = tls_->ErrorText();
            return 2;
        }
        const int waited = WaitTls(task, step, timeoutMs);
        if (waited != 0) return waited;
    }
}

int LSocket::RecvAll(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs)
{
    *received = 0;
    char* bytes = static_cast<char*>(buffer);
    while (*received < n) {
        std::size_t got = 0;
        const int result = Recv(task, bytes + *received, n - *received, &got, timeoutMs);
        if (result != 0) return result;
        *received += got;
    }
    return 0;
}

int LSocket::RecvExact(LTaskContext& task, void* buffer, std::size_t n, uint32_t timeoutMs)
{
    std::size_t received = 0;
    return RecvAll(task, buffer, n, &received, timeoutMs);
}

int LSocket::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                      const char* terminators, uint32_t timeoutMs)
{
    *received = 0;
    if (n == 0) return 0;
    if (!tls_) return LRecvLine(task, fd_, buffer, n, received, terminators, timeoutMs);
    // One byte at a time, so nothing after the terminator is taken from the
    // TLS layer.
    while (*received < n) {
        std::size_t got = 0;
        const LTlsResult step = tls_->Read(buffer + *received, 1, &got);
        if (step == kLTlsDone) {
            const char c = buffer[(*received)++];
            if (c != 0 && std::strchr(terminators, c) != nullptr) return 0;
            continue;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) {
            tlsError_ = tls_->ErrorText();
            return *received > 0 ? 0 : 2;
        }
        if (*received > 0) return 0;
        const int waited = WaitTls(task, step, timeoutMs);
        if (waited != 0) return waited;
    }
    return 0;
}

int LSocket::SendAll(LTaskContext& task, const void* data, std::size_t n, uint32_t timeoutMs)
{
    if (!tls_) return LSocketSendAllPlain(task, fd_, data, n, timeoutMs);
    if (task.IsCancelled()) return 1;
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        if (fd_ < 0) return 2;
        std::size_t put = 0;
        const LTlsResult step = tls_->Write(bytes, n, &put);
        if (step == kLTlsDone) {
            bytes += put;
            n -= put;
            continue;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) {
            tlsError_ = tls_->ErrorText();
            return 2;
        }
        const int waited = WaitTls(task, step, timeoutMs);
        if (waited != 0) return waited;
        if (task.IsCancelled()) return 1;
    }
    return 0;
}

int LConnectAddress(LTaskContext& task, LSocket& socket, const char* hostText, const sockaddr_in& address,
                    uint32_t timeoutMs)
{
    socket.Close();
    socket.SetPeerName(hostText);
    return LConnectSocketDescriptor(task, socket.fd_, address, timeoutMs, 0);
}

int LConnectFirstReachable(LTaskContext& task, LSocket& socket, const char* hostText, const LHostAddressList& list,
                           uint32_t timeoutMs)
{
    socket.Close();
    socket.SetPeerName(hostText);
    for (int i = 0; i < list.count; ++i) {
        if (task.IsCancelled()) return 1;
        const int result = LConnectSocketDescriptor(task, socket.fd_, LHostAddress(list, i), timeoutMs, 0);
        if (result != 2) return result;
    }
    return 2;
}
