// The start's mending of moves cut short, from journals written byte by byte
// as the move writes them: the files go to the folder that holds the record,
// a copy across file systems that had not yet removed its source keeps one
// copy, and what cannot be settled (copies that differ, a damaged journal)
// is left as it is, journal included, and named in the debug log. A journal
// a live move holds is left alone.
#include "dictation/move_journal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/debug_log.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;
using Names = std::set<std::string>;

const std::vector<std::string> kMoved = {"2_0.dau", "2.ddf", "2.dat"};

// A journal of the move of dictation 2 from Current to Send.
std::string JournalBytes() {
    std::string bytes = std::string("Vantrel Dictate move 1") + '\0' + LGetCurrentFolder() + '\0' + LGetSendFolder() +
                        '\0' + "2.ddf" + '\0';
    for (const std::string& name : kMoved)
        bytes += name + '\0';
    return bytes + '\0';
}

Names FilesIn(const std::string& folder) {
    const std::vector<std::string> all = AllEntriesIn(folder);
    return Names(all.begin(), all.end());
}

enum Journal { kWhole, kCutShort, kNotAJournal };

struct Case {
    const char* what;
    Names current, send;  // the files where the kill left them (the same bytes in both)
    bool finished;
    Names currentAfter, sendAfter;
    Journal journal = kWhole;
    const char* differs = nullptr;  // a file of Send with other bytes
};

TEST(MoveJournal, a_move_cut_short_ends_with_the_files_beside_the_record) {
    const std::vector<Case> cases = {
        {"the record had not moved", {"2.ddf", "2.dat"}, {"2_0.dau"}, true, {"2_0.dau", "2.ddf", "2.dat"}, {}},
        {"the record had moved", {"2.dat"}, {"2_0.dau", "2.ddf"}, true, {}, {"2_0.dau", "2.ddf", "2.dat"}},
        {"copies whose sources were still there",
         {"2_0.dau", "2.ddf", "2.dat"},
         {"2_0.dau", "2.ddf"},
         true,
         {"2_0.dau", "2.ddf", "2.dat"},
         {}},
        {"copies that differ",
         {"2.dat"},
         {"2_0.dau", "2.ddf", "2.dat"},
         false,
         {"2.dat", "2.move"},
         {"2_0.dau", "2.ddf", "2.dat"},
         kWhole,
         "2.dat"},
        {"a record in neither folder", {"2_0.dau"}, {"2.dat"}, true, {"2_0.dau"}, {"2.dat"}},
        {"a journal cut short", {"2.ddf"}, {"2_0.dau"}, false, {"2.ddf", "2.move"}, {"2_0.dau"}, kCutShort},
        {"not a journal", {"2.ddf"}, {"2_0.dau"}, false, {"2.ddf", "2.move"}, {"2_0.dau"}, kNotAJournal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseFreshDataFolder();
        const std::string log = MakeTempDir("log") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
        const std::string current = LGetCurrentFolder(), send = LGetSendFolder();
        for (const std::string& name : c.current)
            WriteFileBytes(current + "/" + name, "bytes of " + name);
        for (const std::string& name : c.send)
            WriteFileBytes(send + "/" + name, c.differs && name == c.differs ? "other bytes" : "bytes of " + name);
        const std::string whole = JournalBytes();
        WriteFileBytes(current + "/2.move", c.journal == kWhole      ? whole
                                            : c.journal == kCutShort ? whole.substr(0, whole.size() - 1)
                                                                     : "2.ddf\n2_0.dau\n");

        EXPECT_EQ(LFinishInterruptedMoves(), c.finished ? 1 : 0);
        EXPECT_EQ(FilesIn(current), c.currentAfter);
        EXPECT_EQ(FilesIn(send), c.sendAfter);
        for (const std::string& name : kMoved)
            for (const std::string& folder : {current, send})
                if (Exists(folder + "/" + name) && !(c.differs && name == c.differs && folder == send))
                    EXPECT_EQ(ReadFileBytes(folder + "/" + name), "bytes of " + name) << folder << "/" << name;
        if (!c.finished)
            EXPECT_NE(ReadFileBytes(log).find(current + "/2.move"), std::string::npos) << ReadFileBytes(log);
        LDebugLog::Program().SetPath("");
    }
}

// What the start would do while a move runs in another process.
LResult g_duringMove = kLDone;
int g_finishedDuringMove = -1;
Names g_currentDuringMove, g_sendDuringMove;

void MendAtStepTwo(size_t step) {
    if (step != 2) return;
    g_duringMove = LFinishInterruptedMove((std::string(LGetCurrentFolder()) + "/2.move").c_str());
    g_finishedDuringMove = LFinishInterruptedMoves();
    g_currentDuringMove = FilesIn(LGetCurrentFolder());
    g_sendDuringMove = FilesIn(LGetSendFolder());
}

TEST(MoveJournal, a_journal_a_live_move_holds_is_left_alone) {
    UseFreshDataFolder();
    LDictation d;
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    ASSERT_EQ(d.header.fileNumber, 2u);
    for (int i = 0; i < 2; ++i) {
        LSoundSink sink;
        ASSERT_NE(d.InsertRecording(sink, 0, LDictation::kLRecordingAppend, nullptr), nullptr);
        std::vector<int32_t> samples(1000, 500);
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    ASSERT_TRUE(d.SetRecordingId("r"));  // makes the key/value file

    LSetDictationMoveStopForTesting(&MendAtStepTwo);
    const bool moved = d.MoveToFolder(LGetSendFolder());
    LSetDictationMoveStopForTesting(nullptr);
    ASSERT_TRUE(moved) << d.Result().Text();
    EXPECT_EQ(g_duringMove, kLFailed);
    EXPECT_EQ(g_finishedDuringMove, 0);
    EXPECT_EQ(g_currentDuringMove, (Names{"2.ddf", "2.dat", "2.move"}));
    EXPECT_EQ(g_sendDuringMove, (Names{"2_0.dau", "2_1.dau"}));
    EXPECT_EQ(FilesIn(LGetCurrentFolder()), Names{});
    EXPECT_EQ(FilesIn(LGetSendFolder()), (Names{"2_0.dau", "2_1.dau", "2.ddf", "2.dat"}));
}

}  // namespace
