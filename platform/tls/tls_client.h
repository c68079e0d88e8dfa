// LTlsClient: one TLS client session over a connected, non-blocking socket
// descriptor (OpenSSL underneath; nothing else in the program names it).
//
// The server's certificate is verified against the system trust store
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR are honoured)
// and its name is checked against the peer name given at creation (a host
// name, or an IPv4 address matched against the certificate's IP entries).
// TLS 1.2 is the lowest version offered. A session without a peer name is
// refused: it could not be checked.
//
// Every call is one non-blocking step: it answers kLTlsWantRead or
// kLTlsWantWrite when the socket must become readable or writable first, and
// the caller (net/tls_socket) does the waiting, with its time-outs and
// cancellation. The descriptor stays the caller's; the session never closes
// it. One session belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

enum LTlsResult : int {
    kLTlsDone = 0,
    kLTlsWantRead = 1,
    kLTlsWantWrite = 2,
    kLTlsClosed = 3,  // the peer ended the session with its closing alert
    kLTlsFailed = 4,  // see ErrorText(); a connection that broke off or ended without the alert too
};

class LTlsClient {
public:
    // A session on fd for peerName; null with message set when TLS cannot be
    // set up (no trust store, no peer name).
    static std::unique_ptr<LTlsClient> Create(int fd, const char* peerName, std::string* message);
    ~LTlsClient();
    LTlsClient(const LTlsClient&) = delete;
    LTlsClient& operator=(const LTlsClient&) = delete;

    // One step of the handshake; kLTlsDone once it is complete and the
    // certificate and name were accepted.
    LTlsResult Handshake();
    // Reads up to n decrypted bytes; *got is set on kLTlsDone (at least 1).
    LTlsResult Read(void* buffer, std::size_t n, std::size_t* got);
    // Writes up to n bytes; *put is set on kLTlsDone (at least 1).
    LTlsResult Write(const void* buffer, std::size_t n, std::size_t* put);
    // Decrypted bytes waiting inside the session.
    std::size_t Pending() const;
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();
    // True once the handshake has completed.
    bool IsConnected() const { return m_connected; }
    // Why the last step failed, in words a user can act on.
    const std::string& ErrorText() const { return m_error; }

private:
    struct Impl;
    explicit LTlsClient(std::unique_ptr<Impl> impl);
    LTlsResult Step(int result, const char* what);

    std::unique_ptr<Impl> m_impl;
    std::string m_error;
    bool m_connected = false;
};
