// The hosted dictation server client ("Vantrel Delegate"): the connection
// record, the request object, the wire format and the one exchange that
// every request goes through.
//
// The server speaks HTTP/1.0. A request is a GET or a form POST to a path
// beginning "/sdk-" with form-encoded parameters ("sdkver" = "4" always, and
// "session" once logged on). The server answers with an XML document rooted
// at "delegate" whose "result" says "command", "success" and "description".
// A request may carry file parts: their names, sizes and MD5 sums go in the
// form, and their bytes follow, in list order, after the server's first
// reply; a second reply then says how the upload went. A reply may announce
// a file ("delegate" / "file"): the client sends "OK" and a NUL, and the
// server sends exactly the announced bytes, which the client checks against
// the announced MD5 and keeps in memory in the request until its job stores
// them.
//
// The requests themselves, their reply readers and the connection test are
// in net/hosted_server_requests.h; the jobs (upload, recall, delete, status)
// call them. Everything runs on the calling job's thread and reports through
// its task context; the connection and the request belong to that job.
//
// Promises: the server address, port and TLS flag are the recipient's; with
// the TLS flag the exchange sends nothing before the server's certificate
// and name were verified ("Connection is not secure" otherwise). Every
// failure leaves its text in the request's description and returns 2 (1 with
// "Stopped" when cancelled); no text the client makes holds a parameter
// value, so passwords reach no message or log. Replies are bounded: a reply
// without its closing element stops at kLDelegateMaxReplySize, and an
// announced file above kLDelegateMaxFileSize is refused before anything is
// allocated.
// A peer cannot hold an exchange for ever: a reply must be whole within the
// reply time-out, and an announced file must keep coming (see
// LDelegateReceiveFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers.h"
#include "foundation/growable_string.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/string_tree.h"
#include "foundation/xml_document.h"

class LReplySource;
class LSocket;
class LTaskContext;
class LWaitDeadline;

// The server's name in the program's texts.
inline constexpr const char* kLDelegateServerName = "Vantrel Delegate";
// The program's product name and the client version the server is told.
inline constexpr const char* kLDelegateProductName = "Vantrel Dictate";
inline constexpr const char* kLDelegateClientVersion = kLProgramVersionText;
// The protocol level every request announces as "sdkver".
inline constexpr const char* kLDelegateSdkVersion = "4";
inline constexpr uint16_t kLDelegateDefaultPort = 99;

// Largest file part sent or announced file received (2 GiB): the whole file
// is held in memory, and its MD5 is taken in one piece.
inline constexpr uint64_t kLDelegateMaxFileSize = 2ull * 1024 * 1024 * 1024;
// Largest reply read while waiting for its closing "</delegate>".
inline constexpr uint64_t kLDelegateMaxReplySize = 32ull * 1024 * 1024;

// Milliseconds; tests shorten them.
struct LDelegateTimeouts {
    uint32_t connect = 20000;     // per address, and the TLS handshake
    uint32_t send = 20000;        // the request, each upload piece, the go-ahead
    uint32_t replyWait = 120000;  // until the reply or the file data begins
    uint32_t receive = 20000;     // each read of a reply or of the file
};

// An id on the server (database, recording, transcript): valid only when
// exactly 16 characters long; anything else is kept as "0" (no id).
bool LDelegateIsValidId(const char* text);

class LDelegateId {
public:
    LDelegateId();  // "0"
    void Assign(const char* text);
    const char* GetText() const { return m_text; }
    bool IsValid() const { return LDelegateIsValidId(m_text); }

private:
    char m_text[260];
};

// One recipient's conversation with the server.
class LDelegateConnection {
public:
    LDelegateConnection();  // empty address, port 0, no TLS, no session

    // Sets where to talk to; the session id is cleared.
    void SetServer(const char* address, uint16_t port, bool useTls);

    char serverAddress[260] = {};  // host name or dotted quad, may carry ":port"
    uint16_t port = 0;
    bool useTls = false;
    LStringLongTemplate<char> sessionId;  // empty until a log-on succeeded
    LDelegateTimeouts timeouts;
};

// A file sent after the form.
struct LDelegateFilePart {
    LStringLongTemplate<char> name;
    char md5[33] = {};  // 32 lower-case hex digits
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
};

// A file a reply announced: name and MD5 as the server gave them; data holds
// exactly size bytes once the download succeeded (the server's name is not a
// file name until its job has made it a safe one).
struct LDelegateDownloadedFile {
    LStringLongTemplate<char> name;
    LStringLongTemplate<char> md5;
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;

    void Clear();
};

// One request, built for one exchange; its reply, command, description and
// downloaded file are read by the caller afterwards.
class LDelegateRequest {
public:
    // isPost 0 is a GET. The parameter "sdkver" = "4" is added.
    LDelegateRequest(const char* path, uint32_t isPost);
    virtual ~LDelegateRequest();
    LDelegateRequest(const LDelegateRequest&) = delete;
    LDelegateRequest& operator=(const LDelegateRequest&) = delete;

    // Sets a parameter; an existing name gets the new value.
    void AddParam(const char* name, const char* value);
    // Reads the whole file into a new part and adds the parameters prefix +
    // "name" (the display name, else the path's last component), prefix +
    // "size" and prefix + "md5hash". False, adding nothing, when the file
    // cannot be opened or read, is empty of memory to hold it, or is larger
    // than kLDelegateMaxFileSize.
    bool AddFilePart(const char* prefix, const char* path, const char* displayName);

    // The description: "Success" when built, afterwards the server's text or
    // the failure of the exchange.
    template <class... A> void SetError(LFormatStringFor<A...> format, const A&... args) {
        description.Format(format, args...);
    }
    // Sets the description to a text as it is (a server's own text).
    void SetDescription(const char* text) { description.Assign(text); }
    const char* GetMessage() const { return description.c_str(); }

    const LDelegateDownloadedFile& GetDownloadedFile() const { return downloadedFile; }
    LDelegateDownloadedFile& GetDownloadedFile() { return downloadedFile; }
    // The request takes over the data block.
    void SetDownloadedFile(const char* name, const char* md5, std::unique_ptr<uint8_t[]> data, uint64_t size);

    // Display name, separator, description.
    void FormatError(const char* separator, LStringLongTemplate<char>& out) const;

    // The parameters in ascending byte order of their names, "name=value"
    // joined by '&', names and values percent-encoded (A-Z a-z 0-9 ! - . _ ~
    // stay, every other byte becomes %XX).
    void BuildQuery(LStringLongTemplate<char>& out) const;

    LStringLongTemplate<char> path;
    uint32_t isPost = 0;
    LStringTree params;
    LVector<LDelegateFilePart> fileParts;  // in the order added
    LXmlElement reply;                     // the parsed last reply (a document)
    LDelegateDownloadedFile downloadedFile;
    char command[260] = {};  // "command" of the last reply
    LStringLongTemplate<char> description;
    uint32_t tagCounter = 0;
    uint32_t attachmentCounter = 0;
    // Largest announced file this request accepts.
    uint64_t maxFileSize = kLDelegateMaxFileSize;
};

// "Vantrel Delegate [command]", or "Vantrel Delegate" before any reply.
void LDelegateDisplayName(const LDelegateRequest& request, char* out);

// Finds the element at a '/'-separated path below from. When a step is
// missing it sets "Element not found in response from server:\n" and the
// path down to the missing element (shownPrefix and '/' in front, when given)
// as the request's description and answers null.
const LXmlElement* LDelegateRequiredElement(LDelegateRequest& request, const LXmlElement& from, const char* path,
                                            const char* shownPrefix = nullptr);

// Runs one request: connect, send, read and parse the reply, upload the file
// parts and read the second reply, download an announced file; each step in
// its own slice of the task's progress with its status one line below the
// caller's. 0 done, 1 cancelled, 2 failed; the request's description says
// what happened. The socket is closed at the end in every case.
LResult LDelegateExchange(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);

// The steps of the exchange (each sets the request's description when it
// fails, except LDelegateReceiveFile, which reports its failure through the
// task context).
LResult LDelegateConnect(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                         LDelegateRequest& request);
LResult LDelegateSendRequest(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                             LDelegateRequest& request);
// Reads until the text ends with "</delegate>" (and is at least 11 bytes).
// The whole reply comes within the reply time-out (timeouts.replyWait, from
// the start of the wait), each read within timeouts.receive.
LResult LDelegateReadReply(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                           LDelegateRequest& request, LStringLongTemplate<char>& replyText);
// Its framing over any source of bytes once the first byte is there (the
// fuzz target feeds memory); deadline is the reply's.
LResult LDelegateReceiveReplyText(LTaskContext& task, LReplySource& source, const char* peerName,
                                  const LDelegateConnection& connection, const LWaitDeadline& deadline,
                                  LDelegateRequest& request, LStringLongTemplate<char>& replyText);
// Parses a reply text (status line and headers may lead it) into the
// request: reply document, command, description and an announced file.
LResult LDelegateParseReply(LTaskContext& task, LDelegateRequest& request, const LStringLongTemplate<char>& replyText);
LResult LDelegateUploadFileParts(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                                 LDelegateRequest& request);
// Receives the announced file; every piece of 1024 bytes (the last one may be
// shorter) must come whole within timeouts.receive, so a trickle ends.
LResult LDelegateReceiveFile(LTaskContext& task, LSocket& socket, const LDelegateConnection& connection,
                             LDelegateRequest& request);
// Its data phase over any source of bytes.
LResult LDelegateReceiveFileData(LTaskContext& task, LReplySource& source, const char* peerName,
                                 const LDelegateConnection& connection, LDelegateDownloadedFile& file);
