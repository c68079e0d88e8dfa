// The settings records of the program's windows that do more than name one
// key: the two creation prompts read through one record, a recipient's
// writes kept until the wizard finishes, the other-programs window's counters
// and link records, the hot-key entries, and the 64-bit numbers. Each test
// starts from a settings file written by hand and checks the file the
// records leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/setting_value.h"
#include "app/dialogs/hot_key_settings.h"
#include "app/dialogs/prompt_settings.h"
#include "app/dialogs/recipient_page_settings.h"
#include "app/dialogs/suite_usage_settings.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::ReadFileBytes;
using vd::test::WriteFileBytes;

// The first line of every settings file the program writes.
constexpr char kHeader[] = "# Vantrel Dictate settings: one key=value per line. Written by the program.\n";

// Replaces the settings file (after the header line) as another program
// would: a new file renamed over the old one, which the store reads again at
// its next call. The file doubles a backslash in a key or a value.
void PlantSettings(const std::string& text) {
    const std::string& path = LSettingsDomain::Main().FilePath();
    const std::string planted = path + ".planted";
    ASSERT_TRUE(WriteFileBytes(planted, kHeader + text));
    ASSERT_EQ(std::rename(planted.c_str(), path.c_str()), 0);
}

// The file without its first line.
std::string SettingsText() {
    const std::string text = ReadFileBytes(LSettingsDomain::Main().FilePath());
    EXPECT_EQ(text.rfind(kHeader, 0), 0u) << text;
    return text.substr(std::min(text.size(), sizeof kHeader - 1));
}

TEST(SettingsRecords, prompts_read_their_own_section_with_their_own_defaults) {
    PlantSettings("Prompt1/MinChars=5\n"
                  "Prompt1/ValidateChars=1\n"
                  "Prompt2/Prompt=1\n"
                  "Prompt2/Text=Client:\n");
    struct Case {
        const char* section;
        const char* text;
        const char* tag;
        bool prompt;
        bool validate;
        int minimum;
        int maximum;
    } cases[] = {
        {"Prompt1", "Enter case or file no.:", "fileno", false, true, 5, 256},
        {"Prompt2", "Client:", "client", true, false, 2, 256},
        // Any other section is the first prompt's.
        {"Prompt3", "Enter case or file no.:", "fileno", false, true, 5, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const LPromptSettings& prompt = LPromptSettingsOf(c.section);
        EXPECT_EQ(prompt.text.Value(), c.text);
        EXPECT_EQ(prompt.xmlTag.Value(), c.tag);
        EXPECT_EQ(prompt.prompt.On(), c.prompt);
        EXPECT_EQ(prompt.validateChars.On(), c.validate);
        EXPECT_EQ(prompt.minChars.Read(), c.minimum);
        EXPECT_EQ(prompt.maxChars.Read(), c.maximum);
    }
    // The new-dictation command reads the tag without the page's default.
    LStringLongTemplate<char> tag;
    EXPECT_FALSE(kLPrompt2Settings.xmlTag.ReadLongOr("", tag));
    EXPECT_EQ(std::string(tag.View()), "");
}

TEST(SettingsRecords, wizard_writes_wait_for_commit_and_a_later_value_wins) {
    const std::string before = "SendTo2/Name=Old\n";
    PlantSettings(before);
    {
        LRecipientWrites writes(true);
        EXPECT_TRUE(writes.Write(kLRecipientName.At("SendTo2"), "First"));
        EXPECT_TRUE(writes.Write(kLRecipientSendFileFormat.At("SendTo2"), 2));
        EXPECT_TRUE(writes.Write(kLRecipientConfirmSend.At("SendTo2"), true));
        EXPECT_TRUE(writes.Write(kLRecipientName.At("SendTo2"), "Typist"));
        EXPECT_TRUE(writes.Write(kLEncryptionEnabled, false));
        EXPECT_EQ(SettingsText(), before);
        EXPECT_TRUE(writes.Commit());
    }
    EXPECT_EQ(SettingsText(), "SendTo2/ConfirmSend=1\n"
                              "SendTo2/Name=Typist\n"
                              "SendTo2/SendFileFormat=2\n"
                              "Settings/EncryptionEnabled=0\n");
    char name[kLSettingsTextSize];
    LRecipientPageReadName("SendTo2", name);
    EXPECT_STREQ(name, "Typist");
    LRecipientPageReadName("SendTo5", name);
    EXPECT_STREQ(name, "");
}

TEST(SettingsRecords, sheet_writes_go_at_once_and_secrets_only_obscured) {
    PlantSettings("");
    LRecipientWrites writes(false);
    EXPECT_TRUE(writes.Write(kLRecipientAgcOn.At("SendTo1"), false));
    EXPECT_EQ(SettingsText(), "SendTo1/AGCOn=0\n");
    EXPECT_TRUE(writes.Write(kLRecipientEncryptionKey.At("SendTo1"), "s3cret"));
    const std::string text = SettingsText();
    EXPECT_NE(text.find("SendTo1/__EncryptionKey="), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    char key[kLSettingsTextSize] = {};
    LRecipientReadSecret("SendTo1", kLRecipientEncryptionKey.name, key);
    EXPECT_STREQ(key, "s3cret");
}

TEST(SettingsRecords, suite_counts_beyond_32_bits_and_links_in_numbered_sections) {
    PlantSettings("SuiteUsage/=SuiteUsage\n"
                  "SuiteUsage/os=4294967290\n"
                  "SuiteUsage\\\\Links/=SuiteUsage\\\\Links\n"
                  "SuiteUsage\\\\Links/1/=1\n"
                  "SuiteUsage\\\\Links/1/lc=4\n"
                  "SuiteUsage\\\\Links/1/lf=Edit a recording\n"
                  "SuiteUsage\\\\Links/1/lk=wavepad\n"
                  "SuiteUsage\\\\Links/1/lt=Audio\n");
    LSuiteAddUsage(kLSuiteSecondsOpen, 10);
    LSuiteAddUsage(kLSuiteOpenedInWindow, 1);
    LSuiteCountLinkRecord("wavepad", "Audio", "Edit a recording");
    LSuiteCountLinkRecord("wavepad", "Audio", "Burn a disc");
    EXPECT_EQ(SettingsText(), "SuiteUsage/=SuiteUsage\n"
                              "SuiteUsage/oi=1\n"
                              "SuiteUsage/os=4294967300\n"
                              "SuiteUsage\\\\Links/=SuiteUsage\\\\Links\n"
                              "SuiteUsage\\\\Links/1/=1\n"
                              "SuiteUsage\\\\Links/1/lc=5\n"
                              "SuiteUsage\\\\Links/1/lf=Edit a recording\n"
                              "SuiteUsage\\\\Links/1/lk=wavepad\n"
                              "SuiteUsage\\\\Links/1/lt=Audio\n"
                              "SuiteUsage\\\\Links/2/=2\n"
                              "SuiteUsage\\\\Links/2/lc=1\n"
                              "SuiteUsage\\\\Links/2/lf=Burn a disc\n"
                              "SuiteUsage\\\\Links/2/lk=wavepad\n"
                              "SuiteUsage\\\\Links/2/lt=Audio\n");
    EXPECT_EQ(kLSuiteSecondsOpen.Read(), 4294967300LL);
    // The 32-bit reading saturates.
    EXPECT_EQ(kLSuiteSecondsOpen.ReadInt(), 2147483647);
}

TEST(SettingsRecords, hot_key_entries_are_written_and_removed_whole) {
    PlantSettings("Hotkey/Enabled=1\n");
    ASSERT_TRUE(LHotKeyWriteEntry(3, 1020, 65));
    const std::string written = SettingsText();
    EXPECT_NE(written.find("Hotkey/Details/3/Command=1020\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Hotkey/Details/3/Key=65\n"), std::string::npos) << written;
    EXPECT_TRUE(LHotKeyDeleteEntry(3));
    const std::string removed = SettingsText();
    EXPECT_EQ(removed.find("Hotkey/Details/3/"), std::string::npos) << removed;
    EXPECT_NE(removed.find("Hotkey/Enabled=1\n"), std::string::npos) << removed;
}

}  // namespace
