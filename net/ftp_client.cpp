/*
 * FTP client over one control connection: commands go out through LFtpSendCommand and their
 * replies come back through LFtpReadReplyLines, on which LFtpCommand and its variants build.
 * Listings and fact queries open a passive data connection (LFtpPrepareData, LFtpOpenData,
 * StartDataCommand), read its lines under an LFtpListingBound, close it, and then read the final
 * reply on the control connection so that later replies stay in step. The connection's feature
 * bits, filled by LFtpReadFeatures from FEAT, choose among MLST, SIZE, MDTM, MLSD and LIST for
 * sizes, times and entry types, and record which of these ways failed. failureTold marks that a
 * reason was already written to the debug log, and a reply that breaks off closes the control
 * socket. LFtpLogOn must come first; it clears the features and the failure state.
 */
#include "net/ftp_client.h"
#include "net/ftp_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/text_scan.h"
#include "net/line_reader.h"
#include "net/tcp_socket.h"

// The most bytes kept of any reply or listing line; the rest of a longer line is dropped.
constexpr std::size_t kLineKept = 8192;
// The stray second reply some servers send after a 500.
constexpr uint32_t kStrayReplyMs = 1000;
// A reply read after a cancel, so the connection stays in step.
constexpr uint32_t kResyncReplyMs = 10000;

// Counts 2xx and 3xx codes as accepted; a 3xx, such as the request for a password after USER,
// means the server waits for the next command.
static bool IsPositive(int code) {
    return code >= 200 && code <= 399;
}

static std::string Lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// A reply that passed its deadline or a size cap leaves the control
// connection out of step: it is closed, and the reader's recorded reason is
// told.
static void NoteReplyFailure(LFtpConnection& c, const LReplyReader& reader) {
    // A reader that stopped without recorded text, as on a cancel or a closed connection, leaves
    // the socket open and failureTold as it was.
    if (!reader.Result().HasText()) return;
    c.failureTold = true;
    LDebugLog::Program().Write(reader.Result().Text());
    c.socket.Close();
}

// One line of a reply read by reader, without its CR LF; at most kLineKept
// bytes kept.
static LResult ReadReplyLine(LTaskContext& task, LReplyReader& reader, std::string& line) {
    // The cap applies after the read, so ReadLine itself may still have taken a longer line.
    const LResult result = reader.ReadLine(task, line);
    if (line.size() > kLineKept) line.resize(kLineKept);
    return result;
}

// The value of up to three leading digits: "226 Done" gives 226, and a line with no leading digit
// gives 0.
static int LeadingNumber(const std::string& line) {
    int value = 0;
    for (std::size_t i = 0; i < line.size() && i < 3 && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + (line[i] - '0');
    return value;
}

static bool HasCode(const std::string& line) {
    return line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
           line[2] <= '9';
}

// A multi-line reply ("123-" first) runs to the line that begins with the
// same code and a blank; continuation lines may say anything.
LResult LFtpReadReplyFrom(LTaskContext& task, LReplyReader& reader, int* code, std::string* text,
                          LStringListTemplate<char>* lines) {
    *code = 0;
    std::string line;
    // Holds the three-digit code of a multi-line reply's first line; it stays empty while no such
    // line has come.
    std::string opener;
    for (;;) {
        const LResult result = ReadReplyLine(task, reader, line);
        if (result != kLDone) return result;
        if (opener.empty()) {
            // Before a reply has begun, empty lines and lines that start with a blank are skipped
            // as noise.
            if (line.empty() || line[0] == ' ') continue;
            if (line.size() >= 4 && HasCode(line) && line[3] == '-') {
                opener = line.substr(0, 3);
                if (lines) lines->Add(line.c_str());
                continue;
            }
        } else if (!(line.compare(0, 3, opener) == 0 && (line.size() == 3 || line[3] == ' '))) {
            if (lines) lines->Add(line.c_str());
            continue;
        }
        *code = LeadingNumber(line);
        // text is the line after its code and separator: "250 OK" gives "OK".
        if (text) *text = line.size() > 4 ? line.substr(4) : std::string();
        // A multi-line reply leaves its closing line out of lines, while a one-line reply puts its
        // only line in.
        if (lines && opener.empty()) lines->Add(line.c_str());
        return kLDone;
    }
}

LResult LFtpReadReplyLines(LTaskContext& task, LFtpConnection& c, int* code, std::string* text, uint32_t timeoutMs,
                           LStringListTemplate<char>* lines) {
    LSocketReplySource source(c.socket);
    // A new reader per call, so timeoutMs applies to this reply alone.
    LReplyReader reader(source, c.socket.PeerName(), timeoutMs);
    const LResult result = LFtpReadReplyFrom(task, reader, code, text, lines);
    // Only a failure goes to NoteReplyFailure; a cancel is left to the callers, some of which run
    // Resync.
    if (result == kLFailed) NoteReplyFailure(c, reader);
    return result;
}

// Sends a command; a command whose argument holds CR or LF is never sent.
LResult LFtpSendCommand(LTaskContext& task, LFtpConnection& c, const char* command, uint32_t timeoutMs) {
    const std::size_t n = std::strlen(command);
    // The command itself stays out of the text: it may be a PASS.
    if (n < 2 || std::strcmp(command + n - 2, "\r\n") != 0)
        return LFailText("An FTP command without its line end was not sent.");
    // Every byte before the final CR LF is checked, so "CWD a\r\nDELE b\r\n" is refused rather
    // than sent as two commands.
    for (std::size_t i = 0; i + 2 < n; ++i)
        if (command[i] == '\r' || command[i] == '\n' || command[i] == 0)
            return LFailText("An FTP command holding a line break was not sent.");
    return c.socket.SendAll(task, command, n, timeoutMs);
}

// After a cancel: the reply still due is read so later commands see their own.
static void Resync(LFtpConnection& c) {
    // The read runs under a fresh LDefaultTaskContext rather than the cancelled task, for up to
    // kResyncReplyMs; its code is discarded and any failure is left to NoteReplyFailure.
    LDefaultTaskContext plain;
    int code = 0;
    LFtpReadReplyLines(plain, c, &code, nullptr, kResyncReplyMs, nullptr);
}

// The verb of a command (its argument may be a password).
static std::string CommandVerb(const char* command) {
    // The text up to the first blank, CR or LF: "PASS secret\r\n" gives "PASS".
    return std::string(command, std::strcspn(command, " \r\n"));
}

LResult LFtpRefused(const LFtpConnection& c, const char* command, int code, const char* text) {
    const std::string verb = CommandVerb(command);
    // Names the verb only, so a refused PASS never puts the password into the failure text.
    return LFailF("The FTP server \"%s\" refused %s: %d %s", c.socket.PeerName(), verb.c_str(), code, text ? text : "");
}

LResult LFtpLineBreakFailure() {
    return LFailText("A name holding a line break cannot be sent to an FTP server.");
}

bool LFtpHasLineBreak(const char* name) {
    for (const char* p = name; *p; ++p)
        if (*p == '\r' || *p == '\n') return true;
    return false;
}

// Builds "VERB argument\r\n", or "VERB\r\n" when there is no argument; the argument is not checked
// here, and LFtpSendCommand refuses any line break it holds.
std::string LFtpCommandText(const char* verb, const char* argument) {
    std::string text(verb);
    if (argument) {
        text += ' ';
        text += argument;
    }
    text += "\r\n";
    return text;
}

LResult LFtpSimpleCommand(LTaskContext& task, LFtpConnection& c, const std::string& command, int* code) {
    // The reply text is read into a local buffer and dropped; only the code and the result reach
    // the caller.
    char text[kLTextBufferSize];
    return LFtpCommand(task, c, command.c_str(), code, text);
}

// PBSZ and PROT on a TLS connection, then TYPE.
LResult LFtpPrepareData(LTaskContext& task, LFtpConnection& c, const char* type) {
    int code = 0;
    char text[kLTextBufferSize];
    // PBSZ 0 and PROT P ask for a protected data channel; on a plain connection only the TYPE
    // command is sent.
    if (c.socket.IsTls()) {
        LResult result = LFtpCommand(task, c, "PBSZ 0\r\n", &code, text);
        if (result != kLDone) return result;
        result = LFtpCommand(task, c, "PROT P\r\n", &code, text);
        if (result != kLDone) {
            // Only the policy-denial code gets the message for the user; every other refusal of
            // PROT is returned as it came.
            if (code == LFtpReply::kDeniedForPolicyReasons)
                task.ReportMessage(
                    "This FTP server does not support the required protected mode data transfers for SSL "
                    "connections.");
            return result;
        }
    }
    return LFtpCommand(task, c, type, &code, text);
}

// The port of "h1.h2.h3.h4:port".
static int PortOf(const char* address) {
    // The port follows the last colon; with no colon it is 21.
    const char* colon = std::strrchr(address, ':');
    return colon ? std::atoi(colon + 1) : 21;
}

// A passive data connection: PASV, then a connection to the control
// connection's peer at the port the server named (one retry).
LResult LFtpOpenData(LTaskContext& task, LFtpConnection& c, LSocket& data) {
    char address[kLTextBufferSize];
    // Each attempt asks for a fresh PASV port; a refused PASV or an unusable address ends at once,
    // and only a failed connection is tried a second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        LResult result = LFtpPassive(task, c, address);
        if (result != kLDone) return result;
        // The data connection goes to the control connection's own peer address; of the PASV reply
        // only the port is used.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(c.socket.Fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            return LFailErrno("Cannot read the address of the FTP server", c.socket.PeerName());
        if (peer.sin_family != AF_INET)
            return LFailF("The FTP server \"%s\" is not reached over IPv4.", c.socket.PeerName());
        const int port = PortOf(address);
        if (port <= 0 || port > 65535)
            return LFailF("The FTP server \"%s\" named the data port %d, which cannot be used.", c.socket.PeerName(),
                          port);
        peer.sin_port = htons(static_cast<uint16_t>(port));
        result = LConnectAddress(task, data, c.socket.PeerName(), peer, c.timeouts.dataConnect);
        if (result == kLDone || result == kLCancelled) return result;
    }
    // Reached only when both connection attempts failed.
    return kLFailed;
}

// Where a listing was cut short of the server's end (see LFtpListingBound).
enum class ListingCut { kNone, kBytes, kLines, kRead, kLongLine, kTime };

// Reads the data connection's lines until it ends or the listing reaches a
// bound; each line must come within timeoutMs, and every line by end.
static LResult ReadDataLines(LTaskContext& task, LFtpConnection& c, LSocket& data, LStringListTemplate<char>& lines,
                             uint32_t timeoutMs, const LWaitDeadline& end, LFtpListingBound& bound, ListingCut& cut) {
    std::string line;
    LSocketReplySource source(data);
    // One floor serves the whole listing and is fed the bytes of each line as it is read.
    LTransferFloor floor(c.timeouts.floor);
    // Inside a line too long for any entry, read on to its end.
    bool skipping = false;
    for (;;) {
        if (end.Expired()) {
            cut = ListingCut::kTime;
            return kLDone;
        }
        // Each line waits at most timeoutMs, shortened to what remains before the listing's
        // deadline end.
        LReplyReader reader(source, c.socket.PeerName(), std::min(timeoutMs, end.Remaining()));
        const LResult result = reader.ReadLine(task, line);
        // A cancel ends the listing at once, with nothing logged and no cut recorded.
        if (result == kLCancelled) return kLCancelled;
        const uint64_t size = reader.BytesRead();
        // The reader gives up on a line at kLReplyLineLimit: no listing line
        // is that long.
        const bool tooLong = result != kLDone && reader.Result().HasText() && size >= kLReplyLineLimit;
        if (result != kLDone && !tooLong) {
            if (!reader.Result().HasText()) return kLDone;  // the server closed the connection: the listing is complete
            // A read that failed because the shortened wait ran into end is a cut by time, not a
            // failure.
            if (end.Expired()) {
                cut = ListingCut::kTime;
                return kLDone;
            }
            // Any other failure is written to the debug log here, and failureTold tells
            // LFtpDataCommand that it was.
            c.failureTold = true;
            LDebugLog::Program().Write(reader.Result().Text());
            return kLFailed;
        }
        // The floor sees the bytes of every piece, including skipped and dropped ones; when Moved
        // refuses them, the reason Failed records is logged and the listing fails.
        if (!floor.Moved(size)) {
            floor.Failed(c.socket.PeerName());
            c.failureTold = true;
            LDebugLog::Program().Write(LFailureText());
            return kLFailed;
        }
        // maxReadBytes limits everything read, kept or not, so a listing made only of unwanted
        // lines still comes to an end.
        if (bound.bytesRead + size > bound.maxReadBytes) {
            cut = ListingCut::kRead;
            return kLDone;
        }
        // Without a keep filter a line too long cuts the listing; with one, the long line is read
        // on to its end and skipped.
        if (tooLong && !skipping && !bound.keep) {
            cut = ListingCut::kLongLine;
            return kLDone;
        }
        // Each piece of a long line counts as read; linesSkipped rises once per line, on its first
        // piece, and skipping stays on until a piece arrives whole, which is the end of that line.
        if (tooLong || skipping) {
            bound.bytesRead += size;
            if (!skipping) ++bound.linesSkipped;
            skipping = tooLong;  // a piece that came whole ends the line
            continue;
        }
        if (line.size() > kLineKept) line.resize(kLineKept);
        // A line the caller does not want is dropped as it comes: it counts
        // only as read, never against what the listing keeps.
        if (line.empty() || (bound.keep && !bound.keep(line.c_str()))) {
            bound.bytesRead += size;
            continue;
        }
        // maxBytes and maxLines count only kept lines, and a line that would pass either bound
        // cuts the listing before it is added.
        if (bound.bytes + size > bound.maxBytes) {
            cut = ListingCut::kBytes;
            return kLDone;
        }
        // The count is checked before adding: with maxLines 2, a third wanted line ends the
        // listing with cut kLines and two lines kept.
        if (lines.Count() >= bound.maxLines) {
            cut = ListingCut::kLines;
            return kLDone;
        }
        bound.bytes += size;
        bound.bytesRead += size;
        lines.Add(line.c_str());
    }
}

// Names a listing's cut, and the lines it skipped, in the debug log.
static void LogListing(const LFtpConnection& c, const char* command, const LFtpListingBound& bound,
                       std::size_t lineCount, ListingCut cut) {
    const std::string verb = CommandVerb(command);
    // Skipped lines are logged even when the listing was not cut.
    if (bound.linesSkipped > 0)
        LDebugLog::Program().WriteF("The listing \"%s\" from the FTP server \"%s\" skipped %u %s longer than %u KiB.",
                                    verb.c_str(), c.socket.PeerName(), bound.linesSkipped,
                                    bound.linesSkipped == 1 ? "line" : "lines",
                                    static_cast<uint32_t>(kLReplyLineLimit >> 10));
    if (cut == ListingCut::kNone) return;
    // Only the reason for the cut is chosen here; the final else branch is the kLongLine cut.
    std::string why;
    if (cut == ListingCut::kBytes)
        why = "it went on past " + std::to_string(bound.maxBytes) + " bytes";
    else if (cut == ListingCut::kLines)
        why = "it went on past " + std::to_string(bound.maxLines) + " lines";
    else if (cut == ListingCut::kRead)
        why = "it went on past " + std::to_string(bound.maxReadBytes) + " bytes read";
    else if (cut == ListingCut::kTime)
        why = "it went on past " + LSecondsText(bound.maxMs);
    else
        why = "its next line was longer than " + std::to_string(kLReplyLineLimit >> 10) + " KiB";
    // Where lines were dropped, what was read beside what was kept.
    const std::string read =
        bound.bytesRead == bound.bytes ? "" : " kept of " + std::to_string(bound.bytesRead) + " bytes read";
    // The line count written is what was kept, so it matches lines.Count() in LFtpDataCommand.
    LDebugLog::Program().WriteF(
        "The listing \"%s\" from the FTP server \"%s\" was cut after %llu bytes (%u lines)%s: %s.", verb.c_str(),
        c.socket.PeerName(), static_cast<unsigned long long>(bound.bytes), static_cast<uint32_t>(lineCount),
        read.c_str(), why.c_str());
}

// Starts a data-connection command: send, TLS on the data socket, a 1xx reply.
static LResult StartDataCommand(LTaskContext& task, LFtpConnection& c, LSocket& data, const char* command) {
    // TLS on the data socket starts right after the command is sent and before the 1xx reply is
    // read; a cancel there returns at once, while a failed handshake waits in result until the
    // reply has been read.
    LResult result = LFtpSendCommand(task, c, command, c.timeouts.command);
    if (result != kLDone) return result;
    if (c.socket.IsTls()) {
        result = data.StartTlsTimed(task);
        if (result == kLCancelled) return kLCancelled;
    }
    int code = 0;
    std::string text;
    const LResult read = LFtpReadReplyLines(task, c, &code, &text, c.timeouts.reply, nullptr);
    if (read != kLDone) return read;
    // The reply is read even after a failed handshake so the control connection stays in step; a
    // refusal then takes the place of the handshake failure.
    if (!LFtpIsPreliminary(code)) return LFtpRefused(c, command, code, text.c_str());
    return result;  // a failed data handshake
}

LResult LFtpFinalReply(LTaskContext& task, LFtpConnection& c, int* code, std::string* text) {
    return LFtpReadReplyLines(task, c, code, text, c.timeouts.reply, nullptr);
}

// Value of fact key ("size=") in an MLST/MLSD line.
static bool FactValue(const char* line, const char* key, std::string& value) {
    const std::string text(line);
    // The facts run to the first blank after any leading blanks: in "size=12;type=file; name" they
    // are "size=12;type=file;".
    const std::size_t blank = text.find(' ', text.find_first_not_of(' '));
    std::string facts = text.substr(0, blank);
    const std::string lower = Lower(facts);
    std::size_t at = 0;
    const std::size_t keyLength = std::strlen(key);
    // The key is matched without regard to case, but only at the start or after ';' or ' ', so
    // "unix.size=" does not match "size="; the value runs to the next ';', here "12".
    while ((at = lower.find(key, at)) != std::string::npos) {
        if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ') {
            const std::size_t end = facts.find(';', at);
            // The value keeps its case, since it is cut from facts and not from lower.
            value = facts.substr(at + keyLength, end == std::string::npos ? std::string::npos : end - at - keyLength);
            return true;
        }
        at += keyLength;
    }
    return false;
}

static bool ParseFactTime(const std::string& value, int64_t* time) {
    // Needs 14 leading digits, four for the year and then two each for month, day, hour, minute
    // and second; anything after them, such as fractions of a second, is ignored.
    if (value.size() < 14) return false;
    std::tm parts{};
    for (int i = 0; i < 14; ++i)
        if (value[i] < '0' || value[i] > '9') return false;
    parts.tm_year = std::atoi(value.substr(0, 4).c_str()) - 1900;
    parts.tm_mon = std::atoi(value.substr(4, 2).c_str()) - 1;
    parts.tm_mday = std::atoi(value.substr(6, 2).c_str());
    parts.tm_hour = std::atoi(value.substr(8, 2).c_str());
    parts.tm_min = std::atoi(value.substr(10, 2).c_str());
    parts.tm_sec = std::atoi(value.substr(12, 2).c_str());
    *time = static_cast<int64_t>(timegm(&parts));
    return true;
}

// A fact ("size=", "modify=") of the entry from "MLST" (control connection)
// or "MLSD" (data connection). 0 found, 1 cancelled, 2 not found or failed.
static LResult FactOf(LTaskContext& task, LFtpConnection& c, const char* verb, const char* remoteName, const char* key,
                      std::string& value, LStringListTemplate<char>* firstLines = nullptr) {
    LStringListTemplate<char> lines;
    // MLST answers on the control connection, with its facts on the reply's inner lines; MLSD
    // answers on a data connection with one entry per line.
    const bool mlst = std::strcmp(verb, "MLST") == 0;
    const std::string command = LFtpCommandText(verb, remoteName);
    const LResult result = mlst ? LFtpCommandCollectLines(task, c, command.c_str(), lines)
                                : LFtpDataCommand(task, c, command.c_str(), lines);
    // The lines are handed back before the result is checked, so a caller sees a refusal line as
    // well.
    if (firstLines) *firstLines = lines;
    if (result != kLDone) return result;
    // A folder's size may come as "sizd=".
    const bool size = std::strcmp(key, "size=") == 0;
    for (const char* line : lines) {
        // Leading blanks are skipped, since MLST's inner lines start with a blank.
        const char* facts = line + std::strspn(line, " ");
        if (FactValue(facts, key, value) || (size && FactValue(facts, "sizd=", value))) return kLDone;
    }
    // The fact's name without its '=' for the failure text: "size=" gives "size".
    const std::string fact(key, std::strcspn(key, "="));
    return LFailF("The FTP server \"%s\" gave no %s for \"%s\".", c.socket.PeerName(), fact.c_str(), remoteName);
}

void LFtpCopyError(char* errorText, const char* text) {
    if (errorText) LCopyToBufferN(errorText, kLTextBufferSize, text);
}

LResult LFtpReadTransferReply(LTaskContext& task, LFtpConnection& c, const char* command, int* code, char* errorText) {
    std::string text;
    const LResult result = LFtpReadReplyLines(task, c, code, &text, c.timeouts.reply, nullptr);
    if (result != kLDone) return result;
    // Only codes of 300 and above are copied out, as "code text".
    if (*code >= 300) {
        char line[kLTextBufferSize];
        LFormatToBuffer(line, "%d %s", *code, text.c_str());
        LFtpCopyError(errorText, line);
    }
    // Only a code that LFtpIsPreliminary accepts gives kLDone; any other goes to LFtpRefused.
    return LFtpIsPreliminary(*code) ? kLDone : LFtpRefused(c, command, *code, text.c_str());
}

// ---- Commands and replies ----------------------------------------------------------------

LResult LFtpReadReply(LTaskContext& task, LFtpConnection& connection, int* code, char (&text)[kLTextBufferSize],
                      uint32_t timeoutMs) {
    std::string reply;
    const LResult result = LFtpReadReplyLines(task, connection, code, &reply, timeoutMs, nullptr);
    // On any failure reply stays empty, so text comes back empty.
    LCopyToBuffer260(text, reply.c_str());
    return result;
}

LResult LFtpCommand(LTaskContext& task, LFtpConnection& connection, const char* command, int* code,
                    char (&text)[kLTextBufferSize]) {
    *code = 0;
    text[0] = 0;
    LResult result = LFtpSendCommand(task, connection, command, connection.timeouts.command);
    if (result != kLDone) return result;
    result = LFtpReadReply(task, connection, code, text, connection.timeouts.reply);
    // Only a cancel during the reply wait runs Resync; a cancelled send returns above without it.
    if (result == kLCancelled) {
        Resync(connection);
        return kLCancelled;
    }
    if (result != kLDone) return result;
    // Accepts the file-status-okay code and every 2xx or 3xx code.
    if (*code == LFtpReply::kFileStatusOkay || IsPositive(*code)) return kLDone;
    // Until FEAT has been read, an unrecognized command may be followed by a stray second reply;
    // it is read and dropped within kStrayReplyMs under a plain context.
    if (*code == LFtpReply::kCommandUnrecognized && (connection.features & kLFtpFeaturesRead) == 0) {
        int stray = 0;
        char ignored[kLTextBufferSize];
        LDefaultTaskContext plain;
        LFtpReadReply(plain, connection, &stray, ignored, kStrayReplyMs);
    }
    return LFtpRefused(connection, command, *code, text);
}

LResult LFtpCommandExpect(LTaskContext& task, LFtpConnection& connection, const char* command, int* code,
                          char (&text)[kLTextBufferSize]) {
    *code = 0;
    text[0] = 0;
    // The send may take 15 s plus one millisecond per byte, so a 20-byte command gets 15020 ms.
    const uint32_t sendTime = 15000 + static_cast<uint32_t>(std::strlen(command));
    LResult result = LFtpSendCommand(task, connection, command, sendTime);
    if (result != kLDone) return result;
    // Unlike LFtpCommand, a cancel here runs no Resync, and only 2xx or 3xx codes are accepted.
    result = LFtpReadReply(task, connection, code, text, connection.timeouts.reply);
    if (result != kLDone) return result;
    return IsPositive(*code) ? kLDone : LFtpRefused(connection, command, *code, text);
}

// A line of a reply collected by LFtpCommandCollectLines.
static LResult ReadCollectedLine(LTaskContext& task, LFtpConnection& c, LReplyReader& reader, std::string& line) {
    const LResult result = ReadReplyLine(task, reader, line);
    // As in LFtpReadReplyLines, a failed line closes the connection through NoteReplyFailure.
    if (result == kLFailed) NoteReplyFailure(c, reader);
    return result;
}

LResult LFtpCommandCollectLines(LTaskContext& task, LFtpConnection& connection, const char* command,
                                LStringListTemplate<char>& lines) {
    lines.Clear();
    LResult result = LFtpSendCommand(task, connection, command, connection.timeouts.command);
    if (result != kLDone) return result;
    std::string line;
    LSocketReplySource source(connection.socket);
    LReplyReader reader(source, connection.socket.PeerName(), connection.timeouts.reply);
    result = ReadCollectedLine(task, connection, reader, line);
    if (result == kLCancelled) {
        Resync(connection);
        return kLCancelled;
    }
    if (result != kLDone) return result;
    // Trailing bytes below 33 (CR, LF, blanks and other control bytes) are trimmed before the code
    // is read.
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 33)
        line.pop_back();
    const int code = LeadingNumber(line);
    // The first line must carry a code of 2xx or 3xx; anything else is a refusal or not an FTP
    // reply at all.
    if (!HasCode(line) || !IsPositive(code)) {
        // A multi-line refusal is read to its end.
        if (line.size() >= 4 && HasCode(line) && line[3] == '-') {
            const std::string closing = line.substr(0, 3) + " ";
            std::string more;
            // Reading stops at the closing line or at the first failed read, and the lines read
            // are dropped.
            while (ReadCollectedLine(task, connection, reader, more) == kLDone)
                if (more.compare(0, 4, closing) == 0) break;
        }
        // The refusal's first line stays in lines, so callers such as LFtpGetRemoteSize can look
        // at its code.
        lines.Add(line.c_str());
        if (!HasCode(line))
            return LFailF("The FTP server \"%s\" answered with \"%s\", which is not an FTP reply.",
                          connection.socket.PeerName(), line.c_str());
        return LFtpRefused(connection, command, code, line.size() > 4 ? line.c_str() + 4 : "");
    }
    lines.Add(line.c_str());
    // A one-line reply gives lines one entry; a multi-line reply adds its inner lines but not its
    // closing line.
    if (line.size() < 4 || line[3] != '-') return kLDone;  // a one-line reply
    const std::string closing = line.substr(0, 3) + " ";
    for (;;) {
        result = ReadCollectedLine(task, connection, reader, line);
        if (result == kLCancelled) {
            Resync(connection);
            return kLCancelled;
        }
        if (result != kLDone) return result;
        while (!line.empty() && static_cast<unsigned char>(line.back()) < 33)
            line.pop_back();
        // The closing line is the code and a blank, or the code alone once trailing blanks are
        // trimmed.
        if (line.compare(0, 4, closing) == 0 || line == closing.substr(0, 3)) return kLDone;
        lines.Add(line.c_str());
    }
}

LResult LFtpReadFeatures(LTaskContext& task, LFtpConnection& connection) {
    // FEAT is sent once per log-on; LFtpLogOn clears features, so a new log-on reads them again.
    if (connection.features & kLFtpFeaturesRead) return kLDone;
    LStringListTemplate<char> lines;
    const LResult result = LFtpCommandCollectLines(task, connection, "FEAT\r\n", lines);
    if (result == kLCancelled) return kLCancelled;
    // A refused or failed FEAT assumes SIZE but does not set kLFtpFeaturesRead, so a later call
    // sends FEAT again.
    if (result != kLDone) {
        connection.features |= kLFtpHasSize;
        return kLDone;
    }
    connection.features |= kLFtpFeaturesRead | LFtpFeatureBits(lines);
    return kLDone;
}

// Each feature is found by a plain substring search, with case kept, anywhere in a line.
uint32_t LFtpFeatureBits(const LStringListTemplate<char>& lines) {
    uint32_t features = 0;
    for (const char* line : lines) {
        if (std::strstr(line, "SIZE")) features |= kLFtpHasSize;
        if (std::strstr(line, "MDTM")) features |= kLFtpHasMdtm;
        if (std::strstr(line, "MFMT")) features |= kLFtpHasMfmt;
        if (std::strstr(line, "MLSD")) features |= kLFtpHasMlsd;
        if (std::strstr(line, "UTF8")) features |= kLFtpHasUtf8;
        // The MLST line lists its facts, with '*' marking those the server gives by default; only
        // those set the Mlst bits, and they are found without regard to case.
        if (std::strstr(line, "MLST")) {
            const std::string lower = Lower(line);
            if (lower.find("modify*") != std::string::npos) features |= kLFtpMlstModify;
            if (lower.find("size*") != std::string::npos) features |= kLFtpMlstSize;
            if (lower.find("type*") != std::string::npos) features |= kLFtpMlstType;
        }
    }
    return features;
}

LResult LFtpPassive(LTaskContext& task, LFtpConnection& connection, char (&address)[kLTextBufferSize]) {
    address[0] = 0;
    LResult result = LFtpSendCommand(task, connection, "PASV\r\n", connection.timeouts.command);
    if (result != kLDone) return result;
    int code = 0;
    std::string text;
    result = LFtpReadReplyLines(task, connection, &code, &text, connection.timeouts.reply, nullptr);
    if (result != kLDone) return result;
    // Only the entering-passive-mode code is accepted; any other code is a refusal.
    if (code != LFtpReply::kEnteringPassiveMode) return LFtpRefused(connection, "PASV", code, text.c_str());
    if (LFtpParsePassiveReply(text, address)) return kLDone;
    return LFailF("The FTP server \"%s\" answered PASV with \"%s\", which names no address.",
                  connection.socket.PeerName(), text.c_str());
}

bool LFtpParsePassiveReply(const std::string& text, char (&address)[kLTextBufferSize]) {
    address[0] = 0;
    // The numbers start after the first '('; the text after the sixth number is not looked at.
    const std::size_t open = text.find('(');
    if (open == std::string::npos) return false;
    unsigned numbers[6] = {};
    std::size_t at = open + 1;
    for (int i = 0; i < 6; ++i) {
        std::size_t digits = 0;
        unsigned value = 0;
        // At most four digits are read per number, and a value over 255 fails, so the last two
        // numbers give ports from 0 to 65535.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        numbers[i] = value;
        if (i < 5) {
            if (at >= text.size() || text[at] != ',') return false;
            ++at;
        }
    }
    // Example: 4 and 1 as the last two numbers give port 4 * 256 + 1 = 1025.
    LFormatToBuffer(address, "%u.%u.%u.%u:%d", numbers[0], numbers[1], numbers[2], numbers[3],
                    static_cast<int>(numbers[4] * 256 + numbers[5]));
    return true;
}

LResult LFtpDataCommand(LTaskContext& task, LFtpConnection& connection, const char* command,
                        LStringListTemplate<char>& lines, LFtpListingBound* bound) {
    LFtpListingBound defaultBound;
    LFtpListingBound& within = bound ? *bound : defaultBound;
    // The deadline starts before the preparing commands, so maxMs covers the whole exchange and
    // not only the reading.
    const LWaitDeadline end(within.maxMs);
    // The bound's counters are reset at every call, so one bound can serve several listings in
    // turn.
    within.bytes = 0;
    within.bytesRead = 0;
    within.linesSkipped = 0;
    within.cut = false;
    lines.Clear();
    int code = 0;
    // The reply to OPTS UTF8 ON is not checked; the listing goes on either way.
    if (connection.features & kLFtpHasUtf8) LFtpSimpleCommand(task, connection, "OPTS UTF8 ON\r\n", &code);
    LResult result = LFtpPrepareData(task, connection, "TYPE A\r\n");
    if (result != kLDone) return result;
    LSocket data;
    result = LFtpOpenData(task, connection, data);
    if (result != kLDone) return result;
    result = StartDataCommand(task, connection, data, command);
    // The data socket is closed on any failure to start; after a cancel, Resync reads the reply
    // still due.
    if (result != kLDone) {
        data.Close();
        if (result == kLCancelled) Resync(connection);
        return result;
    }
    ListingCut cut = ListingCut::kNone;
    result = ReadDataLines(task, connection, data, lines, connection.timeouts.dataLine, end, within, cut);
    // The data connection is closed before the final reply is read: the
    // server answers a cut listing too (426, or 226 when it had sent it all),
    // and any answer keeps the control connection in step.
    data.Close();
    // cut is set on the caller's bound so the caller can tell a cut listing from a whole one.
    within.cut = cut != ListingCut::kNone;
    LogListing(connection, command, within, lines.Count(), cut);
    // A listing that broke off stays the failure told, unless the final reply
    // broke off too.
    const bool told = connection.failureTold;
    // The listing's reason is saved because reading the final reply may record another one.
    const std::string listingFailure = result == kLFailed ? LFailureText() : "";
    connection.failureTold = false;
    std::string text;
    const LResult final = LFtpFinalReply(task, connection, &code, &text);
    // When the final reply broke off too, the connection is closed; a listing that failed or was
    // cancelled still returns its own result, and otherwise the final reply's result is returned.
    if (connection.failureTold) return result != kLDone ? result : final;
    // Otherwise failureTold comes back as the listing left it, and a failed listing records its
    // saved reason again.
    connection.failureTold = told;
    if (result == kLFailed) return LFailText(listingFailure.c_str());
    if (result != kLDone) return result;
    if (final != kLDone) return final;
    // A cut listing counts as done whatever the final code, since the server may answer the early
    // close with a refusal.
    if (within.cut) return kLDone;
    return IsPositive(code) ? kLDone : LFtpRefused(connection, command, code, text.c_str());
}

// LFtpDataCommand keeping only the lines that wanted (a test of a line that
// parses it into an entry) accepts, and that the caller's own filter in bound
// keeps as well; with take, their entries go to it instead as they are read,
// and no line is kept.
template <class Wanted>
static LResult DataCommandKeeping(LTaskContext& task, LFtpConnection& c, const char* command,
                                  LStringListTemplate<char>& lines, LFtpListingBound* bound, const Wanted& wanted,
                                  const std::function<void(const LFtpListEntry&)>* take = nullptr) {
    LFtpListingBound defaultBound;
    LFtpListingBound& within = bound ? *bound : defaultBound;
    // The caller's filter is kept aside and put back at the end, so the bound looks the same after
    // the call.
    const std::function<bool(const char*)> callers = within.keep;
    within.keep = [&](const char* line) {
        LFtpListEntry entry;
        // A line is kept only when wanted parses it and the caller's filter, if there is one,
        // keeps it too.
        if (!wanted(line, entry) || (callers && !callers(line))) return false;
        // With take, the entry goes to it and the line is dropped, so maxBytes and maxLines never
        // stop such a listing, while maxReadBytes and maxMs still do.
        if (!take) return true;
        (*take)(entry);
        return false;
    };
    const LResult result = LFtpDataCommand(task, c, command, lines, &within);
    within.keep = callers;
    return result;
}

// ---- Log-on ----------------------------------------------------------------------------

static LResult LogOn(LTaskContext& task, LFtpConnection& connection, const char* host, const char* user,
                     const char* password, bool useTls, bool implicitTls) {
    char name[kLTextBufferSize];
    // The default port is 990 for implicit TLS and 21 otherwise; LSplitHostPort gives 0 for a port
    // that is not a number from 1 to 65535.
    const uint16_t port = LSplitHostPort(host ? host : "", name, useTls && implicitTls ? 990 : 21);
    LHostAddressList list;
    LResolveHost(list, name);
    list.port = port;
    // The detail goes only to the debug log; the failure text stays short.
    if (list.count == 0 || port == 0) {
        LDebugLog::Program().WriteF("The FTP server \"%s\" could not be found: %s", host ? host : "",
                                    port == 0 ? "its port is not a number from 1 to 65535."
                                              : "the name could not be resolved.");
        return LFailText("The server name could not be resolved.");
    }
    LResult result = LConnectFirstReachable(task, connection.socket, host, list, connection.timeouts.connect);
    if (result != kLDone) return result;
    // A failed handshake has its reason both logged and recorded as the failure text; on a cancel
    // or a failure the socket is closed before anything is sent on it.
    auto secure = [&]() {
        const LResult secured = connection.socket.StartTls(task, connection.timeouts.connect);
        if (secured == kLFailed) {
            char line[1024];
            LFormatToBufferN(line, sizeof line,
                             "The FTP server \"%s\" could not be reached securely (%s); nothing was sent to it.", name,
                             connection.socket.TlsResult().Text());
            LDebugLog::Program().Write(line);
            LFailText(line);
        }
        if (secured != kLDone) connection.socket.Close();
        return secured;
    };
    // Implicit TLS starts before the server's greeting is read, so the greeting already comes over
    // TLS.
    if (useTls && implicitTls) {
        result = secure();
        if (result != kLDone) return result;
    }
    int code = 0;
    char text[kLTextBufferSize];
    result = LFtpReadReply(task, connection, &code, text, connection.timeouts.reply);
    if (result != kLDone) return result;
    // The greeting must carry a 2xx or 3xx code.
    if (!IsPositive(code)) return LFailF("The FTP server \"%s\" refused the connection: %d %s", name, code, text);
    if (useTls && !implicitTls) {
        result = LFtpSendCommand(task, connection, "AUTH TLS\r\n", connection.timeouts.command);
        if (result == kLDone) result = LFtpReadReply(task, connection, &code, text, connection.timeouts.reply);
        if (result != kLDone) return result;
        // Explicit TLS needs the security-exchange-complete code in answer to AUTH TLS; any other
        // answer closes the socket.
        if (code != LFtpReply::kSecurityDataExchangeComplete) {
            // TLS was asked for: the log-on goes no further in the clear.
            char line[1024];
            LFormatToBufferN(line, sizeof line,
                             "The FTP server \"%s\" does not offer TLS (it answered \"AUTH TLS\" with %d); the user "
                             "name and password were not sent.",
                             name, code);
            LDebugLog::Program().Write(line);
            connection.socket.Close();
            return LFailText(line);
        }
        result = secure();
        if (result != kLDone) return result;
    }
    // Checked after TLS is up and before USER, so neither is sent at all when one of them holds CR
    // or LF.
    if (LFtpHasLineBreak(user ? user : "") || LFtpHasLineBreak(password ? password : ""))
        return LFailText("The FTP user name or password holds a line break; neither was sent.");
    const std::string userCommand = LFtpCommandText("USER", user ? user : "");
    result = LFtpCommand(task, connection, userCommand.c_str(), &code, text);
    if (result == kLCancelled) return kLCancelled;
    // Code 0 with a failure means no reply came, because the send or the read failed, as against a
    // refusal that carries a code.
    if (result == kLFailed && code == 0) return kLFailed;
    // A server that logs the user on after USER alone gets no PASS, and a not-logged-in code after
    // USER ends without one as well.
    if (code == LFtpReply::kUserLoggedIn) return kLDone;
    if (code == LFtpReply::kNotLoggedIn) return kLFailed;
    std::string passCommand = LFtpCommandText("PASS", password ? password : "");
    result = LFtpCommandExpect(task, connection, passCommand.c_str(), &code, text);
    // The command text holding the password is overwritten with zeros once it has been sent.
    std::fill(passCommand.begin(), passCommand.end(), '\0');
    return result;
}

LResult LFtpLogOn(LTaskContext& task, LFtpConnection& connection, const char* host, const char* user,
                  const char* password, bool useTls, bool implicitTls) {
    // Each log-on starts from a closed socket, no features, no told failure and no recorded
    // failure text.
    connection.socket.Close();
    connection.features = 0;
    connection.failureTold = false;
    LClearFailure();
    const LResult result = LogOn(task, connection, host, user, password, useTls, implicitTls);
    // Every reason of a failed log-on is told (a refused connection, a
    // refused password, a TLS refusal).
    if (result == kLFailed && LFailureText()[0]) connection.failureTold = true;
    return result;
}

LResult LFtpConnectAndLogOn(LTaskContext& task, LFtpLogonSettings& settings) {
    task.SetStatusText("Connecting...", 0);
    task.SetProgress(0.1);
    task.SetStatusText("Connecting...", 1);
    task.SetProgress(0.33);
    char name[kLTextBufferSize];
    // The name is resolved here only to check it; LogOn resolves it again to connect.
    LSplitHostPort(settings.host, name, 21);
    LHostAddressList list;
    LResolveHost(list, name);
    // A first address of 0 also counts as unresolved.
    if (list.count == 0 || list.addresses[0] == 0) {
        task.ReportMessage("Unable to connect to server.");
        return LFailF("The FTP server \"%s\" could not be found: the name could not be resolved.", settings.host);
    }
    task.SetStatusText("Logon...", 1);
    task.SetProgress(0.66);
    const LResult result = LFtpLogOn(task, *settings.connection, settings.host, settings.user, settings.password,
                                     settings.useTls, settings.implicitTls);
    // Only a failure gets a message here; a cancel is returned as it is.
    if (result != kLFailed) {
        task.SetProgress(0.1);
        return result;
    }
    // The recorded reason, when there is one, follows the message on a new line.
    if (!LFailureText()[0])
        task.ReportMessage("Unable to log onto server.");
    else
        task.ReportMessageF("Unable to log onto server.\n%s", LFailureText());
    return kLFailed;
}

// ---- Remote entries -------------------------------------------------------------------------

LResult LFtpFindListed(LTaskContext& task, LFtpConnection& connection, const char* command, const char* name,
                       const char* alsoName, LFtpListEntry& found, LFtpListingBound* bound, bool* listedAny) {
    if (listedAny) *listedAny = false;
    // today is fixed once, so both passes over a line read its date the same way.
    const LFtpListDay today = LFtpListToday();
    bool anyEntry = false;
    // The one test of a line, as the listing reads it and as its kept lines
    // are searched.
    const auto named = [&](const char* line, LFtpListEntry& entry) {
        if (!LFtpParseListLineOn(line, entry, today)) return false;
        // anyEntry notes that some line parsed as an entry at all, named or not, for the fallback
        // in LFtpGetEntryType.
        anyEntry = true;
        return std::strcmp(entry.name, name) == 0 || (alsoName && std::strcmp(entry.name, alsoName) == 0);
    };
    LStringListTemplate<char> lines;
    const LResult result = DataCommandKeeping(task, connection, command, lines, bound, named);
    if (result != kLDone) return result;
    // listedAny is set only when the listing itself succeeded.
    if (listedAny) *listedAny = anyEntry;
    // The kept lines are only those the filter already accepted, so the first one that parses here
    // is the match.
    for (const char* line : lines) {
        LFtpListEntry entry;
        if (named(line, entry)) {
            found = entry;
            return kLDone;
        }
    }
    return LFailF("The FTP server \"%s\" does not list \"%s\".", connection.socket.PeerName(), name);
}

LResult LFtpGetRemoteSize(LTaskContext& task, LFtpConnection& connection, const char* remoteName, uint64_t* size) {
    *size = 0;
    if (LFtpReadFeatures(task, connection) == kLCancelled) return kLCancelled;
    if (LFtpHasLineBreak(remoteName)) return LFtpLineBreakFailure();
    std::string value;
    // The ways are tried in order: the MLST size fact, then SIZE, then an MLSD fact, then a LIST;
    // each later way runs only when the earlier one failed or is not offered.
    if ((connection.features & kLFtpMlstSize) && !(connection.features & kLFtpMlstFailed)) {
        LStringListTemplate<char> lines;
        const int result = FactOf(task, connection, "MLST", remoteName, "size=", value, &lines);
        if (result == kLCancelled) return kLCancelled;
        // A 550 as MLST's first line ends the search at once, with no other way tried.
        if (lines.Count() > 0 && std::strncmp(lines[0], "550 ", 4) == 0) return kLFailed;
        if (result == kLDone && LParseSize(value.c_str(), value.size(), size)) return kLDone;
    }
    if (connection.features & kLFtpHasSize) {
        int code = 0;
        char text[kLTextBufferSize];
        int result = LFtpCommand(task, connection, "TYPE I\r\n", &code, text);
        if (result == kLCancelled) return kLCancelled;
        if (code == LFtpReply::kCommandOkay) {
            result = LFtpCommand(task, connection, LFtpCommandText("SIZE", remoteName).c_str(), &code, text);
            if (result == kLCancelled) return kLCancelled;
            if (code == LFtpReply::kFileStatus && LFtpParseSizeReply(text, size)) return kLDone;
        }
    }
    if (connection.features & kLFtpHasMlsd) {
        const int result = FactOf(task, connection, "MLSD", remoteName, "size=", value);
        if (result == kLCancelled) return kLCancelled;
        if (result == kLDone && LParseSize(value.c_str(), value.size(), size)) return kLDone;
    }
    // The listing may give the entry by the name as asked or by its last part, so both are
    // matched.
    char base[kLTextBufferSize];
    LPathGetFileName(base, remoteName);
    LFtpListEntry entry;
    const LResult result =
        LFtpFindListed(task, connection, LFtpCommandText("LIST", remoteName).c_str(), remoteName, base, entry);
    // On failure size stays 0 as set above.
    if (result == kLDone) *size = entry.size;
    return result;
}

bool LFtpParseSizeReply(const char* text, uint64_t* size) {
    // strtoull takes the leading number, so "1234 bytes" gives 1234, while text with no digits
    // gives false.
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *size = n;
    return true;
}

LResult LFtpGetRemoteTime(LTaskContext& task, LFtpConnection& connection, const char* remoteName, int64_t* time) {
    *time = 0;
    if (LFtpReadFeatures(task, connection) == kLCancelled) return kLCancelled;
    if (LFtpHasLineBreak(remoteName)) return LFtpLineBreakFailure();
    int code = 0;
    char text[kLTextBufferSize];
    std::string value;
    // When MDTM is offered it is the only way tried: a refusal, or a reply that is not a time,
    // fails without MLST or LIST.
    if (connection.features & kLFtpHasMdtm) {
        const LResult result = LFtpCommand(task, connection, LFtpCommandText("MDTM", remoteName).c_str(), &code, text);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone) return result;
        // MDTM's reply text is the time itself, read by ParseFactTime.
        if (ParseFactTime(text, time)) return kLDone;
        return LFailF("The FTP server \"%s\" answered MDTM with \"%s\", which is not a time.",
                      connection.socket.PeerName(), text);
    }
    // MLST needs the modify fact marked as given, while MLSD needs only MLSD offered; the first
    // way tried decides, whether it succeeds or not.
    for (const char* verb : {"MLST", "MLSD"}) {
        const bool offered =
            verb[3] == 'T' ? (connection.features & kLFtpMlstModify) != 0 : (connection.features & kLFtpHasMlsd) != 0;
        if (!offered) continue;
        const LResult result = FactOf(task, connection, verb, remoteName, "modify=", value);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone) return result;
        if (ParseFactTime(value, time)) return kLDone;
        return LFailF("The FTP server \"%s\" gave \"%s\" as the time of \"%s\", which is not a time.",
                      connection.socket.PeerName(), value.c_str(), remoteName);
    }
    // SYST is asked only on the way to LIST; a refused SYST sets no bit and the listing goes on.
    LResult result = LFtpCommand(task, connection, "SYST\r\n", &code, text);
    if (result == kLCancelled) return kLCancelled;
    if (code == LFtpReply::kSystemType) {
        // These bits stay on the connection, so later listings keep them until the next log-on.
        if (std::strstr(text, "Windows_NT")) connection.features |= kLFtpWindowsNt;
        if (std::strncmp(text, "UNIX Type: L8", 13) == 0) connection.features |= kLFtpUnixL8;
    }
    if (connection.features & kLFtpWindowsNt) {
        // On a Windows NT server "site dirstyle" is sent, and when its reply says MSDOS-like
        // directory output is off it is sent once more.
        result = LFtpCommand(task, connection, "site dirstyle\r\n", &code, text);
        if (result == kLCancelled) return kLCancelled;
        if (std::strstr(text, "MSDOS-like directory output is off"))
            LFtpCommand(task, connection, "site dirstyle\r\n", &code, text);
    }
    // A '*' is appended to the name unless the server is UNIX Type L8, so "report.txt" becomes
    // "report.txt*".
    const std::string argument = std::string(remoteName) + ((connection.features & kLFtpUnixL8) ? "" : "*");
    char base[kLTextBufferSize];
    LPathGetFileName(base, remoteName);
    LFtpListEntry entry;
    result =
        LFtpFindListed(task, connection, LFtpCommandText("LIST", argument.c_str()).c_str(), remoteName, base, entry);
    if (result == kLDone) *time = LFtpListEntryTime(entry);
    return result;
}

LResult LFtpGetEntryType(LTaskContext& task, LFtpConnection& connection, const char* name, int* type) {
    *type = kLFtpEntryUnknown;
    if (LFtpReadFeatures(task, connection) == kLCancelled) return kLCancelled;
    if (LFtpHasLineBreak(name)) return LFtpLineBreakFailure();
    // Each way tried records its failure in features, so later calls skip it; MLSD is tried only
    // when MLST is not offered or has failed before.
    if ((connection.features & kLFtpMlstType) && !(connection.features & kLFtpMlstFailed)) {
        LStringListTemplate<char> lines;
        const int result = LFtpCommandCollectLines(task, connection, LFtpCommandText("MLST", name).c_str(), lines);
        if (result == kLCancelled) return kLCancelled;
        if (result == kLDone) {
            for (const char* line : lines) {
                const std::string lower = Lower(line);
                const std::size_t at = lower.find("type=");
                if (at == std::string::npos) continue;
                // "type=file" is a file; an "os." type is a link when its value after the next '='
                // starts with "slink", and otherwise a folder; any other type, such as dir, is a
                // folder.
                if (lower.compare(at + 5, 4, "file") == 0) {
                    *type = kLFtpEntryFile;
                } else if (lower.compare(at + 5, 3, "os.") == 0) {
                    // Example: "type=OS.unix=slink:/x" is lowered, the '=' after "os.unix" is
                    // followed by "slink", and the entry is a link.
                    const std::size_t inner = lower.find('=', at + 5);
                    *type = inner != std::string::npos && lower.compare(inner + 1, 5, "slink") == 0 ? kLFtpEntryLink
                                                                                                    : kLFtpEntryFolder;
                } else {
                    *type = kLFtpEntryFolder;
                }
                return kLDone;
            }
        }
        // Reached when MLST failed or none of its lines held a type fact.
        connection.features |= kLFtpMlstFailed;
    } else if ((connection.features & kLFtpHasMlsd) && !(connection.features & kLFtpMlsdFailed)) {
        LStringListTemplate<char> lines;
        const int result = LFtpDataCommand(task, connection, LFtpCommandText("MLSD", name).c_str(), lines);
        if (result == kLCancelled) return kLCancelled;
        // A successful MLSD of the name shows that it is a folder.
        if (result == kLDone) {
            *type = kLFtpEntryFolder;
            return kLDone;
        }
        connection.features |= kLFtpMlsdFailed;
    }
    // "LIST ." first; a plain "LIST" where that gave no entry at all.
    LFtpListEntry entry;
    bool listedAny = false;
    LResult result = LFtpFindListed(task, connection, "LIST .\r\n", name, nullptr, entry, nullptr, &listedAny);
    if (result == kLCancelled) return kLCancelled;
    // A plain LIST is tried only when LIST . gave no entry at all; a listing with entries that
    // lacks the name fails here.
    if (result != kLDone && !listedAny) {
        result = LFtpFindListed(task, connection, "LIST\r\n", name, nullptr, entry);
        if (result == kLCancelled) return kLCancelled;
    }
    if (result == kLDone) {
        *type = entry.isLink ? kLFtpEntryLink : entry.isFolder ? kLFtpEntryFolder : kLFtpEntryFile;
        return kLDone;
    }
    return LFailF("The FTP server \"%s\" does not list \"%s\".", connection.socket.PeerName(), name);
}

LResult LFtpRename(LTaskContext& task, LFtpConnection& connection, const char* from, const char* to) {
    int code = 0;
    char text[kLTextBufferSize];
    LResult result = LFtpCommand(task, connection, LFtpCommandText("RNFR", from).c_str(), &code, text);
    if (result != kLDone) return result;
    // RNFR must get exactly the file-action-pending code; any other accepted 2xx or 3xx code still
    // stops the rename before RNTO.
    if (code != LFtpReply::kFileActionPending)
        return LFailF("The server \"%s\" refused RNFR %s: %s", connection.socket.PeerName(), from, text);
    result = LFtpCommand(task, connection, LFtpCommandText("RNTO", to).c_str(), &code, text);
    if (result != kLDone) return result;
    if (!LFtpIsCompletion(code))
        return LFailF("The server \"%s\" refused RNTO %s: %s", connection.socket.PeerName(), to, text);
    return kLDone;
}

bool LFtpChangeDir(LFtpConnection& connection, const char* folder) {
    // Runs under a fresh LDefaultTaskContext, without a caller's task, and tells only whether the
    // command succeeded.
    LDefaultTaskContext plain;
    int code = 0;
    return !LFtpHasLineBreak(folder) &&
           LFtpSimpleCommand(plain, connection, LFtpCommandText("CWD", folder), &code) == kLDone;
}

bool LFtpGetCurrentDir(LFtpConnection& connection, char (&out)[kLTextBufferSize]) {
    out[0] = 0;
    LDefaultTaskContext plain;
    int code = 0;
    char text[kLTextBufferSize];
    // PWD must end with a completion code; the folder is then read from its text.
    if (LFtpCommand(plain, connection, "PWD\r\n", &code, text) != kLDone || !LFtpIsCompletion(code)) return false;
    return LFtpParseQuotedFolder(text, out);
}

bool LFtpParseQuotedFolder(const char* text, char (&out)[kLTextBufferSize]) {
    out[0] = 0;
    const char* first = std::strchr(text, '"');
    if (first == nullptr) return false;
    const char* second = std::strchr(first + 1, '"');
    if (second == nullptr) return false;
    // The text between the first two quotes, cut to 259 bytes: "\"/data\" is current" gives /data.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(second - first - 1), kLTextBufferSize - 1);
    std::memcpy(out, first + 1, n);
    out[n] = 0;
    return true;
}

// The one test of a listing's line, as the listing reads it and as its kept
// lines become entries: the line parses as the listing command gives it and
// names an entry of the folder that matches the pattern.
class PatternEntries {
public:
    // MLSD is used when the server offers it and LIST otherwise; the pattern is lowered, "*" when
    // it is null, and today is fixed for both passes over the lines.
    PatternEntries(const LFtpConnection& c, const char* pattern)
        : m_mlsd((c.features & kLFtpHasMlsd) != 0),
          m_pattern(Lower(pattern ? pattern : "*")),
          m_today(LFtpListToday()) {}
    const char* Command() const { return m_mlsd ? "MLSD\r\n" : "LIST\r\n"; }
    bool operator()(const char* line, LFtpListEntry& entry) const {
        if (!(m_mlsd ? LFtpParseFactLine(line, entry) : LFtpParseListLineOn(line, entry, m_today))) return false;
        // A name holding '/' or '\\' is never taken as an entry of this folder.
        if (std::strpbrk(entry.name, "/\\") != nullptr) return false;
        char lower[kLTextBufferSize];
        LCopyToBuffer260(lower, entry.name);
        // Matching is without regard to case: the lowered pattern is compared with a lowered copy
        // of the name, cut to the buffer.
        return LWildcardMatch(m_pattern.c_str(), LStringToLower(lower));
    }

private:
    bool m_mlsd;
    std::string m_pattern;
    LFtpListDay m_today;
};

LResult LFtpListDirectory(LVector<LFtpListEntry>& entries, LTaskContext& task, LFtpConnection& connection,
                          const char* pattern, LFtpListingBound* bound) {
    LResult result = LFtpReadFeatures(task, connection);
    if (result != kLDone) return result;
    const PatternEntries matching(connection, pattern);
    LStringListTemplate<char> lines;
    result = DataCommandKeeping(task, connection, matching.Command(), lines, bound, matching);
    if (result != kLDone) return result;
    // Entries are appended to what entries already holds, and the kept lines are parsed a second
    // time to become entries.
    entries.Reserve(entries.GetCount() + lines.Count());
    for (const char* line : lines) {
        LFtpListEntry entry;
        if (matching(line, entry)) entries.Add(entry);
    }
    return kLDone;
}

LResult LFtpEachListedEntry(LTaskContext& task, LFtpConnection& connection, const char* pattern,
                            const std::function<void(const LFtpListEntry& entry)>& take, LFtpListingBound* bound) {
    LResult result = LFtpReadFeatures(task, connection);
    if (result != kLDone) return result;
    const PatternEntries matching(connection, pattern);
    LStringListTemplate<char> lines;
    // With take, each matching entry is handed over as it is read and no line is kept.
    return DataCommandKeeping(task, connection, matching.Command(), lines, bound, matching, &take);
}

void LToLowerUnderscoreSpaces(char* text) {
    // Null text is allowed; only ASCII capitals are lowered, and each space becomes '_'.
    for (char* p = text; p && *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        if (*p == ' ') *p = '_';
    }
}
