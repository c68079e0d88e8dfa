/*
 * An HTTP/1.0 client that downloads a URL into a file or into a memory buffer and sends form
 * POSTs, over a plain descriptor or a TLS socket. Both kinds of connection are wrapped in
 * LHttpConnection, so Exchange, FetchToBuffer and SendPost are written once for each. A download
 * sends its GET, reads the status line, follows at most one redirect by starting a new download,
 * reads Content-Length from the header, and streams the body into an LDownloadFile that is
 * committed only when the body is complete. Time-outs come from one process-wide set guarded by a
 * mutex and copied at the start of each call.
 */
#include "net/http_client.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "net/line_reader.h"
#include "net/tcp_socket.h"
#include "net/tls_socket.h"

namespace {

// Size of one body read; a request line with its headers is formatted into kRequestLimit + 1
// bytes.
constexpr std::size_t kBodyChunk = 1028;
constexpr std::size_t kRequestLimit = 2047;
constexpr std::size_t kPathLimit = 1024;
// Each head line is cut to 4096 bytes, and a head may have at most 1000 lines.
constexpr std::size_t kHeadLineKept = 4096;
constexpr int kHeadLineLimit = 1000;

// A URL's host part and path.
struct LUrlParts {
    // Fills host and path at once; see LHttpSplitUrl for how the URL is split.
    explicit LUrlParts(const char* url) { LHttpSplitUrl(url, host, path, sizeof path); }
    char host[kLTextBufferSize];
    char path[kPathLimit];
};

// The one connection an exchange runs over: a bare descriptor or an LSocket.
class LHttpConnection {
public:
    virtual ~LHttpConnection() = default;
    // Send pushes all n bytes within the time-out; Source is what replies are read from.
    virtual LResult Send(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) = 0;
    virtual LReplySource& Source() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsTls() const = 0;
};

// Stores only the descriptor's number and declares no destructor, so closing it is left to the
// caller.
class LFdConnection : public LHttpConnection {
public:
    explicit LFdConnection(int fd)
        : m_fd(fd),
          m_source(fd) {}
    LResult Send(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) override {
        return LSocketSendAllPlain(task, m_fd, data, n, timeoutMs);
    }
    LReplySource& Source() override { return m_source; }
    bool IsOpen() const override { return m_fd >= 0; }
    bool IsTls() const override { return false; }

private:
    int m_fd;
    LFdReplySource m_source;
};

// Keeps a reference, so the socket must outlive this connection.
class LSocketConnection : public LHttpConnection {
public:
    explicit LSocketConnection(LSocket& socket)
        : m_socket(socket),
          m_source(socket) {}
    LResult Send(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) override {
        return m_socket.SendAll(task, data, n, timeoutMs);
    }
    LReplySource& Source() override { return m_source; }
    bool IsOpen() const override { return m_socket.IsOpen(); }
    bool IsTls() const override { return m_socket.IsTls(); }

private:
    LSocket& m_socket;
    LSocketReplySource m_source;
};

// Blanks and control characters would end the request line or start a new
// header.
bool IsSafeRequestText(const char* text) {
    // Every byte from 0 through 32 (space, tab, CR, LF) and 127 fails; bytes above 127 pass. "/a
    // b" fails, "/a%20b" passes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p <= 32 || *p == 127) return false;
    return true;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    // Compares only as many bytes as the prefix has; a shorter text fails at its terminator.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// One line of the reply's head, at most kHeadLineKept bytes kept. The head
// (status line, then the header lines) is one reply of at most kLReplyLimit
// bytes; the status line and the header lines each come within their own
// time-out.
LResult ReadHeadLine(LTaskContext& task, LReplyReader& reader, LStringLongTemplate<char>& line) {
    // The whole line is read first and cut afterwards; on failure the partial line is still handed
    // back with the result.
    std::string bytes;
    const LResult result = reader.ReadLine(task, bytes);
    if (bytes.size() > kHeadLineKept) bytes.resize(kHeadLineKept);
    line.Clear();
    line.Append(bytes);
    return result;
}

// Reads a reply's header lines until the empty line, all within timeoutMs;
// calls onLine for each. A connection that ends before the empty line, or a
// head of more than kHeadLineLimit lines, gives 2.
template <class OnLine>
LResult ReadHeaderLines(LTaskContext& task, LReplyReader& reader, uint32_t timeoutMs, OnLine onLine) {
    // One time-out covers the whole block of header lines, not each line.
    reader.Restart(timeoutMs);
    for (int count = 0; count < kHeadLineLimit; ++count) {
        LStringLongTemplate<char> line;
        const LResult result = ReadHeadLine(task, reader, line);
        if (result != kLDone) return result;
        if (line.IsEmpty()) return kLDone;
        // The callback ends reading early; the remaining header lines are left unread.
        if (!onLine(line.c_str())) return kLDone;
    }
    return LFailF("The server's reply has more than %d header lines.", kHeadLineLimit);
}

// A download that failed here (the server's answer, the target file): the
// reason is reported and recorded.
LResult Fail(LTaskContext& task, const char* url, const char* why) {
    // Fail records its reason as the task's failure; FailAfter only adds a message and returns 2,
    // keeping the reason the transport recorded.
    return task.ReportFailureF("The download of %s failed: %s", url, why);
}

// A download whose connection failed: the transport's recorded reason stays.
LResult FailAfter(LTaskContext& task, const char* url, const char* why) {
    task.ReportMessageF("The download of %s failed: %s", url, why);
    return kLFailed;
}

LResult Exchange(LTaskContext& task, LHttpConnection& connection, const char* url, const char* filePath,
                 bool followRedirect, uint64_t maxBytes) {
    if (!connection.IsOpen()) return Fail(task, url, "there is no connection to the server.");
    // One copy per exchange, so a change made meanwhile takes effect from the next download on.
    const LHttpTimeouts times = LHttpDefaultTimeouts();
    const LUrlParts parts(url);
    const char* host = parts.host;
    const char* path = parts.path;
    if (!IsSafeRequestText(host) || !IsSafeRequestText(path))
        return Fail(task, url, "the address holds blanks or control characters.");

    char request[kRequestLimit + 1];
    const std::size_t length =
        LFormatToBufferN(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path, host);
    LResult result = connection.Send(task, request, length, times.send);
    if (result != kLDone)
        return result == kLCancelled ? kLCancelled : FailAfter(task, url, "the request could not be sent.");

    LReplyReader head(connection.Source(), host, times.statusLine);
    // The reason a head failed: the reader's deadline or cap, else what.
    auto headFailure = [&](const char* what) { return head.Result().HasText() ? head.Result().Text() : what; };
    LStringLongTemplate<char> status;
    int code = 0;
    result = LHttpReadStatusLine(task, head, status, &code);
    if (result != kLDone)
        return result == kLCancelled ? kLCancelled : FailAfter(task, url, headFailure("the server did not answer."));
    // -1 means the first line does not start with "HTTP"; a code of 0 instead falls through to the
    // non-2xx failure below.
    if (code < 0) return Fail(task, url, "the server's answer is not HTTP.");

    LHttpHeaders headers;
    // With followRedirect false a 3xx is handled like any non-2xx answer below.
    if (code >= 300 && code <= 399 && followRedirect) {
        // Reads only up to the Location line; the rest of this reply is never read.
        result = LHttpReadHeaders(task, head, times.redirectHeader, true, headers);
        if (result == kLCancelled) return kLCancelled;
        // Fail when the head was read whole but had no Location; FailAfter when reading stopped
        // early and its reason is already recorded.
        if (!headers.hasLocation)
            return (result == kLDone ? Fail : FailAfter)(task, url,
                                                         headFailure("the server's redirect gives no new address."));
        LStringLongTemplate<char> target;
        if (!LUrlResolveRelative(target, url, headers.location.c_str()))
            return Fail(task, url, "the server's redirect address is not usable.");
        // Both branches pass followRedirect false, so a chain of redirects is followed for one
        // step only.
        if (StartsWithNoCase(target.c_str(), "https:"))
            return LHttpsGet(task, target.c_str(), filePath, false, maxBytes);
        // A download that started over TLS never continues over a plain connection.
        if (connection.IsTls())
            return Fail(task, url, "the server redirects a secure download to an insecure address.");
        return LHttpDownloadFile(task, target.c_str(), filePath, false, maxBytes);
    }
    // For a 404 the reason reads: the server answered "HTTP/1.1 404 Not Found".
    if (code < 200 || code > 299) {
        char why[400];
        LFormatToBufferN(why, sizeof why, "the server answered \"%s\".", status.c_str());
        return Fail(task, url, why);
    }

    // The second header pass only collects Content-Length; the status-line read has already
    // consumed the first line.
    result = LHttpReadHeaders(task, head, times.header, false, headers);
    if (result != kLDone)
        return result == kLCancelled
                   ? kLCancelled
                   : FailAfter(task, url, headFailure("the connection ended inside the reply's header."));
    const bool lengthGiven = headers.lengthGiven;
    const uint64_t expected = headers.length;
    // Nothing appears at filePath before the whole body has come.
    LDownloadFile file;
    // The file gets the cap and, when the server gave one, the expected size; UINT64_MAX means
    // unknown.
    if (!file.Begin(filePath, maxBytes, lengthGiven ? expected : UINT64_MAX))
        return Fail(task, url, file.Result().Text());
    // An announced empty body is committed without reading from the connection.
    if (lengthGiven && expected == 0) {
        if (!file.Commit()) return Fail(task, url, file.Result().Text());
        return kLDone;
    }

    // Without a length the body ends when the server closes, and only then: a
    // read that timed out or broke off leaves it cut short. The cap ends an
    // endless one.
    uint64_t remaining = lengthGiven ? expected : UINT64_MAX;
    // A server that keeps the body trickling is stopped by the floor; the
    // per-read time-out alone would wait on it for ever.
    LTransferFloor floor(times.floor);
    // Without a length only the server decides when the body ends: the cap
    // then sets how long it may take.
    const LTransferDeadline deadline(times.floor, lengthGiven ? expected : maxBytes);
    char chunk[kBodyChunk];
    for (;;) {
        if (task.IsCancelled()) return kLCancelled;
        // Reads at most what is still due: 3000 expected bytes come as 1028, 1028 and 944.
        const std::size_t want = remaining < kBodyChunk ? static_cast<std::size_t>(remaining) : kBodyChunk;
        std::size_t got = 0;
        // The wait comes from both the per-read time-out and the overall transfer deadline.
        result = connection.Source().Recv(task, chunk, want, &got, deadline.Wait(times.body));
        bool last = false;
        if (result == kLCancelled) return kLCancelled;
        // Checked before the read's result, so a read that ran past the deadline is reported as
        // too long.
        if (deadline.Passed()) {
            deadline.Failed(host, path);
            return FailAfter(task, url, "it took too long.");
        }
        // With a length any failed read is a cut-short body; without one only the server closing
        // counts as the end, and its last bytes are still written.
        if (result != kLDone) {
            if (lengthGiven) return FailAfter(task, url, "the connection ended before the whole file came.");
            if (!connection.Source().PeerEnded()) return FailAfter(task, url, "the server stopped sending.");
            last = true;
        }
        // Bytes that arrive too slowly overall end the download, even when each single read is
        // within its time-out.
        if (!floor.Moved(got)) {
            floor.Failed(host);
            return FailAfter(task, url, "the server sent it too slowly.");
        }
        if (!file.Write(chunk, got)) return Fail(task, url, file.Result().Text());
        remaining -= got;
        // Progress is only shown with a known length: 514 of 1028 bytes gives 0.5.
        if (lengthGiven) task.SetProgress(static_cast<double>(expected - remaining) / static_cast<double>(expected));
        // Without a length remaining starts at UINT64_MAX, so only the server's close ends the
        // loop.
        if (last || remaining == 0) {
            if (!file.Commit()) return Fail(task, url, file.Result().Text());
            return kLDone;
        }
    }
}

// Connects to the URL's host; an unreachable one is reported.
LResult ConnectPlainTo(LTaskContext& task, const LUrlParts& parts, LUniqueFd& connection, uint32_t timeoutMs) {
    int fd = -1;
    const LResult result = LHttpConnect(task, fd, parts.host, timeoutMs);
    // The descriptor goes to the owner even on failure, so whatever was opened is closed with it.
    connection.Reset(fd);
    if (result == kLFailed) task.ReportMessageF("The server %s could not be reached.", parts.host);
    return result;
}

}  // namespace

namespace {
std::mutex g_timesLock;
LHttpTimeouts g_times;
}  // namespace

// Returns a copy taken under the lock, so callers never read the shared set while it is being
// replaced.
LHttpTimeouts LHttpDefaultTimeouts() {
    std::lock_guard<std::mutex> hold(g_timesLock);
    return g_times;
}

void LHttpSetDefaultTimeouts(const LHttpTimeouts& times) {
    std::lock_guard<std::mutex> hold(g_timesLock);
    g_times = times;
}

void LHttpSplitUrl(const char* url, char* host, char* path, std::size_t pathSize) {
    std::size_t hostLength = 0;
    host[0] = 0;
    if (pathSize > 0) path[0] = 0;
    const char* p = url;
    for (; *p; ++p) {
        if (*p == '/') {
            if (p[1] == '/') {
                hostLength = 0;
                ++p;
                continue;
            }
            break;
        }
        // A host longer than kLTextBufferSize - 1 bytes is cut, but the scan still runs on to the
        // path.
        if (hostLength < kLTextBufferSize - 1) host[hostLength++] = *p;
    }
    host[hostLength] = 0;
    // The path keeps its leading slash and everything after it, query included.
    if (*p == '/') LCopyToBufferN(path, pathSize, p);
}

LResult LHttpConnect(LTaskContext& task, int& fd, const char* hostText, uint32_t timeoutMs) {
    char host[kLTextBufferSize];
    LHostAddressList list;
    // A host without a port gets 80.
    list.port = LSplitHostPort(hostText, host, 80);
    LResolveHost(list, host);
    return LConnectPlain(task, fd, list, timeoutMs);
}

LResult LHttpsConnect(LTaskContext& task, LSocket& socket, const char* hostText, uint32_t timeoutMs) {
    char host[kLTextBufferSize];
    LHostAddressList list;
    // As for plain connections, but the port defaults to 443.
    list.port = LSplitHostPort(hostText, host, 443);
    LResolveHost(list, host);
    LResult result = LConnectFirstReachable(task, socket, hostText, list, timeoutMs);
    if (result == kLFailed) task.ReportMessageF("The server %s could not be reached.", host);
    if (result != kLDone) return result;
    result = socket.StartTls(task, timeoutMs);
    if (result == kLFailed) {
        task.ReportMessageF("The secure connection to %s failed: %s", host, socket.TlsResult().Text());
        // A connection whose TLS start failed is closed, so it cannot be used unencrypted.
        socket.Close();
    }
    return result;
}

// "HTTP/1.1 200 OK" reads digits at offset 9 and gives 200; "HTTP/1.1 2x0" and a status line under
// 12 bytes give 0; one that does not start with "HTTP" gives -1.
LResult LHttpReadStatusLine(LTaskContext& task, LReplyReader& reader, LStringLongTemplate<char>& status, int* code) {
    *code = 0;
    const LResult result = ReadHeadLine(task, reader, status);
    if (result != kLDone) return result;
    // The kept status line, also used in failure texts, is at most 259 bytes.
    if (status.Length() > 259) status.SetLength(259);
    if (status.Length() < 4 || !StartsWithNoCase(status.c_str(), "HTTP")) {
        *code = -1;
        return kLDone;
    }
    if (status.Length() >= 12) {
        const char* digits = status.c_str() + 9;
        for (int i = 0; i < 3; ++i) {
            if (digits[i] < '0' || digits[i] > '9') {
                *code = 0;
                break;
            }
            *code = *code * 10 + (digits[i] - '0');
        }
    }
    return kLDone;
}

LResult LHttpReadHeaders(LTaskContext& task, LReplyReader& reader, uint32_t timeoutMs, bool stopAtLocation,
                         LHttpHeaders& headers) {
    return ReadHeaderLines(task, reader, timeoutMs, [&](const char* line) {
        if (stopAtLocation) {
            if (!StartsWithNoCase(line, "Location:")) return true;
            // Skips the 9 bytes of "Location:"; leading blanks of the address are trimmed next.
            headers.location.Assign(line + 9);
            headers.location.TrimLeadingSpaces();
            headers.hasLocation = true;
            return false;
        }
        if (StartsWithNoCase(line, "Content-Length:")) {
            const char* value = line + 15;
            while (*value == ' ' || *value == '\t')
                ++value;
            // Only a value starting with a digit counts; when the header repeats, the last one
            // wins.
            if (*value >= '0' && *value <= '9') {
                headers.lengthGiven = true;
                const int64_t n = LParseInt64(value);
                headers.length = n < 0 ? 0 : static_cast<uint64_t>(n);
            }
        }
        return true;
    });
}

// Runs over the caller's descriptor, which stays open afterwards.
LResult LHttpGet(LTaskContext& task, int fd, const char* url, const char* filePath, bool followRedirect,
                 uint64_t maxBytes) {
    LFdConnection connection(fd);
    return Exchange(task, connection, url, filePath, followRedirect, maxBytes);
}

LResult LHttpsGetOnSocket(LTaskContext& task, LSocket& socket, const char* url, const char* filePath,
                          bool followRedirect, uint64_t maxBytes) {
    LSocketConnection connection(socket);
    return Exchange(task, connection, url, filePath, followRedirect, maxBytes);
}

LResult LHttpDownloadFile(LTaskContext& task, const char* url, const char* filePath, bool followRedirect,
                          uint64_t maxBytes) {
    // The connection is closed when this call returns, after the whole exchange.
    LUniqueFd connection;
    const LResult result = ConnectPlainTo(task, LUrlParts(url), connection, LHttpDefaultTimeouts().connectPlain);
    if (result != kLDone) return result;
    return LHttpGet(task, connection.Get(), url, filePath, followRedirect, maxBytes);
}

LResult LHttpsGet(LTaskContext& task, const char* url, const char* filePath, bool followRedirect, uint64_t maxBytes) {
    const LUrlParts parts(url);
    // The socket lives on the stack for the whole exchange and goes when the call ends.
    LSocket socket;
    const LResult result = LHttpsConnect(task, socket, parts.host, LHttpDefaultTimeouts().connectTls);
    if (result != kLDone) return result;
    return LHttpsGetOnSocket(task, socket, url, filePath, followRedirect, maxBytes);
}

namespace {

// One GET into memory over either kind of connection; see LHttpGetOnFd.
LResult FetchToBuffer(LTaskContext& task, LHttpConnection& connection, const char* host, const char* path, char* buffer,
                      std::size_t size, uint32_t timeoutMs) {
    // The buffer is emptied first, so every return leaves a terminated string, and a closed
    // connection yields an empty one with result 0.
    if (size > 0) buffer[0] = 0;
    if (!connection.IsOpen()) return kLDone;
    if (!IsSafeRequestText(host) || !IsSafeRequestText(path))
        return task.ReportFailureF("The address %s%s holds blanks or control characters.", host, path);
    char request[kRequestLimit + 1];
    const std::size_t length =
        LFormatToBufferN(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path, host);
    // The send gets 15025 ms more than the answer, clamped to kLNoTimeLimit; 5000 gives 20025.
    const uint32_t sendTime = timeoutMs > kLNoTimeLimit - 15025 ? kLNoTimeLimit : timeoutMs + 15025;
    const LResult sent = connection.Send(task, request, length, sendTime);
    if (sent != kLDone) return sent;
    // The whole answer comes within timeoutMs, however slowly it trickles.
    const LWaitDeadline deadline(timeoutMs);
    std::size_t total = 0;
    LResult result = kLDone;
    // Stops when size - 1 bytes are in, when a read fails, or when the deadline passes; the buffer
    // holds the raw reply, status line and header included.
    while (total + 1 < size && result == kLDone && !deadline.Expired()) {
        std::size_t got = 0;
        result = connection.Source().Recv(task, buffer + total, size - 1 - total, &got, deadline.Remaining());
        total += got;
    }
    if (size > 0) buffer[total] = 0;
    // A failed or timed-out read still gives 0 with what arrived; only cancelling is passed on.
    return result == kLCancelled ? kLCancelled : kLDone;
}

}  // namespace

LResult LHttpGetOnFd(LTaskContext& task, int fd, const char* host, const char* path, char* buffer, std::size_t size,
                     uint32_t timeoutMs) {
    LFdConnection connection(fd);
    return FetchToBuffer(task, connection, host, path, buffer, size, timeoutMs);
}

LResult LHttpGetUrlToBuffer(LTaskContext* task, const char* url, char* buffer, std::size_t size, uint32_t timeoutMs) {
    LDefaultTaskContext plain;
    // Without a caller's task a local default context is used for this call.
    LTaskContext& context = task ? *task : plain;
    if (size > 0) buffer[0] = 0;
    const LUrlParts parts(url);
    if (StartsWithNoCase(url, "https:")) {
        LSocket socket;
        // The same time-out serves the TLS connect and the fetch.
        const LResult result = LHttpsConnect(context, socket, parts.host, timeoutMs);
        if (result != kLDone) return result;
        LSocketConnection connection(socket);
        return FetchToBuffer(context, connection, parts.host, parts.path, buffer, size, timeoutMs);
    }
    LUniqueFd fd;
    const LResult result = ConnectPlainTo(context, parts, fd, timeoutMs);
    if (result != kLDone) return result;
    LFdConnection connection(fd.Get());
    return FetchToBuffer(context, connection, parts.host, parts.path, buffer, size, timeoutMs);
}

namespace {

LResult SendPost(LTaskContext& task, LHttpConnection& connection, const char* host, const char* path, const char* body,
                 uint32_t timeoutMs) {
    if (!IsSafeRequestText(host) || !IsSafeRequestText(path))
        return task.ReportFailureF("The address %s%s holds blanks or control characters.", host, path);
    const std::size_t bodyLength = std::strlen(body);
    char request[kRequestLimit + 1];
    // The body's length is announced, then the header and the body go out in two sends, each with
    // the full time-out.
    const std::size_t length = LFormatToBufferN(request, sizeof request,
                                                "POST %s HTTP/1.0\r\nHost: %s\r\nContent-Type: "
                                                "application/x-www-form-urlencoded\r\nContent-Length: %zu\r\n\r\n",
                                                path, host, bodyLength);
    const LResult result = connection.Send(task, request, length, timeoutMs);
    if (result != kLDone) return result;
    return connection.Send(task, body, bodyLength, timeoutMs);
}

}  // namespace

LResult LHttpSendPost(LTaskContext& task, int fd, const char* host, const char* path, const char* body,
                      uint32_t timeoutMs) {
    // A negative descriptor sends nothing and answers 0.
    if (fd < 0) return kLDone;
    LFdConnection connection(fd);
    return SendPost(task, connection, host, path, body, timeoutMs);
}

// Only sends; the server's reply is not read.
LResult LHttpPost(LTaskContext& task, const char* url, const char* body, uint32_t timeoutMs) {
    const LUrlParts parts(url);
    if (StartsWithNoCase(url, "https:")) {
        LSocket socket;
        const LResult result = LHttpsConnect(task, socket, parts.host, timeoutMs);
        if (result != kLDone) return result;
        LSocketConnection connection(socket);
        return SendPost(task, connection, parts.host, parts.path, body, timeoutMs);
    }
    LUniqueFd fd;
    const LResult result = ConnectPlainTo(task, parts, fd, timeoutMs);
    if (result != kLDone) return result;
    return LHttpSendPost(task, fd.Get(), parts.host, parts.path, body, timeoutMs);
}

bool LUrlStripLastComponent(char* out, const char* url) {
    LCopyToBufferN(out, kLTextBufferSize, url);
    std::size_t length = std::strlen(out);
    if (length >= 2 && out[length - 1] == '/' && out[length - 2] == '/') {
        out[0] = 0;
        return false;
    }
    if (length > 0 && out[length - 1] == '/') out[--length] = 0;
    char* slash = std::strrchr(out, '/');
    if (slash == nullptr) return true;
    if (slash > out && slash[-1] == '/')
        out[0] = 0;
    else
        *slash = 0;
    return true;
}

bool LUrlResolveRelative(LStringLongTemplate<char>& out, const char* current, const char* location) {
    // A location with "://" replaces the URL whole.
    if (std::strstr(location, "://") != nullptr) {
        out.Assign(location);
        return true;
    }
    if (location[0] == 0) {
        out.Assign(current);
        out.Append("/");
        return true;
    }
    char base[kLTextBufferSize];
    LCopyToBuffer260(base, current);
    if (location[0] == '/') {
        for (;;) {
            char shorter[kLTextBufferSize];
            if (!LUrlStripLastComponent(shorter, base)) return false;
            if (shorter[0] == 0 || std::strcmp(shorter, base) == 0) break;
            std::strcpy(base, shorter);
        }
        out.Assign(base);
        out.Append(location);
        return true;
    }
    const char* rest = location;
    for (;;) {
        if (std::strncmp(rest, "../", 3) == 0) {
            char shorter[kLTextBufferSize];
            if (!LUrlStripLastComponent(shorter, base) || shorter[0] == 0) return false;
            std::strcpy(base, shorter);
            rest += 3;
        } else if (std::strncmp(rest, "./", 2) == 0) {
            rest += 2;
        } else {
            break;
        }
    }
    out.Assign(base);
    out.Append("/");
    out.Append(rest);
    return true;
}
