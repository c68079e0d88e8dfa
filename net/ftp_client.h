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
#include <string>

#include "foundation/containers.h"
#include "foundation/formatter.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/ftp_connection.h"
#include "net/ftp_listing.h"

class LTaskContext;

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
// What a listing may read, and how it ended. A server may list without end,
// so a listing stops at the first line that would take it past maxBytes
// (bytes as they come, line ends included) or past maxLines lines, or at a
// line longer than a reply line may be (64 KiB, of which 8 KiB are kept).
// It then closes the data connection, reads the server's reply to that,
// and gives the lines before as the listing (done), with cut set and bytes
// the bytes of those lines; the debug log names the cut. The default bound
// is some 200,000 entries of a real server's LIST. Each line kept becomes an
// entry of about a kilobyte (LFtpListEntry), so a caller that keeps the
// entries bounds their count too.
inline constexpr uint64_t kLFtpListingMaxBytes = 16u << 20;
inline constexpr uint32_t kLFtpListingMaxLines = 500000;
struct LFtpListingBound {
    uint64_t maxBytes = kLFtpListingMaxBytes;
    uint32_t maxLines = kLFtpListingMaxLines;
    uint64_t bytes = 0;
    bool cut = false;
};

// A command whose answer comes over a data connection (listings); its
// non-empty lines, within bound (the default one when null).
LResult LFtpDataCommand(LTaskContext& task, LFtpConnection& connection, const char* command,
                        LStringListTemplate<char>& lines, LFtpListingBound* bound = nullptr);

// ---- Remote entries ---------------------------------------------------------------------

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
// ("/" or "\" inside) are left out. The listing is read within bound (see
// LFtpListingBound; the default one when null).
LResult LFtpListDirectory(LVector<LFtpListEntry>& entries, LTaskContext& task, LFtpConnection& connection,
                          const char* pattern, LFtpListingBound* bound = nullptr);

// Lower case, every blank made '_' (the remote names of sent files).
void LToLowerUnderscoreSpaces(char* text);
