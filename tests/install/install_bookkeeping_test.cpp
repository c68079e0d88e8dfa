// The install bookkeeping: where the program counts as installed (walked by
// device and inode, so a linked path counts too), the shared files copied
// without overwriting the user's (but the sample "test.wav" always renewed;
// compared with cmp), the version and date settings of a first install and
// of an update, and when the bookkeeping is due again.
#include "install/install_bookkeeping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "install/update_check.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Returns the stored text, or "(none)" both when the read reports failure and when it falls back
// to its default, so "(none)" always means the setting is absent.
std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead(section, name, "(none)", value) ? value : "(none)";
}

// cmp -s prints nothing and exits 0 only when both files hold the same bytes; any difference or a
// missing file gives a nonzero exit and so false.
bool SameBytes(const std::string& a, const std::string& b) {
    return RunTool({"cmp", "-s", a, b}).exitCode == 0;
}

// Each program path is checked against the prefix by device and inode while walking up its
// folders, so the linked path counts too; a file at the filesystem root and a bare name with no
// folder do not.
TEST(InstallBookkeeping, a_program_in_or_below_the_prefix_counts_as_installed) {
    const std::string root = MakeTempDir("prefix");
    const std::string other = MakeTempDir("elsewhere");
    RunTool({"mkdir", "-p", root + "/bin", root + "/lib/vantrel/deeper", other + "/bin"});
    // other/linked points at the prefix, so other/linked/bin is the prefix's own bin folder,
    // though its text does not start with the prefix.
    symlink(root.c_str(), (other + "/linked").c_str());
    struct Case {
        std::string program;
        bool installed;
    } cases[] = {
        {root + "/bin/vantrel-dictate", true},
        {root + "/lib/vantrel/deeper/vantrel-dictate", true},
        {other + "/linked/bin/vantrel-dictate", true},
        {other + "/bin/vantrel-dictate", false},
        {"/vantrel-dictate", false},
        {"vantrel-dictate", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LIsInstalledInApplications(c.program.c_str(), root.c_str()), c.installed) << c.program;
    // When the prefix itself does not exist, nothing can lie inside it, even a path that begins
    // with the prefix text.
    EXPECT_FALSE(LIsInstalledInApplications((root + "/bin/x").c_str(), (root + "/missing").c_str()));
}

// The target already holds a user's test.wav and notes.txt; only the sample must be overwritten,
// the notes kept, and the nested folder created.
TEST(InstallBookkeeping, new_files_are_copied_the_users_kept_and_the_sample_renewed) {
    const std::string source = MakeTempDir("install");
    const std::string target = MakeTempDir("shared");
    RunTool({"mkdir", "-p", source + "/Samples/Letters"});
    WriteFileBytes(source + "/test.wav", "RIFF new sample");
    WriteFileBytes(source + "/notes.txt", "shipped notes");
    WriteFileBytes(source + "/Samples/Letters/letter.txt", "shipped letter");
    symlink("/etc/passwd", (source + "/link").c_str());
    WriteFileBytes(target + "/test.wav", "RIFF the user's old sample");
    WriteFileBytes(target + "/notes.txt", "the user's notes");

    LCopyNewFiles(source.c_str(), target.c_str());
    EXPECT_TRUE(SameBytes(source + "/test.wav", target + "/test.wav"));
    EXPECT_EQ(ReadFileBytes(target + "/notes.txt"), "the user's notes");
    EXPECT_TRUE(SameBytes(source + "/Samples/Letters/letter.txt", target + "/Samples/Letters/letter.txt"));
    struct stat st = {};
    EXPECT_NE(lstat((target + "/link").c_str(), &st), 0);
    // Folders made by the copy carry no group or other permission bits (mode & 077 is zero).
    ASSERT_EQ(stat((target + "/Samples").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A missing source changes nothing; a missing target is made.
    LCopyNewFiles((source + "/none").c_str(), (target + "/made").c_str());
    // A missing source leaves the missing target uncreated.
    EXPECT_FALSE(LFolderExists((target + "/made").c_str()));
    // Copying a subfolder into a target that does not exist yet makes it and places the tree below
    // it, so Letters/letter.txt lands directly under made.
    LCopyNewFiles((source + "/Samples").c_str(), (target + "/made").c_str());
    EXPECT_TRUE(SameBytes(source + "/Samples/Letters/letter.txt", target + "/made/Letters/letter.txt"));
}

// Gives each test a resources folder with install/test.wav and resources/ref.txt, a cleared set of
// bookkeeping settings and a program file whose modification time the due check compares against.
class Bookkeeping : public ::testing::Test {
protected:
    void SetUp() override {
        resources = MakeTempDir("resources");
        RunTool({"mkdir", "-p", resources + "/install", resources + "/resources"});
        WriteFileBytes(resources + "/install/test.wav", "RIFF sample");
        WriteFileBytes(resources + "/resources/ref.txt", "partner-42\nsecond line\n");
        // Points the bookkeeping at this folder instead of the real resources; TearDown passes
        // nullptr to undo it.
        LSetInstallResourcesForTesting(resources.c_str());
        // Deleting these settings makes every test start as a first install.
        for (const char* name : {"CurrentVersion", "PreviousVersion", "InstallDate", "InstallDateFirst",
                                 "RunsSinceLastInstall", "OSCheckRequired", "NewerVersion", "OSCheck"})
            LSettingsDelete("Settings", name);
        program = MakeTempDir("bin") + "/vantrel-dictate";
        WriteFileBytes(program, "program");
    }
    void TearDown() override { LSetInstallResourcesForTesting(nullptr); }

    std::string resources;
    std::string program;
};

TEST_F(Bookkeeping, a_first_install_writes_the_versions_dates_and_referrer) {
    // With no CurrentVersion or InstallDate stored, bookkeeping is due.
    EXPECT_TRUE(LIsInstallBookkeepingDue(program.c_str()));
    LSettingsWrite("Settings", "NewerVersion", "805");
    // InstallDate must fall between this moment and five seconds later.
    const std::time_t before = std::time(nullptr);
    LDoInstallBookkeeping();
    EXPECT_EQ(Setting("Settings", "CurrentVersion"), kLProgramVersionText);
    EXPECT_EQ(Setting("Settings", "PreviousVersion"), "(none)");
    EXPECT_EQ(Setting("Settings", "OSCheckRequired"), "1");
    EXPECT_EQ(Setting("Settings", "RunsSinceLastInstall"), "0");
    EXPECT_EQ(Setting("Settings", "NewerVersion"), "(none)");
    const long long installed = LSettingsReadInt64("Settings", "InstallDate", 0);
    EXPECT_GE(installed, before);
    EXPECT_LE(installed, before + 5);
    // On a first install both dates are the same value.
    EXPECT_EQ(LSettingsReadInt64("Settings", "InstallDateFirst", 0), installed);
    // The referrer is the first line of ref.txt, "partner-42", without "second line"; it is
    // written to both the settings and the shared settings.
    EXPECT_EQ(Setting("Software", "Ref"), "partner-42");
    char shared[kLSettingsTextSize];
    LSharedSettingsGet("Software", "Ref", "", shared);
    EXPECT_STREQ(shared, "partner-42");
    char folder[260];
    LGetSharedFolder(folder);
    EXPECT_TRUE(SameBytes(resources + "/install/test.wav", std::string(folder) + "/test.wav"));
    // Once the bookkeeping has run, it is no longer due for the same program and version.
    EXPECT_FALSE(LIsInstallBookkeepingDue(program.c_str()));
}

TEST_F(Bookkeeping, an_update_keeps_the_first_date_and_notes_the_previous_version) {
    LDoInstallBookkeeping();
    const long long first = LSettingsReadInt64("Settings", "InstallDateFirst", 0);
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(first - 1000).c_str());
    LSettingsWrite("Settings", "OSCheckRequired", "0");

    // Bookkeeping is due when the stored version differs or the program file is newer than
    // InstallDate: with an mtime of 1000, an InstallDate of 1010 is not due, 990 is.
    struct Case {
        const char* what;
        const char* version;
        long long installDateShift;  // against the program's modification time
        bool due;
    } cases[] = {
        {"nothing changed", kLProgramVersionText, 10, false},
        {"another version", "8.01", 10, true},
        {"a newer program file", kLProgramVersionText, -10, true},
    };
    struct stat st = {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    for (const Case& c : cases) {
        LSettingsWrite("Settings", "CurrentVersion", c.version);
        LSettingsWrite("Settings", "InstallDate", std::to_string(st.st_mtime + c.installDateShift).c_str());
        EXPECT_EQ(LIsInstallBookkeepingDue(program.c_str()), c.due) << c.what;
    }
    // With no InstallDate at all, the due check has nothing to compare and answers due.
    LSettingsDelete("Settings", "InstallDate");
    EXPECT_TRUE(LIsInstallBookkeepingDue(program.c_str()));

    // The version stored before the update becomes PreviousVersion.
    LSettingsWrite("Settings", "CurrentVersion", "8.01");
    LDoInstallBookkeeping();
    EXPECT_EQ(Setting("Settings", "PreviousVersion"), "8.01");
    EXPECT_EQ(Setting("Settings", "CurrentVersion"), kLProgramVersionText);
    EXPECT_EQ(LSettingsReadInt64("Settings", "InstallDateFirst", 0), first - 1000);
    // Not a first install: no check is asked for.
    EXPECT_EQ(Setting("Settings", "OSCheckRequired"), "0");
}

// Run through the install thread; the test expects the bookkeeping to have finished when
// StopAndWait returns, writing an empty Ref when ref.txt is missing.
TEST_F(Bookkeeping, a_missing_referrer_file_leaves_an_empty_referrer) {
    unlink((resources + "/resources/ref.txt").c_str());
    LInstallThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityBackground), 0);
    thread.StopAndWait();
    EXPECT_EQ(Setting("Software", "Ref"), "");
    EXPECT_EQ(Setting("Settings", "CurrentVersion"), kLProgramVersionText);
}

}  // namespace
