// Pieces of the FTP control conversation that the client (ftp_client.cpp)
// and its transfers (ftp_transfer.cpp) share; not for other callers, who use
// the operations of net/ftp_client.h and net/ftp_transfer.h. Caller's thread,
// results 0 done, 1 cancelled, 2 failed; where a failure begins (a refused
// command, a reply that cannot be read) it is recorded (foundation/result.h).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/formatter.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/ftp_connection.h"

// The reply codes the client acts on, named after their texts in RFC 959
// (RFC 2228 for the two security replies).
namespace LFtpReply {
inline constexpr int kFileStatusOkay = 150;  // about to open data connection
inline constexpr int kCommandOkay = 200;
inline constexpr int kFileStatus = 213;
inline constexpr int kSystemType = 215;
inline constexpr int kClosingDataConnection = 226;
inline constexpr int kEnteringPassiveMode = 227;
inline constexpr int kUserLoggedIn = 230;
inline constexpr int kSecurityDataExchangeComplete = 234;
inline constexpr int kFileActionPending = 350;  // requested file action pending further information
inline constexpr int kCantOpenDataConnection = 425;
inline constexpr int kConnectionClosedTransferAborted = 426;
inline constexpr int kCommandUnrecognized = 500;
inline constexpr int kNotLoggedIn = 530;
inline constexpr int kDeniedForPolicyReasons = 534;
}  // namespace LFtpReply

// The kind of a reply by its first digit: 1yz positive preliminary (the
// data may flow), 2yz positive completion.
inline bool LFtpIsPreliminary(int code) {
    return code >= 100 && code <= 199;
}
inline bool LFtpIsCompletion(int code) {
    return code >= 200 && code <= 299;
}

class LReplyReader;
class LTaskContext;
class LSocket;

// "VERB argument\r\n" (no blank when argument is null).
std::string LFtpCommandText(const char* verb, const char* argument);
// True when the text holds CR or LF (it could smuggle in a second command).
bool LFtpHasLineBreak(const char* text);
// Sends a command ending "\r\n"; one with a line break inside is never sent.
LResult LFtpSendCommand(LTaskContext& task, LFtpConnection& c, const char* command, uint32_t timeoutMs);
// One reply: a "123-" first line runs to the line that begins "123 ". text
// gets the last line from its fifth byte; lines (when given) every line.
LResult LFtpReadReplyLines(LTaskContext& task, LFtpConnection& c, int* code, std::string* text, uint32_t timeoutMs,
                           LStringListTemplate<char>* lines);
// The framing of one reply over any reader (the fuzz target reads memory);
// lines are kept up to 8 KiB.
LResult LFtpReadReplyFrom(LTaskContext& task, LReplyReader& reader, int* code, std::string* text,
                          LStringListTemplate<char>* lines);
// What the server's answers say, as the client reads them: the address of a
// 227 reply's text ("h1.h2.h3.h4:port"), the folder between the first two
// quotes of a 257 reply, the number of a 213 reply to SIZE, the feature bits
// of the lines of a FEAT reply.
bool LFtpParsePassiveReply(const std::string& text, char (&address)[kLTextBufferSize]);
bool LFtpParseQuotedFolder(const char* text, char (&out)[kLTextBufferSize]);
bool LFtpParseSizeReply(const char* text, uint64_t* size);
uint32_t LFtpFeatureBits(const LStringListTemplate<char>& lines);
// LFtpCommand with the reply text dropped.
LResult LFtpSimpleCommand(LTaskContext& task, LFtpConnection& c, const std::string& command, int* code);
// "PBSZ 0" and "PROT P" on a TLS connection, then the TYPE command.
LResult LFtpPrepareData(LTaskContext& task, LFtpConnection& c, const char* type);
// PASV and a data connection to the control connection's peer at the port
// of the 227 reply (one retry).
LResult LFtpOpenData(LTaskContext& task, LFtpConnection& c, LSocket& data);
// The reply that ends a transfer (the connection's reply time-out).
LResult LFtpFinalReply(LTaskContext& task, LFtpConnection& c, int* code, std::string* text = nullptr);
// The reply to command (STOR, APPE or RETR): done when it is 1xx (the data
// may flow); a reply of 300 or more is copied to errorText ("code text").
LResult LFtpReadTransferReply(LTaskContext& task, LFtpConnection& c, const char* command, int* code, char* errorText);
// Records "The FTP server "host" refused VERB: code text" and gives
// kLFailed; only the verb of command is named (an argument may be a
// password).
LResult LFtpRefused(const LFtpConnection& c, const char* command, int code, const char* text);
// Records that a name holding CR or LF was not sent and gives kLFailed.
LResult LFtpLineBreakFailure();
// Copies text into a 260-byte error text (nothing when it is null).
void LFtpCopyError(char* errorText, const char* text);
