// A small HTTP/1.0 client: downloads a URL into a file (plain or TLS,
// following at most one redirect), fetches a URL into memory, and posts a
// form without reading the answer. Used by the update check, the component
// downloads and the web reports.
//
// Every request opens its own connection; the server ends the reply by
// closing it (no keep-alive, no chunked transfer, no proxy). All calls run on
// the caller's thread, take its task context first and return 0 done,
// 1 cancelled, 2 failed (with one message reported through the task and the
// reason recorded, foundation/result.h). A
// download that fails or is cancelled leaves the target as it was. URLs holding blanks or control characters are refused
// (they would split the request). A redirect from https to plain http is
// refused: what was asked for over TLS is never fetched in the clear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/transfer_floor.h"

class LReplyReader;
class LTaskContext;
class LSocket;

// The time-outs of one exchange (milliseconds).
struct LHttpTimeouts {
    uint32_t connectPlain = 22000;
    uint32_t connectTls = 60000;
    uint32_t send = 27048;
    uint32_t statusLine = 180000;
    uint32_t redirectHeader = 10000;
    uint32_t header = 60000;
    uint32_t body = 60000;
    // The least progress of a body (net/transfer_floor.h).
    LTransferFloorLimits floor;
};
// The time-outs every download uses; tests may shorten them.
LHttpTimeouts LHttpDefaultTimeouts();
void LHttpSetDefaultTimeouts(const LHttpTimeouts& times);

// "scheme://host[:port]/path": host gets the host part (port kept, at most
// 259 bytes), path the rest from the first single '/' (empty when none).
void LHttpSplitUrl(const char* url, char* host, char* path, std::size_t pathSize);

// Connects a bare descriptor to "host[:port]" (port 80 by default).
LResult LHttpConnect(LTaskContext& task, int& fd, const char* hostText, uint32_t timeoutMs);
// Connects the socket to "host[:port]" (443 by default) and starts TLS.
LResult LHttpsConnect(LTaskContext& task, LSocket& socket, const char* hostText, uint32_t timeoutMs);

// The head of a reply, read through reader (net/line_reader.h: its deadline
// and caps hold for the whole head). The status line is cut at 259 bytes;
// code gets its three digits (0 when it has none, -1 when the line is not
// HTTP at all). The header lines are read to the empty line within
// timeoutMs (the reader's deadline starts again); with stopAtLocation the
// reading stops at the Location header. 0 read, 1 cancelled, 2 failed.
struct LHttpHeaders {
    bool lengthGiven = false;
    uint64_t length = 0;
    bool hasLocation = false;
    LStringLongTemplate<char> location;
};
LResult LHttpReadStatusLine(LTaskContext& task, LReplyReader& reader, LStringLongTemplate<char>& status, int* code);
LResult LHttpReadHeaders(LTaskContext& task, LReplyReader& reader, uint32_t timeoutMs, bool stopAtLocation,
                         LHttpHeaders& headers);

// GET url into filePath over plain HTTP / over TLS. The body goes to a
// temporary file beside filePath (mode 0600) and replaces filePath only once
// it is whole; a body longer than maxBytes (announced or not), or one the
// disk has no room for, fails at once with a message and leaves no partial
// file. Without a Content-Length the body ends only at the server's orderly
// close (over TLS its closing alert): a body that stalls past the per-read
// time-out, or whose connection is reset or fails, is cut short and fails.
// Each caller passes the most it can expect of what it downloads.
LResult LHttpDownloadFile(LTaskContext& task, const char* url, const char* filePath, bool followRedirect,
                          uint64_t maxBytes);
LResult LHttpsGet(LTaskContext& task, const char* url, const char* filePath, bool followRedirect, uint64_t maxBytes);
// The same exchange over a connection the caller made.
LResult LHttpGet(LTaskContext& task, int fd, const char* url, const char* filePath, bool followRedirect,
                 uint64_t maxBytes);
LResult LHttpsGetOnSocket(LTaskContext& task, LSocket& socket, const char* url, const char* filePath,
                          bool followRedirect, uint64_t maxBytes);

// GET into memory: everything the server sends until it closes (status line
// and headers included), at most size - 1 bytes, terminated. 0 also when the
// connection ended early; 1 cancelled.
LResult LHttpGetOnFd(LTaskContext& task, int fd, const char* host, const char* path, char* buffer, std::size_t size,
                     uint32_t timeoutMs);

// GET of an http or https address into memory, as LHttpGetOnFd; the web
// client the program installs for the desktop services (LSetHttpGetter of
// foundation/program_launcher.h). A null task waits uncancellable.
LResult LHttpGetUrlToBuffer(LTaskContext* task, const char* url, char* buffer, std::size_t size, uint32_t timeoutMs);

// POST of a form body (application/x-www-form-urlencoded) to an http or
// https address; the reply is not read.
LResult LHttpPost(LTaskContext& task, const char* url, const char* body, uint32_t timeoutMs);
LResult LHttpSendPost(LTaskContext& task, int fd, const char* host, const char* path, const char* body,
                      uint32_t timeoutMs);

// A Location value resolved against the URL it came from (which counts as a
// folder). False when a component could not be stripped.
bool LUrlResolveRelative(LStringLongTemplate<char>& out, const char* current, const char* location);
// The URL without its last component (at most 259 bytes). False for a URL
// ending in "//".
bool LUrlStripLastComponent(char* out, const char* url);
