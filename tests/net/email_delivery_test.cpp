/*
 * Tests email delivery by the desktop mail program, by sendmail and by SMTP over TLS, as chosen by
 * settings in kLEmailSection. They also test how missing or odd settings are read and how system
 * defaults are taken. Before each test the fixture clears the section and builds a message with
 * two audio attachments. MakeRecorder puts a shell script where a program is expected, so a test
 * can read the arguments and input it was given.
 */
#include "net/email_delivery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/settings_store.h"
#include "net/email_settings.h"
#include "net/smtp_client.h"
#include "tests/net/mail_test_support.h"

namespace {

using namespace vd::nettest;
using vd::test::ReadFileBytes;

// A recording stand-in for a program: its arguments go to argv.txt, its
// input to stdin.eml.
std::string MakeRecorder(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    // The script prints each argument on its own line into argv.txt and copies its standard input
    // to stdin.eml.
    vd::test::WriteFileBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir + "/argv.txt'\ncat > '" + dir +
                                       "/stdin.eml'\nexit 0\n");
    // Without the execute bit the script could not be run in place of the program.
    chmod(path.c_str(), 0700);
    return path;
}

class EmailDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing the section means settings left by earlier tests cannot choose the delivery
        // path.
        LSettingsDeleteTree(kLSettingsCurrentUser, kLEmailSection);
        dir = vd::test::MakeTempDir("delivery");
        audio = MakeAudioFiles(dir);
        ASSERT_TRUE(audio.ok);
        message.to = "typist@example.com";
        message.from = "doctor@example.com";
        message.subject = "Dictation 3";
        message.body = "Text";
        message.attachments = {audio.wav, audio.mp3};
    }
    // An ASSERT in this helper returns only from the helper, not from the calling test.
    void Set(const char* name, const char* value) { ASSERT_TRUE(LSettingsWrite(kLEmailSection, name, value)); }

    std::string dir;
    AudioFiles audio;
    LEmailMessage message;
};

// With no settings, the message goes to xdg-email, found first on PATH. The result is 2, the
// message counts as handed over rather than sent, and the user is told to send it themselves.
TEST_F(EmailDeliveryTest, without_settings_the_mail_program_composes_and_nothing_counts_as_sent) {
    const std::string bin = vd::test::MakeTempDir("bin");
    MakeRecorder(bin, "xdg-email");
    const std::string savedPath = getenv("PATH");
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    RecordingTask task;
    const int result = LSendEmailMessage(task, message);
    // PATH is restored right after the call, before any expectation is checked.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(message.handedToMailProgram);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("please send it from your mail program"), std::string::npos);
    const std::string argv = ReadFileBytes(bin + "/argv.txt");
    // Each attachment comes as "--attach" followed by its path, wav before mp3, one argument per
    // line as the recorder wrote them.
    EXPECT_NE(argv.find("--attach\n" + audio.wav + "\n--attach\n" + audio.mp3 + "\n"), std::string::npos) << argv;
    EXPECT_NE(argv.find("typist@example.com"), std::string::npos);
}

TEST_F(EmailDeliveryTest, sendmail_is_used_when_chosen) {
    Set("UseAppleMail", "0");
    Set("UseSendMail", "1");
    Set("SendmailProgram", MakeRecorder(dir, "sendmail").c_str());
    RecordingTask task;
    ASSERT_EQ(LSendEmailMessage(task, message), 0) << task.AllMessages();
    EXPECT_FALSE(message.handedToMailProgram);
    // sendmail must get the sender with -f, then -oi and -t.
    EXPECT_EQ(ReadFileBytes(dir + "/argv.txt"), "-f\ndoctor@example.com\n-oi\n-t\n");
    const QJsonArray parts = ParseMail(dir + "/stdin.eml").value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(Text(parts[1].toObject(), "sha"), Sha256Of(audio.mp3));
}

TEST_F(EmailDeliveryTest, smtp_settings_with_tls_and_an_obscured_password) {
    VD_REQUIRE_TOOLS("openssl");
    ASSERT_TRUE(MakeTestCa().ok);
    SmtpServer server;
    ASSERT_TRUE(server.Start(true));
    Set("UseAppleMail", "0");
    Set("UseSendMail", "0");
    Set("MailSMTPHost", server.HostText().c_str());
    Set("SMTPAuthOn", "1");
    Set("SMTPUserName", "typist");
    ASSERT_TRUE(LSettingsWriteObscured(kLEmailSection, "SMTPPassword", "s3cret!pw"));
    Set("UseSSL", "1");
    Set("SMTPDownSend", "0");
    RecordingTask task;
    ASSERT_EQ(LSendEmailMessage(task, message), 0) << task.AllMessages();
    const std::string commands = server.Commands();
    // Only the commands before MAIL are compared. AUTH LOGIN must follow STARTTLS and a second
    // EHLO, so the name and password go over TLS.
    EXPECT_EQ(commands.substr(0, commands.find("MAIL")), "EHLO\nSTARTTLS\nEHLO\nAUTH LOGIN\n");
    ASSERT_TRUE(server.HasMessage(0));
    EXPECT_EQ(ParseMail(server.Message(0)).value("parts").toArray().size(), 2);
}

TEST_F(EmailDeliveryTest, reads_missing_settings_as_the_sender_does) {
    LEmailSettings settings;
    LEmailReadSettings(settings);
    EXPECT_TRUE(settings.useMailProgram);
    EXPECT_FALSE(settings.useSendmail);
    EXPECT_TRUE(settings.useSmtpHost);
    EXPECT_TRUE(settings.downSend);
    EXPECT_FALSE(settings.useSsl);
    EXPECT_EQ(settings.sendmailProgram, "sendmail");
    // "0x" must read as false and "yes" as true.
    Set("UseAppleMail", "0x");
    Set("UseSSL", "yes");
    LEmailReadSettings(settings);
    EXPECT_FALSE(settings.useMailProgram);
    EXPECT_TRUE(settings.useSsl);
}

TEST_F(EmailDeliveryTest, takes_the_system_defaults_once) {
    LEmailSetDefaults();
    char value[260];
    ASSERT_TRUE(LSettingsRead(kLEmailSection, "DefaultsSet", "", value));
    EXPECT_STREQ(value, "1");
    Set("MailSMTPHost", "smtp.example.com");
    // A second call must keep a host that was set after the first.
    LEmailSetDefaults();
    LSettingsRead(kLEmailSection, "MailSMTPHost", "", value);
    EXPECT_STREQ(value, "smtp.example.com");
}

}  // namespace
