/*
 * Checks how the working data folders are chosen and made, and what start-up removes. The folders
 * default to a subfolder of the documents folder, follow an XDG user-dirs file, and fall back to
 * the default when the chosen folder cannot be made. The tests share one process's state: the
 * first test relies on the set-up happening at first use, and later tests change settings and then
 * call LSetUpWorkingFoldersAgainForTesting. The clean-up tests leave files behind from a killed
 * child process, age them with utimensat and expect LRemoveStaleTemporariesAtStart to remove only
 * what is over a minute old.
 */
#include "dictation/data_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iterator>
#include <vector>

#include <cstdlib>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/settings_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

bool IsFolder(const std::string& path) {
    struct stat st = {};
    // stat follows symlinks, and a missing path gives false.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Setting(const char* name) {
    char value[260];
    LSettingsRead("Settings", name, "<none>", value);
    return value;
}

// This test runs first in its program: the set-up happens at the first use.
TEST(DataFolders, default_is_the_documents_folder_with_vantrel) {
    const std::string expected = TestHome() + "/Documents/Vantrel";
    EXPECT_EQ(std::string(LGetWorkingDataFolder()), expected);
    EXPECT_EQ(std::string(LGetCurrentFolder()), expected + "/Current");
    EXPECT_EQ(std::string(LGetSendFolder()), expected + "/Send");
    EXPECT_EQ(std::string(LGetLogsFolder()), expected + "/Logs");
    for (const char* sub : {"/Current", "/Send", "/Logs"})
        EXPECT_TRUE(IsFolder(expected + sub)) << sub;
    EXPECT_FALSE(LWorkingDataFolderWasReplaced());
    EXPECT_EQ(Setting("WorkingDataFolder"), expected);
    // On first set-up the "Previous" setting holds the same folder as the current one.
    EXPECT_EQ(Setting("WorkingDataFolderPrevious"), expected);
    struct stat st = {};
    ASSERT_EQ(stat(LGetCurrentFolder(), &st), 0);
    // Masking with 077 checks that no group or other permission bit is set.
    EXPECT_EQ(st.st_mode & 077, 0u);  // private to the user
}

TEST(DataFolders, documents_folder_follows_the_xdg_user_folders) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    // $HOME in the user-dirs file stands for the test home, so the documents folder becomes
    // TestHome()/Papers.
    WriteFileBytes(std::string(config) + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_EQ(mkdir((TestHome() + "/Papers").c_str(), 0700), 0);
    // The chosen folder is deleted so the set-up works out the default again, this time from the
    // XDG file.
    LSettingsDelete("Settings", "WorkingDataFolder");
    LSetUpWorkingFoldersAgainForTesting();
    EXPECT_EQ(std::string(LGetWorkingDataFolder()), TestHome() + "/Papers/Vantrel");
    EXPECT_TRUE(IsFolder(TestHome() + "/Papers/Vantrel/Send"));
    // Removing the file lets later tests fall back to Documents again.
    unlink((std::string(config) + "/user-dirs.dirs").c_str());
}

TEST(DataFolders, a_folder_that_cannot_be_made_gives_the_default) {
    const std::string expected = TestHome() + "/Documents/Vantrel";
    // One path lies under /proc, where nothing can be created. The other has a 300-byte component,
    // longer than the usual 255-byte name limit. Each must be replaced by the default, and the
    // setting rewritten.
    for (const std::string& bad : {std::string("/proc/vd-no-such/place"), "/" + std::string(300, 'z')}) {
        LSettingsWrite("Settings", "WorkingDataFolder", bad.c_str());
        LSetUpWorkingFoldersAgainForTesting();
        EXPECT_TRUE(LWorkingDataFolderWasReplaced());
        EXPECT_EQ(std::string(LGetWorkingDataFolder()), expected);
        EXPECT_EQ(Setting("WorkingDataFolder"), expected);
        EXPECT_EQ(Setting("WorkingDataFolderPrevious"), expected);
    }
    // Neither "deep" nor "er" exists yet, so the set-up must create the missing parents as well as
    // Logs.
    const std::string chosen = MakeTempDir("chosen") + "/deep/er";
    LSettingsWrite("Settings", "WorkingDataFolder", chosen.c_str());
    LSetUpWorkingFoldersAgainForTesting();
    EXPECT_FALSE(LWorkingDataFolderWasReplaced());
    EXPECT_TRUE(IsFolder(chosen + "/Logs"));
}

bool Exists(const std::string& path) {
    struct stat st = {};
    // lstat counts a dangling symlink as existing.
    return lstat(path.c_str(), &st) == 0;
}

// Starts a whole-file write in the folder in a child process and kills the
// child before the write is committed; returns the temporary file it left.
std::string KilledWriteLeftIn(const std::string& folder) {
    const std::string before = RunTool({"ls", "-A", folder}).out;
    const pid_t child = fork();
    // The child starts a write of record.dat and then SIGKILLs itself, so no commit or destructor
    // runs. _exit is reached only if the kill fails.
    if (child == 0) {
        LAtomicFileWriter writer;
        if (writer.Begin((folder + "/record.dat").c_str(), 0)) writer.WriteAll("half a record", 13);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string after = RunTool({"ls", "-A", folder}).out;
    // Returns the first name in the new listing that was absent before. The "\n" prepended to
    // `before` lets its first name also match as "\nname\n".
    for (size_t at = 0, end; (end = after.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = after.substr(at, end - at);
        if (("\n" + before).find("\n" + name + "\n") == std::string::npos) return folder + "/" + name;
    }
    // Empty when the killed write left nothing new.
    return {};
}

TEST(DataFolders, start_up_removes_stale_temporaries_of_killed_writes_in_every_folder) {
    LSetUpWorkingFoldersAgainForTesting();
    char caches[260];
    LGetCachesFolder(caches);
    const std::string folders[] = {LGetCurrentFolder(), LGetSendFolder(), LGetLogsFolder(), LSettingsConfigFolder(),
                                   caches};
    std::vector<std::string> stale, fresh;
    for (const std::string& folder : folders) {
        ASSERT_TRUE(WriteFileBytes(folder + "/keep.me", "someone's file"));
        stale.push_back(KilledWriteLeftIn(folder));
        ASSERT_FALSE(stale.back().empty()) << folder;
        // Both access and modification times are set 120 s back, so this temporary counts as stale
        // while the one made next stays fresh.
        const timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, stale.back().c_str(), old, 0), 0);
        fresh.push_back(KilledWriteLeftIn(folder));
        ASSERT_FALSE(fresh.back().empty()) << folder;
    }
    // At least five removals are expected, one stale temporary in each folder.
    EXPECT_GE(LRemoveStaleTemporariesAtStart(), 5);
    for (size_t i = 0; i < std::size(folders); ++i) {
        EXPECT_FALSE(Exists(stale[i])) << stale[i];
        EXPECT_TRUE(Exists(fresh[i])) << "younger than a minute: " << fresh[i];
        EXPECT_TRUE(Exists(folders[i] + "/keep.me")) << folders[i];
        // The killed write never committed, so record.dat must not exist.
        EXPECT_FALSE(Exists(folders[i] + "/record.dat")) << folders[i];
        // Removes what the test left so later tests start clean.
        unlink(fresh[i].c_str());
        unlink((folders[i] + "/keep.me").c_str());
    }
}

// A run killed while it sent a cancel request, or unpacked a received
// container, left its work folder (made by mkdtemp as the program makes it)
// in the caches folder: the next start removes it with all it holds once it
// is a minute old. Folders of other names stay.
TEST(DataFolders, start_up_removes_work_folders_left_in_the_caches_folder) {
    LSetUpWorkingFoldersAgainForTesting();
    char caches[260];
    LGetCachesFolder(caches);
    const struct {
        const char* pattern;  // made by mkdtemp when it ends in XXXXXX
        const char* holds;
        int age;
        bool goes;
    } cases[] = {
        {"dcanXXXXXX", "dcan7-501.dct", 120, true},      {"0XXXXXX", "0Ab12Cd.wav", 120, true},
        {"dcanXXXXXX", "dcan7-502.dct", 10, false},      {"0XXXXXX", "0Ef34Gh.wav", 10, false},
        {"dcan-requests", "dcan7-503.dct", 120, false},  {"ftp-view", "letter.pdf", 120, false},
        {"dcanXXXXXX.old", "dcan7-504.dct", 120, false},
    };
    std::vector<std::string> folders;
    for (const auto& c : cases) {
        std::string folder = std::string(caches) + "/" + c.pattern;
        // The size check keeps compare inside the string before the last six characters are
        // tested.
        if (folder.size() > 6 && folder.compare(folder.size() - 6, 6, "XXXXXX") == 0)
            ASSERT_NE(mkdtemp(folder.data()), nullptr) << folder;
        else
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_TRUE(WriteFileBytes(folder + "/" + c.holds, "request"));
        const timespec when[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
        // The file's time is set before the folder's, because writing the file into the folder had
        // just updated the folder's modification time.
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + c.holds).c_str(), when, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), when, 0), 0);
        folders.push_back(folder);
    }
    // At least two removals are expected: the two old mkdtemp folders.
    EXPECT_GE(LRemoveStaleTemporariesAtStart(), 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Exists(folders[i]), !cases[i].goes) << folders[i];
        if (!cases[i].goes) {
            EXPECT_TRUE(Exists(folders[i] + "/" + cases[i].holds)) << folders[i];
        }
        RunTool({"rm", "-rf", folders[i]});
    }
}

}  // namespace
