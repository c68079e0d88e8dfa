/*
 * Tests delivery through a sendmail program by putting a shell script in its place. The script
 * writes each argument on its own line to argv.txt, can copy its input to stdin.eml, and exits
 * with a chosen status. The tests check the arguments, the message written into the tool as
 * ParseMail reads it, and that a sender holding shell syntax runs nothing. An exit status other
 * than 0, a missing program, a tool that stops reading and an unreadable attachment each make the
 * send return 2.
 */
#include "net/sendmail_delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/net/mail_test_support.h"

namespace {

using namespace vd::nettest;
using vd::test::ReadFileBytes;

// A stand-in for sendmail that records its arguments and its input, then
// exits with the given status.
std::string MakeRecordingSendmail(const std::string& dir, int exitStatus = 0, bool readInput = true) {
    const std::string path = dir + "/sendmail";
    // printf '%s\n' "$@" prints each argument on its own line, so argv.txt is the arguments joined
    // by newlines and ended by one.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir + "/argv.txt'\n";
    // Without this the script never reads its input, so a large message cannot be written into it
    // in full.
    if (readInput) script += "cat > '" + dir + "/stdin.eml'\n";
    script += "exit " + std::to_string(exitStatus) + "\n";
    vd::test::WriteFileBytes(path, script);
    // 0700 lets the owner run the script, which the send needs in order to start it.
    chmod(path.c_str(), 0700);
    return path;
}

// Two recipients, and a body whose second line starts with a dot for the dot handling checked
// below.
LSendmailRecord BaseRecord(const std::string& program) {
    LSendmailRecord record;
    record.to = "typist@example.com, second@example.org";
    record.from = "doctor@example.com";
    record.subject = "Dictation 12";
    record.body = "Please type.\r\n.A line with a dot";
    record.program = program;
    return record;
}

TEST(Sendmail, writes_the_message_with_both_attachments_into_the_tool) {
    const std::string dir = vd::test::MakeTempDir("sendmail");
    const AudioFiles audio = MakeAudioFiles(dir);
    ASSERT_TRUE(audio.ok);
    LSendmailRecord record = BaseRecord(MakeRecordingSendmail(dir));
    record.attachments = {audio.wav, audio.mp3};
    RecordingTask task;
    ASSERT_EQ(LSendmailSendMail(task, record), 0) << task.AllMessages();
    // -f sets the envelope sender and -t takes the recipients from the headers, so no address
    // follows. -oi keeps a lone dot from ending the input.
    EXPECT_EQ(ReadFileBytes(dir + "/argv.txt"), "-f\ndoctor@example.com\n-oi\n-t\n");

    const QJsonObject mail = ParseMail(dir + "/stdin.eml");
    EXPECT_EQ(Text(mail, "to"), record.to);
    EXPECT_EQ(Text(mail, "subject"), record.subject);
    EXPECT_EQ(mail.value("defects").toInt(), 0);
    const QJsonArray parts = mail.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(Text(parts[0].toObject(), "type"), "application/octet-stream");
    EXPECT_EQ(Text(parts[0].toObject(), "sha"), Sha256Of(audio.wav));
    EXPECT_EQ(Text(parts[1].toObject(), "type"), "application/octet-stream");
    EXPECT_EQ(Text(parts[1].toObject(), "sha"), Sha256Of(audio.mp3));
    // -oi: the tool takes dots as they are; nothing is doubled.
    EXPECT_EQ(Text(mail, "body"), "Please type.\n.A line with a dot");
    // Into the tool line ends are bare LF, and the message ends with the closing boundary. The
    // first candidate serves because the body does not hold it.
    const std::string raw = ReadFileBytes(dir + "/stdin.eml");
    const std::string closing = "\n--gc0p4Jq0M2Yt08jU534c0--\n";
    ASSERT_GT(raw.size(), closing.size());
    EXPECT_EQ(raw.substr(raw.size() - closing.size()), closing);
}

TEST(Sendmail, a_sender_with_backquotes_runs_nothing) {
    const std::string dir = vd::test::MakeTempDir("quotes");
    const std::string witness = dir + "/pwned";
    LSendmailRecord record = BaseRecord(MakeRecordingSendmail(dir));
    // Backquotes and $( ) would each run touch if a shell read the sender. The witness must stay
    // absent, and the tool must get the whole text as one argument after -f.
    record.from = "`touch " + witness + "`$(touch " + witness + ")@example.com";
    RecordingTask task;
    ASSERT_EQ(LSendmailSendMail(task, record), 0) << task.AllMessages();
    EXPECT_NE(access(witness.c_str(), F_OK), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/argv.txt"), "-f\n" + record.from + "\n-oi\n-t\n");
}

TEST(Sendmail, the_tools_exit_status_decides) {
    const std::string dir = vd::test::MakeTempDir("status");
    RecordingTask task;
    // The script exits with 75, and the one message must quote that status.
    EXPECT_EQ(LSendmailSendMail(task, BaseRecord(MakeRecordingSendmail(dir, 75))), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("exit status 75"), std::string::npos) << task.messages[0];

    RecordingTask missing;
    // A path with no program behind it gives 2 and a message that the tool could not run.
    EXPECT_EQ(LSendmailSendMail(missing, BaseRecord(dir + "/no-such-sendmail")), 2);
    ASSERT_EQ(missing.messages.size(), 1u);
    EXPECT_NE(missing.messages[0].find("Unable to run the unix \"sendmail\" tool"), std::string::npos);
}

TEST(Sendmail, a_tool_that_stops_reading_is_a_failure) {
    const std::string dir = vd::test::MakeTempDir("stops");
    const std::string big = dir + "/big.wav";
    // 3 << 20 is 3 MiB, more than the pipe can hold, so writing cannot finish once the script
    // exits without reading.
    ASSERT_TRUE(vd::test::WriteFileBytes(big, std::string(3 << 20, 'w')));
    LSendmailRecord record = BaseRecord(MakeRecordingSendmail(dir, 0, false));
    record.attachments = {big};
    RecordingTask task;
    EXPECT_EQ(LSendmailSendMail(task, record), 2);
    // The failure is told once, in a single message.
    EXPECT_EQ(task.messages.size(), 1u) << task.AllMessages();
}

TEST(Sendmail, refuses_attachments_it_cannot_read) {
    const std::string dir = vd::test::MakeTempDir("unreadable");
    LSendmailRecord record = BaseRecord(MakeRecordingSendmail(dir));
    record.attachments = {dir + "/gone.wav"};
    RecordingTask task;
    EXPECT_EQ(LSendmailSendMail(task, record), 2);
    // The script writes argv.txt before anything else, so its absence shows the tool was never
    // started: the attachment is checked first.
    EXPECT_NE(access((dir + "/argv.txt").c_str(), F_OK), 0);  // the tool never ran
}

}  // namespace
