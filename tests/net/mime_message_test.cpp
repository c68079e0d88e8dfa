/*
 * Tests the MIME helpers against outside readers. Header words are encoded and split to the
 * 75-character limit, then decoded back by Python's email.header. Body lines are broken and given
 * CR LF ends, and the boundary is chosen so the body never holds it. The Date text is compared
 * with date -R in three zones. A whole message with attachments is parsed by ParseMail and checked
 * for defects, hashes and progress. The date test sets TZ and restores it before it ends.
 */
#include "net/mime_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "tests/net/mail_test_support.h"

namespace {

using namespace vd::nettest;

// Plain ASCII passes unchanged. Other text becomes one Q-encoded UTF-8 word, in which space,
// underscore, equals and question mark are also written as =XX, so 'é' gives its two bytes =C3=A9.
TEST(MimeMessage, encodes_header_words) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Plain ASCII subject", "Plain ASCII subject"},
        {"Grüße an a_b=c?", "=?utf-8?q?Gr=C3=BC=C3=9Fe=20an=20a=5Fb=3Dc=3F?="},
        {"é", "=?utf-8?q?=C3=A9?="},
    };
    for (const Case& c : cases) {
        char out[780];
        // sizeof out is passed as the room the encoded text may use.
        LMimeEncodeHeaderWord(out, c.text, sizeof out);
        EXPECT_STREQ(out, c.encoded) << c.text;
    }
}

// Forty copies of the phrase need more than the 780-byte buffer once encoded, so the output stops
// short of the whole subject. Each space-separated word is checked for the 75-character limit and
// its =?utf-8?q? ... ?= frame, and Python must decode a leading part of the subject.
TEST(MimeMessage, long_subjects_become_several_words_python_decodes) {
    std::string subject;
    for (int i = 0; i < 40; ++i)
        subject += "Diktat Nr. 7 für Müller ";
    char out[780];
    LMimeEncodeHeaderWord(out, subject.c_str(), sizeof out);
    EXPECT_LT(std::string(out).size(), sizeof out);
    // Every word is whole and at most 75 characters.
    std::string text = out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        EXPECT_LE(word.size(), 75u);
        EXPECT_EQ(word.substr(0, 10), "=?utf-8?q?");
        EXPECT_EQ(word.substr(word.size() - 2), "?=");
        start = end + 1;
    }
    const auto decoded = RunPython(
        "import sys, email.header as h; sys.stdout.write(str(h.make_header(h.decode_header(sys.argv[1]))))", {out});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ASSERT_FALSE(decoded.out.empty());
    // compare(0, n, decoded) is 0 only when the decoded text is a prefix of the subject, which
    // allows for the cut at the buffer's end.
    EXPECT_EQ(subject.compare(0, decoded.out.size(), decoded.out), 0) << decoded.out;
}

// An 800-character line with no space is cut hard at 700: 700 'a', CR LF, the other 100, then CR
// LF and the next line as it was.
TEST(MimeMessage, splits_long_body_lines) {
    RecordingTask task;
    const std::string noSpace(800, 'a');
    LMimeStringSink sink;
    ASSERT_EQ(LMimeWriteBodyLines(task, sink, (noSpace + "\r\nnext").c_str(), "\r\n", 1000), 0);
    EXPECT_EQ(sink.text, std::string(700, 'a') + "\r\n" + std::string(100, 'a') + "\r\nnext");

    std::string words;
    while (words.size() < 750)
        words += "word ";
    LMimeStringSink spaced;
    // With spaces, the first break falls at a space at or before character 700, and that space
    // stays at the end of the first line.
    ASSERT_EQ(LMimeWriteBodyLines(task, spaced, words.c_str(), "\r\n", 1000), 0);
    const size_t firstEnd = spaced.text.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_LE(firstEnd, 700u);
    EXPECT_EQ(spaced.text[firstEnd - 1], ' ');

    // Bare LF and CR end lines too, so no lone line end reaches the wire.
    LMimeStringSink mixed;
    ASSERT_EQ(LMimeWriteBodyLines(task, mixed, "a\nb\rc\r\nd", "\r\n", 1000), 0);
    EXPECT_EQ(mixed.text, "a\r\nb\r\nc\r\nd");
}

// The first candidate ends in 0. When the body already holds the ones ending in 0 and 1, the next
// free one, ending in 2, is chosen.
TEST(MimeMessage, picks_a_boundary_the_body_does_not_hold) {
    char boundary[64];
    LMimeMakeBoundary(boundary, "plain body");
    EXPECT_STREQ(boundary, "gc0p4Jq0M2Yt08jU534c0");
    LMimeMakeBoundary(boundary, "quoting gc0p4Jq0M2Yt08jU534c0 and gc0p4Jq0M2Yt08jU534c1");
    EXPECT_STREQ(boundary, "gc0p4Jq0M2Yt08jU534c2");
}

// date -R prints the same form followed by a newline, hence the added \n. Each zone checks the
// offset written for it.
TEST(MimeMessage, date_matches_the_date_tool) {
    const char* saved = getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        setenv("TZ", zone, 1);
        tzset();
        const time_t when = 1710000000 + 3600 * 24 * 120;
        char text[64];
        LMimeDateText(text, sizeof text, when);
        const auto tool = vd::test::RunTool({"date", "-R", "-d", "@" + std::to_string(when)});
        ASSERT_EQ(tool.exitCode, 0);
        EXPECT_EQ(std::string(text) + "\n", tool.out) << zone;
    }
    // TZ is restored as it was, or removed if it was unset, and tzset makes later tests see that
    // zone again.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The second attachment is empty, so an empty part must come out with size 0 while the message
// still parses without defects.
TEST(MimeMessage, composes_a_message_python_reads) {
    const std::string dir = vd::test::MakeTempDir("mime");
    const AudioFiles audio = MakeAudioFiles(dir);
    ASSERT_TRUE(audio.ok);
    const std::string empty = dir + "/empty.txt";
    ASSERT_TRUE(vd::test::WriteFileBytes(empty, ""));
    LMimeMessage message;
    message.from = "doctor@example.com";
    message.to = "typist@example.com, second@example.com";
    message.subject = "Befund";
    message.body = "Line one\r\nLine two";
    message.attachments = {audio.wav, empty};
    RecordingTask task;
    LMimeStringSink sink;
    ASSERT_EQ(LMimeWriteMessage(task, sink, message, LMimeTimeouts{}), 0);
    ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/out.eml", sink.text));
    const QJsonObject mail = ParseMail(dir + "/out.eml");
    EXPECT_EQ(Text(mail, "to"), message.to);
    EXPECT_EQ(Text(mail, "body"), message.body);
    EXPECT_EQ(mail.value("defects").toInt(), 0);
    const QJsonArray parts = mail.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(Text(parts[0].toObject(), "sha"), Sha256Of(audio.wav));
    EXPECT_EQ(parts[1].toObject().value("size").toInt(), 0);
    // Attachments report 0.3 .. 0.9.
    ASSERT_FALSE(task.progress.empty());
    EXPECT_NEAR(task.progress.back(), 0.6, 1e-9);  // the empty second file reports nothing
}

// A folder and a missing path each give 2, and each leaves one message with the task.
TEST(MimeMessage, refuses_unreadable_attachments_before_sending) {
    RecordingTask task;
    const std::string dir = vd::test::MakeTempDir("unreadable");
    EXPECT_EQ(LMimeCheckAttachments(task, {dir}), 2);  // a folder is no file
    EXPECT_EQ(LMimeCheckAttachments(task, {dir + "/none.wav"}), 2);
    EXPECT_EQ(task.messages.size(), 2u);
}

}  // namespace
