#include "dictation/data_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Setting(const char* name)
{
    char value[260];
    LSettingsRead("Settings", name, "<none>", value);
    return value;
}

// This test runs first in its program: the set-up happens at the first use.
TEST(DataFolders, default_is_the_documents_folder_with_vantrel)
{
    const std::string expected = TestHome() + "/Documents/Vantrel";
    EXPECT_EQ(std::string(LGetWorkingDataFolder()), expected);
    EXPECT_EQ(std::string(LGetCurrentFolder()), expected + "/Current");
    EXPECT_EQ(std::string(LGetSendFolder()), expected + "/Send");
    EXPECT_EQ(std::string(LGetLogsFolder()), expected + "/Logs");
    for (const char* sub : {"/Current", "/Send", "/Logs"}) EXPECT_TRUE(IsFolder(expected + sub)) << sub;
    EXPECT_FALSE(LWorkingDataFolderWasReplaced());
    EXPECT_EQ(Setting("WorkingDataFolder"), expected);
    EXPECT_EQ(Setting("WorkingDataFolderPrevious"), expected);
    struct stat st{};
    ASSERT_EQ(stat(LGetCurrentFolder(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // private to the user
}

TEST(DataFolders, documents_folder_follows_the_xdg_user_folders)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    WriteFileBytes(std::string(config) + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_EQ(mkdir((TestHome() + "/Papers").c_str(), 0700), 0);
    LSettingsDelete("Settings", "WorkingDataFolder");
    LSetUpWorkingFoldersAgainForTesting();
    EXPECT_EQ(std::string(LGetWorkingDataFolder()), TestHome() + "/Papers/Vantrel");
    EXPECT_TRUE(IsFolder(TestHome() + "/Papers/Vantrel/Send"));
    unlink((std::string(config) + "/user-dirs.dirs").c_str());
}

TEST(DataFolders, a_folder_that_cannot_be_made_gives_the_default)
{
    const std::string expected = TestHome() + "/Documents/Vantrel";
    for (const std::string& bad : {std::string("/proc/vd-no-such/place"), "/" + std::string(300, 'z')}) {
        LSettingsWrite("Settings", "WorkingDataFolder", bad.c_str());
        LSetUpWorkingFoldersAgainForTesting();
        EXPECT_TRUE(LWorkingDataFolderWasReplaced());
        EXPECT_EQ(std::string(LGetWorkingDataFolder()), expected);
        EXPECT_EQ(Setting("WorkingDataFolder"), expected);
        EXPECT_EQ(Setting("WorkingDataFolderPrevious"), expected);
    }
    const std::string chosen = MakeTempDir("chosen") + "/deep/er";
    LSettingsWrite("Settings", "WorkingDataFolder", chosen.c_str());
    LSetUpWorkingFoldersAgainForTesting();
    EXPECT_FALSE(LWorkingDataFolderWasReplaced());
    EXPECT_TRUE(IsFolder(chosen + "/Logs"));
}

}  // namespace
