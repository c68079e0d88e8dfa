/*
 * Tests the folder scanner LFindFile and its LFindFileAll variant on a fresh temporary folder that
 * SetUp fills. The Find helper runs one FindFirst/FindNext loop, collects each Name and sorts the
 * result, because a folder's listing order is not fixed. Given a single path, FindFirst reads it
 * as a folder to list, an existing file to find, or a folder followed by a case-blind wildcard
 * pattern. The two-argument FindFirst takes the folder and the pattern separately, so an entry
 * whose name looks like the pattern is listed as one more name. RegularFilePath is checked to give
 * a path only for a regular file with an exact extension.
 */
#include "foundation/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/file_paths.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::WriteFileBytes;

// FindFirst returns false when nothing matches, so a failed search gives an empty vector. Sorting
// lets each test compare against a fixed list whatever order the folder returns.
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
        // The names test case (Take2.WAV), a longer extension (take1.wave), a dot name, the exact
        // name __MACOSX, a name that only begins with it, and a literal '*' inside a name. Each
        // file is written empty.
        for (const char* name : {"take1.wav", "Take2.WAV", "take1.wave", "notes.txt", ".hidden.wav", "__MACOSX",
                                 "__MACOSXfile.wav", "a*b.wav"})
            WriteFileBytes(dir + "/" + name, "");
        // A folder whose name ends in .wav shows that wildcard matching does not skip folders.
        mkdir((dir + "/folder.wav").c_str(), 0700);
    }
    std::string dir;
};

TEST_F(FindFileTest, folder_lists_everything_but_dot_names_and_macosx) {
    // Of the nine entries, .hidden.wav and __MACOSX are dropped, but __MACOSXfile.wav stays, so
    // only the exact name __MACOSX is filtered out.
    EXPECT_EQ(Find(dir), (Names{"Take2.WAV", "a*b.wav", "folder.wav", "notes.txt", "take1.wav", "take1.wave"}));
    EXPECT_EQ(Find(dir + "/"), Find(dir));
}

TEST_F(FindFileTest, existing_file_finds_itself_case_blind) {
    EXPECT_EQ(Find(dir + "/notes.txt"), (Names{"notes.txt"}));
    EXPECT_EQ(Find(dir + "/take1.wav"), (Names{"take1.wav"}));
    // On a file path, Folder gets the part before the last slash, with no trailing slash, and
    // Pattern gets the file name.
    LFindFile find;
    ASSERT_TRUE(find.FindFirst((dir + "/notes.txt").c_str()));
    EXPECT_EQ(std::string(find.Folder()), dir);
    EXPECT_STREQ(find.Pattern(), "notes.txt");
}

TEST_F(FindFileTest, wildcards_match_lower_cased_names) {
    // Take2.WAV matches because names are compared in lower case, and take1.wave does not, because
    // the pattern's ending must reach the end of the name.
    EXPECT_EQ(Find(dir + "/*.wav"), (Names{"Take2.WAV", "a*b.wav", "folder.wav", "take1.wav"}));
    // The upper-case letters in the pattern still match take1 and Take2, so the pattern side is
    // compared case-blind too.
    EXPECT_EQ(Find(dir + "/TAKE?.wav"), (Names{"Take2.WAV", "take1.wav"}));
    EXPECT_EQ(Find(dir + "/*.mp3"), Names{});
}

TEST_F(FindFileTest, missing_folder_or_file_answers_false) {
    LFindFile find;
    EXPECT_FALSE(find.FindFirst((dir + "/no-such-folder").c_str()));
    EXPECT_FALSE(find.FindFirst((dir + "/no-such-folder/*.wav").c_str()));
    // An empty path fails. A failed FindFirst leaves Name empty and FindNext false.
    EXPECT_FALSE(find.FindFirst(""));
    EXPECT_STREQ(find.Name(), "");
    EXPECT_FALSE(find.FindNext());
}

TEST_F(FindFileTest, find_all_takes_every_entry_and_tells_folders) {
    // LFindFileAll filters no name, so the dot name, __MACOSX and the folder's own . and ..
    // entries all appear.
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
    // Close ends the scan early. The same object can then start a new search with FindFirst.
    find.Close();
    EXPECT_FALSE(find.FindNext());
    ASSERT_TRUE(find.FindFirst((dir + "/notes.txt").c_str()));
    EXPECT_STREQ(find.Name(), "notes.txt");
    EXPECT_FALSE(find.FindNext());
}

// ---- A pattern apart from its folder -----------------------------------------------------------

// What anyone who can write a folder may leave there under a name like the
// scans' pattern.
struct PlantedEntry {
    const char* kind;
    void (*plant)(const std::string& at, const std::string& beside);
};

// Each entry plants something under the literal name "*.dat" that is not a regular file: a folder
// with contents, a link to a folder elsewhere, or a fifo. ASSERT inside these lambdas only returns
// from the lambda, so the caller wraps each call in ASSERT_NO_FATAL_FAILURE.
const PlantedEntry kPlantedEntries[] = {
    {"folder",
     [](const std::string& at, const std::string&) {
         ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
         ASSERT_TRUE(WriteFileBytes(at + "/3.dat", "planted"));
         ASSERT_TRUE(WriteFileBytes(at + "/inner.dat", "planted"));
     }},
    {"link_to_a_folder",
     [](const std::string& at, const std::string& beside) {
         // The link's target lies outside the scanned folder, so a listing that followed the link
         // would show its 3.dat.
         const std::string target = beside + "-elsewhere";
         ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
         ASSERT_TRUE(WriteFileBytes(target + "/3.dat", "planted"));
         ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
     }},
    {"fifo", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
};

TEST(FindFilePattern, a_planted_entry_named_like_the_pattern_is_one_more_name_never_a_folder_to_list) {
    for (const PlantedEntry& entry : kPlantedEntries) {
        SCOPED_TRACE(entry.kind);
        const std::string dir = MakeTempDir("pattern");
        for (const char* name : {"1.dat", "2.dat", "notes.txt"})
            ASSERT_TRUE(WriteFileBytes(dir + "/" + name, name));
        ASSERT_NO_FATAL_FAILURE(entry.plant(dir + "/*.dat", dir));

        LFindFile find;
        Names listed, regular;
        for (bool more = find.FindFirst(dir.c_str(), "*.dat"); more; more = find.FindNext()) {
            listed.push_back(find.Name());
            // The buffer starts as "stale" so the test can see that a false answer clears it to an
            // empty string.
            char path[kLPathSize] = "stale";
            if (find.RegularFilePath(path, ".dat")) {
                regular.push_back(find.Name());
                EXPECT_EQ(std::string(path), dir + "/" + find.Name());
            } else {
                EXPECT_STREQ(path, "");
            }
        }
        std::sort(listed.begin(), listed.end());
        std::sort(regular.begin(), regular.end());
        // The planted entry appears once under its own name, and none of its contents (3.dat,
        // inner.dat) are listed.
        EXPECT_EQ(listed, (Names{"*.dat", "1.dat", "2.dat"}));
        EXPECT_EQ(regular, (Names{"1.dat", "2.dat"}));
    }
}

TEST(FindFilePattern, the_two_argument_search_needs_an_existing_folder) {
    const std::string dir = MakeTempDir("pattern");
    ASSERT_TRUE(WriteFileBytes(dir + "/file.dat", ""));
    LFindFile find;
    // The folder argument must exist and be a folder: a missing path, a file, and a 300-character
    // last part all fail.
    EXPECT_FALSE(find.FindFirst((dir + "/none").c_str(), "*"));
    EXPECT_FALSE(find.FindFirst((dir + "/file.dat").c_str(), "*"));
    EXPECT_FALSE(find.FindFirst((dir + "/" + std::string(300, 'x')).c_str(), "*"));
    EXPECT_TRUE(find.FindFirst(dir.c_str(), "FILE.*"));  // names match case-blind, as before
    EXPECT_STREQ(find.Name(), "file.dat");
}

TEST(FindFilePattern, a_folder_path_named_like_a_pattern_is_still_walked_as_a_folder) {
    // The tree walkers pass folder paths: deleting or copying a tree named
    // "a*" must list that tree, never its parent.
    const std::string dir = MakeTempDir("pattern");
    ASSERT_EQ(mkdir((dir + "/a*").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileBytes(dir + "/a*/inner.txt", ""));
    ASSERT_TRUE(WriteFileBytes(dir + "/abc.txt", ""));
    // The folder named a* is listed from the inside; the parent's abc.txt, which the pattern would
    // match, stays out.
    EXPECT_EQ(Find(dir + "/a*"), (Names{"inner.txt"}));
    EXPECT_EQ(Find<LFindFileAll>(dir + "/a*"), (Names{".", "..", "inner.txt"}));
}

struct RegularCase {
    const char* entry;
    const char* extension;
    bool regular;
};

TEST(FindFilePattern, regular_file_path_takes_only_a_regular_file_of_the_exact_extension) {
    const std::string dir = MakeTempDir("regular");
    ASSERT_TRUE(WriteFileBytes(dir + "/file.dat", "x"));
    ASSERT_TRUE(WriteFileBytes(dir + "/upper.DAT", "x"));
    ASSERT_EQ(symlink((dir + "/file.dat").c_str(), (dir + "/link.dat").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.dat").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.dat").c_str(), 0600), 0);
    // An empty extension accepts any regular file. The extension is compared case-sensitively
    // (upper.DAT fails with ".dat"). A link fails even when it points to a regular file, and so do
    // a folder and a fifo. A false answer leaves the path empty.
    const RegularCase cases[] = {
        {"file.dat", ".dat", true},    {"file.dat", "", true},      {"file.dat", ".ddf", false},
        {"upper.DAT", ".dat", false},  {"upper.DAT", ".DAT", true}, {"link.dat", ".dat", false},
        {"folder.dat", ".dat", false}, {"fifo.dat", ".dat", false}, {"fifo.dat", "", false},
    };
    for (const RegularCase& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.extension);
        LFindFile find;
        ASSERT_TRUE(find.FindFirst(dir.c_str(), c.entry));
        ASSERT_STREQ(find.Name(), c.entry);
        char path[kLPathSize];
        EXPECT_EQ(find.RegularFilePath(path, c.extension), c.regular);
        EXPECT_EQ(std::string(path), c.regular ? dir + "/" + c.entry : "");
    }
    LFindFile ended;
    char path[kLPathSize];
    // An object that never ran FindFirst has no current entry and answers false.
    EXPECT_FALSE(ended.RegularFilePath(path, ""));  // no entry
}

}  // namespace
