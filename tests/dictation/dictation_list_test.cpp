/*
 * Tests the dictation list: how Add hands out list ids, how LoadFolder reloads a folder, and which
 * entries it skips and logs. It also covers creating and deleting records, the scan of file
 * numbers in use, auto-deletion of old sent records, and the start-up pass that rewrites stored
 * durations from segment audio. Each test gets a fresh data folder and its own debug log from
 * SetUp. Record writes record files through the Python helper, so the list code reads records it
 * did not write itself. Tests that skip entries then search the log for the skipped paths.
 */
#include "dictation/dictation_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_undo.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "foundation/string_tree.h"
#include "foundation/task_context.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

class DictationList : public ::testing::Test {
protected:
    // Points the program's debug log at a file in a new temp folder, so a test can read back which
    // paths were logged; TearDown sets the path back to empty after each test.
    void SetUp() override {
        data = UseFreshDataFolder();
        current = LGetCurrentFolder();
        send = LGetSendFolder();
        log = MakeTempDir("log") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
    }
    void TearDown() override { LDebugLog::Program().SetPath(""); }

    // Writes <folder>/<number>.ddf with file_number and name "n<number>". The extra text is
    // spliced in just before the closing brace, so it must begin with a comma. For example,
    // Record(current, 6, ", \"priority\": 99") gives {"file_number": 6, "name": "n6", "priority":
    // 99}.
    std::string Record(const std::string& folder, int number, const char* extra = "") {
        const std::string path = folder + "/" + std::to_string(number) + ".ddf";
        EXPECT_TRUE(WriteRecordWithPython(path, "{\"file_number\": " + std::to_string(number) + ", \"name\": \"n" +
                                                    std::to_string(number) + "\"" + extra + "}"));
        return path;
    }

    std::string data, current, send, log;
};

// Ids 0, 1 and 3 are taken, so Add must give 2, the smallest free id, rather than one past the
// highest id.
TEST_F(DictationList, list_ids_take_the_smallest_free_value) {
    LDictationList list;
    for (int id : {0, 1, 3}) {
        auto d = std::make_unique<LDictation>(Record(current, 10 + id).c_str());
        d->listId = id;
        list.dictations.Append(std::move(d));
    }
    // Starting the counter at 0 makes Add search past the taken ids 0 and 1 instead of taking the
    // counter's value as it stands.
    list.nextListId = 0;
    auto added = std::make_unique<LDictation>(Record(current, 20).c_str());
    ASSERT_TRUE(list.Add(added));
    // A successful Add takes ownership, so the caller's pointer is left null.
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(list.dictations.GetAt(3)->listId, 2);
    // After handing out 2, the counter moves to one past it.
    EXPECT_EQ(list.nextListId, 3);

    // The same record path twice, a null and an empty dictation are refused.
    auto twice = std::make_unique<LDictation>((current + "/20.ddf").c_str());
    EXPECT_FALSE(list.Add(twice));
    // A refused Add leaves ownership with the caller, so the pointer is still set.
    EXPECT_NE(twice, nullptr);
    LPtr<LDictation> none;
    EXPECT_FALSE(list.Add(none));
    auto empty = std::make_unique<LDictation>(nullptr);
    EXPECT_FALSE(list.Add(empty));
    // Only the three first entries and the one added are listed.
    EXPECT_EQ(list.GetCount(), 4u);
}

TEST_F(DictationList, reloading_keeps_the_same_records_with_the_file_news) {
    Record(current, 5);
    Record(current, 6);
    Record(current, 7);
    LDictationList list;
    list.LoadFolder(current.c_str());
    ASSERT_EQ(list.GetCount(), 3u);
    LDictation* six = list.FindByPath((current + "/6.ddf").c_str());
    ASSERT_NE(six, nullptr);
    LDictationSavingUndoOwner owner;
    // Makes an undo step, so the test can see whether the history survives the reload.
    ASSERT_TRUE(LDictationChangePriority(owner, *six, 99));

    // Another process sends 6, deletes 7 and makes 8.
    Record(current, 6, R"(, "status": "Emailed", "sent_time": 1234, "priority": 99)");
    unlink((current + "/7.ddf").c_str());
    Record(current, 8);
    list.LoadFolder(current.c_str());
    ASSERT_EQ(list.GetCount(), 3u);
    // The same object comes back, updated in place from the file, so its undo history is kept
    // (checked below).
    EXPECT_EQ(list.FindByPath((current + "/6.ddf").c_str()), six);
    EXPECT_STREQ(six->header.statusText, "Emailed");
    EXPECT_EQ(six->header.sentTime, 1234u);
    EXPECT_TRUE(six->undoHistory.CanUndo());
    EXPECT_EQ(list.FindByPath((current + "/7.ddf").c_str()), nullptr);
    EXPECT_NE(list.FindByPath((current + "/8.ddf").c_str()), nullptr);
    // Ids are given afresh from 0, one per listed record.
    int32_t sum = 0;
    // With three records, a sum of 3 together with nextListId 3 matches the ids 0, 1 and 2.
    for (const LDictation& d : list.dictations)
        sum += d.listId;
    EXPECT_EQ(sum, 0 + 1 + 2);
    EXPECT_EQ(list.nextListId, 3);
}

// A file of plain text and a record with a wrong magic are each left out of the list, left on
// disk, and named in the log.
TEST_F(DictationList, unreadable_records_are_skipped_kept_and_logged) {
    Record(current, 5);
    WriteFileBytes(current + "/9.ddf", "garbage that is no record");
    Record(current, 10, R"(, "magic": 7)");
    LDictationList list;
    list.LoadFolder(current.c_str());
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_TRUE(Exists(current + "/9.ddf"));
    EXPECT_TRUE(Exists(current + "/10.ddf"));
    const std::string logged = ReadFileBytes(log);
    EXPECT_NE(logged.find(current + "/9.ddf"), std::string::npos) << logged;
    EXPECT_NE(logged.find(current + "/10.ddf"), std::string::npos) << logged;
}

TEST_F(DictationList, a_missing_folder_lists_nothing) {
    Record(current, 5);
    LDictationList list;
    list.LoadFolder(current.c_str());
    ASSERT_EQ(list.GetCount(), 1u);
    // Loading a folder that does not exist empties the list instead of keeping the earlier
    // entries.
    list.LoadFolder((data + "/nowhere").c_str());
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(DictationList, add_new_delete_and_remove) {
    LDictationList list;
    LDictation* named = list.AddNew("Board minutes");
    ASSERT_NE(named, nullptr);
    // A second LDictation read from recordPath shows that the name was written to the file, not
    // only kept in memory.
    EXPECT_STREQ(LDictation(named->recordPath).header.name, "Board minutes");
    LDictation* other = list.AddNew("");
    ASSERT_NE(other, nullptr);
    // An empty name still creates a record; it gets the next list id, 1.
    EXPECT_EQ(other->listId, 1);
    const std::string path = named->recordPath;
    EXPECT_TRUE(list.DeleteById(named->listId));
    EXPECT_FALSE(Exists(path));
    // An id that no entry has is refused.
    EXPECT_FALSE(list.DeleteById(77));
    const std::string kept = other->recordPath;
    // Remove takes the entry off the list but leaves its record file on disk, unlike DeleteById.
    list.Remove(other);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_TRUE(Exists(kept));
    LDictation* slot = new LDictation(kept.c_str());
    // ClearHead takes the pointer by reference and leaves it null.
    LDictationList::ClearHead(slot);
    EXPECT_EQ(slot, nullptr);
}

// Used numbers are the union of file titles and the file_number inside each readable record. Here
// 3 comes from both the title and the number of 3.ddf, 12 is a title, 44 a stored number, and
// "notes" the title of an unreadable file. A count of 4 shows that 3 is held once.
TEST_F(DictationList, used_file_numbers_come_from_titles_and_records) {
    Record(current, 3);
    WriteRecordWithPython(send + "/12.ddf", R"({"file_number": 44})");
    WriteFileBytes(current + "/notes.ddf", "x");
    LStringTree used;
    LScanUsedFileNumbers(used);
    for (const char* n : {"3", "12", "44", "notes"})
        EXPECT_TRUE(used.Contains(n)) << n;
    EXPECT_EQ(used.GetCount(), 4u);
}

// Entries named like records that are no record files: the list and the file
// numbers come from the folder's own records, nothing waits on a FIFO, and
// the user's own link to a record elsewhere is loaded as before.
TEST_F(DictationList, the_list_and_the_numbers_come_from_the_folders_own_record_files) {
    Record(current, 5);
    const std::string elsewhere = MakeTempDir("elsewhere") + "/6.ddf";
    ASSERT_TRUE(WriteRecordWithPython(elsewhere, R"({"file_number": 6, "name": "linked"})"));
    // A symlink in the folder pointing at a record elsewhere is expected to load like a plain
    // record.
    ASSERT_EQ(symlink(elsewhere.c_str(), (current + "/6.ddf").c_str()), 0);
    const std::string fifo = current + "/7.ddf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string planted = current + "/*.ddf";
    // Round 1 adds a real folder whose name is the literal "*.ddf" and holds a record 9. It must
    // not be read as a pattern or descended into.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "beside a FIFO" : "and a folder named \"*.ddf\"");
        if (round == 1) {
            ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
            ASSERT_TRUE(WriteRecordWithPython(planted + "/9.ddf", R"({"file_number": 9})"));
        }
        LDictationList list;
        // EndsWithoutWaitingOnFifo fails if the call blocks on the FIFO 7.ddf, so LoadFolder must
        // not open it.
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] { list.LoadFolder(current.c_str()); }));
        std::vector<std::string> listed;
        for (const LDictation& d : list.dictations)
            listed.emplace_back(d.recordPath);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{current + "/5.ddf", current + "/6.ddf"}));

        LStringTree used;
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] { LScanUsedFileNumbers(used); }));
        for (const char* n : {"5", "6", "7"})
            EXPECT_TRUE(used.Contains(n)) << n;  // a name taken by anything is never given
        // Number 9 lives only inside the planted folder, so it is not counted as used.
        EXPECT_FALSE(used.Contains("9"));
    }
    // The planted folder's record is left in place, and the FIFO and the folder are both named in
    // the log.
    EXPECT_TRUE(Exists(planted + "/9.ddf"));
    const std::string logged = ReadFileBytes(log);
    EXPECT_NE(logged.find(fifo), std::string::npos) << logged;
    EXPECT_NE(logged.find(planted), std::string::npos) << logged;
}

// touch -h sets the time of a symlink itself rather than of its target, which is needed for the
// dangling link 8.ddf.
void SetAge(const std::string& path, int days) {
    const ToolResult r = RunTool({"touch", "-h", "-d", std::to_string(days) + " days ago", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(DictationList, auto_delete_removes_only_old_readable_sent_dictations) {
    // The old record has one cut to segment 0, so its segment file 5_0.dau is expected to be
    // deleted along with it.
    const std::string old = Record(send, 5, R"(, "cuts": [[0, 0, 4294967295]])");
    WriteFileBytes(send + "/5_0.dau", std::string(100, 'a'));
    const std::string young = Record(send, 6);
    WriteFileBytes(send + "/7.ddf", "unreadable");
    // The link points at a missing file, so no time can be read for it. It must be kept and
    // logged.
    ASSERT_EQ(symlink((send + "/gone").c_str(), (send + "/8.ddf").c_str()), 0);  // its time cannot be read
    SetAge(old, 40);
    SetAge(send + "/7.ddf", 40);
    SetAge(young, 10);
    SetAge(send + "/8.ddf", 40);
    LDefaultTaskContext task;

    // A zero or negative day count deletes nothing. With the setting removed, the 40-day record
    // goes and the 10-day one stays, so the default limit lies between those ages.
    for (const char* days : {"0", "-3"}) {
        LSettingsWrite("Settings", "AutoDeleteDays", days);
        EXPECT_EQ(LAutoDeleteOldDictations(task), 0);
        EXPECT_TRUE(Exists(old)) << days;
    }
    LSettingsDelete("Settings", "AutoDeleteDays");
    EXPECT_EQ(LAutoDeleteOldDictations(task), 0);
    EXPECT_FALSE(Exists(old));
    EXPECT_FALSE(Exists(send + "/5_0.dau"));
    EXPECT_TRUE(Exists(young));
    // The unreadable record is kept even though it is 40 days old.
    EXPECT_TRUE(Exists(send + "/7.ddf"));
    EXPECT_TRUE(Exists(send + "/8.ddf"));
    const std::string logged = ReadFileBytes(log);
    EXPECT_NE(logged.find(send + "/8.ddf"), std::string::npos) << logged;
}

// A record written by the independent writer with two cuts to the end of
// segments 0 and 1 and a stored duration of 7 s; only the listed segment
// files are there, each 2 s of audio (22050 Hz, 16-bit mono). The start's
// pass over the durations measures the audio only when all of it is there.
TEST_F(DictationList, a_dictation_whose_audio_is_missing_keeps_its_duration_at_start) {
    // For each case: which segment files exist, how many records the pass is expected to change,
    // and the stored duration afterwards.
    struct Case {
        std::vector<int> segments;  // the segment files there are
        int changed;
        const char* duration;
    };
    for (const Case& c : {Case{{0, 1}, 1, "4"}, Case{{0}, 0, "7"}, Case{{}, 0, "7"}}) {
        // SetUp runs again for each case, so every case starts from a fresh data folder with a new
        // 5.ddf.
        SetUp();
        const std::string path =
            Record(current, 5, ", \"duration\": 7, \"cuts\": [[0, 0, 4294967295], [1, 0, 4294967295]]");
        for (int id : c.segments)
            WriteFileBytes(current + "/5_" + std::to_string(id) + ".dau", std::string(2 * 22050 * 2, '\x01'));
        EXPECT_EQ(LUpdateDurationsFromAudio(current.c_str()), c.changed) << c.segments.size();
        EXPECT_EQ(ReadRecordWithPython(path)["duration"], std::vector<std::string>{c.duration}) << c.segments.size();
    }
}

}  // namespace
