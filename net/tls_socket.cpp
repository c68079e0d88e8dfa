/*
 * Implements LSocket: each receive, send and wait goes straight to the plain descriptor helpers
 * when no TLS layer is set, and otherwise loops on the TLS client. That client answers done,
 * closed, failed or a read/write want, which WaitTls turns into a descriptor wait. Close clears
 * the descriptor, the TLS layer and the peer name but keeps m_tlsResult. Handshake installs m_tls
 * only once the handshake completes. The connect functions close the socket, set the peer name
 * while it is closed, then open the descriptor.
 */
#include "net/tls_socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/transfer_floor.h"
#include "net/wait_deadline.h"
#include "platform/tls/tls_client.h"

LSocket::LSocket() = default;

LSocket::~LSocket() {
    Close();
}

void LSocket::Close() {
    if (m_tls) m_tls->Shutdown();
    m_tls.reset();
    m_fd.Reset();
    m_peerName[0] = 0;
}

// Drains only if the half-close succeeds; otherwise it closes at once. Each poll waits just the
// time left, so waitMs 0 ends straight away, and an EINTR from poll or read retries with the
// remaining time recomputed.
void LSocket::CloseAfterSending(uint32_t waitMs) {
    if (!m_fd) return;
    if (m_tls) m_tls->Shutdown();
    if (::shutdown(m_fd.Get(), SHUT_WR) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char sink[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{m_fd.Get(), POLLIN, 0};
            const int ready = poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t got = ::read(m_fd.Get(), sink, sizeof sink);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // the peer closed (or failed): nothing is left unread
        }
    }
    Close();
}

void LSocket::SetPeerName(const char* text) {
    // The name changes only while closed, which is why the connect functions call Close first; the
    // port part is dropped.
    if (m_fd) return;
    LSplitHostPort(text, m_peerName, 0);
}

LResult LSocket::WaitTls(LTaskContext& task, int want, uint32_t timeoutMs) {
    // Only kLTlsWantWrite waits for writability; any other value waits for readability.
    if (want == kLTlsWantWrite) return LWaitWritable(task, m_fd.Get(), timeoutMs);
    return LWaitReadable(task, m_fd.Get(), timeoutMs);
}

LResult LSocket::TlsFailed(const char* what) {
    // Without a TLS client, the reason is the text of the previously kept result.
    std::string reason = m_tls ? m_tls->ErrorText() : std::string(m_tlsResult.Text());
    const LResult failed = LFailF("%s \"%s\": %s", what, m_peerName, reason);
    m_tlsResult = LKeptResult(failed, std::move(reason));
    return failed;
}

LResult LSocket::HandshakeFailed(std::string reason) {
    const LResult failed = LFailF("Cannot set up a secure connection to \"%s\": %s", m_peerName, reason);
    m_tlsResult = LKeptResult(failed, std::move(reason));
    return failed;
}

LResult LSocket::Closed() const {
    // Close forgets the peer name.
    if (m_peerName[0] == 0) return LFailText("There is no connection to the server (it was closed).");
    return LFailF("There is no connection to \"%s\" (it was closed).", m_peerName);
}

LResult LSocket::Handshake(LTaskContext& task, uint32_t timeoutMs) {
    // Cleared first so TlsResult reflects only this call; a socket that is already secured returns
    // done without a second handshake.
    m_tlsResult = LKeptResult();
    if (!m_fd) {
        m_tlsResult = LKeptResult(LFailText("There is no connection to secure."));
        return m_tlsResult.Code();
    }
    if (m_tls) return kLDone;
    // One deadline spans every handshake step and wait, not each one separately.
    LWaitDeadline deadline(timeoutMs);
    std::string reason;
    std::unique_ptr<LTlsClient> tls = LTlsClient::Create(m_fd.Get(), m_peerName, &reason);
    if (!tls) return HandshakeFailed(std::move(reason));
    for (;;) {
        if (task.IsCancelled()) return kLCancelled;
        const LTlsResult step = tls->Handshake();
        if (step == kLTlsDone) {
            // Set only on success, so after a failed handshake IsTls stays false and the plain
            // connection stays open.
            m_tls = std::move(tls);
            return kLDone;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) {
            return HandshakeFailed(tls->ErrorText());
        }
        const uint32_t left = deadline.Remaining();
        // No time left counts as failed without waiting. Any wait result other than done or
        // cancelled gets the not-set-up-in-time text.
        const int waited = left == 0 ? kLFailed : WaitTls(task, step, left);
        if (waited == kLCancelled) return kLCancelled;
        if (waited != kLDone) {
            char text[260];
            LFormatToBuffer(text, "The secure connection to %s was not set up in time.", m_peerName);
            m_tlsResult = LKeptResult(LFailText(text));
            return m_tlsResult.Code();
        }
    }
}

// Over TLS, the FIONREAD count is raw record bytes, not decrypted ones. The result is 0 when the
// socket is closed or ioctl fails.
std::size_t LSocket::HasPendingData() const {
    if (m_tls) {
        const std::size_t pending = m_tls->Pending();
        if (pending > 0) return pending;
    }
    int count = 0;
    if (!m_fd || ioctl(m_fd.Get(), FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

LResult LSocket::WaitReadable(LTaskContext& task, uint32_t timeoutMs) {
    if (!m_fd) return Closed();
    // Decrypted bytes already held by the TLS layer do not make the descriptor readable, so
    // waiting on it could time out while data is ready.
    if (m_tls && m_tls->Pending() > 0) return kLDone;
    return LWaitReadable(task, m_fd.Get(), timeoutMs);
}

LResult LSocket::Recv(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs,
                      bool* ended) {
    *received = 0;
    if (ended) *ended = false;
    if (n == 0) return kLDone;
    if (!m_tls) return LRecvSome(task, m_fd.Get(), buffer, n, received, timeoutMs, ended);
    for (;;) {
        if (!m_fd) return Closed();
        const LTlsResult step = m_tls->Read(buffer, n, received);
        if (step == kLTlsDone) return kLDone;
        // A want step leaves ended false, so a later wait failure is never taken for the peer's
        // end.
        if (ended) *ended = step == kLTlsClosed;
        if (step == kLTlsClosed || step == kLTlsFailed) return TlsFailed("Cannot receive from");
        // Each wait gets the full timeoutMs, so the time-out bounds each wait, not the whole call.
        const LResult waited = WaitTls(task, step, timeoutMs);
        if (waited != kLDone) return waited;
    }
}

LResult LSocket::RecvAll(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs) {
    *received = 0;
    char* bytes = static_cast<char*>(buffer);
    while (*received < n) {
        std::size_t got = 0;
        // received is advanced after each chunk, so on failure it holds what arrived; for n 10,
        // chunks of 4 then 6 end with 10.
        const LResult result = Recv(task, bytes + *received, n - *received, &got, timeoutMs);
        if (result != kLDone) return result;
        *received += got;
    }
    return kLDone;
}

LResult LSocket::RecvExact(LTaskContext& task, void* buffer, std::size_t n, uint32_t timeoutMs) {
    std::size_t received = 0;
    return RecvAll(task, buffer, n, &received, timeoutMs);
}

LResult LSocket::RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received,
                          const char* terminators, uint32_t timeoutMs) {
    *received = 0;
    if (n == 0) return kLDone;
    if (!m_tls) return LRecvLine(task, m_fd.Get(), buffer, n, received, terminators, timeoutMs);
    // One byte at a time, so nothing after the terminator is taken from the
    // TLS layer.
    while (*received < n) {
        std::size_t got = 0;
        const LTlsResult step = m_tls->Read(buffer + *received, 1, &got);
        if (step == kLTlsDone) {
            const char c = buffer[(*received)++];
            // The zero check matters because strchr finds the terminating NUL of terminators,
            // which would make a zero byte end the line.
            if (c != 0 && std::strchr(terminators, c) != nullptr) return kLDone;
            continue;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) {
            if (*received > 0) {
                // The line so far is handed over as done; the TLS layer's
                // reason is kept, not recorded as this call's failure.
                m_tlsResult = LKeptResult(kLFailed, m_tls->ErrorText());
                return kLDone;
            }
            return TlsFailed("Cannot receive from");
        }
        // Bytes already taken are returned as done rather than waiting for more, so a line can
        // come back without its terminator; for "AB" then a want-read, received is 2 and the last
        // byte is not a terminator.
        if (*received > 0) return kLDone;
        const LResult waited = WaitTls(task, step, timeoutMs);
        if (waited != kLDone) return waited;
    }
    // n bytes without a terminator also give done, with the buffer full.
    return kLDone;
}

LResult LSocket::SendAll(LTaskContext& task, const void* data, std::size_t n, uint32_t timeoutMs,
                         LTransferFloor* floor) {
    if (!m_tls) return LSocketSendAllPlain(task, m_fd.Get(), data, n, timeoutMs, floor);
    // Cancellation is checked before the first write and after each wait, not between writes that
    // succeed at once.
    if (task.IsCancelled()) return kLCancelled;
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        if (!m_fd) return Closed();
        std::size_t put = 0;
        const LTlsResult step = m_tls->Write(bytes, n, &put);
        if (step == kLTlsDone) {
            bytes += put;
            n -= put;
            // The floor counts each chunk the TLS layer accepted; a false result fails the send
            // with the floor's text naming the peer.
            if (floor && !floor->Moved(put)) return floor->Failed(m_peerName);
            continue;
        }
        if (step == kLTlsClosed || step == kLTlsFailed) return TlsFailed("Cannot send to");
        const LResult waited = WaitTls(task, step, timeoutMs);
        if (waited != kLDone) return waited;
        if (task.IsCancelled()) return kLCancelled;
    }
    return kLDone;
}

LResult LConnectAddress(LTaskContext& task, LSocket& socket, const char* hostText, const sockaddr_in& address,
                        uint32_t timeoutMs) {
    // Close must come first because SetPeerName ignores an open socket.
    socket.Close();
    socket.SetPeerName(hostText);
    return LConnectSocketDescriptor(task, socket.m_fd, address, timeoutMs, 0);
}

LResult LConnectFirstReachable(LTaskContext& task, LSocket& socket, const char* hostText, const LHostAddressList& list,
                               uint32_t timeoutMs) {
    socket.Close();
    socket.SetPeerName(hostText);
    // An empty list means the name did not resolve, so nothing is tried.
    if (list.count == 0) return LFailF("The server name \"%s\" could not be resolved.", socket.m_peerName);
    for (int i = 0; i < list.count; ++i) {
        if (task.IsCancelled()) return kLCancelled;
        const LResult result = LConnectSocketDescriptor(task, socket.m_fd, LHostAddress(list, i), timeoutMs, 0);
        // Only a failure moves on to the next address; done or cancelled returns at once. With
        // three addresses where the first is refused and the second connects, the result is done
        // on the second.
        if (result != kLFailed) return result;
    }
    return kLFailed;
}
