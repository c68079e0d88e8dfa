/*
 * Wraps one OpenSSL client session over a caller's socket. Create builds a context that demands
 * TLS 1.2 or later and a verified peer, binds the descriptor and sets the host name or IPv4
 * address the certificate must match. The caller then repeats Handshake until it reports done, and
 * afterwards uses Read, Write and Shutdown. Each of those makes one OpenSSL call with SIGPIPE
 * blocked and the error queue emptied first. Any result other than success goes to Step, which
 * turns OpenSSL's error code into an LTlsResult and a message in m_error.
 */
#include "platform/tls/tls_client.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <signal.h>

#include <cerrno>
#include <cstring>

struct LTlsClient::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~Impl() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

// Drains the thread's whole OpenSSL error queue, joining the entries with "; ", and gives an empty
// text when the queue was already empty.
std::string OpenSslErrorText() {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; held blocked for the call, the write answers EPIPE instead
// and a SIGPIPE it caused is taken back.
class LSigpipeGuard {
public:
    LSigpipeGuard() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE already pending before the call was not raised by it, so the destructor leaves
        // that one alone.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~LSigpipeGuard() {
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // A zero time-out takes the pending SIGPIPE without waiting; only an interrupted
                // wait is retried.
                while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {}
            }
        }
        // The old mask comes back only after the signal this call raised has been consumed, so
        // that signal is never delivered.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    LSigpipeGuard(const LSigpipeGuard&) = delete;
    LSigpipeGuard& operator=(const LSigpipeGuard&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_wasPending = false;
};

// Only IPv4 text counts here; anything else is checked as a host name.
bool IsIpv4Literal(const char* name) {
    in_addr address;
    return inet_pton(AF_INET, name, &address) == 1;
}

}  // namespace

LTlsClient::LTlsClient(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

LTlsClient::~LTlsClient() = default;

std::unique_ptr<LTlsClient> LTlsClient::Create(int fd, const char* peerName, std::string* message) {
    auto fail = [&](const std::string& text) -> std::unique_ptr<LTlsClient> {
        if (message) *message = text;
        return nullptr;
    };
    if (fd < 0) return fail("There is no connection to secure.");
    if (peerName == nullptr || peerName[0] == 0)
        return fail("The secure connection cannot be checked: the server has no name.");

    // Error text gathered later must come from this setup, not from an earlier failure on the same
    // thread.
    ERR_clear_error();
    auto impl = std::make_unique<Impl>();
    impl->ctx = SSL_CTX_new(TLS_client_method());
    if (impl->ctx == nullptr) return fail("TLS could not be set up: " + OpenSslErrorText());
    SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, nullptr);
    // SSL_CERT_FILE / SSL_CERT_DIR are read here, so tests can trust a test CA.
    if (SSL_CTX_set_default_verify_paths(impl->ctx) != 1)
        return fail("The system's trusted certificates could not be loaded: " + OpenSslErrorText());
    // A peer that disappears mid-write must not end the program with SIGPIPE.
    SSL_CTX_set_mode(impl->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    impl->ssl = SSL_new(impl->ctx);
    // On any failure from here on, impl still owns what was made, and its destructor frees it.
    if (impl->ssl == nullptr || SSL_set_fd(impl->ssl, fd) != 1)
        return fail("TLS could not be set up: " + OpenSslErrorText());

    if (IsIpv4Literal(peerName)) {
        X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, peerName) != 1)
            return fail("TLS could not be set up for the address " + std::string(peerName) + ".");
    } else {
        // A wildcard must cover a whole label, so a pattern such as w*.example.com matches
        // nothing.
        SSL_set_hostflags(impl->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SSL_set1_host sets the name the certificate is checked against, and
        // SSL_set_tlsext_host_name sends it to the server as SNI.
        if (SSL_set1_host(impl->ssl, peerName) != 1 || SSL_set_tlsext_host_name(impl->ssl, peerName) != 1)
            return fail("TLS could not be set up for the server " + std::string(peerName) + ".");
    }
    SSL_set_connect_state(impl->ssl);
    return std::unique_ptr<LTlsClient>(new LTlsClient(std::move(impl)));
}

LTlsResult LTlsClient::Step(int result, const char* what) {
    const int code = SSL_get_error(m_impl->ssl, result);
    switch (code) {
    case SSL_ERROR_WANT_READ: return kLTlsWantRead;
    case SSL_ERROR_WANT_WRITE: return kLTlsWantWrite;
    case SSL_ERROR_ZERO_RETURN: m_error = "The server closed the secure connection."; return kLTlsClosed;
    case SSL_ERROR_SYSCALL:
        // An interrupted or would-block system call is reported as waiting for readability,
        // whatever the operation was.
        if (errno == EINTR || errno == EAGAIN) return kLTlsWantRead;
        // A reset or another fault of the socket, not the peer's orderly end:
        // OpenSSL reports an end without the closing alert as an error too.
        m_error = std::string("The secure connection ended unexpectedly while ") + what + ".";
        ERR_clear_error();
        return kLTlsFailed;
    default: break;
    }
    const long verify = SSL_get_verify_result(m_impl->ssl);
    // Before the handshake completes, a failed certificate check explains the failure better than
    // the error queue.
    if (!m_connected && verify != X509_V_OK) {
        m_error =
            std::string("The server's certificate was not accepted: ") + X509_verify_cert_error_string(verify) + ".";
        ERR_clear_error();
    } else {
        const std::string detail = OpenSslErrorText();
        m_error = std::string("The secure connection failed while ") + what +
                  (detail.empty() ? std::string(".") : ": " + detail);
    }
    return kLTlsFailed;
}

LTlsResult LTlsClient::Handshake() {
    if (m_connected) return kLTlsDone;
    LSigpipeGuard guard;
    // SSL_get_error consults the thread's error queue, so it is emptied before each call to avoid
    // misreading an older failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_impl->ssl);
    if (result == 1) {
        // SSL_VERIFY_PEER already refused a bad chain or name; this is the
        // belt to those braces.
        if (SSL_get_verify_result(m_impl->ssl) != X509_V_OK || SSL_get0_peer_certificate(m_impl->ssl) == nullptr) {
            m_error = "The server's certificate was not accepted.";
            return kLTlsFailed;
        }
        // From here on Step no longer reports certificate failures, and Shutdown will send the
        // closing alert.
        m_connected = true;
        return kLTlsDone;
    }
    return Step(result, "setting it up");
}

LTlsResult LTlsClient::Read(void* buffer, std::size_t n, std::size_t* got) {
    *got = 0;
    LSigpipeGuard guard;
    ERR_clear_error();
    size_t count = 0;
    const int result = SSL_read_ex(m_impl->ssl, buffer, n, &count);
    // A successful call that moved no bytes still goes to Step to be classified.
    if (result == 1 && count > 0) {
        *got = count;
        return kLTlsDone;
    }
    return Step(result, "receiving");
}

LTlsResult LTlsClient::Write(const void* buffer, std::size_t n, std::size_t* put) {
    *put = 0;
    LSigpipeGuard guard;
    ERR_clear_error();
    size_t count = 0;
    const int result = SSL_write_ex(m_impl->ssl, buffer, n, &count);
    if (result == 1 && count > 0) {
        *put = count;
        return kLTlsDone;
    }
    return Step(result, "sending");
}

std::size_t LTlsClient::Pending() const {
    const int n = SSL_pending(m_impl->ssl);
    // A negative count from OpenSSL is reported as nothing pending.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void LTlsClient::Shutdown() {
    if (m_connected) {
        LSigpipeGuard guard;
        ERR_clear_error();
        // Any failure of the alert is dropped, and the session counts as not connected afterwards
        // either way.
        SSL_shutdown(m_impl->ssl);
        ERR_clear_error();
    }
    m_connected = false;
}
