/*
 * Tests the SMTP client against a local SmtpServer that records commands, envelopes and messages,
 * a Python DNS responder for MX lookups, and EndlessPeer for replies that never end. They cover
 * STARTTLS with AUTH LOGIN and the certificate check, the messages shown for refusals and wrong
 * passwords, and header injection. They also cover long encoded subjects, recipients refused by
 * the configured server or on direct delivery, falling back to direct delivery, a cancel after a
 * partial send, and the address-list reader. Tests that set the test nameserver and exchanger port
 * reset them right after the send, so later tests use the defaults.
 */
#include "net/smtp_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>

#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "net/email_address.h"
#include "net/mail_exchanger.h"
#include "tests/net/mail_test_support.h"

namespace {

using namespace vd::nettest;
using vd::test::ReadFileBytes;

// Connect, reply and EHLO-reply time-outs of 10 seconds each. The server is given as the test
// server's HostText.
LSmtpJob BaseJob(const SmtpServer& server) {
    LSmtpJob job;
    job.to = "typist@example.com";
    job.from = "doctor@example.com";
    job.subject = "Dictation";
    job.body = "Please type this.";
    job.server = server.HostText();
    job.timeouts.connect = 10000;
    job.timeouts.reply = 10000;
    job.timeouts.ehloReply = 10000;
    return job;
}

// The job with AUTH LOGIN over STARTTLS.
LSmtpJob SecureJob(const SmtpServer& server, const char* password) {
    // useStartTls makes TLS a requirement: the tests below show no credentials go out without it.
    LSmtpJob job = BaseJob(server);
    job.userName = "typist";
    job.password = password;
    job.useStartTls = true;
    return job;
}

class SmtpTest : public ::testing::Test {
protected:
    // Every test of this fixture needs openssl and the test authority. MakeTestCa also points
    // SSL_CERT_FILE at the authority, so the client trusts the server's localhost certificate.
    void SetUp() override {
        VD_REQUIRE_TOOLS("openssl");
        ASSERT_TRUE(MakeTestCa().ok);
    }
};

TEST_F(SmtpTest, delivers_audio_attachments_over_starttls_with_auth_login) {
    SmtpServer server;
    // Start(true) has the server offer STARTTLS.
    ASSERT_TRUE(server.Start(true));
    const std::string dir = vd::test::MakeTempDir("audio");
    const AudioFiles audio = MakeAudioFiles(dir);
    ASSERT_TRUE(audio.ok);

    LSmtpJob job = SecureJob(server, "s3cret!pw");
    // Non-ASCII letters make the subject go out encoded, and it must decode back the same.
    job.subject = "Diktat für Frau Müller: Befund";
    // Lines starting with dots, one of them a lone dot, exercise dot-stuffing. After the server
    // undoes it the body must come back unchanged.
    job.body = ".first line starts with a dot\r\nsecond\r\n..two dots\r\n.\r\nlast";
    job.attachments = {audio.wav, audio.mp3};
    RecordingTask task;
    ASSERT_EQ(LSmtpSendMail(task, job), 0) << task.AllMessages();
    EXPECT_TRUE(task.messages.empty());

    const std::string commands = server.Commands();
    // Everything before the first MAIL must be exactly these commands in this order: EHLO again
    // after STARTTLS, then AUTH only on the secured connection.
    EXPECT_EQ(commands.substr(0, commands.find("MAIL")), "EHLO\nSTARTTLS\nEHLO\nAUTH LOGIN\n") << commands;
    EXPECT_NE(commands.find("MAIL\nRCPT\nDATA\nQUIT\n"), std::string::npos) << commands;

    const QJsonObject mail = ParseMail(server.Message(0));
    EXPECT_EQ(Text(mail, "subject"), job.subject);
    // date_ok is the reader's check that the Date header parses.
    EXPECT_TRUE(mail.value("date_ok").toBool());
    EXPECT_EQ(mail.value("defects").toInt(), 0);
    EXPECT_EQ(Text(mail, "from"), "doctor@example.com");
    // Line ends of the wire come back as CR LF; the dots are the body's own.
    EXPECT_EQ(Text(mail, "body"), job.body);
    const QJsonArray parts = mail.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(Text(parts[0].toObject(), "type"), "audio/wav");
    EXPECT_EQ(Text(parts[0].toObject(), "name"), "dictation 1.wav");
    EXPECT_EQ(Text(parts[0].toObject(), "sha"), Sha256Of(audio.wav));
    EXPECT_EQ(Text(parts[1].toObject(), "type"), "audio/mpeg");
    EXPECT_EQ(Text(parts[1].toObject(), "sha"), Sha256Of(audio.mp3));

    // Progress ran through both attachments.
    double highest = 0;
    for (double p : task.progress)
        highest = std::max(highest, p);
    // Progress must come close to 0.9, with a little room for rounding, to show both attachments
    // were counted.
    EXPECT_GE(highest, 0.89);
}

// Start(false): no STARTTLS is offered, so a job that requires it must stop after EHLO with one
// message naming STARTTLS. Neither AUTH nor MAIL is sent.
TEST_F(SmtpTest, tls_required_but_not_offered_fails_before_any_credentials) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false));
    LSmtpJob job = SecureJob(server, "s3cret!pw");
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("STARTTLS"), std::string::npos) << task.messages[0];
    const std::string commands = server.Commands();
    EXPECT_EQ(commands.find("AUTH"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("MAIL"), std::string::npos) << commands;
    EXPECT_FALSE(server.HasMessage(0));
}

TEST_F(SmtpTest, tls_with_an_unverifiable_server_fails_before_any_credentials) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(true));
    LSmtpJob job = SecureJob(server, "s3cret!pw");
    // Connecting by address makes the localhost certificate fail to match, so the TLS setup fails
    // before AUTH.
    job.server = "127.0.0.1:" + std::to_string(server.Port());  // the certificate names "localhost"
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("secure connection"), std::string::npos) << task.messages[0];
    EXPECT_EQ(server.Commands().find("AUTH"), std::string::npos);
    EXPECT_FALSE(server.HasMessage(0));
}

// Without the TLS setting the log-on still goes over STARTTLS when the server
// offers it; only a server that offers none gets it in the clear, and one
// that offers it but cannot set it up gets nothing.
TEST_F(SmtpTest, the_log_on_uses_starttls_whenever_the_server_offers_it) {
    struct Case {
        const char* name;
        bool starttls;
        bool byAddress;  // the certificate names "localhost": by address it fails
        int result;
        const char* commands;  // up to MAIL
    } const cases[] = {
        {"offered", true, false, 0, "EHLO\nSTARTTLS\nEHLO\nAUTH LOGIN\n"},
        {"not offered", false, false, 0, "EHLO\nAUTH LOGIN\n"},
        {"offered, but it fails", true, true, 2, "EHLO\nSTARTTLS\n"},
    };
    for (const Case& c : cases) {
        SmtpServer server;
        // --auth-in-clear lets the server accept AUTH without TLS, so the 'not offered' case can
        // log on in the clear.
        ASSERT_TRUE(server.Start(c.starttls, {"--auth-in-clear"})) << c.name;
        LSmtpJob job = BaseJob(server);
        job.userName = "typist";
        job.password = "s3cret!pw";
        // Only the third case connects by address, which makes the certificate check fail after
        // STARTTLS.
        if (c.byAddress) job.server = "127.0.0.1:" + std::to_string(server.Port());
        RecordingTask task;
        EXPECT_EQ(LSmtpSendMail(task, job), c.result) << c.name << ": " << task.AllMessages();
        const std::string commands = server.Commands();
        EXPECT_EQ(commands.substr(0, commands.find("MAIL")), c.commands) << c.name;
        // A message arrives exactly when the send returned 0.
        EXPECT_EQ(server.HasMessage(0), c.result == 0) << c.name;
        if (c.result != 0) {
            ASSERT_EQ(task.messages.size(), 1u) << c.name;
            // A failed STARTTLS is told as a 'secure connection' failure, and the log-on is not
            // tried in the clear.
            EXPECT_NE(task.messages[0].find("secure connection"), std::string::npos) << task.messages[0];
        }
    }
}

TEST_F(SmtpTest, a_wrong_password_is_reported_without_showing_it) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(true));
    // The wrong password draws 535. The message must quote the code, and the password must appear
    // in no message.
    LSmtpJob job = SecureJob(server, "not-the-password");
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("Email authentication username or password not accepted (535)"), std::string::npos)
        << task.messages[0];
    EXPECT_EQ(task.AllMessages().find("not-the-password"), std::string::npos);
    EXPECT_FALSE(server.HasMessage(0));
}

// A file name, a subject and a recipient list each carry CR LF followed by a header or command.
// The CR and LF must each become a space in the headers, and the list must end at them. So no Bcc
// header appears and no evil address reaches the envelope.
TEST_F(SmtpTest, header_values_cannot_add_headers_or_commands) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false));
    const std::string dir = vd::test::MakeTempDir("names");
    const std::string hostile = dir + "/rec\r\nBcc: evil@example.net.wav";
    ASSERT_TRUE(vd::test::WriteFileBytes(hostile, "RIFF not really"));
    LSmtpJob job = BaseJob(server);
    job.subject = "Dictation 7\r\nBcc: evil@example.net";
    job.to = "typist@example.com\r\nRCPT TO:<evil@example.net>";
    job.attachments = {hostile};
    RecordingTask task;
    ASSERT_EQ(LSmtpSendMail(task, job), 0) << task.AllMessages();
    const QJsonObject mail = ParseMail(server.Message(0));
    EXPECT_FALSE(HasHeader(mail, "Bcc"));
    EXPECT_EQ(Text(mail, "subject"), "Dictation 7  Bcc: evil@example.net");
    const QJsonArray parts = mail.value("parts").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(Text(parts[0].toObject(), "name"), "rec  Bcc: evil@example.net.wav");
    EXPECT_EQ(server.Envelope(0).find("evil"), std::string::npos) << server.Envelope(0);
}

// 120 copies of 'ü ' make a subject too long for the header, so the decoded subject is a shorter
// prefix of the original, cut between whole encoded words.
TEST_F(SmtpTest, a_long_non_ascii_subject_is_cut_between_whole_encoded_words) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false));
    LSmtpJob job = BaseJob(server);
    std::string subject;
    for (int i = 0; i < 120; ++i)
        subject += "ü ";
    job.subject = subject;
    RecordingTask task;
    ASSERT_EQ(LSmtpSendMail(task, job), 0) << task.AllMessages();
    const QJsonObject mail = ParseMail(server.Message(0));
    const std::string decoded = Text(mail, "subject");
    ASSERT_FALSE(decoded.empty());
    EXPECT_LT(decoded.size(), subject.size());
    EXPECT_EQ(subject.compare(0, decoded.size(), decoded), 0) << decoded;
}

// The attachment is checked before any connection: the server records no command, and the message
// names the missing path.
TEST_F(SmtpTest, a_missing_attachment_fails_before_connecting) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false));
    LSmtpJob job = BaseJob(server);
    job.attachments = {"/nonexistent/dictation.wav"};
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("/nonexistent/dictation.wav"), std::string::npos);
    EXPECT_EQ(server.Commands(), "");
}

// --reject-data 552 makes the server refuse the message with 552, and the client shows this
// size-limit text for that code.
TEST_F(SmtpTest, the_servers_refusal_of_the_message_is_reported) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false, {"--reject-data", "552"}));
    LSmtpJob job = BaseJob(server);
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_EQ(task.messages[0], "The email exceeds the size limits set for this account.");
}

// A recipient the server refuses: the program's own message, and a
// recorded reason that names the server and gives its reply.
TEST_F(SmtpTest, a_refused_recipient_names_the_server_and_its_reply) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(false, {"--reject-rcpt", "nobody@example.com"}));
    LSmtpJob job = BaseJob(server);
    job.to = "nobody@example.com";
    RecordingTask task;
    // Clearing first means LFailureText holds only what this send records.
    LClearFailure();
    EXPECT_EQ(LSmtpSendMail(task, job), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("Error while trying to send email. Email address may be wrong"), std::string::npos)
        << task.messages[0];
    // The message quotes the reply code and the refused address.
    EXPECT_NE(task.messages[0].find("(550): nobody@example.com"), std::string::npos) << task.messages[0];
    EXPECT_EQ(std::string(LFailureText()),
              "The mail server \"" + server.HostText() +
                  "\" refused the recipient <nobody@example.com>: 550 5.1.1 <nobody@example.com>: Recipient address "
                  "rejected");
    EXPECT_FALSE(server.HasMessage(0));
}

// Two or three recipients, some refused at RCPT TO by the server, for good
// ("550 5.1.1 <address>: Recipient address rejected") or for now ("450
// 4.2.0 ..."), through the configured server or directly to the exchanger
// of each (one conversation per address): the accepted ones get the message,
// and one message tells each refused address with the server's reply. One
// address reached is a send by either route; only a send that reached none
// fails, and the direct route then tells each conversation's failure as it
// did. The client itself writes nothing to the debug log: the window that
// shows the message keeps it there, once.
TEST_F(SmtpTest, each_refused_recipient_is_told_with_the_servers_reply) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    // delivered lists each message's envelope recipient in order. messages is how many messages
    // the person is told.
    struct Case {
        const char* name;
        bool direct;
        const char* to;
        std::vector<std::string> refused;   // for good
        std::vector<std::string> deferred;  // for now
        int result;
        std::vector<std::string> delivered;  // the envelopes' recipients, message by message
        std::size_t messages;
    } const cases[] = {
        {"the second of two refused",
         false,
         "typist@example.test, nobody@example.test",
         {"nobody@example.test"},
         {},
         0,
         {"typist@example.test"},
         1},
        {"the first and the third of three refused",
         false,
         "nobody@example.test, typist@example.test, noone@example.test",
         {"nobody@example.test", "noone@example.test"},
         {},
         0,
         {"typist@example.test"},
         1},
        {"both refused",
         false,
         "nobody@example.test, noone@example.test",
         {"nobody@example.test", "noone@example.test"},
         {},
         2,
         {},
         1},
        {"direct, the second of two refused",
         true,
         "typist@example.test, nobody@example.test",
         {"nobody@example.test"},
         {},
         0,
         {"typist@example.test"},
         1},
        {"direct, the first of two refused for now",
         true,
         "later@example.test, typist@example.test",
         {},
         {"later@example.test"},
         0,
         {"typist@example.test"},
         1},
        {"direct, the first and the third of three refused, one for now",
         true,
         "nobody@example.test, typist@example.test, later@example.test",
         {"nobody@example.test"},
         {"later@example.test"},
         0,
         {"typist@example.test"},
         1},
        {"direct, both refused",
         true,
         "nobody@example.test, later@example.test",
         {"nobody@example.test"},
         {"later@example.test"},
         2,
         {},
         2},
    };
    for (const Case& c : cases) {
        SmtpServer server;
        std::vector<std::string> options;
        // Each refused address becomes --reject-rcpt (a 550 reply), and each deferred one becomes
        // --defer-rcpt (a 450 reply).
        for (const std::string& address : c.refused)
            options.insert(options.end(), {"--reject-rcpt", address});
        for (const std::string& address : c.deferred)
            options.insert(options.end(), {"--defer-rcpt", address});
        ASSERT_TRUE(server.Start(false, options)) << c.name;
        Server dns;
        // In the direct cases the responder answers example.test with localhost at preference 10,
        // and the exchanger port is the test server's. So every address reaches the same server,
        // each in its own conversation.
        if (c.direct) {
            ASSERT_TRUE(dns.Start(
                {vd::test::SystemPython(), "-u", DataFile("mx_dns.py"), "example.test", "10:localhost"}, "PORT "))
                << c.name;
            LSetMxNameserverForTesting("127.0.0.1", static_cast<uint16_t>(dns.Port()));
            LSetMailExchangerPortForTesting(static_cast<uint16_t>(server.Port()));
        }
        LSmtpJob job = BaseJob(server);
        // An empty server makes the send go direct.
        if (c.direct) job.server.clear();
        job.to = c.to;
        job.subject = "Dictation Letter";
        std::vector<LSmtpAcceptance> acceptances;
        // accepted is called each time a server takes the message. The calls are kept so the last
        // can be checked.
        job.accepted = [&acceptances](const LSmtpAcceptance& now) { acceptances.push_back(now); };
        // The debug log goes to a fresh file for this send only and is turned off right after it,
        // so it can be searched below for any 'refused' line.
        const std::string log = vd::test::MakeTempDir("debug") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
        RecordingTask task;
        const int result = LSmtpSendMail(task, job);
        LDebugLog::Program().SetPath("");
        // The hooks are reset before any check, so a failing check cannot leave them set for the
        // next case.
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);

        EXPECT_EQ(result, c.result) << c.name << ": " << task.AllMessages();
        for (std::size_t i = 0; i < c.delivered.size(); ++i)
            EXPECT_EQ(server.Envelope(static_cast<int>(i)),
                      "{\"from\": \"doctor@example.com\", \"to\": [\"" + c.delivered[i] + "\"]}")
                << c.name;
        // No message beyond the expected ones.
        EXPECT_FALSE(server.HasMessage(static_cast<int>(c.delivered.size()))) << c.name;
        // Each message a server took is told as it is taken, the last one
        // naming every address that has it and every one that does not.
        ASSERT_EQ(acceptances.size(), c.delivered.size()) << c.name;
        if (!acceptances.empty()) {
            EXPECT_EQ(acceptances.back().reached, c.delivered) << c.name;
            // The last acceptance's missed list, sorted, must equal the refused and deferred
            // addresses together.
            std::vector<std::string> missed = acceptances.back().missed, notDelivered = c.refused;
            notDelivered.insert(notDelivered.end(), c.deferred.begin(), c.deferred.end());
            std::sort(missed.begin(), missed.end());
            std::sort(notDelivered.begin(), notDelivered.end());
            EXPECT_EQ(missed, notDelivered) << c.name;
        }
        // What the person reads names every refused address and the
        // server's reply.
        ASSERT_EQ(task.messages.size(), c.messages) << c.name << ": " << task.AllMessages();
        const std::string told = task.AllMessages();
        // On the direct route the server is named by the exchanger host the DNS answer gave,
        // localhost.
        const std::string mailHost = c.direct ? "localhost" : server.HostText();
        for (const std::string& address : c.refused) {
            const std::string refusal = "The mail server \"" + mailHost + "\" refused the recipient <" + address +
                                        ">: 550 5.1.1 <" + address + ">: Recipient address rejected";
            EXPECT_NE(told.find(refusal), std::string::npos) << c.name << ": " << told;
        }
        for (const std::string& address : c.deferred) {
            const std::string refusal = "The mail server \"" + mailHost + "\" refused the recipient <" + address +
                                        ">: 450 4.2.0 <" + address +
                                        ">: Recipient address rejected: Greylisted, try again later";
            EXPECT_NE(told.find(refusal), std::string::npos) << c.name << ": " << told;
        }
        // A send that reached some addresses but not all says it went to the reached one 'only'.
        if (c.result == 0) {
            EXPECT_NE(told.find("\"Dictation Letter\" was sent to <typist@example.test> only"), std::string::npos)
                << c.name << ": " << told;
        }
        // Refusals reach the person through the task's messages, never through the client's own
        // log lines.
        EXPECT_EQ(vd::test::ReadFileBytes(log).find("refused"), std::string::npos)
            << c.name << ": " << vd::test::ReadFileBytes(log);
    }
}

// Peers that never finish a reply: each send ends within the reply's
// time-out (a trickle keeps every single read alive) or at the size caps,
// with a message that says so.
TEST(SmtpEndlessPeer, a_reply_ends_at_its_deadline_or_size_cap) {
    // deadlineMs serves as both the reply and the EHLO-reply time-out.
    struct Case {
        const char* name;
        std::string prefix;
        std::string body;
        int intervalMs;
        bool startTls;  // the trickle then is the answer to EHLO
        std::uint32_t deadlineMs;
        const char* says;
    } cases[] = {
        // The size caps must be met before the deadline, even on a loaded machine.
        {"greeting of one endless line", "220 ", std::string(4096, 'x'), 0, false, 30000,
         "reply line longer than 64 KiB"},
        {"endless multi-line greeting", "", "220-more of the same\r\n", 0, false, 30000, "reply longer than 1 MiB"},
        {"greeting trickled", "", "220-a byte every half second\r\n", 500, false, 2000,
         "did not finish its reply within 2 seconds"},
        {"EHLO answer trickled", "220 ready\r\n", "250-a byte every half second\r\n", 500, true, 2000,
         "did not finish its reply within 2 seconds"},
    };
    for (const Case& c : cases) {
        // Each peer sends its prefix, then repeats its body. With intervalMs 0 it floods until the
        // 64 KiB line cap or the 1 MiB reply cap is met. With 500 it trickles a byte every half
        // second, so only the 2-second deadline can end the reply.
        EndlessPeer peer(c.prefix, c.body, c.intervalMs);
        LSmtpJob job;
        job.to = "typist@example.com";
        job.from = "doctor@example.com";
        job.body = "Please type this.";
        job.server = peer.Host();
        job.useStartTls = c.startTls;
        job.timeouts.reply = c.deadlineMs;
        job.timeouts.ehloReply = c.deadlineMs;
        RecordingTask task;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LSmtpSendMail(task, job), 2) << c.name;
        // Up to 8 seconds past the deadline is allowed before the send counts as hung.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.deadlineMs + 8000)) << c.name;
        ASSERT_EQ(task.messages.size(), 1u) << c.name;
        // The message names the peer by its address and says which limit ended the reply.
        EXPECT_NE(task.messages[0].find("The server 127.0.0.1 "), std::string::npos)
            << c.name << ": " << task.messages[0];
        EXPECT_NE(task.messages[0].find(c.says), std::string::npos) << task.messages[0];
    }
}

// Direct delivery asks a local DNS responder for the MX of "example.test"
// and connects to the exchanger on the test server's port.
class DirectDeliveryTest : public SmtpTest {
protected:
    void SetUp() override {
        SmtpTest::SetUp();
        // If the parent skipped for a missing tool, nothing is started.
        if (IsSkipped()) return;
        ASSERT_TRUE(server.Start(false));
        // The backup comes first in the answer; the lower preference wins.
        ASSERT_TRUE(dns.Start({vd::test::SystemPython(), "-u", DataFile("mx_dns.py"), "example.test",
                               "20:backup.invalid", "10:localhost"},
                              "PORT "));
        // Lookups go to the local responder, and exchangers are reached on the test server's port.
        LSetMxNameserverForTesting("127.0.0.1", static_cast<uint16_t>(dns.Port()));
        LSetMailExchangerPortForTesting(static_cast<uint16_t>(server.Port()));
    }
    void TearDown() override {
        // The hooks are reset so tests outside this fixture use the nameserver on port 53 and the
        // normal exchanger port.
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);
    }
    SmtpServer server;
    Server dns;
};

TEST_F(DirectDeliveryTest, finds_the_preferred_mail_exchanger) {
    LMailExchanger exchanger;
    // The answer lists backup.invalid at 20 before localhost at 10. localhost, with the lower
    // value, must be chosen, on the test server's port.
    ASSERT_TRUE(LResolveMx(exchanger, "example.test"));
    EXPECT_STREQ(exchanger.host, "localhost");
    EXPECT_EQ(ntohs(exchanger.address.sin_port), server.Port());
    // No MX answer: the domain itself.
    ASSERT_TRUE(LResolveMx(exchanger, "127.0.0.1"));
    EXPECT_STREQ(exchanger.host, "127.0.0.1");
}

TEST_F(DirectDeliveryTest, an_unreachable_server_fails_or_falls_back_to_direct_delivery) {
    LSmtpJob job = BaseJob(server);
    // Port 1 on the loopback has nothing listening, so the connection is refused.
    job.server = "127.0.0.1:1";
    job.to = "typist@example.test";
    RecordingTask refused;
    // Without fallBackToDirect the send fails with one message naming the server as configured.
    EXPECT_EQ(LSmtpSendMail(refused, job), 2);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_NE(refused.messages[0].find("Unable to connect to mail server \"127.0.0.1:1\""), std::string::npos);
    EXPECT_FALSE(server.HasMessage(0));

    job.fallBackToDirect = true;
    RecordingTask fallBack;
    // With fallBackToDirect the message goes to example.test's exchanger, which this fixture
    // points at the test server.
    EXPECT_EQ(LSmtpSendMail(fallBack, job), 0) << fallBack.AllMessages();
    ASSERT_TRUE(server.HasMessage(0));
    EXPECT_NE(server.Envelope(0).find("typist@example.test"), std::string::npos);
}

// An address whose domain has no exchanger that answers (127.0.0.2 has no
// MX, and nothing listens there) beside one that takes the message: the send
// stands, and the person is told which address was not reached and why.
TEST_F(DirectDeliveryTest, an_address_not_reached_beside_one_reached_is_told_and_the_send_stands) {
    LSmtpJob job = BaseJob(server);
    job.server.clear();
    job.timeouts.retryPause = 10;
    job.to = "a@example.test, b@127.0.0.2";
    RecordingTask task;
    EXPECT_EQ(LSmtpSendMail(task, job), 0) << task.AllMessages();
    ASSERT_TRUE(server.HasMessage(0));
    EXPECT_EQ(server.Envelope(0), "{\"from\": \"doctor@example.com\", \"to\": [\"a@example.test\"]}");
    EXPECT_FALSE(server.HasMessage(1));
    ASSERT_EQ(task.messages.size(), 1u) << task.AllMessages();
    // The message says where it was sent 'only', then gives a line for each address not reached
    // with the reason.
    EXPECT_NE(task.messages[0].find("was sent to <a@example.test> only."), std::string::npos) << task.messages[0];
    EXPECT_NE(task.messages[0].find("\n<b@127.0.0.2> was not reached: Unable to connect to mail server "
                                    "\"127.0.0.2\". Cannot connect to \"127.0.0.2:"),
              std::string::npos)
        << task.messages[0];

    // Neither reached: the send fails, each address's failure told.
    job.to = "c@127.0.0.2, b@127.0.0.2";
    RecordingTask none;
    EXPECT_EQ(LSmtpSendMail(none, job), 2);
    EXPECT_FALSE(server.HasMessage(1));
    // One message per unreached address, each naming the server it could not reach.
    EXPECT_EQ(none.messages, (std::vector<std::string>{"Unable to connect to mail server \"127.0.0.2\".",
                                                       "Unable to connect to mail server \"127.0.0.2\"."}));
}

// No mail server set up, two addresses: the first's exchanger takes the
// message, the second's stalls after the data, and the send is cancelled
// there (a quit, a recall). The first address is told to the caller before
// the second's conversation begins, and the send stands: the second is told
// as not reached, cancelled, and never gets the message.
TEST_F(SmtpTest, a_direct_send_cancelled_after_one_address_took_it_stands_and_tells_the_other) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    SmtpServer server;
    ASSERT_TRUE(server.Start(false, {"--stall-data", "slow@example.test", "--stall-seconds", "30"}));
    Server dns;
    ASSERT_TRUE(
        dns.Start({vd::test::SystemPython(), "-u", DataFile("mx_dns.py"), "example.test", "10:localhost"}, "PORT "));
    LSetMxNameserverForTesting("127.0.0.1", static_cast<uint16_t>(dns.Port()));
    LSetMailExchangerPortForTesting(static_cast<uint16_t>(server.Port()));
    LSmtpJob job = BaseJob(server);
    job.server.clear();
    job.to = "office@example.test, slow@example.test";
    job.subject = "Dictation Letter";
    // A 60-second reply time-out keeps the stall from ending the send, so only the cancel does.
    job.timeouts.reply = 60000;
    std::vector<LSmtpAcceptance> acceptances;
    std::string commandsAtAcceptance;
    // The commands are copied at the acceptance to show it came before the second conversation's
    // MAIL.
    job.accepted = [&](const LSmtpAcceptance& now) {
        acceptances.push_back(now);
        commandsAtAcceptance = server.Commands();
    };
    RecordingTask task;
    std::atomic<int> result{-1};
    // The send runs on its own thread, so this one can cancel it once the server has stalled.
    std::thread sending([&] { result.store(LSmtpSendMail(task, job)); });
    const auto start = std::chrono::steady_clock::now();
    // Polls every 20 ms for at most 60 seconds.
    while (server.Commands().find("STALL") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        usleep(20000);
    const bool stalled = server.Commands().find("STALL") != std::string::npos;
    task.cancelled.store(true);
    sending.join();
    LSetMxNameserverForTesting(nullptr, 53);
    LSetMailExchangerPortForTesting(0);
    // The assertion comes after the hooks are reset, so a failure cannot leave them set.
    ASSERT_TRUE(stalled) << "the second address's server to stall: " << server.Commands();

    EXPECT_EQ(result.load(), 0) << task.AllMessages();
    ASSERT_TRUE(server.HasMessage(0));
    EXPECT_EQ(server.Envelope(0), "{\"from\": \"doctor@example.com\", \"to\": [\"office@example.test\"]}");
    EXPECT_FALSE(server.HasMessage(1));
    ASSERT_EQ(acceptances.size(), 1u);
    EXPECT_EQ(acceptances[0].reached, std::vector<std::string>{"office@example.test"});
    EXPECT_EQ(acceptances[0].missed, std::vector<std::string>{"slow@example.test"});
    // Told before the second conversation began: one MAIL so far.
    EXPECT_EQ(commandsAtAcceptance.find("MAIL"), commandsAtAcceptance.rfind("MAIL")) << commandsAtAcceptance;
    ASSERT_EQ(task.messages.size(), 1u) << task.AllMessages();
    EXPECT_NE(task.messages[0].find("\"Dictation Letter\" was sent to <office@example.test> only.\n<slow@example.test> "
                                    "was not reached: the send was cancelled before it got the message."),
              std::string::npos)
        << task.messages[0];
}

// Going by the cases: a valid address has a dotted domain, no dot at either end of the local part
// and no doubled dot. No domain label may start with a hyphen or hold an underscore. In a list, a
// trailing comma or addresses split only by a space make it invalid.
TEST(EmailAddress, validates_addresses_and_lists) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"typist@example.com", true}, {"first.last+tag@mail.example.co.uk", true},
        {"o'neil@example.com", true}, {".dot@example.com", false},
        {"dot.@example.com", false},  {"two..dots@example.com", false},
        {"noat.example.com", false},  {"user@localhost", false},
        {"user@-example.com", false}, {"user@exa_mple.com", false},
        {"user@example..com", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LIsValidEmailAddress(c.text), c.valid) << c.text;
    EXPECT_TRUE(LIsValidEmailList("a@example.com, b@example.org ,c@example.net"));
    EXPECT_FALSE(LIsValidEmailList("a@example.com,"));
    EXPECT_FALSE(LIsValidEmailList("a@example.com b@example.org"));
}

// Reading stops at the first text that is not a comma separator. A space-separated second address
// and anything after CR LF are dropped, and an empty list yields nothing.
TEST(EmailAddress, reads_recipient_lists) {
    struct Case {
        const char* list;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a@x.com, b@y.com,c@z.com", {"a@x.com", "b@y.com", "c@z.com"}},
        {"a@x.com b@y.com", {"a@x.com"}},
        {"  a@x.com\r\nRCPT TO:<e@v.il>", {"a@x.com"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        LEmailListState state;
        // LEmailListFirst starts and LEmailListNext moves on, each returning false when no address
        // is left. state.address holds the current address.
        for (bool more = LEmailListFirst(state, c.list); more; more = LEmailListNext(state))
            found.push_back(state.address);
        EXPECT_EQ(found, c.addresses) << c.list;
    }
}

}  // namespace
