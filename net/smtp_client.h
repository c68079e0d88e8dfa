// The program's own mail sender: one SMTP conversation that delivers a
// message (text and file attachments, composed by net/mime_message) through
// the configured mail server or, when none is configured or it cannot be
// reached and the user allowed it, directly to each recipient's mail
// exchanger (MX).
//
// Runs on the sending task's thread and reports through its task context:
// status lines, progress and one failure message. Returns 0 sent,
// 1 cancelled, 2 failed; the recorded failure (foundation/result.h) names
// the server and its reply ("The mail server "host:port" refused the
// recipient <a@b>: 550 ...") or the connection's fault. A message that
// reached some recipients and not others is sent (0), and one message tells
// each address not reached and why: through the mail server, each refused
// address with the server's reply; by direct delivery (one conversation per
// address), each address whose exchanger refused it (for now or for good)
// with that server's reply, or whose exchanger could not be reached, with
// the fault. Only a send that reached no address fails. A direct send
// cancelled once an address has it stands too (0): the addresses it did not
// reach are told, the one in hand and those not tried, as cancelled. The
// client writes nothing to the debug log: whoever shows the job's messages
// keeps them there, once.
//
// Security: with the TLS flag set the conversation must become TLS
// (STARTTLS, certificate and name verified) before anything else is sent;
// when the server does not offer it or the handshake fails the send fails
// with a clear message, and neither the user name nor the password is ever
// sent. Without the flag a log-on still goes over TLS whenever the server
// offers STARTTLS (a server that offers it must then also set it up, or the
// send fails the same way); only a server that offers none gets it in the
// clear. Passwords appear in no message. Every line of the message is
// dot-stuffed, and addresses are checked so no text can add a command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/mime_message.h"

class LReplyReader;
class LTaskContext;
class LSocket;

// Milliseconds; tests shorten them.
struct LSmtpTimeouts {
    uint32_t connect = 60000;
    uint32_t command = 20000;
    uint32_t reply = 60000;
    uint32_t ehloReply = 40000;
    uint32_t body = 30000;
    uint32_t retryPause = 5000;
};

// Where the job stands at an acceptance: the addresses that have the
// message, and those that do not yet (refused, not reached, or not tried).
struct LSmtpAcceptance {
    std::vector<std::string> reached;
    std::vector<std::string> missed;
};

// The message (from may be empty: a default sender is made) and the way.
struct LSmtpJob : LMailContent {
    std::string server;    // host[:port]; empty for direct delivery
    std::string userName;  // empty: no authentication
    std::string password;
    bool fallBackToDirect = false;
    bool useStartTls = false;
    LSmtpTimeouts timeouts;
    // Called the moment a server has accepted the message (its reply to the
    // end of the data), before anything more is said to it: through the mail
    // server once, for the whole job; by direct delivery once for each
    // address whose exchanger accepted it, before the next address's
    // conversation begins, so that a caller can keep at once that the
    // address has it.
    std::function<void(const LSmtpAcceptance&)> accepted;
};

// What a send that reached some addresses and not others tells: the
// addresses that got it ("<a@b>, <c@d>"), a line for each that did not
// saying why, and what the person should do. subject may be empty (a send
// finished after the run that made it ended).
std::string LSmtpSentToOnlyText(const std::string& subject, const std::string& reached,
                                const std::vector<std::string>& notReached);

// The local part of the sender address used when the job has none.
inline constexpr const char* kLSmtpDefaultSenderName = "vantreldictate";

LResult LSmtpSendMail(LTaskContext& task, const LSmtpJob& job);

// The MIME message after DATA, dot-stuffed, without the final ".".
LResult LSmtpSendMessage(LTaskContext& task, LSocket& socket, const LSmtpJob& job, const char* sender);

// Reads one reply (all its lines); code gets the number of its last line,
// text (when given) the reply's text without the codes.
LResult LSmtpReadReply(LTaskContext& task, LSocket& socket, int* code, LStringLongTemplate<char>* text,
                       uint32_t timeoutMs);
// The reply framing itself: every line through reader (its deadline and
// caps hold for the whole reply); starttls (when given) tells whether a line
// offered STARTTLS. A reply cut off inside a line fails.
LResult LSmtpReadReplyFrom(LTaskContext& task, LReplyReader& reader, int* code, LStringLongTemplate<char>* text,
                           bool* starttls);
// The same for the reply to EHLO; starttls tells whether STARTTLS was offered.
LResult LSmtpReadEhloReply(LTaskContext& task, LSocket& socket, bool* starttls, int* code, uint32_t timeoutMs);

// Sends text as Base64 lines (user name and password of AUTH LOGIN).
LResult LSmtpSendBase64(LTaskContext& task, LSocket& socket, const void* data, std::size_t n, uint32_t timeoutMs);
