#include "foundation/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::WriteFileBytes;

template <class Finder = LFindFile> std::vector<std::string> Find(const std::string& path) {
    Finder find;
    std::vector<std::string> names;
    for (bool more = find.FindFirst(path.c_str()); more; more = find.FindNext())
        names.push_back(find.Name());
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir();
        for (const char* name : {"take1.wav", "Take2.WAV", "take1.wave", "notes.txt", ".hidden.wav", "__MACOSX",
                                 "__MACOSXfile.wav", "a*b.wav"})
            WriteFileBytes(dir + "/" + name, "");
        mkdir((dir + "/folder.wav").c_str(), 0700);
    }
    std::string dir;
};

TEST_F(FindFileTest, folder_lists_everything_but_dot_names_and_macosx) {
    EXPECT_EQ(Find(dir), (Names{"Take2.WAV", "a*b.wav", "folder.wav", "notes.txt", "take1.wav", "take1.wave"}));
    EXPECT_EQ(Find(dir + "/"), Find(dir));
}

TEST_F(FindFileTest, existing_file_finds_itself_case_blind) {
    EXPECT_EQ(Find(dir + "/notes.txt"), (Names{"notes.txt"}));
    EXPECT_EQ(Find(dir + "/take1.wav"), (Names{"take1.wav"}));
    LFindFile find;
    ASSERT_TRUE(find.FindFirst((dir + "/notes.txt").c_str()));
    EXPECT_EQ(std::string(find.Folder()), dir);
    EXPECT_STREQ(find.Pattern(), "notes.txt");
}

TEST_F(FindFileTest, wildcards_match_lower_cased_names) {
    EXPECT_EQ(Find(dir + "/*.wav"), (Names{"Take2.WAV", "a*b.wav", "folder.wav", "take1.wav"}));
    EXPECT_EQ(Find(dir + "/TAKE?.wav"), (Names{"Take2.WAV", "take1.wav"}));
    EXPECT_EQ(Find(dir + "/*.mp3"), Names{});
}

TEST_F(FindFileTest, missing_folder_or_file_answers_false) {
    LFindFile find;
    EXPECT_FALSE(find.FindFirst((dir + "/no-such-folder").c_str()));
    EXPECT_FALSE(find.FindFirst((dir + "/no-such-folder/*.wav").c_str()));
    EXPECT_FALSE(find.FindFirst(""));
    EXPECT_STREQ(find.Name(), "");
    EXPECT_FALSE(find.FindNext());
}

TEST_F(FindFileTest, find_all_takes_every_entry_and_tells_folders) {
    Names all = Find<LFindFileAll>(dir);
    EXPECT_EQ(all.size(), 11u);  // the nine entries, "." and ".."
    EXPECT_NE(std::find(all.begin(), all.end(), ".hidden.wav"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), ".."), all.end());

    LFindFileAll find;
    int folders = 0;
    for (bool more = find.FindFirst(dir.c_str()); more; more = find.FindNext())
        folders += find.IsFolder() ? 1 : 0;
    EXPECT_EQ(folders, 3);  // ".", ".." and folder.wav
}

TEST_F(FindFileTest, a_search_can_be_restarted_and_closed_early) {
    LFindFile find;
    ASSERT_TRUE(find.FindFirst(dir.c_str()));
    find.Close();
    EXPECT_FALSE(find.FindNext());
    ASSERT_TRUE(find.FindFirst((dir + "/notes.txt").c_str()));
    EXPECT_STREQ(find.Name(), "notes.txt");
    EXPECT_FALSE(find.FindNext());
}

}  // namespace
