// The file behind the settings store: its text form, exact keys and values,
// re-reading after other writers, and refusing to write over what it could
// not read.
#include "foundation/settings_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

// Each test gets a fresh folder, so every domain starts with no file.
std::string NewFilePath() {
    return vd::test::MakeTempDir("settings") + "/com.korvanesoftware.test";
}

// The line the store writes at the top of each file; every expected file text below begins with
// it.
const char kHeader[] = "# Vantrel Dictate settings: one key=value per line. Written by the program.\n";

}  // namespace

TEST(SettingsFile, keys_and_values_are_kept_exactly_and_written_in_key_order) {
    const std::string path = NewFilePath();
    LSettingsDomain domain(path);
    ASSERT_TRUE(domain.Set("Settings/Runs", "3")) << LFailureText();
    ASSERT_TRUE(domain.Set("SuiteUsage\\Links/Key=1", "a\nb\r\tc = d\\"));
    ASSERT_TRUE(domain.Set("#Hash/x", " lead and trail "));
    ASSERT_TRUE(domain.Set("settings/runs", "lower case is another key"));

    // Lines follow byte order of the original keys, so "#" (0x23) sorts before "S" and "S" before
    // "s". A leading "#" in a key becomes \x23 so the line cannot read as a comment. A tab becomes
    // \x09, newline and return become \n and \r, a backslash is doubled, and "=" is escaped only
    // inside a key. Spaces at either end of a value are kept.
    EXPECT_EQ(vd::test::ReadFileBytes(path), std::string(kHeader) +
                                                 "\\x23Hash/x= lead and trail \n"
                                                 "Settings/Runs=3\n"
                                                 "SuiteUsage\\\\Links/Key\\=1=a\\nb\\r\\x09c = d\\\\\n"
                                                 "settings/runs=lower case is another key\n");

    LSettingsDomain reader(path);
    std::string value;
    ASSERT_TRUE(reader.Get("SuiteUsage\\Links/Key=1", value));
    EXPECT_EQ(value, "a\nb\r\tc = d\\");
    ASSERT_TRUE(reader.Get("#Hash/x", value));
    EXPECT_EQ(value, " lead and trail ");
    ASSERT_TRUE(reader.Get("Settings/Runs", value));
    EXPECT_EQ(value, "3");

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The settings file is private to its owner, with mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsFile, a_missing_configuration_folder_is_made_private) {
    const std::string folder = vd::test::MakeTempDir("settings") + "/new/config";
    LSettingsDomain domain(folder + "/com.korvanesoftware.test");
    ASSERT_TRUE(domain.Set("A", "1")) << LFailureText();
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SettingsFile, every_byte_but_nul_survives_the_text_form) {
    // Random keys and values use every byte from 1 to 255, and the fixed seed makes failures
    // repeat. The three extra entries cover text that looks like an escape, a lone "=" and the
    // empty key.
    std::mt19937 rng(31);
    LSettingsValues values;
    for (int i = 0; i < 300; ++i) {
        std::string key(1 + rng() % 20, 'k');
        std::string value(rng() % 40, 'v');
        for (auto& c : key)
            c = static_cast<char>(1 + rng() % 255);
        for (auto& c : value)
            c = static_cast<char>(1 + rng() % 255);
        values[key] = value;
    }
    values["\\x41"] = "\\x00 \\q \\";
    values["="] = "=";
    values[""] = "empty key";

    const std::string text = LSettingsFormatFile(values, {});
    LSettingsValues back;
    std::vector<std::string> unread;
    LSettingsParseFile(text, back, unread);
    EXPECT_EQ(back, values);
    EXPECT_TRUE(unread.empty());
}

TEST(SettingsFile, lines_it_cannot_read_are_kept_on_rewrite) {
    const std::string path = NewFilePath();
    // A comment line and a line without "=" are not read as entries but are kept, in order,
    // between the added header and the sorted keys. The CRLF ending of K=v still reads as "v" and
    // is rewritten with LF.
    ASSERT_TRUE(vd::test::WriteFileBytes(path, "# my note\nno equals sign here\nK=v\r\n"));
    LSettingsDomain domain(path);
    std::string value;
    ASSERT_TRUE(domain.Get("K", value));
    EXPECT_EQ(value, "v");
    ASSERT_TRUE(domain.Set("A", "1"));
    EXPECT_EQ(vd::test::ReadFileBytes(path), std::string(kHeader) + "# my note\nno equals sign here\nA=1\nK=v\n");
}

TEST(SettingsFile, a_file_replaced_by_another_writer_is_read_again) {
    const std::string path = NewFilePath();
    LSettingsDomain domain(path);
    ASSERT_TRUE(domain.Set("Sec/Name", "ours"));
    std::string value;
    ASSERT_TRUE(domain.Get("Sec/Name", value));

    // Another program replaces the file the way we do (new file, rename) and
    // then edits it in place.
    const auto replaced = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                             "import os, sys\n"
                                             "p = sys.argv[1]\n"
                                             "open(p + '.new', 'w').write('Sec/Name=theirs\\n')\n"
                                             "os.rename(p + '.new', p)\n",
                                             path});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    ASSERT_TRUE(domain.Get("Sec/Name", value));
    EXPECT_EQ(value, "theirs");

    // The same file now holds different, longer text with no rename, so the domain has to notice
    // the change in content itself.
    ASSERT_TRUE(vd::test::WriteFileBytes(path, "Sec/Name=edited in place, longer\n"));
    ASSERT_TRUE(domain.Get("Sec/Name", value));
    EXPECT_EQ(value, "edited in place, longer");
}

TEST(SettingsFile, a_file_that_cannot_be_read_is_not_written_over) {
    // A folder where the file should be: it exists, but reading it fails.
    const std::string path = NewFilePath();
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(vd::test::WriteFileBytes(path + "/inside", "x"));
    LSettingsDomain domain(path);
    // Set must not replace the folder, and the failure it records names the path.
    EXPECT_FALSE(domain.Set("A", "1"));
    EXPECT_NE(std::string(LFailureText()).find(path), std::string::npos) << LFailureText();
    // Reads fail quietly: they leave the thread's failure record as it was.
    LFailText("earlier");
    std::string value;
    EXPECT_FALSE(domain.Get("A", value));
    EXPECT_STREQ(LFailureText(), "earlier");
    EXPECT_EQ(vd::test::ReadFileBytes(path + "/inside"), "x");
}

TEST(SettingsFile, a_lock_held_too_long_fails_the_write_and_says_so) {
    const std::string path = NewFilePath();
    LSettingsDomain domain(path);
    ASSERT_TRUE(domain.Set("A", "before"));

    // The earlier Set left the .lock file beside the settings file, since it opens without
    // O_CREAT. Holding an exclusive flock on it blocks the domain's writer.
    const int held = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const uint32_t oldTimeout = LSettingsLockTimeout();
    // The timeout is set to 300 ms so that the failed Set returns quickly; the old timeout is
    // restored at the end.
    LSettingsSetLockTimeout(300);
    EXPECT_FALSE(domain.Set("A", "during"));
    EXPECT_NE(std::string(LFailureText()).find("locked"), std::string::npos) << LFailureText();
    close(held);

    std::string value;
    // The refused write changed nothing. Closing the descriptor released the lock, so writing
    // works again.
    ASSERT_TRUE(domain.Get("A", value));
    EXPECT_EQ(value, "before");
    EXPECT_TRUE(domain.Set("A", "after"));
    LSettingsSetLockTimeout(oldTimeout);
}
