// LSocket: one client connection, plain TCP or TLS over it, owned by the
// protocol client that opened it (SMTP, HTTPS, FTP, the hosted server).
//
// Blocking calls run on the caller's thread, take its task context first and
// return 0 done, 1 cancelled, 2 failed or timed out (net/tcp_socket.h says
// how the waits go). TLS goes through our platform layer (platform/tls): the
// server's certificate is verified against the system trust store and its
// name checked against the peer name (the host the socket was connected to),
// and the handshake is bounded by a time-out and stops when the task is
// cancelled. A failed handshake leaves the plain connection open; the caller
// closes it, reports TlsResult() and sends nothing more over it (in particular
// no user name or password). Failures are recorded as net/tcp_socket.h says;
// a TLS failure with the peer name and TlsResult()'s text.
//
// One LSocket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/result.h"
#include "net/tcp_socket.h"

class LTaskContext;
class LTransferFloor;
class LTlsClient;

inline constexpr uint32_t kLTlsDataHandshakeMs = 3000;

class LSocket {
public:
    LSocket();
    ~LSocket();
    LSocket(const LSocket&) = delete;
    LSocket& operator=(const LSocket&) = delete;

    // Ends TLS, closes the descriptor, forgets the peer name.
    void Close();
    // The end of a stream we sent: TLS close_notify, then our FIN; whatever
    // the peer still sends is read and dropped until it closes (at most
    // waitMs), so close() never sends a reset that could make the peer drop
    // the end of the data. Then closes.
    void CloseAfterSending(uint32_t waitMs);
    bool IsOpen() const { return m_fd.IsValid(); }
    bool IsTls() const { return m_tls != nullptr; }
    int Fd() const { return m_fd.Get(); }

    // Only while closed: the host part of "host[:port]", cut at 259 bytes.
    void SetPeerName(const char* text);
    const char* PeerName() const { return m_peerName; }

    // Starts TLS on the open connection and completes the handshake within
    // timeoutMs (kLNoTimeLimit: no limit, still cancellable). 0 secured,
    // 1 cancelled, 2 failed (TlsResult() says why).
    LResult Handshake(LTaskContext& task, uint32_t timeoutMs);
    // Control connections: bounded by the connection's own connect time-out.
    LResult StartTls(LTaskContext& task, uint32_t timeoutMs) { return Handshake(task, timeoutMs); }
    // Data connections: 3000 ms.
    LResult StartTlsTimed(LTaskContext& task) { return Handshake(task, kLTlsDataHandshakeMs); }
    // The TLS layer's last failure, in its own words (the thread's record
    // puts what failed and the peer name in front).
    const LKeptResult& TlsResult() const { return m_tlsResult; }

    // Decrypted bytes waiting in the TLS layer, else the kernel's readable
    // count.
    std::size_t HasPendingData() const;

    LResult WaitReadable(LTaskContext& task, uint32_t timeoutMs);
    // 1..n bytes; n 0 gives 0 at once; a closed peer gives 2. With ended, a
    // failure tells whether it was the peer's orderly end (its close, over
    // TLS its closing alert) rather than a time-out, a reset or an error.
    LResult Recv(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs,
                 bool* ended = nullptr);
    // Until n bytes came.
    LResult RecvAll(LTaskContext& task, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs);
    LResult RecvExact(LTaskContext& task, void* buffer, std::size_t n, uint32_t timeoutMs);
    // Through the first terminator byte (kept) or n bytes; never consumes
    // bytes past the terminator.
    LResult RecvLine(LTaskContext& task, char* buffer, std::size_t n, std::size_t* received, const char* terminators,
                     uint32_t timeoutMs);
    // All n bytes; fails when nothing moves for timeoutMs, or (with a floor)
    // when the bytes go out slower than the floor allows.
    LResult SendAll(LTaskContext& task, const void* data, std::size_t n, uint32_t timeoutMs,
                    LTransferFloor* floor = nullptr);

private:
    friend LResult LConnectAddress(LTaskContext&, LSocket&, const char*, const sockaddr_in&, uint32_t);
    friend LResult LConnectFirstReachable(LTaskContext&, LSocket&, const char*, const LHostAddressList&, uint32_t);
    // Waits for what the TLS layer asked for (read or write).
    LResult WaitTls(LTaskContext& task, int want, uint32_t timeoutMs);
    // Records "what "peer": the TLS layer's reason" and gives kLFailed.
    LResult TlsFailed(const char* what);
    // Records "Cannot set up a secure connection to "peer": reason", keeps
    // the reason and gives kLFailed.
    LResult HandshakeFailed(std::string reason);
    // Records that the connection is closed and gives kLFailed.
    LResult Closed() const;

    LUniqueFd m_fd;
    std::unique_ptr<LTlsClient> m_tls;
    char m_peerName[260] = {};
    LKeptResult m_tlsResult;
};

// Connects the socket (closing it first when open) to one address within
// timeoutMs; the peer name becomes the host part of hostText.
LResult LConnectAddress(LTaskContext& task, LSocket& socket, const char* hostText, const sockaddr_in& address,
                        uint32_t timeoutMs);
// Tries the addresses of the list in order, each with the full time-out; an
// empty list gives 2.
LResult LConnectFirstReachable(LTaskContext& task, LSocket& socket, const char* hostText, const LHostAddressList& list,
                               uint32_t timeoutMs);
