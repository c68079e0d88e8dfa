// The recipient record against the settings file: a hand-written file is
// loaded and saved again with every key name and stored form unchanged, and
// the send format reads every stored number as one of its three formats.
#include "dictation/sending/recipient_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

namespace {

// Overrides the default-subject hook with a fixed text, so a load that finds no
// EmailSubjectFormatSend key yields kLDefaultEmailSubject, which the defaults test checks.
class TestRecipient : public LSendToRecipient {
public:
    void GetDefaultSubject(char* out) override { std::strcpy(out, kLDefaultEmailSubject); }
};

// Returns the stored form that LSettingsObscure makes for a value, so the fixture holds secrets
// exactly as a save writes them, and a load must turn them back into the plain text.
std::string Obscured(const char* value) {
    LStringLongTemplate<char> stored;
    LSettingsObscure(value, stored);
    return stored.c_str();
}

// The recipient's lines as the record saves them (its own keys in a fixed
// order of the file: by key).
std::string FixtureLines() {
    // Secrets sit only under the "__"-prefixed keys, in obscured form. Settings/TestEmailAddress
    // lies outside SendTo3, yet the first test still expects it back after the save.
    return "SendTo3/AutoSplit=0\n"
           "SendTo3/AutoSplitSize=2.250000\n"
           "SendTo3/DelegateLoginEmail=typist@example.org\n"
           "SendTo3/DelegateServerAddress=dictation.example.org\n"
           "SendTo3/DelegateServerPort=8443\n"
           "SendTo3/DelegateServerSSLEnabled=1\n"
           "SendTo3/EmailSubjectFormatSend=Dictation %filename%\n"
           "SendTo3/EmailTo=office@example.org\n"
           "SendTo3/Folder=/srv/dictations\n"
           "SendTo3/FtpAnonymous=0\n"
           "SendTo3/FtpDirectory=/incoming\n"
           "SendTo3/FtpSecure=1\n"
           "SendTo3/FtpServer=ftp.example.org:2121\n"
           "SendTo3/FtpUserName=scribe\n"
           "SendTo3/RunCommand=copy-out %filepath%\n"
           "SendTo3/RunCommandShowConsole=1\n"
           "SendTo3/SendMethod=3\n"
           "SendTo3/__DelegateLoginPassword=" +
           Obscured("delegate pw") +
           "\n"
           "SendTo3/__FtpPassword=" +
           Obscured("ftp pw") +
           "\n"
           "Settings/TestEmailAddress=me@example.org\n";
}

// Compares files as sets of lines, so key order, blank lines and the "# fixture" header that
// WriteFile adds do not count, and a duplicated line counts once.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.insert(line);
    return lines;
}

class RecipientSettings : public ::testing::Test {
protected:
    void SetUp() override { m_path = LSettingsDomain::Main().FilePath(); }
    // Replaces the whole main settings file; the leading comment line is dropped by Lines before
    // any comparison.
    void WriteFile(const std::string& lines) { ASSERT_TRUE(vd::test::WriteFileBytes(m_path, "# fixture\n" + lines)); }
    std::string m_path;
};

}  // namespace

TEST_F(RecipientSettings, a_loaded_record_saves_every_key_as_it_was_stored) {
    WriteFile(FixtureLines());
    TestRecipient record;
    LRecipientLoad(record, "SendTo3");
    EXPECT_EQ(record.sendMethod, kLSendMethodFtp);
    EXPECT_STREQ(record.ftpServer, "ftp.example.org:2121");
    // FtpAnonymous=0 loads as logon type 1, and AutoSplitSize=2.250000 loads as 2.25.
    EXPECT_EQ(record.ftpLogonType, 1u);
    EXPECT_STREQ(record.ftpPassword, "ftp pw");
    EXPECT_STREQ(record.delegatePassword, "delegate pw");
    EXPECT_EQ(record.delegatePort, 8443);
    EXPECT_FLOAT_EQ(record.splitSizeMb, 2.25f);

    // Emptying the file first means every line read back was written by this save, and the
    // expected set still includes Settings/TestEmailAddress.
    WriteFile("");
    ASSERT_TRUE(LRecipientSave(record, "SendTo3"));
    EXPECT_EQ(Lines(vd::test::ReadFileBytes(m_path)), Lines(FixtureLines()));
}

TEST_F(RecipientSettings, missing_keys_load_the_defaults) {
    WriteFile("");
    TestRecipient record;
    LRecipientLoad(record, "SendTo3");
    EXPECT_EQ(record.sendMethod, kLSendMethodEmail);
    EXPECT_EQ(record.delegatePort, kLDefaultDelegatePort);
    EXPECT_STREQ(record.ftpFolder, "/");
    EXPECT_STREQ(record.emailSubjectFormat, kLDefaultEmailSubject);
    // With AutoSplit and AutoSplitSize missing, splitting is on, with 1.5 MB parts.
    EXPECT_EQ(record.split, 1);
    EXPECT_FLOAT_EQ(record.splitSizeMb, 1.5f);
    EXPECT_EQ(record.ftpLogonType, 1u);
}

TEST_F(RecipientSettings, send_format_reads_any_stored_number_as_one_of_three) {
    struct Case {
        const char* line;
        LSendFormat format;
    };
    // A missing key, an empty value, an out-of-range 3 and a negative -1 all fall back to
    // kDictation. Only 1 and 2 pick the sound-only formats.
    const Case cases[] = {
        {"", LSendFormat::kDictation},
        {"SendTo2/SendFileFormat=\n", LSendFormat::kDictation},
        {"SendTo2/SendFileFormat=0\n", LSendFormat::kDictation},
        {"SendTo2/SendFileFormat=1\n", LSendFormat::kWave},
        {"SendTo2/SendFileFormat=2\n", LSendFormat::kMp3},
        {"SendTo2/SendFileFormat=3\n", LSendFormat::kDictation},
        {"SendTo2/SendFileFormat=-1\n", LSendFormat::kDictation},
    };
    for (const Case& c : cases) {
        WriteFile(c.line);
        EXPECT_EQ(LRecipientGetSendFormat("SendTo2"), c.format) << c.line;
    }
    EXPECT_FALSE(LSendFormatIsSoundOnly(LSendFormat::kDictation));
    EXPECT_TRUE(LSendFormatIsSoundOnly(LSendFormat::kWave));
    EXPECT_TRUE(LSendFormatIsSoundOnly(LSendFormat::kMp3));

    WriteFile("");
    // Saving kMp3 into an empty file writes just this one key, with the stored number 2.
    ASSERT_TRUE(LRecipientSetSendFormat("SendTo2", LSendFormat::kMp3));
    EXPECT_EQ(Lines(vd::test::ReadFileBytes(m_path)), Lines("SendTo2/SendFileFormat=2\n"));
}

TEST_F(RecipientSettings, deleting_a_recipient_keeps_its_list_value_and_other_recipients) {
    // Adds the remaining per-recipient keys, a third secret and a neighbouring SendTo4, so the
    // test shows the delete taking every SendTo3 key except IsUsed.
    WriteFile(FixtureLines() +
              "SendTo3/AGCOn=1\nSendTo3/Backup=1\nSendTo3/BackupFolder=/b\nSendTo3/ConfirmSend=1\n"
              "SendTo3/FileNameFormat=%filename%\nSendTo3/IsUsed=1\nSendTo3/Name=Office\n"
              "SendTo3/SendFileFormat=1\nSendTo3/__EncryptionKey=" +
              Obscured("k") + "\nSendTo4/Name=Other\n");
    // Recipient index 2 names the SendTo3 section: indices count from zero, section numbers from
    // one.
    ASSERT_TRUE(LRecipientDeleteSettings(2));
    EXPECT_EQ(Lines(vd::test::ReadFileBytes(m_path)),
              Lines("SendTo3/IsUsed=1\nSendTo4/Name=Other\nSettings/TestEmailAddress=me@example.org\n"));
}
