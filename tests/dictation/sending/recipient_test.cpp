// Recipients: the list values kept by add and remove, the iterator, the
// send-method table, list texts, the record's keys and defaults, and secrets
// that are stored only obscured (plain ones left by earlier versions are
// rewritten). The settings file is read back as text to see what is stored.
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/settings_store.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Returns "<missing>" when the key is absent, so a test can tell an absent key from one stored
// empty.
std::string Read(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    if (!LSettingsRead(section, name, "", value)) return "<missing>";
    return value;
}

class Recipients : public ::testing::Test {
protected:
    // Clears sections SendTo1 to SendTo8 and both list values, nSendTo and Send/Default, so each
    // test starts with no recipients, whatever earlier tests stored.
    void SetUp() override {
        for (int i = 1; i <= 8; ++i)
            LSettingsDeleteTree(kLSettingsCurrentUser, ("SendTo" + std::to_string(i)).c_str());
        LSettingsDelete("Settings", "nSendTo");
        LSettingsDelete("Send", "Default");
    }
};

class TestRecipient : public LSendToRecipient {
public:
    void GetDefaultSubject(char* out) override { std::strcpy(out, kLDefaultEmailSubject); }
};

TEST_F(Recipients, count_and_iterator_skip_free_slots) {
    for (const char* key : {"SendTo1", "SendTo2", "SendTo4"})
        LSettingsWrite(key, "IsUsed", "1");
    // Slot 2 (SendTo3) is marked unused and nSendTo=4 bounds the scan, so the iterator visits 0, 1
    // and 3, and the first free slot is 2.
    LSettingsWrite("SendTo3", "IsUsed", "0");
    LSettingsWrite("Settings", "nSendTo", "4");
    EXPECT_EQ(LRecipientCountUsed(), 2);
    std::string seen;
    // Next moves index to the next used slot at or after it, or sets kLRecipientNone to end the
    // loop; ++it.index then steps past the slot just seen.
    for (LRecipientIter it{0, LRecipientScanCount()}; it.Next(), it.index != kLRecipientNone; ++it.index)
        seen += std::to_string(it.index) + " ";
    EXPECT_EQ(seen, "0 1 3 ");
    EXPECT_EQ(LRecipientFindFree(), 2);
}

TEST_F(Recipients, add_and_remove_keep_the_count_and_default) {
    ASSERT_TRUE(LRecipientAdd(0));
    ASSERT_TRUE(LRecipientAdd(1));
    ASSERT_TRUE(LRecipientAdd(2));
    // Three adds in a row give nSendTo 3, and the first recipient added becomes the default; index
    // 2 is stored under SendTo3.
    EXPECT_EQ(Read("Settings", "nSendTo"), "3");
    EXPECT_EQ(Read("Send", "Default"), "0");
    EXPECT_EQ(Read("SendTo3", "IsUsed"), "1");

    // Deleting the second of three leaves a gap that the next one takes.
    ASSERT_TRUE(LRecipientRemove(1));
    // nSendTo stays 3 with only two slots used, so it is not the count of used slots. The removed
    // slot loses its IsUsed key entirely.
    EXPECT_EQ(Read("Settings", "nSendTo"), "3");
    EXPECT_EQ(Read("SendTo2", "IsUsed"), "<missing>");
    EXPECT_EQ(LRecipientFindFree(), 1);

    // Removing the default moves it to the first used one.
    ASSERT_TRUE(LRecipientRemove(0));
    EXPECT_EQ(Read("Send", "Default"), "2");
    ASSERT_TRUE(LRecipientRemove(2));
    EXPECT_EQ(Read("Settings", "nSendTo"), "0");
    // With no recipient left, nSendTo drops to 0 and the default is stored as -1.
    EXPECT_EQ(Read("Send", "Default"), "-1");
}

TEST_F(Recipients, send_method_table_and_descriptions) {
    struct Case {
        const char* stored;
        LSendMethod method;
        const char* description;
    } cases[] = {
        {"0", kLSendMethodEmail, "Email (typist@example.org)"},
        {"1", kLSendMethodEmail, "Email (typist@example.org)"},
        {"2", kLSendMethodFolder, "Folder (/srv/in)"},
        {"3", kLSendMethodFtp, "Upload FTP (ftp.example.org)"},
        {"4", kLSendMethodRunCommand, "Run Command (scp %filepath% host:)"},
        {"5", kLSendMethodDelegate, "Vantrel Delegate"},
        {"7", kLSendMethodEmail, "Email (typist@example.org)"},
        {"-3", kLSendMethodEmail, "Email (typist@example.org)"},
        {"", kLSendMethodEmail, "Email (typist@example.org)"},
    };
    // Each description shows the one of these four values that belongs to the method. Stored codes
    // 0 and 1 both read as e-mail, and 7, -3 and an empty value fall back to e-mail as well. The
    // delegate description carries no value.
    LSettingsWrite("SendTo1", "EmailTo", "typist@example.org");
    LSettingsWrite("SendTo1", "Folder", "/srv/in");
    LSettingsWrite("SendTo1", "FtpServer", "ftp.example.org");
    LSettingsWrite("SendTo1", "RunCommand", "scp %filepath% host:");
    for (const Case& c : cases) {
        LSettingsWrite("SendTo1", "SendMethod", c.stored);
        EXPECT_EQ(LRecipientGetSendMethod("SendTo1"), c.method) << c.stored;
        char text[260];
        LRecipientGetDescription("SendTo1", text);
        EXPECT_STREQ(text, c.description) << c.stored;
    }
    // Writing goes through the other table; choice 5 is refused untouched.
    const char* written[5] = {"5", "3", "1", "2", "4"};
    // Choice m is stored through its own table: 0 writes 5 (delegate), 1 writes 3 (FTP), 2 writes
    // 1 (e-mail), 3 writes 2 (folder) and 4 writes 4 (run command).
    for (uint32_t m = 0; m < 5; ++m) {
        ASSERT_TRUE(LRecipientSetSendMethod("SendTo1", m));
        EXPECT_EQ(Read("SendTo1", "SendMethod"), written[m]);
    }
    EXPECT_FALSE(LRecipientSetSendMethod("SendTo1", 5));
    EXPECT_EQ(Read("SendTo1", "SendMethod"), "4");
}

TEST_F(Recipients, long_values_are_cut_in_descriptions) {
    LSettingsWrite("SendTo1", "SendMethod", "3");
    LSettingsWrite("SendTo1", "FtpServer", std::string(300, 'f').c_str());
    char text[260];
    LRecipientGetDescription("SendTo1", text);
    // Both cuts come to 257 characters. Here that is 12 for "Upload FTP (", 244 and the closing
    // ")". Below it is 8 for "Folder (", 248 and ")". Both fit the 260-byte buffer.
    EXPECT_EQ(std::string(text), "Upload FTP (" + std::string(244, 'f') + ")");
    LSettingsWrite("SendTo1", "SendMethod", "2");
    LSettingsWrite("SendTo1", "Folder", std::string(300, 'd').c_str());
    LRecipientGetDescription("SendTo1", text);
    EXPECT_EQ(std::string(text), "Folder (" + std::string(248, 'd') + ")");
}

TEST_F(Recipients, record_defaults_for_missing_keys) {
    TestRecipient r;
    LRecipientLoad(r, "SendTo1");
    EXPECT_EQ(r.sendMethod, kLSendMethodEmail);
    EXPECT_EQ(r.delegatePort, 99);
    EXPECT_EQ(r.split, 1);         // AutoSplit missing: on
    EXPECT_EQ(r.ftpLogonType, 1);  // FtpAnonymous missing: user account
    EXPECT_STREQ(r.ftpFolder, "/");
    EXPECT_STREQ(r.emailSubjectFormat, kLDefaultEmailSubject);
    EXPECT_FLOAT_EQ(r.splitSizeMb, 1.5f);
    // LSettingsFlagOnUnlessZero reads a missing key as on and a stored 0 as off.
    EXPECT_TRUE(LSettingsFlagOnUnlessZero("SendTo1", "AGCOn"));
    LSettingsWrite("SendTo1", "AGCOn", "0");
    EXPECT_FALSE(LSettingsFlagOnUnlessZero("SendTo1", "AGCOn"));
}

TEST_F(Recipients, record_round_trips_and_port_keeps_its_low_16_bits) {
    TestRecipient r;
    r.sendMethod = kLSendMethodFtp;
    std::strcpy(r.ftpServer, "ftp.example.org");
    r.ftpSecure = 1;
    r.ftpLogonType = 0;
    std::strcpy(r.ftpUserName, "typist");
    std::strcpy(r.ftpPassword, "ftp secret");
    std::strcpy(r.delegatePassword, "server secret");
    r.delegatePort = 8443;
    r.splitSizeMb = 2.5f;
    std::strcpy(r.commandLine, "cp %filepath% /tmp");
    ASSERT_TRUE(LRecipientSave(r, "SendTo1"));
    EXPECT_EQ(Read("SendTo1", "SendMethod"), "3");
    // Logon type 0 is stored as FtpAnonymous=1, the inverse of the field. AutoSplitSize is written
    // with six decimals.
    EXPECT_EQ(Read("SendTo1", "FtpAnonymous"), "1");
    EXPECT_EQ(Read("SendTo1", "AutoSplitSize"), "2.500000");

    TestRecipient back;
    LRecipientLoad(back, "SendTo1");
    EXPECT_EQ(back.sendMethod, kLSendMethodFtp);
    EXPECT_STREQ(back.ftpServer, "ftp.example.org");
    EXPECT_EQ(back.ftpSecure, 1);
    EXPECT_EQ(back.ftpLogonType, 0);
    EXPECT_STREQ(back.ftpPassword, "ftp secret");
    EXPECT_STREQ(back.delegatePassword, "server secret");
    EXPECT_EQ(back.delegatePort, 8443);
    EXPECT_STREQ(back.commandLine, "cp %filepath% /tmp");

    // 65636 is 65536 + 100. Loading keeps only the low 16 bits, so the port reads back as 100.
    LSettingsWrite("SendTo1", "DelegateServerPort", "65636");
    LRecipientLoadDelegate(back, "SendTo1");
    EXPECT_EQ(back.delegatePort, 100);

    // A stored e-mail code that is only ever read is written back as 1.
    LSettingsWrite("SendTo1", "SendMethod", "9");
    // Code 9 loads as e-mail, so the save that follows writes e-mail's code 1 rather than the 9 it
    // read.
    LRecipientLoad(back, "SendTo1");
    ASSERT_TRUE(LRecipientSave(back, "SendTo1"));
    EXPECT_EQ(Read("SendTo1", "SendMethod"), "1");
}

TEST_F(Recipients, secrets_are_stored_only_obscured_and_plain_ones_are_rewritten) {
    TestRecipient r;
    std::strcpy(r.ftpPassword, "ftp secret");
    ASSERT_TRUE(LRecipientSave(r, "SendTo1"));
    ASSERT_TRUE(LRecipientWriteSecret("SendTo1", "EncryptionKey", "typist key"));
    // Neither the save nor LRecipientWriteSecret leaves a key under the plain names, only under
    // the "__" names, and the stored key differs from its plain text.
    EXPECT_EQ(Read("SendTo1", "FtpPassword"), "<missing>");
    EXPECT_EQ(Read("SendTo1", "EncryptionKey"), "<missing>");
    EXPECT_NE(Read("SendTo1", "__FtpPassword"), "<missing>");
    EXPECT_NE(Read("SendTo1", "__EncryptionKey"), "typist key");

    // An earlier version's plain value: read once, then kept only obscured.
    LSettingsWrite("SendTo2", "EncryptionKey", "old plain key");
    char key[260];
    // This first read returns the plain value and deletes its key. The second read below still
    // returns the same text after the plain key is gone.
    LRecipientReadSecret("SendTo2", "EncryptionKey", key);
    EXPECT_STREQ(key, "old plain key");
    EXPECT_EQ(Read("SendTo2", "EncryptionKey"), "<missing>");
    LRecipientReadSecret("SendTo2", "EncryptionKey", key);
    EXPECT_STREQ(key, "old plain key");

    // No secret is left in the settings file in the clear.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::string all;
    // grep -r -l lists the files under XDG_CONFIG_HOME that hold any of the three plain texts; a
    // nonzero exit means none matched, or grep itself failed.
    const ToolResult r2 = RunTool({"grep", "-r", "-l", "secret\\|plain key\\|typist key", config});
    EXPECT_NE(r2.exitCode, 0) << r2.out;
}

TEST_F(Recipients, delete_settings_clears_the_keys_but_not_the_list_values) {
    TestRecipient r;
    std::strcpy(r.emailTo, "a@example.org");
    std::strcpy(r.ftpPassword, "pw");
    ASSERT_TRUE(LRecipientSave(r, "SendTo3"));
    LRecipientWriteSecret("SendTo3", "EncryptionKey", "k");
    LSettingsWrite("SendTo3", "Name", "Typist");
    LSettingsWrite("SendTo3", "SendFileFormat", "1");
    // Adding index 2 sets SendTo3/IsUsed and nSendTo 3. LRecipientDeleteSettings then removes the
    // saved, secret and extra keys but leaves those two values.
    ASSERT_TRUE(LRecipientAdd(2));
    ASSERT_TRUE(LRecipientDeleteSettings(2));
    for (const char* key : {"Name", "EmailTo", "__FtpPassword", "__EncryptionKey", "SendFileFormat", "AutoSplit"})
        EXPECT_EQ(Read("SendTo3", key), "<missing>") << key;
    EXPECT_EQ(Read("SendTo3", "IsUsed"), "1");
    EXPECT_EQ(Read("Settings", "nSendTo"), "3");
}

TEST_F(Recipients, codec_files_default_to_gsm_and_read_a_cut_format_record) {
    const LCodecFormat def = LDefaultRecipientCodecFormat();
    // The default codec record: format tag 49, 22050 samples per second, 4478 bytes per second,
    // 65-byte blocks, and two extra bytes that read little-endian as 320.
    EXPECT_EQ(def.header.formatTag, 49);
    EXPECT_EQ(def.header.sampleRate, 22050u);
    EXPECT_EQ(def.header.byteRate, 4478u);
    EXPECT_EQ(def.header.blockAlign, 65);
    EXPECT_EQ(def.header.extraSize, 2);
    EXPECT_EQ(def.extra[0] | def.extra[1] << 8, 320);

    const std::string dir = MakeTempDir();
    LCodecFormat f = def;
    // A missing file and a 10-byte one are both refused, and after the refusals the record's
    // format tag is still the one copied from the default.
    EXPECT_FALSE(LReadCodecFile((dir + "/none.wff").c_str(), &f));
    WriteFileBytes(dir + "/short.wff", std::string(10, '\x01'));
    EXPECT_FALSE(LReadCodecFile((dir + "/short.wff").c_str(), &f));
    EXPECT_EQ(f.header.formatTag, 49);
}

}  // namespace
