#include "net/smtp_client.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/email_address.h"
#include "net/line_reader.h"
#include "net/mail_exchanger.h"
#include "net/tcp_socket.h"
#include "net/tls_socket.h"

namespace {

constexpr std::size_t kReplyLineKept = 258;

// The reply codes the conversation acts on, named after their texts in
// RFC 5321 (RFC 4954 for the authentication replies).
namespace LSmtpReply {
constexpr int kServiceReady = 220;
constexpr int kAuthenticationSucceeded = 235;
constexpr int kActionOkay = 250;
constexpr int kUserNotLocalWillForward = 251;
constexpr int kServerChallenge = 334;
constexpr int kStartMailInput = 354;
constexpr int kBadSequenceOfCommands = 503;
constexpr int kParameterNotImplemented = 504;
constexpr int kAuthenticationRequired = 530;
constexpr int kMailboxUnavailable = 550;
constexpr int kExceededStorageAllocation = 552;
constexpr int kTransactionFailed = 554;
}  // namespace LSmtpReply

// The DATA phase: every line that begins with '.' gets a second one, the
// first line of the message included.
class LSmtpDataSink : public LMimeSink {
public:
    explicit LSmtpDataSink(LSocket& socket)
        : m_socket(socket) {}
    LResult Write(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) override {
        std::string out;
        out.reserve(n + 16);
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (m_atLineStart && c == '.') out += '.';
            out += c;
            m_atLineStart = c == '\n';
        }
        return m_socket.SendAll(task, out.data(), out.size(), timeoutMs);
    }

private:
    LSocket& m_socket;
    bool m_atLineStart = true;
};

// A reply read from the socket; *readResult (when given) gets the reader's
// result: failed with a text when a deadline or cap ended the reply.
LResult ReadReply(LTaskContext& task, LSocket& socket, int* code, LStringLongTemplate<char>* text, bool* starttls,
                  uint32_t timeoutMs, LKeptResult* readResult = nullptr) {
    LSocketReplySource source(socket);
    LReplyReader reader(source, socket.PeerName(), timeoutMs);
    const LResult result = LSmtpReadReplyFrom(task, reader, code, text, starttls);
    if (readResult) *readResult = result == kLFailed ? reader.Result() : LKeptResult();
    return result;
}

// Tells that the message went to the reached addresses only ("<a@b>,
// <c@d>"), with a line for each address that did not get it saying why: a
// mistyped or unreachable address would otherwise lose the message while it
// counts as sent. The one who shows the job's messages keeps it in the debug
// log, as every message of the job.
void TellSentToOnly(LTaskContext& task, const LSmtpJob& job, const std::string& reached,
                    const std::vector<std::string>& notReached) {
    task.ReportMessage(LSmtpSentToOnlyText(job.subject, reached, notReached).c_str());
}

class LSmtpConversation {
public:
    // refusals (when given) gets the refusal of each recipient when the
    // server refused them all, for a caller that tells them itself.
    LSmtpConversation(LTaskContext& task, const LSmtpJob& job, LSocket& socket, bool direct, std::string mailHost,
                      std::vector<std::string>* refusals = nullptr)
        : m_task(task),
          m_job(job),
          m_socket(socket),
          m_direct(direct),
          m_mailHost(std::move(mailHost)),
          m_refusalsOut(refusals) {}
    LResult Run();

private:
    LResult Send(const std::string& text) {
        return m_socket.SendAll(m_task, text.data(), text.size(), m_job.timeouts.command);
    }
    // Every reply's text is kept for the failure record (Refused).
    LResult Reply(int* code, LStringLongTemplate<char>* text = nullptr) {
        const LResult result =
            ReadReply(m_task, m_socket, code, &m_replyText, nullptr, m_job.timeouts.reply, &m_replyResult);
        if (text) text->Assign(m_replyText.c_str());
        return result;
    }
    // Records the server's refusal of what (a command, the sender, a
    // recipient) with its last reply and gives kLFailed.
    LResult Refused(const char* what, int code) {
        return LFailF("The mail server \"%s\" refused %s: %d %s", m_mailHost.c_str(), what, code, m_replyText.c_str());
    }
    // A send or read that failed on the connection itself, or a reply that
    // ran past its deadline or size.
    LResult Broken(LResult status) {
        if (status == kLFailed && m_replyResult.HasText())
            m_task.ReportMessageF(
                "The connection to the mail server \"%s\" failed while sending an email to \"%s\": %s",
                m_mailHost.c_str(), m_job.to.c_str(), m_replyResult.Text());
        else if (status == kLFailed)
            m_task.ReportMessageF("The connection to the mail server \"%s\" failed while sending an email to \"%s\".",
                                  m_mailHost.c_str(), m_job.to.c_str());
        return status;
    }
    LResult Greet(bool* starttls, int* code);
    // required: the user's settings ask for TLS (else the server offered it).
    LResult Secure(bool required);
    LResult Authenticate();
    LResult RejectGreeting(int code);
    // The refusals of this conversation's recipients, one line each.
    std::string RefusalLines() const {
        std::string lines;
        for (const std::string& refusal : m_refusals)
            lines += "\n" + refusal;
        return lines;
    }

    LTaskContext& m_task;
    const LSmtpJob& m_job;
    LSocket& m_socket;
    bool m_direct;
    std::string m_mailHost;
    std::string m_greeting;
    LKeptResult m_replyResult;  // why the last reply could not be read
    LStringLongTemplate<char> m_replyText;
    // Each recipient the server refused, as Refused recorded it: no address
    // leaves the conversation untold.
    std::vector<std::string> m_refusals;
    std::string m_acceptedList;  // "<a@b>, <c@d>"
    LSmtpAcceptance m_acceptance;
    std::vector<std::string>* m_refusalsOut;
};

LResult LSmtpConversation::Greet(bool* starttls, int* code) {
    LResult result = Send(m_greeting);
    if (result != kLDone) return Broken(result);
    if (starttls != nullptr)
        result = ReadReply(m_task, m_socket, code, &m_replyText, starttls, m_job.timeouts.ehloReply, &m_replyResult);
    else
        result = Reply(code);
    return result != kLDone ? Broken(result) : kLDone;
}

LResult LSmtpConversation::RejectGreeting(int code) {
    if (code == LSmtpReply::kParameterNotImplemented)
        m_task.ReportMessageF("Mail host server error (HELO not accepted, error code 504) for destination email %s - "
                              "usually this means the email address is not valid.",
                              m_job.to.c_str());
    else
        m_task.ReportMessageF("Mail host server error (HELO not accepted): %d emailto: %s", code, m_job.to.c_str());
    return Refused(m_greeting.substr(0, 4).c_str(), code);
}

LResult LSmtpConversation::Secure(bool required) {
    int code = 0;
    LResult result = Send("STARTTLS\r\n");
    if (result == kLDone) result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kServiceReady) {
        if (required)
            m_task.ReportMessageF("The mail server \"%s\" refused a secure connection (STARTTLS, %d), which your "
                                  "Email Settings require. Nothing was sent.",
                                  m_mailHost.c_str(), code);
        else
            m_task.ReportMessageF("The mail server \"%s\" offers a secure connection (STARTTLS) but refused it (%d). "
                                  "Nothing was sent.",
                                  m_mailHost.c_str(), code);
        return Refused("STARTTLS", code);
    }
    result = m_socket.StartTls(m_task, m_job.timeouts.connect);
    if (result == kLFailed)
        m_task.ReportMessageF("The secure connection to the mail server \"%s\" could not be set up: %s Nothing was "
                              "sent.",
                              m_mailHost.c_str(), m_socket.TlsResult().Text());
    return result;
}

LResult LSmtpConversation::Authenticate() {
    int code = 0;
    LResult result = Send("AUTH LOGIN\r\n");
    if (result == kLDone) result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code == LSmtpReply::kBadSequenceOfCommands) {
        result = Greet(nullptr, &code);
        if (result != kLDone) return result;
        if (code == LSmtpReply::kActionOkay) {
            result = Send("AUTH LOGIN\r\n");
            if (result == kLDone) result = Reply(&code);
            if (result != kLDone) return Broken(result);
        }
    }
    if (code == LSmtpReply::kAuthenticationRequired) {
        m_task.ReportMessage("Encryption required for requested Email server. Please check your Email Settings.");
        return Refused("AUTH LOGIN", code);
    }
    if (code != LSmtpReply::kServerChallenge) return kLDone;
    result = LSmtpSendBase64(m_task, m_socket, m_job.userName.data(), m_job.userName.size(), m_job.timeouts.command);
    if (result == kLDone) result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kServerChallenge) return kLDone;
    result = LSmtpSendBase64(m_task, m_socket, m_job.password.data(), m_job.password.size(), m_job.timeouts.command);
    if (result == kLDone) result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code == LSmtpReply::kAuthenticationSucceeded) return kLDone;
    m_task.ReportMessageF("Email authentication username or password not accepted (%d): %s", code, m_job.to.c_str());
    return Refused("the user name or password", code);
}

LResult LSmtpConversation::Run() {
    m_task.SetProgress(0.1);
    m_task.SetStatusText("Connected to server", 1);
    int code = 0;
    LResult result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kServiceReady) {
        m_task.ReportMessageF("Mail server not responding: %s (%d)", m_job.to.c_str(), code);
        return LFailF("The mail server \"%s\" did not greet: %d %s", m_mailHost.c_str(), code, m_replyText.c_str());
    }

    char localName[kLTextBufferSize];
    LGetLocalHostName(localName);
    const bool wantTls = m_job.useStartTls;
    // A log-on never goes in the clear to a server that offers STARTTLS, even
    // where the settings do not ask for it.
    const bool logOn = !m_direct && !m_job.userName.empty();
    m_greeting = std::string(!m_job.userName.empty() || wantTls ? "EHLO " : "HELO ") + localName + "\r\n";
    bool offered = false;
    result = Greet(wantTls || logOn ? &offered : nullptr, &code);
    if (result != kLDone) return result;
    if (code != LSmtpReply::kActionOkay) return RejectGreeting(code);

    if (wantTls || (logOn && offered)) {
        if (!offered) {
            return m_task.ReportFailureF("The mail server \"%s\" does not offer a secure connection (STARTTLS), which "
                                         "your Email Settings require. Nothing was sent.",
                                         m_mailHost.c_str());
        }
        result = Secure(wantTls);
        if (result != kLDone) return result;
        result = Greet(nullptr, &code);
        if (result != kLDone) return result;
        if (code != LSmtpReply::kActionOkay) return RejectGreeting(code);
    }

    if (!m_direct && !m_job.userName.empty()) {
        result = Authenticate();
        if (result != kLDone) return result;
    }

    std::string sender = m_job.from;
    if (sender.empty()) {
        std::string domain;
        if (!m_direct) {
            char host[kLTextBufferSize];
            LSplitHostPort(m_job.server.c_str(), host, 0);
            domain = host;
        } else {
            const std::size_t at = m_job.to.rfind('@');
            if (at == std::string::npos)
                return m_task.ReportFailureF("Invalid email address to send to: %s", m_job.to.c_str());
            domain = m_job.to.substr(at + 1);
        }
        sender = std::string(kLSmtpDefaultSenderName) + "@" + domain;
    }
    LStringLongTemplate<char> text;
    result = Send("MAIL FROM:<" + sender + ">\r\n");
    if (result == kLDone) result = Reply(&code, &text);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kActionOkay) {
        m_task.ReportMessageF("Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - "
                              "(%d - %s)",
                              sender.c_str(), code, text.c_str());
        return Refused(("the sender <" + sender + ">").c_str(), code);
    }

    bool accepted = false;
    LEmailListState list;
    for (bool more = LEmailListFirst(list, m_job.to.c_str()); more; more = LEmailListNext(list)) {
        result = Send(std::string("RCPT TO:<") + list.address + ">\r\n");
        if (result == kLDone) result = Reply(&code);
        if (result != kLDone) return Broken(result);
        if (code == LSmtpReply::kActionOkay || code == LSmtpReply::kUserNotLocalWillForward) {
            accepted = true;
            if (!m_acceptedList.empty()) m_acceptedList += ", ";
            m_acceptedList += std::string("<") + list.address + ">";
            m_acceptance.reached.emplace_back(list.address);
        } else {
            Refused((std::string("the recipient <") + list.address + ">").c_str(), code);
            m_refusals.push_back(LFailureText());
            m_acceptance.missed.emplace_back(list.address);
        }
    }
    if (!accepted) {
        if (m_task.IsCancelled()) return kLCancelled;
        char told[LTaskContext::kFormattedReportSize];
        LFormatToBufferN(told, sizeof told,
                         "Error while trying to send email. Email address may be wrong or your SMTP server may "
                         "require a username or password. Please check address again and see Email Settings. "
                         "(%d): %s",
                         code, m_job.to.c_str());
        m_task.ReportMessage((told + RefusalLines()).c_str());
        if (m_refusalsOut) *m_refusalsOut = m_refusals;
        return kLFailed;  // the last refusal is recorded
    }

    m_task.NotifyCode5();
    result = Send("DATA\r\n");
    if (result == kLDone) result = Reply(&code);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kStartMailInput) {
        m_task.ReportMessage("Mail host server error (DATA not accepted)");
        return Refused("DATA", code);
    }
    result = LSmtpSendMessage(m_task, m_socket, m_job, sender.c_str());
    // Without the final "." the server drops what it got: a message that
    // failed half-way is never delivered in part.
    if (result != kLDone) return result == kLFailed ? Broken(result) : result;
    if (m_task.IsCancelled()) return kLCancelled;

    result = Send("\r\n.\r\n");
    if (result == kLDone) result = Reply(&code, &text);
    if (result != kLDone) return Broken(result);
    if (code != LSmtpReply::kActionOkay) {
        if (m_task.IsCancelled()) return kLCancelled;
        if (code == LSmtpReply::kTransactionFailed)
            m_task.ReportMessage("The recipient's email server rejected this email because of an unspecified reason.  "
                                 "Try using an SMTP account for sending email to this address.");
        else if (code == LSmtpReply::kExceededStorageAllocation)
            m_task.ReportMessage("The email exceeds the size limits set for this account.");
        else if (code == LSmtpReply::kMailboxUnavailable)
            m_task.ReportMessageF("The recipient's email server does not allow email to be received in this manner.  "
                                  "Please use an SMTP account for sending email to this address. emailto: %s mailhost: "
                                  "%s error: %s",
                                  m_job.to.c_str(), m_job.server.c_str(), text.c_str());
        else
            m_task.ReportMessageF("Mail host server error (data terminator not accepted) emailto: %s mailhost: %s "
                                  "error: %d",
                                  m_job.to.c_str(), m_job.server.c_str(), code);
        return Refused("the message", code);
    }
    m_task.SetProgress(0.95);
    m_task.SetStatusText("Email sent", 1);
    if (m_job.accepted) m_job.accepted(m_acceptance);
    // Delivered to the accepted addresses; each refused one is told.
    if (!m_refusals.empty()) TellSentToOnly(m_task, m_job, m_acceptedList, m_refusals);
    // The message is delivered; the goodbye can only fail to be polite.
    if (Send("QUIT\r\n") != kLDone) return kLDone;
    return Reply(&code) == kLCancelled ? kLCancelled : kLDone;
}

LResult ConnectConfigured(LTaskContext& task, LSocket& socket, const LSmtpJob& job) {
    char host[kLTextBufferSize];
    LHostAddressList list;
    list.port = LSplitHostPort(job.server.c_str(), host, 587);
    LResolveHost(list, host);
    LResult result = LConnectFirstReachable(task, socket, job.server.c_str(), list, job.timeouts.connect);
    if (result == kLFailed && list.port == 587 && job.server.find(':') == std::string::npos) {
        list.port = LSplitHostPort(job.server.c_str(), host, 25);
        result = LConnectFirstReachable(task, socket, job.server.c_str(), list, job.timeouts.connect);
    }
    return result;
}

// One address's conversation of a direct send: everything reaches the job's
// context unchanged but the messages, which are kept for the caller to tell.
class LHeldMessagesTask final : public LForwardingTaskContext {
public:
    using LForwardingTaskContext::LForwardingTaskContext;
    void ReportMessage(const char* text) override { messages.emplace_back(text ? text : ""); }

    std::vector<std::string> messages;
};

// Why an address of a direct send did not get the message, when its server
// did not refuse it as a recipient: what its conversation told, and the
// recorded cause where that says more.
std::string NotReachedLine(const char* address, const std::vector<std::string>& told, const char* failure) {
    std::string line = std::string("<") + address + "> was not reached:";
    for (const std::string& text : told)
        line += " " + text;
    if (failure[0] && line.find(failure) == std::string::npos) line += std::string(" ") + failure;
    return line;
}

// The addresses from the first'th on, which a cancel kept from the message.
void AddCancelled(std::vector<std::string>& notReached, const std::vector<std::string>& addresses, std::size_t first) {
    for (std::size_t i = first; i < addresses.size(); ++i)
        notReached.push_back("<" + addresses[i] +
                             "> was not reached: the send was cancelled before it got the message.");
}

LResult SendOnce(LTaskContext& task, const LSmtpJob& job, std::vector<std::string>* refusals = nullptr);

// Direct delivery to several addresses: one conversation per address, each
// with its own mail exchanger. An address that got the message keeps it, so
// the send is done once one address has it, and a later attempt of the
// caller's never sends it a second copy: the caller hears of each address
// the moment its exchanger accepts, and one message tells which addresses
// got it and why each other one did not (its server's reply, the
// connection's fault, or the cancel), as the server route tells its refused
// addresses. A refusal for now (4xx) is told as one for good is: nothing
// here tries that address again. A cancel ends the send; once an address
// has it, the send still stands. Only when no address got it does the send
// fail (or stay cancelled), each conversation's own messages told as they
// came.
LResult SendToEachExchanger(LTaskContext& task, const LSmtpJob& job) {
    std::vector<std::string> addresses;
    LEmailListState list;
    for (bool more = LEmailListFirst(list, job.to.c_str()); more; more = LEmailListNext(list))
        addresses.emplace_back(list.address);
    std::string reached;  // "<a@b>, <c@d>"
    LSmtpAcceptance acceptance;
    std::vector<std::string> notReached;
    std::vector<std::string> told;
    LKeptResult failure;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string& address = addresses[i];
        LSmtpJob single = job;
        single.to = address;
        // Its exchanger's acceptance is the address's delivery, whatever
        // the goodbye after it gives.
        bool accepted = false;
        single.accepted = [&](const LSmtpAcceptance&) {
            accepted = true;
            acceptance.reached.push_back(address);
            LSmtpAcceptance now = acceptance;
            now.missed.insert(now.missed.end(), addresses.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              addresses.end());
            if (job.accepted) job.accepted(now);
        };
        LHeldMessagesTask held(task);
        std::vector<std::string> refusals;
        LClearFailure();
        const LResult result = SendOnce(held, single, &refusals);
        if (accepted) {
            if (!reached.empty()) reached += ", ";
            reached += "<" + address + ">";
            if (result == kLCancelled) {
                AddCancelled(notReached, addresses, i + 1);
                break;
            }
            continue;
        }
        acceptance.missed.push_back(address);
        told.insert(told.end(), held.messages.begin(), held.messages.end());
        if (result == kLCancelled) {
            if (!reached.empty()) {
                AddCancelled(notReached, addresses, i);
                break;
            }
            for (const std::string& text : told)
                task.ReportMessage(text.c_str());
            return kLCancelled;
        }
        failure = LKeptResult(result);
        if (!refusals.empty())
            notReached.insert(notReached.end(), refusals.begin(), refusals.end());
        else
            notReached.push_back(NotReachedLine(address.c_str(), held.messages, failure.Text()));
    }
    if (reached.empty()) {
        for (const std::string& text : told)
            task.ReportMessage(text.c_str());
        return failure.Raise();
    }
    if (!notReached.empty()) TellSentToOnly(task, job, reached, notReached);
    return kLDone;
}

LResult SendOnce(LTaskContext& task, const LSmtpJob& job, std::vector<std::string>* refusals) {
    task.SetStatusTextF(0, "To: %s", job.to.c_str());
    task.SetStatusText("Connecting to server", 1);
    task.SetProgress(0);
    LSocket socket;
    bool direct = job.server.empty();
    if (!direct) {
        const LResult result = ConnectConfigured(task, socket, job);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone) {
            if (!job.fallBackToDirect) {
                task.ReportMessageF("Unable to connect to mail server \"%s\" when sending an email to \"%s\".",
                                    job.server.c_str(), job.to.c_str());
                return kLFailed;
            }
            direct = true;
        }
    }
    if (!direct) {
        LSmtpConversation conversation(task, job, socket, false, job.server);
        return conversation.Run();
    }

    LEmailListState list;
    int addresses = 0;
    for (bool more = LEmailListFirst(list, job.to.c_str()); more; more = LEmailListNext(list))
        ++addresses;
    if (addresses > 1) return SendToEachExchanger(task, job);
    LEmailListFirst(list, job.to.c_str());
    const char* at = std::strrchr(list.address, '@');
    if (at == nullptr || at[1] == 0) {
        return task.ReportFailureF("Invalid email address to send to: %s", job.to.c_str());
    }
    const std::string domain = at + 1;
    LMailExchanger exchanger;
    for (int attempt = 0;; ++attempt) {
        const int result = LResolveMx(exchanger, domain.c_str())
                               ? LConnectAddress(task, socket, exchanger.host, exchanger.address, job.timeouts.connect)
                               : LFailF("No mail server for \"%s\" could be found.", domain.c_str());
        if (result == kLCancelled) return kLCancelled;
        if (result == kLDone) break;
        if (attempt == 1) {
            if (job.server.empty())
                task.ReportMessageF("Unable to connect to mail server \"%s\".", domain.c_str());
            else
                task.ReportMessageF("Unable to connect to either mail server \"%s\" or the mail server at \"%s\".",
                                    job.server.c_str(), domain.c_str());
            return kLFailed;
        }
        if (task.Sleep(job.timeouts.retryPause) == kLCancelled) return kLCancelled;
    }
    LSmtpConversation conversation(task, job, socket, true, exchanger.host, refusals);
    return conversation.Run();
}

}  // namespace

std::string LSmtpSentToOnlyText(const std::string& subject, const std::string& reached,
                                const std::vector<std::string>& notReached) {
    std::string text = "The email ";
    if (!subject.empty()) text += "\"" + LMimeHeaderText(subject.c_str()) + "\" ";
    text += "was sent to " + reached + " only.";
    for (const std::string& line : notReached)
        text += "\n" + line;
    text += "\nThe other addresses did not get it: please check them and send the email to them again.";
    return text;
}

LResult LSmtpReadReplyFrom(LTaskContext& task, LReplyReader& reader, int* code, LStringLongTemplate<char>* text,
                           bool* starttls) {
    *code = 0;
    if (starttls) *starttls = false;
    if (text) text->Clear();
    std::string line;
    for (;;) {
        const LResult result = reader.ReadLine(task, line);
        if (result != kLDone) return result;
        if (!reader.LineEnded()) return LFailText("The mail server's reply was cut off inside a line.");
        if (starttls && line.find("STARTTLS") != std::string::npos) *starttls = true;
        if (line.size() > kReplyLineKept) line.resize(kReplyLineKept);
        if (text && line.size() > 4) {
            if (!text->IsEmpty()) text->Append(" ");
            text->Append(std::string_view(line).substr(4));
        }
        if (line.size() < 4 || line[3] != '-') {
            int value = 0;
            for (std::size_t i = 0; i < line.size() && i < 3 && line[i] >= '0' && line[i] <= '9'; ++i)
                value = value * 10 + (line[i] - '0');
            *code = value;
            return kLDone;
        }
    }
}

LResult LSmtpReadReply(LTaskContext& task, LSocket& socket, int* code, LStringLongTemplate<char>* text,
                       uint32_t timeoutMs) {
    return ReadReply(task, socket, code, text, nullptr, timeoutMs);
}

LResult LSmtpReadEhloReply(LTaskContext& task, LSocket& socket, bool* starttls, int* code, uint32_t timeoutMs) {
    return ReadReply(task, socket, code, nullptr, starttls, timeoutMs);
}

LResult LSmtpSendBase64(LTaskContext& task, LSocket& socket, const void* data, std::size_t n, uint32_t timeoutMs) {
    if (n == 0) return socket.SendAll(task, "\r\n", 2, timeoutMs);
    LStringLongTemplate<char> encoded;
    LBase64Encode(data, n, encoded, kLBase64NoLineBreaks);
    encoded.Append("\r\n");
    return socket.SendAll(task, encoded.c_str(), encoded.Length(), timeoutMs);
}

LResult LSmtpSendMessage(LTaskContext& task, LSocket& socket, const LSmtpJob& job, const char* sender) {
    LMimeMessage message;
    static_cast<LMailContent&>(message) = job;
    message.from = sender;
    LMimeTimeouts times;
    times.header = job.timeouts.command;
    times.body = job.timeouts.body;
    LSmtpDataSink sink(socket);
    return LMimeWriteMessage(task, sink, message, times);
}

LResult LSmtpSendMail(LTaskContext& task, const LSmtpJob& job) {
    task.NotifyCode4();
    LEmailListState list;
    if (!LEmailListFirst(list, job.to.c_str())) {
        return task.ReportFailure("No recipients listed to receive email.");
    }
    for (bool more = true; more; more = LEmailListNext(list)) {
        if (!LIsSafeEnvelopeAddress(list.address)) {
            return task.ReportFailureF("Invalid email address to send to: %s", LMimeHeaderText(list.address).c_str());
        }
    }
    if (!job.from.empty() && !LIsSafeEnvelopeAddress(job.from.c_str())) {
        return task.ReportFailureF("The reply address \"%s\" cannot be used as the sender. Please check your Email "
                                   "Settings.",
                                   LMimeHeaderText(job.from.c_str()).c_str());
    }
    const LResult checked = LMimeCheckAttachments(task, job.attachments);
    if (checked != kLDone) return checked;
    return SendOnce(task, job);
}
