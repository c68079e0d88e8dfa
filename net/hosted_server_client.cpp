/*
 * Runs one request and reply exchange with a server over a plain or TLS socket. It builds a
 * URL-encoded GET or POST from the request's parameters and reads the XML reply until it ends with
 * the closing element, then parses it into the request's command, description and any announced
 * file. When the request holds file parts, their raw bytes are sent after the first reply and a
 * second reply is read and parsed. When the last parse announced a file of one byte or more, a
 * go-ahead is sent and the file's bytes are received and checked against the announced MD5.
 * LDelegateExchange drives these steps in that order, each under an LStepContext for its own
 * phase, and the LDelegateRequest carries the state they share.
 */
#include "net/hosted_server_client.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/formatter.h"
#include "foundation/md5.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "net/line_reader.h"
#include "net/tcp_socket.h"
#include "net/tls_socket.h"
#include "foundation/regular_file.h"

namespace {

// Each send and each receive moves at most this many bytes, so progress and the per-receive
// time-out apply piece by piece.
constexpr std::size_t kPieceSize = 1024;
// A reply counts as complete once the text received so far ends with this element; the code uses
// no length header.
constexpr const char kClosingElement[] = "</delegate>";
// sizeof counts the terminator, so one is taken off, which gives 11 characters.
constexpr std::size_t kClosingLength = sizeof kClosingElement - 1;
// Milliseconds AddFilePart asks for a shared lock on a file before reading it.
constexpr uint32_t kFileLockMs = 1000;

// Where each step reports in the caller's progress.
struct LPhase {
    double start;
    double span;
};
// The phases follow one another without overlap from 0 to 0.95: connect 0 to 0.05, then on through
// upload 0.2 to 0.55 and download 0.7 to 0.95. LDelegateExchange sets the final 1.0.
constexpr LPhase kConnectPhase{0.0, 0.05};
constexpr LPhase kSendPhase{0.05, 0.05};
constexpr LPhase kReadPhase{0.1, 0.05};
constexpr LPhase kParsePhase{0.15, 0.05};
constexpr LPhase kUploadPhase{0.2, 0.35};
constexpr LPhase kReadSecondPhase{0.55, 0.05};
constexpr LPhase kParseSecondPhase{0.6, 0.05};
constexpr LPhase kGoAheadPhase{0.65, 0.05};
constexpr LPhase kDownloadPhase{0.7, 0.25};

// Lets one step report progress and status as a sub-task placed by its phase's start and span
// within the caller's progress.
class LStepContext : public LSubTaskContext {
public:
    LStepContext(LTaskContext& inner, LPhase phase)
        : LSubTaskContext(inner, phase.start, phase.span) {}
};

// Forwards everything to the step's context but keeps a reported message,
// which becomes the request's description.
class LDelegateMessageKeeper : public LForwardingTaskContext {
public:
    using LForwardingTaskContext::LForwardingTaskContext;

    // The inner context's own waits without a time limit.
    LResult SleepForever() override { return Inner().SleepForever(); }
    LResult WaitSignalForever(LSignalObject& signal) override { return Inner().WaitSignalForever(signal); }
    LResult WaitPollSetForever(LPollSet& set) override { return Inner().WaitPollSetForever(set); }
    // Only the last message is kept, because each call replaces the one before. RunSteps copies it
    // into the request's description after the download step.
    void ReportMessage(const char* text) override { m_message.Assign(text); }
    // These two notifications are dropped here instead of being passed on to the step's context.
    void NotifyCode4() override {}
    void NotifyCode5() override {}

    const LStringLongTemplate<char>& Message() const { return m_message; }

private:
    // Stays empty when nothing was reported, and RunSteps then leaves the request's description as
    // it was.
    LStringLongTemplate<char> m_message;
};

// A failed step: "Stopped" when cancelled, else the step's text.
LResult FailRequest(LDelegateRequest& request, LResult status, const char* text) {
    // Cancelling wins over the given text; every other status, whatever its value, comes back as
    // kLFailed.
    request.SetDescription(status == kLCancelled ? "Stopped" : text);
    return status == kLCancelled ? kLCancelled : kLFailed;
}

// A failure found in the server's reply, which the request's description
// already names: recorded with the server's name and the command.
LResult RefusedReply(const LDelegateRequest& request) {
    LStringLongTemplate<char> text;
    // Gives, for example, "<server name> [<command>]: <description>", which LFailText then records
    // as the reason for the failure.
    request.FormatError(": ", text);
    return LFailText(text.c_str());
}

// The product name with its blanks made '-', then '/' and the version.
void MakeUserAgent(char (&out)[kLTextBufferSize]) {
    // The blanks are replaced after formatting, so blanks in the version turn into '-' as well:
    // "Foo Bar" and "1.2" give "Foo-Bar/1.2".
    LFormatToBuffer(out, "%s/%s", kLDelegateProductName, kLDelegateClientVersion);
    for (char* p = out; *p; ++p)
        if (*p == ' ') *p = '-';
}

// False with the failure recorded when the file cannot be read whole.
bool ReadWholeFile(int fd, const char* path, uint8_t* data, uint64_t size) {
    uint64_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on until size bytes are in. A read
    // cut short by a signal (EINTR) is retried.
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            LFailErrno("Cannot read", path);
            return false;
        }
        // End of file before size bytes means the file shrank after its size was taken.
        if (got == 0) {
            LFailF("The file \"%s\" became shorter while it was read.", path);
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

// A decimal byte count with optional blanks around it; false for anything
// else (signs, other characters, no digits, beyond 64 bits).
bool ParseByteCount(const char* text, uint64_t* value) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    // The first non-blank must be a digit, so "+5", "-1", an empty string and blanks alone are all
    // rejected.
    if (*p < '0' || *p > '9') return false;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Rejects n*10+digit above UINT64_MAX. For n = 1844674407370955161 the limit is
        // 1844674407370955161 for digit 5, which passes, and 1844674407370955160 for digit 6,
        // which fails.
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    // Anything after the trailing blanks, as in "12 kB" or "1 2", makes the text invalid.
    if (*p != 0) return false;
    *value = n;
    return true;
}

// Compares only the last 11 bytes, so a closing element followed by anything, even a newline, does
// not count as the end.
bool EndsWithClosingElement(const LStringLongTemplate<char>& text) {
    const std::string_view view = text.View();
    return view.size() >= kClosingLength &&
           view.compare(view.size() - kClosingLength, kClosingLength, kClosingElement) == 0;
}

// Reports progress only when it moved by at least a thousandth, so a large
// transfer does not flood a progress window.
class LProgressThrottle {
public:
    explicit LProgressThrottle(LTaskContext& task)
        : m_task(task) {}
    void Report(uint64_t done, uint64_t total) {
        // A total of zero counts as finished (1.0).
        const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
        // m_last starts at -1, so the first call always reports, and the last piece (done ==
        // total) always reports too. With 1024-byte pieces of a 10 MiB total, a report comes about
        // every eleventh piece.
        if (fraction - m_last < 0.001 && done != total) return;
        m_last = fraction;
        m_task.SetProgress(fraction);
    }

private:
    LTaskContext& m_task;
    double m_last = -1.0;
};

}  // namespace

// ---- Ids and the connection ---------------------------------------------------

bool LDelegateIsValidId(const char* text) {
    // Only the length is checked: exactly 16 characters, with no test of which characters they
    // are.
    return text != nullptr && std::strlen(text) == 16;
}

LDelegateId::LDelegateId() {
    // "0" is what an id holds when no valid one has been assigned.
    std::strcpy(m_text, "0");
}

void LDelegateId::Assign(const char* text) {
    // Copies the 16 characters and the terminator (17 bytes). Null or any text of another length
    // resets the id to "0".
    if (LDelegateIsValidId(text))
        std::memcpy(m_text, text, 17);
    else
        std::strcpy(m_text, "0");
}

LDelegateConnection::LDelegateConnection() = default;

// Changing the server drops the session id, so the next exchange does not send the old server's
// session.
void LDelegateConnection::SetServer(const char* address, uint16_t newPort, bool tls) {
    LCopyToBuffer260(serverAddress, address ? address : "");
    port = newPort;
    useTls = tls;
    sessionId.Clear();
}

// ---- The request --------------------------------------------------------------

void LDelegateDownloadedFile::Clear() {
    // With size 0 and no data, RunSteps will not send the go-ahead or try a download.
    name.Clear();
    md5.Clear();
    data.reset();
    size = 0;
}

// The description reads "Success" only until the first parse sets the server's own description.
// Every request's parameters include sdkver.
LDelegateRequest::LDelegateRequest(const char* requestPath, uint32_t post)
    : path(requestPath ? requestPath : ""),
      isPost(post),
      description("Success") {
    params.Set("sdkver", kLDelegateSdkVersion);
}

LDelegateRequest::~LDelegateRequest() = default;

void LDelegateRequest::AddParam(const char* name, const char* value) {
    params.Set(name, value);
}

// Reads the whole file into memory, hashes it, and adds three parameters named by the prefix. For
// example, "file1" adds "file1name", "file1size" and "file1md5hash". Parts are uploaded in the
// order they were added, after the first reply.
bool LDelegateRequest::AddFilePart(const char* prefix, const char* filePath, const char* displayName) {
    const LUniqueFd file(LOpenRegularFileForReading(filePath));
    if (!file) {
        LFailErrno("Cannot open", filePath);
        return false;
    }
    const int fd = file.Get();
    // Asks for a shared lock for at most kFileLockMs before the size is taken and the bytes are
    // read.
    LFlockWithTimeout(fd, LOCK_SH, kFileLockMs);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        LFailErrno("Cannot read the size of", filePath);
        return false;
    }
    // Rejects anything that is not a regular file, and a negative size as well.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        LFailF("\"%s\" is not a file.", filePath);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > kLDelegateMaxFileSize) {
        LFailF("The file \"%s\" is larger than %llu bytes, the most that can be sent.", filePath,
               kLDelegateMaxFileSize);
        return false;
    }

    LDelegateFilePart part;
    // A large file may not fit in memory: that is a failure to report, not
    // a reason to end the program.
    part.data.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!part.data) {
        LFailF("There is not enough memory to send the file \"%s\".", filePath);
        return false;
    }
    // Exactly size bytes are read, so a file that grew after fstat is sent as it was when
    // measured.
    if (!ReadWholeFile(fd, filePath, part.data.get(), size)) return false;
    part.size = size;
    LMD5HexDigest(part.data.get(), static_cast<uint32_t>(size), part.md5);

    if (displayName != nullptr && displayName[0] != 0) {
        part.name.Assign(displayName);
    } else {
        // With no display name, the name is the part after the last '/' or '\\', cut to 258
        // characters: "C:\\dir/a.txt" gives "a.txt". A path that ends in a separator gives an
        // empty name.
        const char* last = filePath;
        for (const char* p = filePath; *p; ++p)
            if (*p == '/' || *p == '\\') last = p + 1;
        part.name.Append(std::string_view(last, std::min<std::size_t>(std::strlen(last), 258)));
    }

    // A null prefix is taken as empty, which leaves the parameter names as "name", "size" and
    // "md5hash".
    const std::string base = prefix ? prefix : "";
    char number[32];
    LFormatToBufferN(number, sizeof number, "%llu", size);
    AddParam((base + "name").c_str(), part.name.c_str());
    AddParam((base + "size").c_str(), number);
    AddParam((base + "md5hash").c_str(), part.md5);
    fileParts.Add(std::move(part));
    return true;
}

void LDelegateRequest::SetDownloadedFile(const char* name, const char* md5, std::unique_ptr<uint8_t[]> data,
                                         uint64_t size) {
    downloadedFile.name.Assign(name);
    downloadedFile.md5.Assign(md5);
    downloadedFile.data = std::move(data);
    // Without data the size is forced to 0, so the size never claims bytes that are not held.
    downloadedFile.size = downloadedFile.data ? size : 0;
}

void LDelegateRequest::FormatError(const char* separator, LStringLongTemplate<char>& out) const {
    char name[260];
    LDelegateDisplayName(*this, name);
    // For example "Server [upload]: Disk full"; a null separator joins the name and the
    // description directly.
    out.Format("%s%s%s", name, separator ? separator : "", description.c_str());
}

// Joins the parameters as key=value pairs separated by '&', each key and value URL-encoded, in the
// tree's iteration order. The output is cleared first, so it holds only this query.
void LDelegateRequest::BuildQuery(LStringLongTemplate<char>& out) const {
    out.Clear();
    bool first = true;
    for (LStringTree::Iterator it(params); it.Current(); it.Next()) {
        if (!first) out.Append("&");
        first = false;
        LUrlEncodeAppend(out, it.Key());
        out.Append("=");
        LUrlEncodeAppend(out, it.Value());
    }
    // The encoder appends bytes without a terminator.
    if (out.Data() != nullptr) out.Terminate();
}

void LDelegateDisplayName(const LDelegateRequest& request, char* out) {
    // out must hold kLTextBufferSize bytes. command is filled only by a parse, so the command
    // appears in brackets only after a reply was read.
    if (request.command[0] != 0)
        LFormatToBufferN(out, kLTextBufferSize, "%s [%s]", kLDelegateServerName, request.command);
    else
        LFormatToBufferN(out, kLTextBufferSize, "%s", kLDelegateServerName);
}

// Walks the slash-separated path from `from`, one child element at a time. At the first missing
// child it sets an error showing the path up to and including that child, after shownPrefix and
// '/'. For example, a missing "result" in "delegate/result/success" shows "delegate/result".
const LXmlElement* LDelegateRequiredElement(LDelegateRequest& request, const LXmlElement& from, const char* path,
                                            const char* shownPrefix) {
    const LXmlElement* at = &from;
    const char* p = path;
    while (*p != 0) {
        const char* slash = std::strchr(p, '/');
        const std::size_t n = slash ? static_cast<std::size_t>(slash - p) : std::strlen(p);
        const std::string name(p, n);
        at = at->FindChildElement(name.c_str());
        if (at == nullptr) {
            std::string shown;
            if (shownPrefix != nullptr && shownPrefix[0] != 0) shown = std::string(shownPrefix) + "/";
            shown.append(path, static_cast<std::size_t>(p + n - path));
            request.SetError("Element not found in response from server:\n%s", shown.c_str());
            return nullptr;
        }
        p += n;
        // Steps over the separator, so the next pass starts at the next name. The loop ends when
        // the path ends.
        if (*p == '/') ++p;
    }
    return at;
}

// ---- The steps ------------------------------------------------------------------

LResult LDelegateConnect(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                         LDelegateRequest& request) {
    task.SetStatusText("Connecting", 0);
    char host[260];
    LHostAddressList list;
    list.port = LSplitHostPort(connection.serverAddress, host, connection.port);
    LResult result = kLFailed;
    // An address that splits into a zero port or an empty host is neither resolved nor tried, and
    // fails with a recorded reason.
    if (list.port != 0 && host[0] != 0) {
        LResolveHost(list, host);
        result = LConnectFirstReachable(task, socket, connection.serverAddress, list, connection.timeouts.connect);
    } else {
        LFailF("The %s server address \"%s\" names no host or port.", kLDelegateServerName, connection.serverAddress);
    }
    // A cancelled connect becomes "Stopped"; every other failure gets the configuration hint.
    if (result != kLDone)
        return FailRequest(request, result,
                           "Could not connect to server. Please check that Vantrel Delegate server details have been "
                           "correctly configured.");
    if (connection.useTls) {
        result = socket.StartTls(task, connection.timeouts.connect);
        if (result == kLCancelled) return FailRequest(request, kLCancelled, "");
        // A reported success still fails unless the socket is really in TLS. The TLS reason goes
        // only to the program's debug log, and the request gets the short verdict.
        if (result != kLDone || !socket.IsTls()) {
            // The reason helps whoever sets the server up; the user sees the
            // plain verdict.
            LDebugLog::Program().WriteF("Vantrel Delegate server %s: no secure connection: %s", host,
                                        socket.TlsResult().Text());
            request.SetDescription("Connection is not secure");
            return kLFailed;
        }
    }
    task.SetProgress(1.0);
    return kLDone;
}

LResult LDelegateSendRequest(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                             LDelegateRequest& request) {
    task.SetStatusText("Sending request", 0);
    LStringLongTemplate<char> query;
    request.BuildQuery(query);
    char agent[kLTextBufferSize];
    MakeUserAgent(agent);
    LStringLongTemplate<char> text;
    // A POST carries the query as the body, with Content-Length equal to its length. A GET appends
    // "?query" only when the query is not empty.
    if (request.isPost != 0)
        text.Format("POST %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\nContent-Length: %llu\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n\r\n%s",
                    request.path, connection.serverAddress, agent, query.Length(), query);
    else
        text.Format("GET %s%s%s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\n\r\n", request.path,
                    query.IsEmpty() ? "" : "?", query, connection.serverAddress, agent);
    // The whole request goes out in one SendAll within the send time-out.
    const LResult result = socket.SendAll(task, text.Data(), text.Length(), connection.timeouts.send);
    if (result != kLDone) return FailRequest(request, result, "Could not send request to server");
    task.SetProgress(1.0);
    return kLDone;
}

LResult LDelegateReadReply(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                           LDelegateRequest& request, LStringLongTemplate<char>& replyText) {
    replyText.Clear();
    // The whole reply, from the start of the wait to its end, comes within
    // the reply time-out, however slowly it trickles.
    const LWaitDeadline deadline(connection.timeouts.replyWait);
    task.SetStatusText("Waiting for response", 0);
    // This wait covers only the first data. The rest must arrive before the deadline, which
    // LDelegateReceiveReplyText enforces.
    const int result = socket.WaitReadable(task, connection.timeouts.replyWait);
    if (result == kLCancelled) return FailRequest(request, kLCancelled, "");
    // Any other result of the wait counts as a time-out.
    if (result != kLDone) return FailRequest(request, kLFailed, "Time-out waiting for response");
    LSocketReplySource source(socket);
    return LDelegateReceiveReplyText(task, source, socket.PeerName(), connection, deadline, request, replyText);
}

LResult LDelegateReceiveReplyText(LTaskContext& task, LReplySource& source, const char* peerName,
                                  const LDelegateConnection& connection, const LWaitDeadline& deadline,
                                  LDelegateRequest& request, LStringLongTemplate<char>& replyText) {
    task.SetStatusText("Receiving response", 0);
    char piece[kPieceSize];
    for (;;) {
        std::size_t got = 0;
        const uint32_t left = deadline.Remaining();
        const LResult result = source.Recv(task, piece, sizeof piece, &got,
                                           left < connection.timeouts.receive ? left : connection.timeouts.receive);
        if (result != kLDone) {
            replyText.Terminate();
            // A failure after the overall deadline has passed is described as the reply taking too
            // long, and is recorded with the server's name.
            if (result == kLFailed && deadline.Expired()) {
                request.SetDescription(LReplyTimeText(peerName, connection.timeouts.replyWait).c_str());
                return RefusedReply(request);
            }
            return FailRequest(request, result, "Could not receive response from server");
        }
        replyText.AppendBytes(piece, got);
        // The test is on the end of all the text so far, so bytes arriving after the closing
        // element in the same piece keep the loop reading.
        if (replyText.Length() >= kClosingLength && EndsWithClosingElement(replyText)) break;
        // Stops a reply that grows past kLDelegateMaxReplySize without its closing element, so the
        // reply's memory stays bounded.
        if (replyText.Length() > kLDelegateMaxReplySize) {
            replyText.Terminate();
            request.SetError("The response from the server passed %llu MB without its end; it is not a reply "
                             "of a Vantrel Delegate server.",
                             kLDelegateMaxReplySize / (1024 * 1024));
            return RefusedReply(request);
        }
    }
    replyText.Terminate();
    task.SetProgress(1.0);
    return kLDone;
}

LResult LDelegateParseReply(LTaskContext& task, LDelegateRequest& request, const LStringLongTemplate<char>& replyText) {
    task.SetStatusText("Parsing response", 0);
    request.downloadedFile.Clear();
    // The status line and headers before the document are text outside any
    // element, which the parser passes over.
    if (!LXmlDocument::Parse(replyText.c_str(), request.reply, nullptr, nullptr)) {
        request.SetDescription("Could not parse response from server");
        return RefusedReply(request);
    }
    // command, success and description are all required. The first one missing ends the parse with
    // an error naming its path.
    const LXmlElement* command = LDelegateRequiredElement(request, request.reply, "delegate/result/command");
    if (command == nullptr) return RefusedReply(request);
    LCopyToBuffer260(request.command, command->GetText());
    const LXmlElement* success = LDelegateRequiredElement(request, request.reply, "delegate/result/success");
    if (success == nullptr) return RefusedReply(request);
    const LXmlElement* description = LDelegateRequiredElement(request, request.reply, "delegate/result/description");
    if (description == nullptr) return RefusedReply(request);
    // The server's description replaces "Success" even when the request succeeded, so the last
    // reply decides what the request says.
    request.SetDescription(description->GetText());
    // Only the exact text "true" counts as accepted. A refusal with an empty description gets a
    // default text.
    if (std::strcmp(success->GetText(), "true") != 0) {
        if (request.description.IsEmpty()) request.SetDescription("The server did not accept the request.");
        return RefusedReply(request);
    }

    const LXmlElement* file = request.reply.FindChildElement("delegate")->FindChildElement("file");
    if (file != nullptr) {
        const LXmlElement* name = LDelegateRequiredElement(request, *file, "name", "delegate/file");
        if (name == nullptr) return RefusedReply(request);
        const LXmlElement* count = LDelegateRequiredElement(request, *file, "bytecount", "delegate/file");
        if (count == nullptr) return RefusedReply(request);
        const LXmlElement* md5 = LDelegateRequiredElement(request, *file, "md5hash", "delegate/file");
        if (md5 == nullptr) return RefusedReply(request);
        uint64_t size = 0;
        if (!ParseByteCount(count->GetText(), &size)) {
            request.SetDescription("The server announced a file without a valid size.");
            return RefusedReply(request);
        }
        // The announced size is checked against the request's limit before any memory is allocated
        // for it.
        if (size > request.maxFileSize) {
            request.SetError("The server announced a file of %llu bytes; files above %llu bytes are not accepted.",
                             size, request.maxFileSize);
            return RefusedReply(request);
        }
        std::unique_ptr<uint8_t[]> data;
        // An announced file of 0 bytes keeps its name and MD5 but gets no buffer, and RunSteps
        // then skips the download.
        if (size > 0) {
            data.reset(new (std::nothrow) uint8_t[size]);
            if (!data) {
                request.SetError("There is not enough memory to receive a file of %llu bytes from the server.", size);
                return RefusedReply(request);
            }
        }
        request.downloadedFile.name.Assign(name->GetText());
        request.downloadedFile.md5.Assign(md5->GetText());
        request.downloadedFile.data = std::move(data);
        request.downloadedFile.size = size;
    }
    task.SetProgress(1.0);
    return kLDone;
}

LResult LDelegateUploadFileParts(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                                 LDelegateRequest& request) {
    task.SetStatusText("Uploading", 0);
    // The total across all parts drives the progress. If every part is empty, nothing is sent and
    // only the final 1.0 is set.
    uint64_t total = 0;
    for (const LDelegateFilePart& part : request.fileParts)
        total += part.size;
    uint64_t sent = 0;
    LProgressThrottle progress(task);
    for (const LDelegateFilePart& part : request.fileParts) {
        // The parts go out one after another as raw bytes with no separator; their sizes were
        // announced in the request's parameters.
        for (uint64_t offset = 0; offset < part.size;) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPieceSize, part.size - offset));
            const LResult result = socket.SendAll(task, part.data.get() + offset, n, connection.timeouts.send);
            if (result != kLDone) return FailRequest(request, result, "Could not upload file to server");
            offset += n;
            sent += n;
            progress.Report(sent, total);
        }
    }
    task.SetProgress(1.0);
    return kLDone;
}

LResult LDelegateReceiveFile(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                             LDelegateRequest& request) {
    // Failures are reported through task.ReportMessage instead of the request, because RunSteps
    // wraps the task in an LDelegateMessageKeeper that turns the message into the description.
    LDelegateDownloadedFile& file = request.downloadedFile;
    task.SetStatusText("Waiting for file data", 0);
    // Waits up to the reply time-out for the first file byte after the go-ahead.
    LResult result = socket.WaitReadable(task, connection.timeouts.replyWait);
    if (result == kLCancelled) {
        task.ReportMessage("Stopped");
        return kLCancelled;
    }
    if (result != kLDone) {
        task.ReportMessage("Time-out waiting for file data");
        return kLFailed;
    }
    task.SetStatusText("Downloading", 0);
    LSocketReplySource source(socket);
    return LDelegateReceiveFileData(task, source, socket.PeerName(), connection, file);
}

// Fills the buffer LDelegateParseReply allocated, one piece of at most kPieceSize bytes at a time,
// until the announced size is reached.
LResult LDelegateReceiveFileData(LTaskContext& task, LReplySource& source, const char* peerName,
                                 const LDelegateConnection& connection, LDelegateDownloadedFile& file) {
    uint64_t received = 0;
    LProgressThrottle progress(task);
    // Time without progress: each piece must come whole within the receive
    // time-out, so a server that trickles a byte now and then cannot hold
    // the download (and the send queue behind it) for ever.
    while (received < file.size && file.data) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPieceSize, file.size - received));
        bool stalled = false;
        // Each piece must arrive whole within the receive time-out. When stalled is set, the
        // failure names the piece size and that time-out.
        const LResult result = LReceivePiece(task, source, reinterpret_cast<char*>(file.data.get() + received), n,
                                             connection.timeouts.receive, &stalled);
        if (result == kLCancelled) {
            task.ReportMessage("Stopped");
            return kLCancelled;
        }
        if (result != kLDone) {
            if (stalled)
                return task.ReportFailure(LStalledTransferText(peerName, n, connection.timeouts.receive).c_str());
            task.ReportMessage("Download interrupted");
            return kLFailed;
        }
        received += n;
        progress.Report(received, file.size);
    }
    // Differs only when there was no buffer for a size above 0: the loop does not run and received
    // stays 0.
    if (received != file.size) return task.ReportFailure("Downloaded data size verification failed");
    task.SetStatusText("Verifying checksum", 0);
    task.SetProgress(1.0);
    char digest[33];
    // The hex digest must match the server's md5hash text exactly, letter case included.
    LMD5HexDigest(file.data.get(), static_cast<uint32_t>(file.size), digest);
    if (std::strcmp(digest, file.md5.c_str()) != 0)
        return task.ReportFailure("Downloaded data checksum verification failed");
    return kLDone;
}

// ---- The exchange ---------------------------------------------------------------

namespace {

// The reply text lives only for this read and parse. The read step's context ends before the parse
// step's context begins.
LResult ReadAndParse(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                     LDelegateRequest& request, LPhase readPhase, LPhase parsePhase) {
    LStringLongTemplate<char> replyText;
    {
        LStepContext step(task, readPhase);
        const LResult result = LDelegateReadReply(step, socket, connection, request, replyText);
        if (result != kLDone) return result;
    }
    LStepContext step(task, parsePhase);
    return LDelegateParseReply(step, request, replyText);
}

// Each step runs in its own scope, so its LStepContext is gone before the next step's context is
// made.
LResult RunSteps(LTaskContext& task, LSocket& socket, LDelegateConnection& connection, LDelegateRequest& request) {
    LResult result;
    {
        LStepContext step(task, kConnectPhase);
        if ((result = LDelegateConnect(step, socket, connection, request)) != kLDone) return result;
    }
    {
        LStepContext step(task, kSendPhase);
        if ((result = LDelegateSendRequest(step, socket, connection, request)) != kLDone) return result;
    }
    if ((result = ReadAndParse(task, socket, connection, request, kReadPhase, kParsePhase)) != kLDone) return result;

    // Parts are uploaded only after the first reply was accepted. The second reply's parse then
    // replaces command, description and any announced file.
    if (!request.fileParts.IsEmpty()) {
        {
            LStepContext step(task, kUploadPhase);
            if ((result = LDelegateUploadFileParts(step, socket, connection, request)) != kLDone) return result;
        }
        result = ReadAndParse(task, socket, connection, request, kReadSecondPhase, kParseSecondPhase);
        if (result != kLDone) return result;
    }

    // Only the latest parse decides whether a file follows.
    if (request.downloadedFile.size > 0) {
        {
            LStepContext step(task, kGoAheadPhase);
            // sizeof is 3, so the terminating zero is sent along with "OK".
            static const char kGoAhead[3] = {'O', 'K', 0};
            result = socket.SendAll(step, kGoAhead, sizeof kGoAhead, connection.timeouts.send);
            if (result != kLDone) return FailRequest(request, result, "Could not initiate file download");
        }
        LStepContext step(task, kDownloadPhase);
        LDelegateMessageKeeper keeper(step);
        result = LDelegateReceiveFile(keeper, socket, connection, request);
        // Any message reported during the download, such as "Stopped" or a checksum failure,
        // replaces the description.
        if (!keeper.Message().IsEmpty()) request.SetDescription(keeper.Message().c_str());
        if (result != kLDone) {
            // Partial or unverified data must not pass for the transcript.
            request.downloadedFile.data.reset();
            request.downloadedFile.size = 0;
            return result;
        }
    }
    return kLDone;
}

}  // namespace

// Adds the session parameter when a session id is held. RunSteps may return at any step, and the
// socket is closed after it on every path.
LResult LDelegateExchange(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    if (!connection.sessionId.IsEmpty()) request.AddParam("session", connection.sessionId.c_str());
    LSocket socket;
    const LResult result = RunSteps(task, socket, connection, request);
    task.SetStatusText("Disconnecting", 1);
    socket.Close();
    task.SetProgress(1.0);
    return result;
}
