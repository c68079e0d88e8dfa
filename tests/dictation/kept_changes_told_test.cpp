// A kept change that a start could not apply is told once: what it would
// have changed is named, and once told its file is moved aside, unread, into
// a private folder of its own where no later start finds it; what cannot be
// moved is not told again while it stays the same. Records are made and read
// with the independent Python reader.
#include "dictation/kept_changes_told.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/kept_changes.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/support/refusing_folder.h"

namespace {

using namespace vd::test;

constexpr char kRecord[] =
    "{\"file_number\": 12, \"created\": 1700000000, \"name\": \"Untitled\", \"notes\": \"old notes\", "
    "\"priority\": 50, \"cuts\": [[0, 0, 4294967295]], \"duration\": 1}";

class KeptChangesTold : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshDataFolder();
        record = LGetCurrentFolder() + std::string("/12.ddf");
        ASSERT_TRUE(WriteRecordWithPython(record, kRecord));
        ASSERT_TRUE(WriteFileBytes(LGetCurrentFolder() + std::string("/12_0.dau"), std::string(44100, '\1')));
        ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
        ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
        for (const char* in : {folder, aside})
            ASSERT_EQ(RunTool({"find", in, "-mindepth", "1", "-delete"}).exitCode, 0);
    }

    // A change of the dictation kept over its record as it is now.
    void Keep(const std::function<void(LDictation&)>& change) {
        LDictation d(record.c_str());
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        change(d);
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }

    // A start: the folder listed, then its kept changes; what it applied
    // goes into *applied when given.
    std::vector<LKeptChangeLeft> Start(std::vector<LKeptChangeApplied>* applied = nullptr) {
        LDictationList list;
        list.LoadFolder(LGetCurrentFolder());
        std::vector<LKeptChangeLeft> left;
        const std::vector<LKeptChangeApplied> done = LApplyKeptChanges(list, &left);
        if (applied) *applied = done;
        return left;
    }

    // What the start does once it tells the changes left: notes them as
    // told, then moves each aside. Where each is now ("" where it stays).
    std::vector<std::string> Tell(const std::vector<LKeptChangeLeft>& left) {
        EXPECT_TRUE(LNoteKeptChangesTold(left));
        std::vector<std::string> moved;
        for (const LKeptChangeLeft& change : left) {
            std::string why;
            moved.push_back(LSetKeptChangeAside(change, why));
            EXPECT_TRUE(!moved.back().empty() || why.rfind("it cannot be moved: ", 0) == 0 || change.folder) << why;
        }
        return moved;
    }

    std::string KeptFile() const { return std::string(folder) + "/" + KeptChangeName(record); }

    std::string record;
    char folder[260] = {};
    char aside[260] = {};
};

// The record saved later (notes typed then, new each time), so that the
// change is stale.
void SaveLaterNotes(const std::string& record) {
    static int saves = 0;
    LDictation later(record.c_str());
    ASSERT_TRUE(later.SetNotes(("later notes " + std::to_string(++saves)).c_str()));
}

TEST_F(KeptChangesTold, each_change_not_applied_says_what_it_would_have_changed) {
    const struct {
        const char* what;
        std::function<void(LDictation&)> change;
        std::function<void()> then;  // after the change was kept
        const char* told;
    } cases[] = {
        {"a rename over a record saved since",
         [](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones"); },
         [this] { SaveLaterNotes(record); },
         // The change holds the notes of the record it was made over.
         "it would name it \"Letter to Mrs Jones\"; its notes differ"},
        {"notes, priority and audio",
         [](LDictation& d) {
             d.notes.Assign("Call the client back on Monday.");
             d.header.priority = 100;
             d.cuts.Head()->startFrame = 11025;
         },
         [this] {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetName("Renamed later"));
         },
         "it would name it \"Untitled\"; its notes, its priority and its audio differ (its priority would be High, "
         "now Normal)"},
        {"only the priority",
         [](LDictation& d) {
             LDictationCopyField(d.header.name, sizeof d.header.name, "Renamed later");
             d.header.priority = 10;
         },
         [this] {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetName("Renamed later"));
         },
         "it keeps the name \"Renamed later\"; its priority differs (its priority would be Low, now Normal)"},
        {"a change whose dictation is gone",
         [](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones"); },
         [this] { ASSERT_EQ(unlink(record.c_str()), 0); },
         "it would name it \"Letter to Mrs Jones\", with notes and priority Normal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kRecord));
        ASSERT_NO_FATAL_FAILURE(Keep(c.change));
        c.then();
        const std::vector<LKeptChangeLeft> left = Start();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].change, c.told);
        ASSERT_EQ(unlink(KeptFile().c_str()), 0);
    }
}

// Whatever lies among the kept files is moved aside by a rename that opens
// nothing, keeps what it is, and is not found by the next start.
TEST_F(KeptChangesTold, once_told_each_kept_file_moves_aside_as_it_is_and_no_later_start_finds_it) {
    const struct {
        const char* what;
        std::function<std::string()> plant;  // the path planted
        bool root = false;                   // only root can plant it
    } cases[] = {
        {"a stale change",
         [this] {
             Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Stale"); });
             SaveLaterNotes(record);
             return KeptFile();
         }},
        {"a copy under another name",
         [this] {
             Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Copied"); });
             const std::string copy = std::string(folder) + "/backup.kept";
             EXPECT_EQ(rename(KeptFile().c_str(), copy.c_str()), 0);
             return copy;
         }},
        {"a named pipe",
         [this] {
             EXPECT_EQ(mkfifo(KeptFile().c_str(), 0600), 0);
             return KeptFile();
         }},
        {"a link",
         [this] {
             const std::string target = MakeTempDir("outside") + "/elsewhere.kept";
             EXPECT_TRUE(WriteFileBytes(target, "not a change"));
             EXPECT_EQ(symlink(target.c_str(), KeptFile().c_str()), 0);
             return KeptFile();
         }},
        {"another user's change",
         [this] {
             Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Theirs"); });
             EXPECT_EQ(chown(KeptFile().c_str(), 65534, 65534), 0);
             return KeptFile();
         },
         true},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!CaseRunsHere(c.root, skipped)) continue;
        ASSERT_TRUE(WriteRecordWithPython(record, kRecord));
        const std::string planted = c.plant();
        struct stat before = {};
        ASSERT_EQ(lstat(planted.c_str(), &before), 0);
        std::vector<LKeptChangeLeft> left = Start();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_FALSE(LKeptChangeToldBefore(left[0]));
        std::string why;
        const std::string moved = LSetKeptChangeAside(left[0], why);
        EXPECT_EQ(moved, std::string(aside) + planted.substr(planted.rfind('/'))) << why;
        struct stat after = {};
        ASSERT_EQ(lstat(moved.c_str(), &after), 0) << why;
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_FALSE(Exists(planted));
        EXPECT_TRUE(Start().empty()) << "a later start finds it again";
        EXPECT_EQ(ReadRecordWithPython(record).at("name")[0], "Untitled");
        ASSERT_EQ(RunTool({"find", aside, "-mindepth", "1", "-delete"}).exitCode, 0);
    }
    if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root, which alone can plant another user's file";
}

// The folder the moved files go to is the user's own, private; a name
// already there is kept and the newer file gets " (2)"; nothing is deleted.
TEST_F(KeptChangesTold, a_second_file_of_the_same_name_goes_beside_the_first_and_the_folder_is_private) {
    std::vector<std::string> moved;
    for (const char* name : {"First", "Second"}) {
        Keep([name](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, name); });
        SaveLaterNotes(record);
        const std::string bytes = ReadFileBytes(KeptFile());
        const std::vector<LKeptChangeLeft> left = Start();
        ASSERT_EQ(left.size(), 1u);
        std::string why;
        moved.push_back(LSetKeptChangeAside(left[0], why));
        EXPECT_EQ(ReadFileBytes(moved.back()), bytes) << why;
    }
    const std::string title = KeptChangeName(record).substr(0, 32);
    EXPECT_EQ(moved, (std::vector<std::string>{std::string(aside) + "/" + title + ".kept",
                                               std::string(aside) + "/" + title + " (2).kept"}));
    struct stat st = {};
    ASSERT_EQ(stat(aside, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(aside).substr(std::string(aside).rfind('/')), "/Kept Changes Not Applied");
}

// What the folder of the kept changes will not let go, and that folder
// refused as a whole, stays where it is: it is told once all the same, and
// at no later start is it applied or told again, whatever its record holds
// then (the person renamed the dictation back to the very record the change
// was made over). Files that cannot be read are known by what they are on
// disk, each one as much as the first.
TEST_F(KeptChangesTold, what_stays_where_it_is_is_told_once_and_never_applied_at_a_later_start) {
    const std::string other = LGetCurrentFolder() + std::string("/13.ddf");
    const struct {
        const char* what;
        std::function<std::vector<std::string>()> plant;  // what is told, where it stays
        std::function<void()> then;                       // the person's work after it was told
        bool wholeFolder = false;                         // the folder is refused as a whole
    } cases[] = {
        {"a change over a record saved since, the dictation renamed back after",
         [this] {
             LDictation d(record.c_str());
             EXPECT_TRUE(d.SetName("Untitled")) << d.Result().Text();
             Keep([](LDictation& d) {
                 LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
             });
             LDictation later(record.c_str());
             EXPECT_TRUE(later.SetName("Draft"));
             return std::vector<std::string>{KeptFile()};
         },
         [this] {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetName("Untitled"));
             const std::string kept = ReadFileBytes(KeptFile());
             const size_t over = kept.find('\0') + 1;
             ASSERT_EQ(RunTool({"md5sum", record}).out.substr(0, 32), kept.substr(over, kept.find('\0', over) - over))
                 << "not the record it was made over";
         }},
        {"two files that cannot be read",
         [&] {
             const std::string notes = std::string(folder) + "/notes.kept";
             const std::string open = std::string(folder) + "/" + KeptChangeName(other);
             EXPECT_TRUE(WriteFileBytes(notes, "shopping list"));
             EXPECT_TRUE(WriteFileBytes(open, "anything at all"));
             EXPECT_EQ(chmod(open.c_str(), 0666), 0);
             return std::vector<std::string>{notes, open};
         },
         [] {}},
        {"the folder of the kept changes, which others may write",
         [this] {
             Keep([](LDictation& d) {
                 LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
             });
             EXPECT_EQ(chmod(folder, 0777), 0);
             return std::vector<std::string>{folder};
         },
         [] {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kRecord));
        const std::vector<std::string> planted = c.plant();
        std::vector<LKeptChangeLeft> left = Start();
        ASSERT_EQ(left.size(), planted.size());
        for (const LKeptChangeLeft& change : left)
            EXPECT_FALSE(LKeptChangeToldBefore(change)) << change.keptPath;
        {
            std::unique_ptr<RefusingFolder> locked;
            if (!c.wholeFolder) {
                locked = std::make_unique<RefusingFolder>(folder);
                VD_REQUIRE_PRESENT(locked->Missing());
            }
            EXPECT_EQ(Tell(left), std::vector<std::string>(planted.size()));
        }
        for (const std::string& path : planted)
            EXPECT_TRUE(Exists(path)) << path;
        ASSERT_NO_FATAL_FAILURE(c.then());
        const std::string recordBytes = ReadFileBytes(record);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the next start" : "the start after");
            std::vector<LKeptChangeApplied> applied;
            left = Start(&applied);
            EXPECT_TRUE(applied.empty());
            EXPECT_EQ(ReadFileBytes(record), recordBytes);
            for (const LKeptChangeLeft& change : left)
                EXPECT_TRUE(LKeptChangeToldBefore(change)) << change.keptPath << " is told again";
        }
        for (const std::string& path : planted)
            EXPECT_TRUE(Exists(path)) << path;
        ASSERT_EQ(chmod(folder, 0700), 0);
        for (const char* in : {folder, aside})
            ASSERT_EQ(RunTool({"find", in, "-mindepth", "1", "-delete"}).exitCode, 0);
    }
}

// A change told while the list of the changes applied was refused could not
// be noted there; its file stayed where it was (the folder of the kept
// changes would not let it go), so it was recorded as told in place. The
// person then mends the list as the notice says. The change's record still
// holds what it was made over, yet no later start applies it or tells it
// again, and it stays so once the record in place is gone too.
TEST_F(KeptChangesTold, a_change_told_while_the_list_was_refused_is_never_applied_once_the_list_is_mended) {
    const std::string applied = TestHome() + "/state/vantrel-dictate/Unsaved Changes Applied";
    const std::string elsewhere = MakeTempDir("elsewhere") + "/list";
    const auto removeList = [&] { ASSERT_EQ(RunTool({"rm", "-rf", applied, elsewhere}).exitCode, 0); };
    const auto plantList = [&](const std::string& bytes, mode_t mode) {
        ASSERT_TRUE(WriteFileBytes(applied, bytes));
        ASSERT_EQ(chmod(applied.c_str(), mode), 0);
    };
    const std::string listBytes = "Vantrel Dictate applied unsaved changes 1\n";
    const struct {
        const char* what;
        bool root;                     // only root can plant it
        std::function<void()> refuse;  // turns the list into what the start meets
        std::function<void()> mend;    // what the person does then
    } cases[] = {
        {"one the group may write", false, [&] { plantList(listBytes, 0620); },
         [&] { ASSERT_EQ(chmod(applied.c_str(), 0600), 0); }},
        {"one others may write", false, [&] { plantList(listBytes, 0606); },
         [&] { ASSERT_EQ(chmod(applied.c_str(), 0600), 0); }},
        {"another user's", true,
         [&] {
             plantList(listBytes, 0600);
             ASSERT_EQ(chown(applied.c_str(), 65534, 65534), 0);
         },
         [&] { ASSERT_EQ(chown(applied.c_str(), geteuid(), getegid()), 0); }},
        {"a link to it", false,
         [&] {
             ASSERT_TRUE(WriteFileBytes(elsewhere, listBytes));
             ASSERT_EQ(symlink(elsewhere.c_str(), applied.c_str()), 0);
         },
         removeList},
        {"a named pipe", false, [&] { ASSERT_EQ(mkfifo(applied.c_str(), 0600), 0); }, removeList},
        {"a folder", false, [&] { ASSERT_EQ(mkdir(applied.c_str(), 0700), 0); }, removeList},
        {"another file under its name", false, [&] { plantList("shopping list\n", 0600); }, removeList},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!CaseRunsHere(c.root, skipped)) continue;
        removeList();
        ASSERT_TRUE(WriteRecordWithPython(record, kRecord));
        {
            // The record as the program writes it, and a rename kept over it.
            LDictation d(record.c_str());
            ASSERT_TRUE(d.SetName("Untitled")) << d.Result().Text();
        }
        ASSERT_NO_FATAL_FAILURE(Keep(
            [](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones"); }));
        ASSERT_NO_FATAL_FAILURE(c.refuse());
        std::vector<LKeptChangeApplied> done;
        std::vector<LKeptChangeLeft> left = Start(&done);
        EXPECT_TRUE(done.empty());
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(left[0].why.rfind("it may have been applied before", 0), 0u) << left[0].why;
        {
            RefusingFolder locked(folder);
            VD_REQUIRE_PRESENT(locked.Missing());
            EXPECT_FALSE(LNoteKeptChangesTold(left)) << "noted in a refused list";
            std::string why;
            EXPECT_EQ(LSetKeptChangeAside(left[0], why), "");
        }
        ASSERT_NO_FATAL_FAILURE(c.mend());
        const std::string recordBytes = ReadFileBytes(record);
        for (const char* start : {"the next start", "the start after, the record in place gone"}) {
            SCOPED_TRACE(start);
            left = Start(&done);
            EXPECT_TRUE(done.empty()) << "applied";
            EXPECT_TRUE(left.empty()) << "told again: " << left[0].why;
            EXPECT_TRUE(ReadFileBytes(record) == recordBytes) << "the record was written";
            EXPECT_TRUE(Exists(KeptFile()));
            ASSERT_EQ(RunTool({"rm", "-f", std::string(aside) + "/Told in place"}).exitCode, 0);
        }
        for (const char* in : {folder, aside})
            ASSERT_EQ(RunTool({"find", in, "-mindepth", "1", "-delete"}).exitCode, 0);
    }
    removeList();
    if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root, which alone can give the list to another user";
}

// Told while neither record could take it (the list of the changes applied
// refused, and the folder the told files go to one that others may write),
// a change cannot be known as told at the next start: while that folder
// still cannot be read, no change is applied on what its record holds. The
// person mends the list only: the change is told again, and noted then.
// Once the folder is mended too, it is neither applied nor told.
TEST_F(KeptChangesTold, a_change_told_while_no_record_could_take_it_is_not_applied_while_one_cannot_be_read) {
    const std::string applied = TestHome() + "/state/vantrel-dictate/Unsaved Changes Applied";
    ASSERT_EQ(RunTool({"rm", "-rf", applied}).exitCode, 0);
    {
        LDictation d(record.c_str());
        ASSERT_TRUE(d.SetName("Untitled")) << d.Result().Text();
    }
    ASSERT_NO_FATAL_FAILURE(
        Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones"); }));
    ASSERT_TRUE(WriteFileBytes(applied, "Vantrel Dictate applied unsaved changes 1\n"));
    ASSERT_EQ(chmod(applied.c_str(), 0606), 0);
    ASSERT_EQ(chmod(aside, 0777), 0);
    // Private again however the test ends, for the tests after it.
    const std::unique_ptr<char, void (*)(char*)> privateAgain(aside, [](char* folder) { chmod(folder, 0700); });
    std::vector<LKeptChangeApplied> done;
    std::vector<LKeptChangeLeft> left = Start(&done);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(LNoteKeptChangesTold(left));
    std::string why;
    EXPECT_EQ(LSetKeptChangeAside(left[0], why), "");
    EXPECT_NE(why.find("is not the user's own private folder"), std::string::npos) << why;

    ASSERT_EQ(chmod(applied.c_str(), 0600), 0);
    const std::string recordBytes = ReadFileBytes(record);
    left = Start(&done);
    EXPECT_TRUE(done.empty()) << "applied";
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].why, "it may have been told as not applied before: the record of the changes told where they "
                           "stay, " +
                               std::string(aside) +
                               "/Told in place, is refused: its folder cannot be used: The folder "
                               "for kept changes not applied " +
                               aside + " is not the user's own private folder");
    EXPECT_TRUE(LNoteKeptChangesTold(left));
    EXPECT_EQ(LSetKeptChangeAside(left[0], why), "");

    ASSERT_EQ(chmod(aside, 0700), 0);
    for (int start = 0; start < 2; ++start) {
        left = Start(&done);
        EXPECT_TRUE(done.empty()) << "applied";
        EXPECT_TRUE(left.empty()) << "told again: " << left[0].why;
    }
    EXPECT_TRUE(ReadFileBytes(record) == recordBytes) << "the record was written";
    EXPECT_TRUE(Exists(KeptFile()));
    ASSERT_EQ(RunTool({"rm", "-f", applied}).exitCode, 0);
}

// A new change kept under the name of one told where it stays is another
// change: it is told.
TEST_F(KeptChangesTold, a_new_change_kept_where_a_told_one_stays_is_told) {
    Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Stale"); });
    SaveLaterNotes(record);
    std::vector<LKeptChangeLeft> left = Start();
    ASSERT_EQ(left.size(), 1u);
    {
        RefusingFolder locked(folder);
        VD_REQUIRE_PRESENT(locked.Missing());
        EXPECT_EQ(Tell(left), std::vector<std::string>{""});
    }
    EXPECT_TRUE(Start().empty());
    Keep([](LDictation& d) { LDictationCopyField(d.header.name, sizeof d.header.name, "Newer"); });
    SaveLaterNotes(record);
    left = Start();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(LKeptChangeToldBefore(left[0]));
}

}  // namespace
