// Changes kept outside the data folder for a later start: kept privately in
// the state folder, put only into the dictation they belong to, and their
// file removed only once that dictation's record holds them. Records are
// made and read with the independent Python reader.
#include "dictation/kept_changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_list.h"
#include "foundation/debug_log.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

constexpr char kOldRecord[] =
    "{\"file_number\": 12, \"created\": 1700000000, \"name\": \"Untitled\", \"notes\": \"old notes\", "
    "\"priority\": 50, \"cuts\": [[0, 0, 4294967295]], \"duration\": 1}";

class KeptChanges : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshDataFolder();
        current = LGetCurrentFolder();
        record = current + "/12.ddf";
        log = MakeTempDir("log") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        ASSERT_TRUE(WriteFileBytes(current + "/12_0.dau", std::string(44100, '\1')));
        ASSERT_TRUE(LGetKeptChangesFolder(folder));
        for (const std::string& name : AllEntriesIn(folder))
            unlink((std::string(folder) + "/" + name).c_str());
    }
    void TearDown() override { LDebugLog::Program().SetPath(""); }

    // What the window held and its folder did not take: a name, notes and a
    // priority, and the first half of the audio deleted.
    void KeepAChange() {
        LDictation d(record.c_str());
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
        d.notes.Assign("Call the client back on Monday.");
        d.header.priority = 100;
        d.cuts.Head()->startFrame = 11025;
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }

    // A start: the folder's dictations freshly listed, then the kept changes.
    std::vector<LKeptChangeApplied> Apply() {
        list = std::make_unique<LDictationList>();
        list->LoadFolder(current.c_str());
        return LApplyKeptChanges(*list);
    }

    std::string current, record, log;
    char folder[260] = {};
    std::unique_ptr<LDictationList> list;
};

TEST_F(KeptChanges, a_change_is_kept_privately_in_the_state_folder_as_its_record) {
    KeepAChange();
    EXPECT_EQ(std::string(folder), TestHome() + "/state/vantrel-dictate/Unsaved Changes");
    const std::vector<std::string> files = AllEntriesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = std::string(folder) + "/" + files[0];
    struct stat st = {};
    ASSERT_EQ(stat(folder, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // After the line naming the format and the record path, the record's
    // bytes as the independent reader reads them.
    const std::string bytes = ReadFileBytes(kept);
    const std::string head = "Vantrel Dictate unsaved record 1\n" + record + '\0';
    ASSERT_EQ(bytes.compare(0, head.size(), head), 0);
    const std::string tail = MakeTempDir("tail") + "/kept.ddf";
    ASSERT_TRUE(WriteFileBytes(tail, bytes.substr(head.size())));
    const RecordFields fields = ReadRecordWithPython(tail);
    EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
    EXPECT_EQ(fields.at("notes")[0], "Call the client back on Monday.");
    EXPECT_EQ(fields.at("file_number")[0], "12");
    // Kept again, it replaces what was kept for the record.
    KeepAChange();
    EXPECT_EQ(AllEntriesIn(folder).size(), 1u);
}

TEST_F(KeptChanges, a_change_goes_only_into_its_own_dictation_and_its_file_only_once_written) {
    const struct {
        const char* what;
        // What the data folder holds at the next start.
        std::function<void(const std::string& record)> atNextStart;
        bool applied;
    } cases[] = {
        {"the same dictation", [](const std::string&) {}, true},
        {"another dictation made at another time under that path",
         [](const std::string& path) {
             WriteRecordWithPython(path, "{\"file_number\": 12, \"created\": 1700000999, \"name\": \"Untitled\"}");
         },
         false},
        {"another number under that path",
         [](const std::string& path) {
             WriteRecordWithPython(path, "{\"file_number\": 13, \"created\": 1700000000, \"name\": \"Untitled\"}");
         },
         false},
        {"no record at that path", [](const std::string& path) { unlink(path.c_str()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        KeepAChange();
        c.atNextStart(record);
        const std::vector<LKeptChangeApplied> applied = Apply();
        ASSERT_EQ(applied.size(), c.applied ? 1u : 0u);
        EXPECT_EQ(AllEntriesIn(folder).size(), c.applied ? 0u : 1u);
        if (!c.applied) {
            EXPECT_NE(ReadFileBytes(log).find("belongs to no listed dictation (" + record + "); it stays"),
                      std::string::npos);
            if (Exists(record)) {
                EXPECT_EQ(ReadRecordWithPython(record).at("name")[0], "Untitled");
            }
            for (const std::string& name : AllEntriesIn(folder))
                unlink((std::string(folder) + "/" + name).c_str());
            continue;
        }
        EXPECT_TRUE(applied[0].written);
        EXPECT_EQ(applied[0].dictation, list->FindByPath(record.c_str()));
        const RecordFields fields = ReadRecordWithPython(record);
        EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
        EXPECT_EQ(fields.at("notes")[0], "Call the client back on Monday.");
        EXPECT_EQ(fields.at("priority")[0], "100");
        EXPECT_EQ(fields.at("cut")[0], "0,11025,4294967295");
    }
}

TEST_F(KeptChanges, audio_that_is_gone_is_not_put_over_the_audio_there_is) {
    KeepAChange();
    // The record now names another segment, and the kept cut's file is gone.
    ASSERT_TRUE(WriteRecordWithPython(record, "{\"file_number\": 12, \"created\": 1700000000, \"name\": \"Untitled\", "
                                              "\"cuts\": [[1, 0, 4294967295]], \"duration\": 3}"));
    ASSERT_EQ(rename((current + "/12_0.dau").c_str(), (current + "/12_1.dau").c_str()), 0);
    const std::vector<LKeptChangeApplied> applied = Apply();
    ASSERT_EQ(applied.size(), 1u);
    const RecordFields fields = ReadRecordWithPython(record);
    EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
    EXPECT_EQ(fields.at("cut"), std::vector<std::string>{"1,0,4294967295"});
    EXPECT_EQ(fields.at("duration")[0], "3");
}

TEST_F(KeptChanges, a_folder_that_still_takes_no_file_keeps_the_change_in_the_dictation_and_its_file) {
    KeepAChange();
    if (RunTool({"chattr", "+i", current}).exitCode != 0) GTEST_SKIP() << "chattr +i is not available here";
    const std::vector<LKeptChangeApplied> applied = Apply();
    EXPECT_EQ(RunTool({"chattr", "-i", current}).exitCode, 0);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_FALSE(applied[0].written);
    EXPECT_TRUE(applied[0].dictation->IsUnsaved());
    EXPECT_STREQ(applied[0].dictation->header.name, "Letter to Mrs Jones");
    EXPECT_EQ(ReadRecordWithPython(record).at("name")[0], "Untitled");
    EXPECT_EQ(AllEntriesIn(folder).size(), 1u);
}

TEST_F(KeptChanges, a_file_that_holds_no_kept_change_is_left_alone) {
    const std::string path = std::string(folder) + "/0123456789abcdef0123456789abcdef.kept";
    for (const std::string& bytes :
         {std::string("not a kept change"), "Vantrel Dictate unsaved record 1\n" + record + '\0' + "short"}) {
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        EXPECT_TRUE(Apply().empty());
        EXPECT_EQ(ReadFileBytes(path), bytes);
        EXPECT_NE(ReadFileBytes(log).find("cannot be read; it stays"), std::string::npos);
        EXPECT_EQ(ReadRecordWithPython(record).at("name")[0], "Untitled");
    }
}

}  // namespace
