// The FTP client: log-on (plain, explicit "AUTH TLS" or implicit TLS on port
// 990), commands and replies, passive data connections,
// remote sizes, times and entry types, and listings. Uploads and downloads
// are net/ftp_transfer.h; the server test of the recipient settings is
// net/ftp_server_check.h. The send job uploads dictations with it; the FTP
// browsing window and the hosted-server jobs use it too.
//
// No threads of its own: every call runs on the caller's thread, takes the
// caller's task context first, sees a cancel within 200 ms and returns 0 done,
// 1 cancelled, 2 failed. One LFtpConnection belongs to one thread at a time.
//
// Security: when TLS is asked for and cannot be set up (the server refuses
// "AUTH TLS", the handshake or the certificate check fails) the log-on fails
// and neither the user name nor the password is sent. Passive data
// connections go to the control connection's own peer address; the address
// in the 227 reply is used only for its port. A name holding CR or LF is never
// sent in a command. No password reaches a message or the debug log.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "foundation/containers.h"
#include "foundation/formatter.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/ftp_connection.h"
#include "net/ftp_listing.h"

// Remote entry types.
enum : int { kLFtpEntryFile = 0, kLFtpEntryFolder = 1, kLFtpEntryLink = 2, kLFtpEntryUnknown = 255 };

struct LFtpLogonSettings {
    LFtpConnection* connection = nullptr;
    char host[kLTextBufferSize] = {};
    char user[kLTextBufferSize] = {};
    char password[kLTextBufferSize] = {};
    bool useTls = false;
    bool implicitTls = false;
};

// ---- Log-on ------------------------------------------------------------------

LResult LFtpLogOn(LTaskContext& task, LFtpConnection& connection, const char* host, const char* user,
                  const char* password, bool useTls, bool implicitTls);
LResult LFtpConnectAndLogOn(LTaskContext& task, LFtpLogonSettings& settings);

// ---- Commands and replies ----------------------------------------------------------

// One reply: code of its last line, text of that line from its fifth byte
// (at most 259 bytes kept).
LResult LFtpReadReply(LTaskContext& task, LFtpConnection& connection, int* code, char (&text)[kLTextBufferSize],
                      uint32_t timeoutMs);
// command ends "\r\n". 0 for 150 and 200..399.
LResult LFtpCommand(LTaskContext& task, LFtpConnection& connection, const char* command, int* code,
                    char (&text)[kLTextBufferSize]);
// 0 for 200..399.
LResult LFtpCommandExpect(LTaskContext& task, LFtpConnection& connection, const char* command, int* code,
                          char (&text)[kLTextBufferSize]);
// Every line of a multi-line reply but the closing one.
LResult LFtpCommandCollectLines(LTaskContext& task, LFtpConnection& connection, const char* command,
                                LStringListTemplate<char>& lines);
LResult LFtpReadFeatures(LTaskContext& task, LFtpConnection& connection);
// "h1.h2.h3.h4:port" as the 227 reply gave it.
LResult LFtpPassive(LTaskContext& task, LFtpConnection& connection, char (&address)[kLTextBufferSize]);
// What a listing may read and keep, and how it ended. A caller that wants
// only some lines gives a filter (keep): a line it refuses is dropped as it
// comes and counts only towards the bytes read, so the lines it wants are
// found however many others come before them. A server may list without end,
// so a listing stops at the first line that would take the lines kept past
// maxBytes (bytes as they came, line ends included) or past maxLines lines,
// or the lines read past maxReadBytes, or once maxMs have passed since the
// command began. It then closes the data connection, reads the server's reply
// to that, and gives the lines kept before as the listing (done), with cut
// set; the debug log names the cut.
// A line longer than a reply line may be (64 KiB; at most 8 KiB of a line are
// kept) is no entry any parser reads. Where a filter is given it is skipped:
// read to its end, counted as read and in linesSkipped, and the listing goes
// on, so the entries after it are still found. Without a filter the caller
// takes every line as it came, so the listing is cut there rather than come
// back one line short without saying so.
// Each line kept may become an entry of about a kilobyte (LFtpListEntry):
// the default bound keeps some 20,000 lines, about 22 MB of entries beside at
// most 4 MiB of lines. The bytes read (64 MiB by default, some 800,000 lines
// of a real server's LIST) end a filtered listing that a server sends on
// without end; maxMs, or the caller's time bound, may end it sooner.
inline constexpr uint64_t kLFtpListingMaxBytes = 4u << 20;
inline constexpr uint32_t kLFtpListingMaxLines = 20000;
inline constexpr uint64_t kLFtpListingMaxReadBytes = 64u << 20;
struct LFtpListingBound {
    uint64_t maxBytes = kLFtpListingMaxBytes;
    uint32_t maxLines = kLFtpListingMaxLines;
    uint64_t maxReadBytes = kLFtpListingMaxReadBytes;
    uint32_t maxMs = kLNoTimeLimit;  // none of its own
    // Whether a non-empty line (without its line end, as it would be kept)
    // is kept; null keeps every one. Empty lines are never kept.
    std::function<bool(const char* line)> keep;
    uint64_t bytes = 0;         // of the lines kept
    uint64_t bytesRead = 0;     // of every line read, kept, dropped or skipped
    uint32_t linesSkipped = 0;  // longer than 64 KiB
    bool cut = false;
};

// A command whose answer comes over a data connection (listings); its
// non-empty lines that the bound's filter keeps, within bound (the default
// one when null).
LResult LFtpDataCommand(LTaskContext& task, LFtpConnection& connection, const char* command,
                        LStringListTemplate<char>& lines, LFtpListingBound* bound = nullptr);

// ---- Remote entries ---------------------------------------------------------------------

// The first entry named name, or alsoName when not null, that a LIST command
// gives (how a server without SIZE, MLST or MLSD tells a size, a time or an
// entry's type): 0 found, 1 cancelled, 2 not listed or failed. The listing
// keeps only the lines of that name, within bound (the default one when
// null); *listedAny, when not null, says whether it came and gave any entry
// at all.
LResult LFtpFindListed(LTaskContext& task, LFtpConnection& connection, const char* command, const char* name,
                       const char* alsoName, LFtpListEntry& found, LFtpListingBound* bound = nullptr,
                       bool* listedAny = nullptr);
LResult LFtpGetRemoteSize(LTaskContext& task, LFtpConnection& connection, const char* remoteName, uint64_t* size);
// Seconds since 1970 (the server's MDTM and MLST times are UTC; a LIST time
// is taken as UTC too).
LResult LFtpGetRemoteTime(LTaskContext& task, LFtpConnection& connection, const char* remoteName, int64_t* time);
LResult LFtpGetEntryType(LTaskContext& task, LFtpConnection& connection, const char* name, int* type);
// RNFR from, then RNTO to (names in the current folder or paths). Done when
// the server answers 350 to RNFR and 2yz to RNTO; any other answer is
// recorded as a refusal naming the server, the verb and the name.
LResult LFtpRename(LTaskContext& task, LFtpConnection& connection, const char* from, const char* to);
bool LFtpChangeDir(LFtpConnection& connection, const char* folder);
bool LFtpGetCurrentDir(LFtpConnection& connection, char (&out)[kLTextBufferSize]);
// The entries of the current folder whose names match the pattern ('*',
// '?', case ignored). Entries whose names could not be a folder's entry
// ("/" or "\" inside) are left out. The listing keeps only the lines of the
// entries asked for, within bound (see LFtpListingBound; the default one when
// null): the folder's other lines are dropped as they come and count only
// as read. A filter of the caller's own is applied as well.
LResult LFtpListDirectory(LVector<LFtpListEntry>& entries, LTaskContext& task, LFtpConnection& connection,
                          const char* pattern, LFtpListingBound* bound = nullptr);
// The same entries handed to take one by one as the listing reads them, in
// the server's order, for a caller that keeps only what it needs of them
// (the newest few, say): the listing itself keeps no line, so its kept-line
// bounds never cut it, and only the bytes read and the time (bound's or the
// task's) end it. take runs on the caller's thread, inside the listing.
// A listing that fails after lines came (a 426 as its final reply, a data
// connection that stalls or trickles under the floor) still fails, its
// reason recorded, though take has had the entries of those lines; the
// bytes read (bound's bytesRead) say whether any came, and each caller
// decides whether the entries it has serve.
LResult LFtpEachListedEntry(LTaskContext& task, LFtpConnection& connection, const char* pattern,
                            const std::function<void(const LFtpListEntry& entry)>& take,
                            LFtpListingBound* bound = nullptr);

// Lower case, every blank made '_' (the remote names of sent files).
void LToLowerUnderscoreSpaces(char* text);
