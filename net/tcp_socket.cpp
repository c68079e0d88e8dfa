/*
 * Plain IPv4 TCP helpers for the mail client: splitting "host:port", resolving a name to a short
 * list of distinct addresses, connecting with a deadline, and receiving or sending on non-blocking
 * descriptors. Every wait goes through LWaitReadable or LWaitWritable, which poll in short slices
 * so that a cancelled task is noticed between slices, and every failure text names the peer as
 * "a.b.c.d:port". The receive and send calls use MSG_DONTWAIT, so each one relies on a wait before
 * it having found the descriptor ready.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/formatter.h"
#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/transfer_floor.h"
#include "net/wait_deadline.h"

namespace {

// "a.b.c.d:port" of an address, for failure texts.
struct LAddressText {
    explicit LAddressText(const sockaddr_in& address) {
        char dotted[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
        // sin_port is in network order, so it is converted before printing, e.g. 587 rather than
        // its byte-swapped value.
        LFormatToBuffer(text, "%s:%u", dotted, static_cast<unsigned>(ntohs(address.sin_port)));
    }
    char text[kLTextBufferSize];
};

// The peer of a connected descriptor as "a.b.c.d:port"; "the server" when
// the system no longer knows it (after a reset, say).
struct LPeerText {
    explicit LPeerText(int fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // A peer that is not IPv4 also falls back to "the server".
        if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET)
            LCopyToBuffer260(text, LAddressText(peer).text);
        else
            LCopyToBuffer260(text, "the server");
    }
    char text[kLTextBufferSize];
};

LResult NoConnection() {
    return LFailText("There is no connection to the server (it was closed).");
}

}  // namespace

// Splits at the first colon and returns the port, or defaultPort when there is no colon. A port
// that is empty, has a non-digit, or is outside 1..65535 gives 0, which LConnectSocketDescriptor
// later refuses. For example, "mx:587" gives host "mx" and 587, while "mx:", "mx:5a" and
// "mx:70000" all give 0. host must hold kLTextBufferSize bytes.
uint16_t LSplitHostPort(const char* text, char* host, uint16_t defaultPort) {
    char copy[kLTextBufferSize];
    LCopyToBuffer260(copy, text);
    char* colon = std::strchr(copy, ':');
    uint16_t port = defaultPort;
    if (colon != nullptr) {
        *colon = 0;
        const char* digits = colon + 1;
        bool valid = *digits != 0;
        for (const char* p = digits; *p; ++p)
            if (*p < '0' || *p > '9') valid = false;
        const int64_t value = valid ? LParseInt64(digits) : 0;
        port = (value >= 1 && value <= 65535) ? static_cast<uint16_t>(value) : 0;
    }
    std::strcpy(host, copy);
    return port;
}

// A dotted IPv4 literal is taken as it is, without a lookup. Otherwise getaddrinfo's IPv4 answers
// are kept in order, skipping repeats, up to four of them. An empty name or a failed lookup leaves
// count at 0.
void LResolveHost(LHostAddressList& list, const char* host) {
    list.count = 0;
    if (host == nullptr || host[0] == 0) return;
    in_addr literal;
    if (inet_pton(AF_INET, host, &literal) == 1) {
        list.addresses[0] = literal.s_addr;
        list.count = 1;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return;
    for (addrinfo* entry = found; entry != nullptr && list.count < 4; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(list.addresses, list.addresses + list.count, address) != list.addresses + list.count) continue;
        list.addresses[list.count++] = address;
    }
    freeaddrinfo(found);
}

// An index outside the list gives address 0 (INADDR_ANY), which the connect step rejects as "not
// the address of a server".
sockaddr_in LHostAddress(const LHostAddressList& list, int i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(list.port);
    address.sin_addr.s_addr = (i >= 0 && i < list.count) ? list.addresses[i] : 0;
    return address;
}

// Each slice goes through the task's WaitPollSet, so a cancel can end the wait inside a slice. It
// returns kLDone only when the descriptor reports events, and a readable close or error is then
// seen by the recv that follows. When the deadline expires, it fails with ETIMEDOUT.
LResult LWaitReadable(LTaskContext& task, int fd, uint32_t timeoutMs) {
    if (task.IsCancelled()) return kLCancelled;
    if (fd < 0) return NoConnection();
    LWaitDeadline deadline(timeoutMs);
    for (;;) {
        LPollSet set;
        set.Add(fd);
        const int result = task.WaitPollSet(set, deadline.Slice(kLWaitSliceMs));
        if (result == kLCancelled) return kLCancelled;
        if (result == kLDone && set.ReadyEvents(0) != 0) return kLDone;
        if (task.IsCancelled()) return kLCancelled;
        if (deadline.Expired()) return LFail("Nothing came from", LPeerText(fd).text, ETIMEDOUT);
    }
}

// Unlike the read wait, this polls directly, so cancellation is checked only between slices of
// kLWriteWaitSliceMs. A poll error fails at once.
LResult LWaitWritable(LTaskContext& task, int fd, uint32_t timeoutMs) {
    if (task.IsCancelled()) return kLCancelled;
    if (fd < 0) return NoConnection();
    LWaitDeadline deadline(timeoutMs);
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int result = LPollRetrying(&entry, 1, static_cast<int>(deadline.Slice(kLWriteWaitSliceMs)));
        if (result < 0) return LFailErrno("Cannot wait to send to", LPeerText(fd).text);
        if (result > 0) return kLDone;
        if (task.IsCancelled()) return kLCancelled;
        if (deadline.Expired()) return LFail("Nothing could be sent to", LPeerText(fd).text, ETIMEDOUT);
    }
}

// fd is emptied first and is given the socket only on success, so a failed or cancelled connect
// never leaves a half-open descriptor behind. The socket is non-blocking: EINPROGRESS means
// waiting for it to become writable and then reading SO_ERROR for the outcome. Any failed wait,
// not only one that timed out, is reported as ETIMEDOUT.
LResult LConnectSocketDescriptor(LTaskContext& task, LUniqueFd& fd, const sockaddr_in& address, uint32_t timeoutMs,
                                 int receiveBuffer) {
    fd.Reset();
    const LAddressText where(address);
    // 0.0.0.0 would reach this machine and 255.255.255.255 is no host: both
    // stand for "no address".
    if (address.sin_addr.s_addr == INADDR_BROADCAST || address.sin_addr.s_addr == INADDR_ANY || address.sin_port == 0)
        return LFailF("Cannot connect to \"%s\": it is not the address of a server.", where.text);
    if (task.IsCancelled()) return kLCancelled;
    LUniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return LFailErrno("Cannot open a network socket for", where.text);
    const int sendBuffer = 262144;
    setsockopt(s.Get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // A receiveBuffer of 0 or less keeps the system's default size.
    if (receiveBuffer > 0) setsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    int result;
    do {
        result = connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno != EINPROGRESS) return LFailErrno("Cannot connect to", where.text);
        const int waited = LWaitWritable(task, s.Get(), timeoutMs);
        if (waited == kLCancelled) return kLCancelled;
        if (waited != kLDone) return LFail("Cannot connect to", where.text, ETIMEDOUT);
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return LFailErrno("Cannot connect to", where.text);
        if (error != 0) return LFail("Cannot connect to", where.text, error);
    }
    fd = std::move(s);
    return kLDone;
}

// The old descriptor is closed before connecting, and fd takes whatever connected holds
// afterwards, so fd is empty when the connect fails.
LResult LConnectPlainAddress(LTaskContext& task, int& fd, const sockaddr_in& address, uint32_t timeoutMs) {
    LCloseDescriptor(fd);
    LUniqueFd connected;
    const LResult result = LConnectSocketDescriptor(task, connected, address, timeoutMs, 524288);
    fd = connected.Release();
    return result;
}

// Tries the addresses in order and stops at the first result that is not kLFailed, either done or
// cancelled. Only when every address fails does it return kLFailed.
LResult LConnectPlain(LTaskContext& task, int& fd, const LHostAddressList& list, uint32_t timeoutMs) {
    LCloseDescriptor(fd);
    if (list.count == 0) return LFailText("There is no address to connect to (the server name was not found).");
    for (int i = 0; i < list.count; ++i) {
        if (task.IsCancelled()) return kLCancelled;
        const LResult result = LConnectPlainAddress(task, fd, LHostAddress(list, i), timeoutMs);
        if (result != kLFailed) return result;
    }
    return kLFailed;
}

// Returns as soon as any bytes arrive, so *received may be less than n. An orderly close by the
// peer sets *ended and fails. If the descriptor polled readable but had nothing to read (EAGAIN),
// the loop waits again, each time with a full timeoutMs.
LResult LRecvSome(LTaskContext& task, int fd, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs,
                  bool* ended) {
    *received = 0;
    if (ended) *ended = false;
    if (n == 0) return kLDone;
    for (;;) {
        const LResult waited = LWaitReadable(task, fd, timeoutMs);
        if (waited != kLDone) return waited;
        const ssize_t got = recv(fd, buffer, n, MSG_DONTWAIT);
        if (got > 0) {
            *received = static_cast<std::size_t>(got);
            return kLDone;
        }
        if (got == 0) {
            if (ended) *ended = true;
            return LFailF("The server \"%s\" closed the connection.", LPeerText(fd).text);
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return LFailErrno("Cannot receive from", LPeerText(fd).text);
    }
}

// Each piece gets its own timeout, so the whole read can take longer than timeoutMs. On failure,
// *received still counts the bytes already stored.
LResult LRecvAll(LTaskContext& task, int fd, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs) {
    *received = 0;
    char* bytes = static_cast<char*>(buffer);
    while (*received < n) {
        std::size_t got = 0;
        const LResult result = LRecvSome(task, fd, bytes + *received, n - *received, &got, timeoutMs);
        if (result != kLDone) return result;
        *received += got;
    }
    return kLDone;
}

// Peeks first, then takes off the socket only the bytes up to and including the first terminator.
// Whatever follows stays in the socket for the next call. For example, with "\n" as terminator and
// "250-A\r\n250 B\r\n" waiting, it returns 7 bytes ("250-A\r\n"). When no terminator appears
// within n bytes, it returns a partial line, and the caller must read again. Nothing is appended
// to the buffer, so *received gives the length.
LResult LRecvLine(LTaskContext& task, int fd, char* buffer, std::size_t n, std::size_t* received,
                  const char* terminators, uint32_t timeoutMs) {
    *received = 0;
    if (n == 0) return kLDone;
    for (;;) {
        const LResult waited = LWaitReadable(task, fd, timeoutMs);
        if (waited != kLDone) return waited;
        const ssize_t peeked = recv(fd, buffer, n, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0) return LFailF("The server \"%s\" closed the connection.", LPeerText(fd).text);
        if (peeked < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return LFailErrno("Cannot receive from", LPeerText(fd).text);
        }
        std::size_t take = static_cast<std::size_t>(peeked);
        for (std::size_t i = 0; i < take; ++i) {
            // strchr also matches the string's own terminating NUL, so a NUL byte from the peer
            // must not count as a terminator.
            if (std::strchr(terminators, buffer[i]) != nullptr && buffer[i] != 0) {
                take = i + 1;
                break;
            }
        }
        // The bytes are already in the buffer; this only takes them off the socket.
        ssize_t got;
        do {
            got = recv(fd, buffer, take, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return LFailErrno("Cannot receive from", LPeerText(fd).text);
        if (got == 0) return LFailF("The server \"%s\" closed the connection.", LPeerText(fd).text);
        *received = static_cast<std::size_t>(got);
        return kLDone;
    }
}

// MSG_NOSIGNAL makes a closed peer fail with an error instead of raising SIGPIPE. When floor is
// given, it is told each count sent and may end the send with its own failure. A send that moves
// nothing (EAGAIN or 0) waits for the descriptor to become writable and then checks for
// cancellation before trying again.
LResult LSocketSendAllPlain(LTaskContext& task, int fd, const void* data, std::size_t n, uint32_t timeoutMs,
                            LTransferFloor* floor) {
    if (task.IsCancelled()) return kLCancelled;
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        if (fd < 0) return NoConnection();
        const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            n -= static_cast<std::size_t>(sent);
            if (floor && !floor->Moved(static_cast<std::size_t>(sent))) return floor->Failed(LPeerText(fd).text);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return LFailErrno("Cannot send to", LPeerText(fd).text);
        const LResult waited = LWaitWritable(task, fd, timeoutMs);
        if (waited != kLDone) return waited;
        if (task.IsCancelled()) return kLCancelled;
    }
    return kLDone;
}
