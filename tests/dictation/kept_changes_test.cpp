// Changes kept outside the data folder for a later start: kept privately in
// the state folder, put only into the dictation they belong to, and their
// file removed only once that dictation's record holds them. Records are
// made and read with the independent Python reader.
#include "dictation/kept_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_list.h"
#include "foundation/debug_log.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/support/refusing_folder.h"

namespace {

using namespace vd::test;

constexpr char kOldRecord[] =
    "{\"file_number\": 12, \"created\": 1700000000, \"name\": \"Untitled\", \"notes\": \"old notes\", "
    "\"priority\": 50, \"cuts\": [[0, 0, 4294967295]], \"duration\": 1}";

// Sets a file's modification time to now plus the seconds given.
void SetModified(const std::string& path, int seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file's MD5 as md5sum gives it.
std::string Md5sumOf(const std::string& path) {
    const ToolResult r = RunTool({"md5sum", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, 32);
}

// Sets both files' modification times to the same whole second, as a file
// system that keeps whole seconds has them after two writes in one second.
void SetSameWholeSecond(const std::string& one, const std::string& other) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, one.c_str(), times, 0), 0) << one;
    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0) << other;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A kept file split by its published layout: the first line, the
// NUL-terminated fields of its layout (record path, digest of the record the
// change was made over, from the third layout on the kept record's length
// and digest, from the fourth the change's identity), then the kept record.
struct KeptFileParts {
    int layout = 0;
    std::vector<std::string> fields;
    std::string record;
    size_t recordAt = 0;  // where the record begins in the file
};

int FieldsOfLayout(int layout) {
    return layout >= 4 ? 5 : layout == 3 ? 4 : layout;
}

KeptFileParts SplitKeptFile(const std::string& bytes) {
    KeptFileParts parts;
    const size_t line = bytes.find('\n');
    if (line == std::string::npos) return parts;
    parts.layout = bytes[line - 1] - '0';
    size_t at = line + 1;
    for (int field = 0; field < FieldsOfLayout(parts.layout); ++field) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return parts;
        parts.fields.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    parts.recordAt = at;
    parts.record = bytes.substr(at);
    return parts;
}

// The change as an earlier version kept it: the third layout without an
// identity of its own, the second without the check of its own record
// either, the first without the digest of what its record held either.
std::string AsLayout(const std::string& bytes, int layout) {
    const KeptFileParts parts = SplitKeptFile(bytes);
    std::string out = "Vantrel Dictate unsaved record " + std::to_string(layout) + "\n";
    for (int field = 0; field < FieldsOfLayout(layout); ++field)
        out += parts.fields.at(static_cast<size_t>(field)) + '\0';
    return out + parts.record;
}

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
        EmptyKeptFolder();
        applied = TestHome() + "/state/vantrel-dictate/Unsaved Changes Applied";
        ForgetApplied();
    }
    void TearDown() override { LDebugLog::Program().SetPath(""); }

    // No change was applied before: an earlier layout's change, whose
    // identity is its bytes, comes again as a new one.
    void ForgetApplied() { ASSERT_EQ(RunTool({"rm", "-f", applied}).exitCode, 0); }

    void EmptyKeptFolder() {
        for (const std::string& name : AllEntriesIn(folder))
            EXPECT_EQ(RunTool({"rm", "-rf", std::string(folder) + "/" + name}).exitCode, 0);
    }

    // What the window held and its folder did not take: a name, notes and a
    // priority, and the first half of the audio deleted.
    void KeepAChange() {
        LDictation d(record.c_str());
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
        d.notes.Assign("Call the client back on Monday.");
        d.header.priority = 100;
        d.cuts.Head()->startFrame = 11025;
        // As the window sets it after an audio edit.
        d.UpdateDuration();
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }

    // A two-take dictation whose second take the folder did not take, with
    // the notes given: two seconds in the first take, three in the second.
    void KeepASecondTake(const char* notes) {
        ASSERT_TRUE(WriteFileBytes(current + "/12_0.dau", std::string(2 * 44100, '\1')));
        ASSERT_TRUE(WriteFileBytes(current + "/12_1.dau", std::string(3 * 44100, '\2')));
        ASSERT_TRUE(WriteRecordWithPython(record, "{\"file_number\": 12, \"created\": 1700000000, \"name\": "
                                                  "\"Untitled\", \"notes\": \"old notes\", \"cuts\": [[0, 0, "
                                                  "4294967295]], \"duration\": 2}"));
        LDictation d(record.c_str());
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
        d.notes.Assign(notes);
        auto take = std::make_unique<LDictationAudioCut>();
        take->segmentId = 1;
        take->endFrame = 4294967295u;
        d.cuts.Append(std::move(take));
        d.UpdateDuration();
        ASSERT_EQ(d.header.duration, 5u);
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }

    // A start over the kept file of KeepASecondTake as it is now: applied
    // whole (why nullptr: both takes, five seconds, its file gone), or
    // refused whole and told with why, its record and its file as they were.
    void StartOverASecondTake(const char* why) {
        const std::string recordBytes = ReadFileBytes(record), keptBytes = ReadFileBytes(KeptFile());
        ASSERT_TRUE(WriteFileBytes(log, ""));
        const std::vector<LKeptChangeApplied> applied = Apply();
        if (!why) {
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_TRUE(left.empty()) << left[0].why;
            const RecordFields fields = ReadRecordWithPython(record);
            EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
            EXPECT_EQ(fields.at("cut"), (std::vector<std::string>{"0,0,4294967295", "1,0,4294967295"}));
            EXPECT_EQ(fields.at("duration")[0], "5");
            EXPECT_FALSE(Exists(KeptFile()));
            return;
        }
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(ReadFileBytes(record), recordBytes);
        EXPECT_EQ(ReadFileBytes(KeptFile()), keptBytes);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, "Untitled");
        EXPECT_EQ(left[0].keptPath, KeptFile());
        EXPECT_EQ(left[0].why.rfind(why, 0), 0u) << left[0].why;
        EXPECT_NE(ReadFileBytes(log).find("cannot be read; it stays: " + KeptFile() + ": " + why), std::string::npos)
            << ReadFileBytes(log);
    }

    // The record of the dictation numbered number as the program writes it,
    // its audio beside it (the fixture's record is number 12), and a rename
    // kept over it: renaming the dictation back to "Untitled" gives again the
    // very bytes the change was made over.
    std::string KeepARenameOverTheProgramsRecord(int number = 12) {
        const std::string path = current + "/" + std::to_string(number) + ".ddf";
        EXPECT_TRUE(WriteRecordWithPython(path, "{\"file_number\": " + std::to_string(number) +
                                                    ", \"created\": 1700000000, \"name\": \"Untitled\", \"notes\": "
                                                    "\"old notes\", \"priority\": 50, \"cuts\": [[0, 0, 4294967295]], "
                                                    "\"duration\": 1}"));
        EXPECT_TRUE(WriteFileBytes(current + "/" + std::to_string(number) + "_0.dau", std::string(44100, '\1')));
        LDictation d(path.c_str());
        EXPECT_TRUE(d.SetName("Untitled")) << d.Result().Text();
        LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
        EXPECT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
        return path;
    }

    // The person renames the dictation back: its record holds again what
    // the change at kept was made over.
    static void RenameBack(const std::string& path, const std::string& kept) {
        LDictation later(path.c_str());
        ASSERT_TRUE(later.SetName("Untitled"));
        ASSERT_EQ(Md5sumOf(path), SplitKeptFile(ReadFileBytes(kept)).fields.at(1)) << "not the record it was made over";
    }

    // A start: the folder's dictations freshly listed, then the kept changes.
    std::vector<LKeptChangeApplied> Apply() {
        list = std::make_unique<LDictationList>();
        list->LoadFolder(current.c_str());
        left.clear();
        return LApplyKeptChanges(*list, &left);
    }

    std::string KeptFile() const { return KeptFileOf(record); }
    std::string KeptFileOf(const std::string& path) const { return std::string(folder) + "/" + KeptChangeName(path); }
    std::string RecordNameNow() const { return ReadRecordWithPython(record).at("name")[0]; }

    std::string current, record, log;
    std::string applied;  // the list of the changes applied
    char folder[260] = {};
    std::unique_ptr<LDictationList> list;
    std::vector<LKeptChangeLeft> left;  // by the last Apply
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
    // After the line naming the format, the record path, the MD5 of the
    // record the change was made over, the kept record's length and MD5 (as
    // md5sum reads them), the record's bytes as the independent reader reads
    // them.
    const std::string bytes = ReadFileBytes(kept);
    const KeptFileParts parts = SplitKeptFile(bytes);
    ASSERT_EQ(bytes.compare(0, 33, "Vantrel Dictate unsaved record 4\n"), 0) << bytes.substr(0, 33);
    ASSERT_EQ(parts.fields.size(), 5u);
    EXPECT_EQ(parts.fields[0], record);
    EXPECT_EQ(parts.fields[1], Md5sumOf(record));
    const std::string tail = MakeTempDir("tail") + "/kept.ddf";
    ASSERT_TRUE(WriteFileBytes(tail, parts.record));
    EXPECT_EQ(parts.fields[2], std::to_string(parts.record.size()));
    EXPECT_EQ(parts.fields[3], Md5sumOf(tail));
    // The change's identity: 32 hexadecimal digits, another at each keep.
    const std::string id = parts.fields[4];
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    const RecordFields fields = ReadRecordWithPython(tail);
    EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
    EXPECT_EQ(fields.at("notes")[0], "Call the client back on Monday.");
    EXPECT_EQ(fields.at("file_number")[0], "12");
    // Kept again, it replaces what was kept for the record.
    KeepAChange();
    EXPECT_EQ(AllEntriesIn(folder).size(), 1u);
    EXPECT_NE(SplitKeptFile(ReadFileBytes(kept)).fields.at(4), id);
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
            EmptyKeptFolder();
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
    // The record names another segment than the kept cut, whose file is
    // gone; the change was made over that record.
    ASSERT_TRUE(WriteRecordWithPython(record, "{\"file_number\": 12, \"created\": 1700000000, \"name\": \"Untitled\", "
                                              "\"cuts\": [[1, 0, 4294967295]], \"duration\": 3}"));
    ASSERT_EQ(rename((current + "/12_0.dau").c_str(), (current + "/12_1.dau").c_str()), 0);
    {
        LDictation d(record.c_str());
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        LDictationCopyField(d.header.name, sizeof d.header.name, "Letter to Mrs Jones");
        d.cuts.Head()->segmentId = 0;
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }
    const std::vector<LKeptChangeApplied> applied = Apply();
    ASSERT_EQ(applied.size(), 1u);
    const RecordFields fields = ReadRecordWithPython(record);
    EXPECT_EQ(fields.at("name")[0], "Letter to Mrs Jones");
    EXPECT_EQ(fields.at("cut"), std::vector<std::string>{"1,0,4294967295"});
    EXPECT_EQ(fields.at("duration")[0], "3");
}

TEST_F(KeptChanges, a_folder_that_still_takes_no_file_keeps_the_change_in_the_dictation_and_its_file) {
    KeepAChange();
    RefusingFolder refusing(current);
    VD_REQUIRE_PRESENT(refusing.Missing());
    const std::vector<LKeptChangeApplied> applied = Apply();
    refusing.Release();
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

TEST_F(KeptChanges, a_change_is_applied_only_under_its_own_name_and_over_a_record_older_than_itself) {
    const struct {
        const char* what;
        // Turns the kept file just written into what the next start meets.
        std::function<void(const std::string& kept)> plant;
        const char* logged;  // nullptr: the change is applied
    } cases[] = {
        {"its own file, newer than the record", [](const std::string&) {}, nullptr},
        {"the record saved again after the change was kept",
         [this](const std::string&) {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetName("Renamed later"));
         },
         "is older than the record"},
        {"a copy under another name",
         [this](const std::string& kept) {
             ASSERT_EQ(rename(kept.c_str(), (std::string(folder) + "/copy.kept").c_str()), 0);
         },
         "is not under the name the program gives"},
        {"under the name of another dictation's change",
         [this](const std::string& kept) {
             const std::string other = std::string(folder) + "/" + KeptChangeName(current + "/13.ddf");
             ASSERT_EQ(rename(kept.c_str(), other.c_str()), 0);
         },
         "is not under the name the program gives"},
        {"its own name in capitals",
         [this](const std::string& kept) {
             std::string upper = KeptChangeName(record);
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             ASSERT_EQ(rename(kept.c_str(), (std::string(folder) + "/" + upper).c_str()), 0);
         },
         "is not under the name the program gives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        SetModified(record, -3600);
        ASSERT_TRUE(WriteFileBytes(log, ""));
        KeepAChange();
        c.plant(KeptFile());
        const std::string nameBefore = RecordNameNow();
        const std::vector<std::string> keptBefore = AllEntriesIn(folder);
        const std::vector<LKeptChangeApplied> applied = Apply();
        if (!c.logged) {
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_EQ(RecordNameNow(), "Letter to Mrs Jones");
            EXPECT_TRUE(AllEntriesIn(folder).empty());
            continue;
        }
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(RecordNameNow(), nameBefore);
        EXPECT_EQ(AllEntriesIn(folder), keptBefore);
        EXPECT_EQ(Count(ReadFileBytes(log), c.logged), 1u) << ReadFileBytes(log);
        EmptyKeptFolder();
    }
}

TEST_F(KeptChanges, a_written_change_whose_file_cannot_go_is_never_applied_again) {
    SetModified(record, -3600);
    KeepAChange();
    RefusingFolder refusing(folder);
    VD_REQUIRE_PRESENT(refusing.Missing());
    const std::vector<LKeptChangeApplied> first = Apply();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].written);
    EXPECT_NE(ReadFileBytes(log).find("A written unsaved change could not be removed: " + KeptFile()),
              std::string::npos);
    // Work of that run: a rename, saved.
    ASSERT_TRUE(list->FindByPath(record.c_str())->SetName("Renamed in that run"));
    const std::vector<LKeptChangeApplied> next = Apply();
    refusing.Release();
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(left.empty()) << left[0].why;
    EXPECT_EQ(RecordNameNow(), "Renamed in that run");
    EXPECT_NE(ReadFileBytes(log).find("The unsaved change kept in " + KeptFile() + " was applied before"),
              std::string::npos)
        << ReadFileBytes(log);
}

// Whether a record is still the one a change was made over is read from
// what it holds: the times of the two files (a share whose clock runs ahead
// or behind, a file system of whole seconds) say nothing either way.
TEST_F(KeptChanges, a_change_is_applied_by_what_its_record_holds_never_by_the_files_times) {
    const struct {
        const char* what;
        // What happens to the record (or the kept file) after the change
        // was kept, before the next start.
        std::function<void()> then;
        const char* why;  // nullptr: applied
    } cases[] = {
        {"nothing: the record is the one the change was made over", [] {}, nullptr},
        {"the record's time set 30 s ahead, its bytes as they were", [this] { SetModified(record, 30); }, nullptr},
        {"the record's time set an hour behind, its bytes as they were", [this] { SetModified(record, -3600); },
         nullptr},
        {"the record and the change in one whole second", [this] { SetSameWholeSecond(record, KeptFile()); }, nullptr},
        {"the record saved by later work, its time set an hour behind",
         [this] {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetNotes("Later work"));
             SetModified(record, -3600);
         },
         "its record was saved since"},
        {"the record gone", [this] { ASSERT_EQ(unlink(record.c_str()), 0); }, "its record is gone"},
        {"kept by the earlier version, without what the record held",
         [this] {
             // The first layout: the record's bytes right after the path.
             ASSERT_TRUE(WriteFileBytes(KeptFile(), AsLayout(ReadFileBytes(KeptFile()), 1)));
             SetModified(record, -3600);
         },
         "it was kept by an earlier version, which does not say what its record held"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        KeepAChange();
        c.then();
        const std::string keptBytes = ReadFileBytes(KeptFile());
        const std::string recordBytes = Exists(record) ? ReadFileBytes(record) : std::string();
        const std::vector<LKeptChangeApplied> applied = Apply();
        if (!c.why) {
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_TRUE(applied[0].written);
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(RecordNameNow(), "Letter to Mrs Jones");
            EXPECT_EQ(ReadRecordWithPython(record).at("notes")[0], "Call the client back on Monday.");
            EXPECT_TRUE(AllEntriesIn(folder).empty());
            // Once: a later start finds nothing to apply.
            LDictation later(record.c_str());
            ASSERT_TRUE(later.SetName("Renamed later"));
            EXPECT_TRUE(Apply().empty());
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(RecordNameNow(), "Renamed later");
            continue;
        }
        // Not applied, said with its dictation, why and where it stays.
        EXPECT_TRUE(applied.empty());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, c.why == std::string("its record is gone") ? "Letter to Mrs Jones" : "Untitled");
        EXPECT_EQ(left[0].recordPath, record);
        EXPECT_EQ(left[0].keptPath, KeptFile());
        EXPECT_EQ(left[0].why, c.why);
        EXPECT_EQ(ReadFileBytes(KeptFile()), keptBytes);
        if (!recordBytes.empty()) {
            EXPECT_EQ(ReadFileBytes(record), recordBytes);
        }
        EmptyKeptFolder();
    }
}

// The change written at one start and its file kept there (the folder takes
// no removal): the next start finds a record that holds the change and the
// later work, whatever its time says, and leaves it so.
TEST_F(KeptChanges, a_written_change_whose_file_cannot_go_is_not_applied_again_under_a_clock_that_runs_behind) {
    KeepAChange();
    RefusingFolder refusing(folder);
    VD_REQUIRE_PRESENT(refusing.Missing());
    const std::vector<LKeptChangeApplied> first = Apply();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].written);
    ASSERT_TRUE(list->FindByPath(record.c_str())->SetName("Renamed in that run"));
    // The share's clock runs behind the machine that kept the change.
    SetModified(record, -3600);
    const std::vector<LKeptChangeApplied> next = Apply();
    refusing.Release();
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(RecordNameNow(), "Renamed in that run");
    // It was applied: it is not told as a change that was not.
    EXPECT_TRUE(left.empty()) << left[0].why;
    EXPECT_TRUE(Exists(KeptFile()));
}

TEST_F(KeptChanges, files_the_program_did_not_write_are_skipped_each_with_one_line_and_nothing_hangs) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can plant another user's file";
    const std::string outside = MakeTempDir("outside");
    const struct {
        const char* what;
        std::function<std::string()> plant;  // the path planted
    } cases[] = {
        {"a FIFO",
         [this] {
             const std::string fifo = std::string(folder) + "/" + KeptChangeName(current + "/13.ddf");
             EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         }},
        {"a folder named like the kept changes, holding one",
         [this] {
             KeepAChange();
             const std::string named = std::string(folder) + "/*.kept";
             EXPECT_EQ(mkdir(named.c_str(), 0700), 0);
             EXPECT_EQ(rename(KeptFile().c_str(), (named + "/" + KeptChangeName(record)).c_str()), 0);
             return named;
         }},
        {"a link to a kept change outside",
         [&] {
             KeepAChange();
             const std::string moved = outside + "/elsewhere.kept";
             EXPECT_EQ(rename(KeptFile().c_str(), moved.c_str()), 0);
             EXPECT_EQ(symlink(moved.c_str(), KeptFile().c_str()), 0);
             return KeptFile();
         }},
        {"a file others may write",
         [this] {
             KeepAChange();
             EXPECT_EQ(chmod(KeptFile().c_str(), 0666), 0);
             return KeptFile();
         }},
        {"another user's file",
         [this] {
             KeepAChange();
             EXPECT_EQ(chown(KeptFile().c_str(), 65534, 65534), 0);
             return KeptFile();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        SetModified(record, -3600);
        ASSERT_TRUE(WriteFileBytes(log, ""));
        const std::string planted = c.plant();
        std::vector<LKeptChangeApplied> applied;
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(
            planted, [&] { applied = Apply(); }, 60))
            << "the start waited on " << planted;
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(RecordNameNow(), "Untitled");
        EXPECT_TRUE(Exists(planted));
        EXPECT_EQ(Count(ReadFileBytes(log), planted), 1u) << ReadFileBytes(log);
        EmptyKeptFolder();
    }
}

TEST_F(KeptChanges, a_folder_others_can_write_or_another_user_owns_is_neither_read_nor_written) {
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"open to everyone", 0777, 0},
        {"open to the group", 0770, 0},
        {"another user's", 0700, 65534},
    };
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeepAChange();
        SetModified(record, -3600);
        ASSERT_EQ(chmod(folder, c.mode), 0);
        ASSERT_EQ(chown(folder, c.owner == 0 ? geteuid() : c.owner, c.owner == 0 ? getegid() : c.owner), 0);
        ASSERT_TRUE(WriteFileBytes(log, ""));
        EXPECT_TRUE(Apply().empty());
        EXPECT_EQ(RecordNameNow(), "Untitled");
        EXPECT_NE(ReadFileBytes(log).find("is not the user's own private folder"), std::string::npos);
        LDictation d(record.c_str());
        EXPECT_FALSE(LKeepUnsavedChanges(d));
        EXPECT_NE(std::string(LFailureText()).find("is not the user's own private folder"), std::string::npos)
            << LFailureText();
        ASSERT_EQ(chown(folder, geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder, 0700), 0);
        EmptyKeptFolder();
    }
}

TEST_F(KeptChanges, a_link_at_the_kept_name_is_replaced_by_the_change_never_written_through) {
    const std::string notes = MakeTempDir("home") + "/notes.txt";
    ASSERT_TRUE(WriteFileBytes(notes, "the user's own notes\n"));
    ASSERT_EQ(symlink(notes.c_str(), KeptFile().c_str()), 0);
    KeepAChange();
    EXPECT_EQ(ReadFileBytes(notes), "the user's own notes\n");
    struct stat st = {};
    ASSERT_EQ(lstat(KeptFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(ReadFileBytes(log).find("The link at " + KeptFile() + " is replaced"), std::string::npos);
    SetModified(record, -3600);
    ASSERT_EQ(Apply().size(), 1u);
    EXPECT_EQ(RecordNameNow(), "Letter to Mrs Jones");
}

// A start that wrote a change and ended before its file went (or whose
// folder would not let the file go) leaves a record that holds the change:
// the next start removes the file and says nothing, whatever the layout, and
// the start's duration fix-up since changes nothing in that.
TEST_F(KeptChanges, a_change_its_record_already_holds_is_removed_without_a_word) {
    const struct {
        const char* what;
        int layout;
        // What happens to the record after the change was written.
        std::function<void()> then;
        const char* why;  // nullptr: removed without a word
    } cases[] = {
        {"nothing since", 3, [] {}, nullptr},
        {"its duration set from its audio by the start's fix-up", 3,
         [this] {
             LDictation d(record.c_str());
             d.header.duration = 9;
             ASSERT_TRUE(d.Save());
         },
         nullptr},
        {"nothing since, kept by the previous version", 2, [] {}, nullptr},
        {"nothing since, kept by the first version", 1, [] {}, nullptr},
        {"later work on its notes", 3,
         [this] {
             LDictation later(record.c_str());
             ASSERT_TRUE(later.SetNotes("Later work"));
         },
         "its record was saved since"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetApplied();
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        KeepAChange();
        const std::string keptBytes = AsLayout(ReadFileBytes(KeptFile()), c.layout);
        // The start that wrote it, and ended before its file went.
        ASSERT_EQ(Apply().size(), 1u);
        ASSERT_EQ(RecordNameNow(), "Letter to Mrs Jones");
        ASSERT_TRUE(WriteFileBytes(KeptFile(), keptBytes));
        ASSERT_EQ(chmod(KeptFile().c_str(), 0600), 0);
        c.then();
        const std::string recordBytes = ReadFileBytes(record);
        ASSERT_TRUE(WriteFileBytes(log, ""));
        EXPECT_TRUE(Apply().empty());
        EXPECT_EQ(ReadFileBytes(record), recordBytes);
        if (c.why) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].why, c.why);
            EXPECT_EQ(ReadFileBytes(KeptFile()), keptBytes);
            EmptyKeptFolder();
            continue;
        }
        EXPECT_TRUE(left.empty()) << left[0].why;
        EXPECT_FALSE(Exists(KeptFile()));
        EXPECT_NE(ReadFileBytes(log).find("is in its record " + record + " already; its file is removed"),
                  std::string::npos)
            << ReadFileBytes(log);
    }
}

// The folder of the kept changes lets no file go: the change is written, its
// file stays, and later starts find the change in its record and say
// nothing; once the folder lets it go, the file goes.
TEST_F(KeptChanges, a_written_change_whose_folder_keeps_its_file_is_never_told_as_not_applied) {
    KeepAChange();
    RefusingFolder refusing(folder);
    VD_REQUIRE_PRESENT(refusing.Missing());
    const std::vector<LKeptChangeApplied> first = Apply();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].written);
    const std::string written = ReadFileBytes(record);
    std::vector<std::vector<LKeptChangeLeft>> said;
    for (int start = 0; start < 2; ++start) {
        EXPECT_TRUE(Apply().empty());
        said.push_back(left);
    }
    EXPECT_TRUE(Exists(KeptFile()));
    refusing.Release();
    for (const std::vector<LKeptChangeLeft>& one : said)
        EXPECT_TRUE(one.empty()) << one[0].why;
    EXPECT_EQ(ReadFileBytes(record), written);
    EXPECT_EQ(RecordNameNow(), "Letter to Mrs Jones");
    EXPECT_TRUE(Apply().empty());
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(Exists(KeptFile()));
}

// A two-take dictation whose second take the folder did not take: its kept
// file, cut short or damaged anywhere in its record, is refused whole and
// told (the take would be lost, the record's length halved). The second
// layout has no check of its own: its record is taken only when it reads
// back whole.
TEST_F(KeptChanges, a_kept_file_cut_short_or_damaged_is_refused_whole_and_told_never_applied_in_part) {
    constexpr size_t kHeader = 224, kCut = 10;
    const struct {
        const char* what;
        int layout;
        // Turns the kept file's bytes into what the next start meets; at is
        // where its record begins.
        std::function<std::string(const std::string& file, size_t at)> damage;
        const char* why;  // nullptr: applied whole
    } cases[] = {
        {"whole", 3, [](const std::string& file, size_t) { return file; }, nullptr},
        {"cut between its two cut records", 3,
         [](const std::string& file, size_t) { return file.substr(0, file.size() - kCut); }, "it is cut short"},
        {"cut inside its last cut record", 3,
         [](const std::string& file, size_t) { return file.substr(0, file.size() - 4); }, "it is cut short"},
        {"cut inside its notes", 3, [](const std::string& file, size_t at) { return file.substr(0, at + kHeader + 5); },
         "it is cut short"},
        {"cut inside its header", 3, [](const std::string& file, size_t at) { return file.substr(0, at + 100); },
         "it is cut short"},
        {"cut before its record", 3, [](const std::string& file, size_t at) { return file.substr(0, at - 20); },
         "it is damaged or cut short before its record"},
        {"a byte of its notes changed", 3,
         [](const std::string& file, size_t at) {
             std::string changed = file;
             changed[at + kHeader + 2] ^= 0x20;
             return changed;
         },
         "it is damaged: its record does not match the digest kept with it"},
        {"a byte more at its end", 3, [](const std::string& file, size_t) { return file + '\0'; },
         "it is damaged: its record has"},
        {"whole, kept by the previous version", 2, [](const std::string& file, size_t) { return file; }, nullptr},
        {"kept by the previous version, cut inside its last cut record", 2,
         [](const std::string& file, size_t) { return file.substr(0, file.size() - 4); },
         "it is damaged or cut short: its record does not read back whole"},
        {"kept by the previous version, cut inside its notes", 2,
         [](const std::string& file, size_t at) { return file.substr(0, at + kHeader + 5); },
         "it is damaged or cut short: its record does not read back whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(KeepASecondTake("Call the client back on Monday."));
        const std::string whole = AsLayout(ReadFileBytes(KeptFile()), c.layout);
        const std::string damaged = c.damage(whole, SplitKeptFile(whole).recordAt);
        ASSERT_TRUE(WriteFileBytes(KeptFile(), damaged));
        ASSERT_EQ(chmod(KeptFile().c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(StartOverASecondTake(c.why));
        EmptyKeptFolder();
    }
}

// A change applied once is never applied again nor told, whatever its
// record holds later. Its file stayed after its record held it: the folder
// would not let it go, a backup brought it back, or its record was written
// later in that run and the folder would not let it go then. The person
// then renamed the dictation back, so that its record holds again the very
// bytes the change was made over, or worked on it further.
TEST_F(KeptChanges, a_change_applied_once_is_never_applied_again_nor_told_whatever_its_record_holds_later) {
    enum class Stayed { kFolderKeptIt, kBackupBroughtItBack, kWrittenLaterInThatRun };
    const struct {
        const char* what;
        Stayed stayed;
        bool renamedBack;  // else the notes edited
        int layout = 4;    // of its file: 3, as the previous version kept it
    } cases[] = {
        {"the folder kept its file, the dictation renamed back", Stayed::kFolderKeptIt, true},
        {"the folder kept its file, the notes edited", Stayed::kFolderKeptIt, false},
        {"a backup brought its file back, the dictation renamed back", Stayed::kBackupBroughtItBack, true},
        {"a backup brought its file back, the notes edited", Stayed::kBackupBroughtItBack, false},
        {"written later in that run, its file kept, the dictation renamed back", Stayed::kWrittenLaterInThatRun, true},
        {"written later in that run, its file kept, the notes edited", Stayed::kWrittenLaterInThatRun, false},
        // Its identity is that of its file's bytes.
        {"kept by the previous version, the folder kept its file, the dictation renamed back", Stayed::kFolderKeptIt,
         true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The third layout's file, the same in each case, is a new change.
        ForgetApplied();
        ASSERT_NO_FATAL_FAILURE(KeepARenameOverTheProgramsRecord());
        if (c.layout != 4) {
            ASSERT_TRUE(WriteFileBytes(KeptFile(), AsLayout(ReadFileBytes(KeptFile()), c.layout)));
            ASSERT_EQ(chmod(KeptFile().c_str(), 0600), 0);
        }
        const std::string keptBytes = ReadFileBytes(KeptFile());
        // The start that applies it.
        if (c.stayed == Stayed::kWrittenLaterInThatRun) {
            std::vector<LKeptChangeApplied> first;
            {
                RefusingFolder data(current);
                VD_REQUIRE_PRESENT(data.Missing());
                first = Apply();
            }
            ASSERT_EQ(first.size(), 1u);
            ASSERT_FALSE(first[0].written);
            ASSERT_TRUE(first[0].dictation->Save()) << first[0].dictation->Result().Text();
            RefusingFolder refusing(folder);
            VD_REQUIRE_PRESENT(refusing.Missing());
            EXPECT_FALSE(LForgetKeptChanges(record.c_str()));
        } else {
            std::unique_ptr<RefusingFolder> refusing;
            if (c.stayed == Stayed::kFolderKeptIt) {
                refusing = std::make_unique<RefusingFolder>(folder);
                VD_REQUIRE_PRESENT(refusing->Missing());
            }
            const std::vector<LKeptChangeApplied> first = Apply();
            ASSERT_EQ(first.size(), 1u);
            ASSERT_TRUE(first[0].written);
        }
        ASSERT_EQ(RecordNameNow(), "Letter to Mrs Jones");
        if (c.stayed == Stayed::kBackupBroughtItBack) {
            ASSERT_FALSE(Exists(KeptFile()));
            ASSERT_TRUE(WriteFileBytes(KeptFile(), keptBytes));
            ASSERT_EQ(chmod(KeptFile().c_str(), 0600), 0);
        }
        ASSERT_EQ(ReadFileBytes(KeptFile()), keptBytes);
        // The person's work after it.
        if (c.renamedBack) {
            ASSERT_NO_FATAL_FAILURE(RenameBack(record, KeptFile()));
        } else {
            LDictation later(record.c_str());
            ASSERT_TRUE(later.SetNotes("Later work"));
        }
        const std::string recordBytes = ReadFileBytes(record);
        ASSERT_TRUE(WriteFileBytes(log, ""));
        // The next start applies nothing, says nothing, and the file goes.
        EXPECT_TRUE(Apply().empty());
        EXPECT_TRUE(left.empty()) << left[0].why;
        EXPECT_EQ(ReadFileBytes(record), recordBytes);
        EXPECT_EQ(RecordNameNow(), c.renamedBack ? "Untitled" : "Letter to Mrs Jones");
        EXPECT_FALSE(Exists(KeptFile()));
        EXPECT_NE(ReadFileBytes(log).find("The unsaved change kept in " + KeptFile() +
                                          " was applied before; its file is removed."),
                  std::string::npos)
            << ReadFileBytes(log);
    }
}

// The list of the changes applied stays small and private: an identity
// whose file has not been seen for over a year goes, and past 1024 the
// oldest go; the new one is kept.
TEST_F(KeptChanges, the_list_of_the_changes_applied_keeps_the_newest_1024_seen_within_a_year) {
    const auto idOf = [](int n) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", n);
        return std::string(id);
    };
    const long long now = std::time(nullptr);
    std::string planted = "Vantrel Dictate applied unsaved changes 1\n";
    // Ten seen two years ago, then 1100 seen within the last hours, the
    // higher the number the later.
    for (int n = 0; n < 10; ++n)
        planted += idOf(n) + " " + std::to_string(now - 2 * 365 * 24 * 3600) + "\n";
    for (int n = 10; n < 1110; ++n)
        planted += idOf(n) + " " + std::to_string(now - 1110 + n) + "\n";
    ASSERT_TRUE(WriteFileBytes(applied, planted));
    ASSERT_EQ(chmod(applied.c_str(), 0600), 0);
    KeepAChange();
    const std::string id = SplitKeptFile(ReadFileBytes(KeptFile())).fields.at(4);
    ASSERT_EQ(Apply().size(), 1u);
    struct stat st = {};
    ASSERT_EQ(lstat(applied.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string list = ReadFileBytes(applied);
    EXPECT_EQ(Count(list, "\n"), 1u + 1024u);
    EXPECT_NE(list.find("\n" + id + " "), std::string::npos);
    for (const int n : {0, 9, 10, 86})
        EXPECT_EQ(list.find("\n" + idOf(n) + " "), std::string::npos) << n;
    for (const int n : {87, 1109})
        EXPECT_NE(list.find("\n" + idOf(n) + " "), std::string::npos) << n;
}

// A list of the changes applied that is there but is not the program's own
// says nothing of which were applied. A change applied at a start whose
// folder kept its file, its dictation renamed back since, would then be
// applied again over the person's work: while the list is so, no change is
// applied on what its record holds; each is left to be told, with why, and
// the list is left as it is. One that is not there is the first run's: a
// change is applied.
TEST_F(KeptChanges, a_refused_list_of_the_changes_applied_lets_no_change_be_applied_on_its_record_alone) {
    const std::string elsewhere = MakeTempDir("elsewhere") + "/list";
    const struct {
        const char* what;
        bool root;                   // only root can plant it
        std::function<void()> make;  // turns the list into what the next start meets
        const char* why;             // nullptr: not there, the change is applied
    } cases[] = {
        {"not there: the first run's", false, [this] { ForgetApplied(); }, nullptr},
        {"one others may write", false, [this] { ASSERT_EQ(chmod(applied.c_str(), 0664), 0); }, "others may write it"},
        {"another user's", true, [this] { ASSERT_EQ(chown(applied.c_str(), 65534, 65534), 0); },
         "it belongs to another user"},
        {"a link to it", false,
         [&] {
             ASSERT_EQ(rename(applied.c_str(), elsewhere.c_str()), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), applied.c_str()), 0);
         },
         "it is a link, which the program never writes there"},
        {"a named pipe", false,
         [this] {
             ForgetApplied();
             ASSERT_EQ(mkfifo(applied.c_str(), 0600), 0);
         },
         "it is not a regular file"},
        {"a folder", false,
         [this] {
             ForgetApplied();
             ASSERT_EQ(mkdir(applied.c_str(), 0700), 0);
         },
         "it is not a regular file"},
        {"another file under its name", false,
         [this] {
             ASSERT_TRUE(WriteFileBytes(applied, "shopping list\n"));
             ASSERT_EQ(chmod(applied.c_str(), 0600), 0);
         },
         "it is not the program's list of applied changes"},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!CaseRunsHere(c.root, skipped)) continue;
        ForgetApplied();
        ASSERT_NO_FATAL_FAILURE(KeepARenameOverTheProgramsRecord());
        if (c.why) {
            {
                RefusingFolder keeping(folder);
                VD_REQUIRE_PRESENT(keeping.Missing());
                const std::vector<LKeptChangeApplied> first = Apply();
                ASSERT_EQ(first.size(), 1u);
                ASSERT_TRUE(first[0].written);
            }
            ASSERT_TRUE(Exists(KeptFile()));
            ASSERT_NO_FATAL_FAILURE(RenameBack(record, KeptFile()));
        }
        ASSERT_NO_FATAL_FAILURE(c.make());
        struct stat before = {};
        const bool there = lstat(applied.c_str(), &before) == 0;
        const std::string listBytes = there && S_ISREG(before.st_mode) ? ReadFileBytes(applied) : std::string();
        const std::string recordBytes = ReadFileBytes(record), keptBytes = ReadFileBytes(KeptFile());
        ASSERT_TRUE(WriteFileBytes(log, ""));
        std::vector<LKeptChangeApplied> done;
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(
            applied, [&] { done = Apply(); }, 60))
            << "the start waited on the list";
        if (!c.why) {
            ASSERT_EQ(done.size(), 1u);
            EXPECT_TRUE(done[0].written);
            EXPECT_EQ(RecordNameNow(), "Letter to Mrs Jones");
            EXPECT_FALSE(Exists(KeptFile()));
            continue;
        }
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(RecordNameNow(), "Untitled");
        EXPECT_TRUE(ReadFileBytes(record) == recordBytes) << "the record was written";
        EXPECT_TRUE(ReadFileBytes(KeptFile()) == keptBytes) << "the kept file changed";
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, "Untitled");
        EXPECT_EQ(left[0].keptPath, KeptFile());
        EXPECT_EQ(left[0].why, "it may have been applied before: the list of the changes applied, " + applied +
                                   ", is refused: " + c.why);
        EXPECT_NE(ReadFileBytes(log).find("The unsaved change kept in " + KeptFile() + " is not applied"),
                  std::string::npos)
            << ReadFileBytes(log);
        // Never written over.
        struct stat after = {};
        ASSERT_EQ(lstat(applied.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(ReadFileBytes(applied), listBytes);
        }
        ASSERT_EQ(RunTool({"rm", "-rf", applied, elsewhere}).exitCode, 0);
        EmptyKeptFolder();
    }
    if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root, which alone can give the list to another user";
}

// How old an entry of the list is says nothing while its change's file is
// still there. Two changes applied at a start whose folder kept their files,
// their entries seen last 401 days ago, both dictations renamed back since:
// the next start applies neither, and keeps both entries, seen now. Of the
// others, one seen 401 days ago goes, and past the 1024 the list keeps, the
// oldest go. A note written before that start outside a start's pass (which
// does not see every kept file) lets nothing go.
TEST_F(KeptChanges, an_applied_change_whose_file_stays_keeps_its_entry_however_old) {
    const auto idOf = [](int n) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", n);
        return std::string(id);
    };
    const std::string dropped = current + "/14.ddf";
    const struct {
        const char* what;
        std::function<void()> note;  // written before the start
        size_t noted;                // the entries it adds
    } cases[] = {
        {"no note", [] {}, 0},
        {"a change the person dropped",
         [&] {
             KeepARenameOverTheProgramsRecord(14);
             EXPECT_TRUE(LForgetKeptChanges(dropped.c_str())) << LFailureText();
         },
         1},
        {"changes told as not applied",
         [&] {
             LKeptChangeLeft told;
             told.keptPath = std::string(folder) + "/told.kept";
             told.id = idOf(5000);
             EXPECT_TRUE(LNoteKeptChangesTold({told}));
         },
         1},
        {"a change applied later on its own",
         [&] {
             KeepARenameOverTheProgramsRecord(14);
             LDictationList later;
             later.LoadFolder(current.c_str());
             std::vector<LKeptChangeApplied> done;
             LApplyKeptChange(later, KeptFileOf(dropped).c_str(), done);
             ASSERT_EQ(done.size(), 1u);
             EXPECT_TRUE(done[0].written);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetApplied();
        EmptyKeptFolder();
        std::vector<std::string> records;
        for (const int number : {12, 13})
            records.push_back(KeepARenameOverTheProgramsRecord(number));
        {
            RefusingFolder keeping(folder);
            VD_REQUIRE_PRESENT(keeping.Missing());
            ASSERT_EQ(Apply().size(), 2u);
        }
        std::vector<std::string> ids;
        for (const std::string& path : records) {
            ASSERT_TRUE(Exists(KeptFileOf(path)));
            ids.push_back(SplitKeptFile(ReadFileBytes(KeptFileOf(path))).fields.at(4));
            ASSERT_NO_FATAL_FAILURE(RenameBack(path, KeptFileOf(path)));
        }
        const long long now = std::time(nullptr);
        const std::string longAgo = std::to_string(now - 401LL * 24 * 3600);
        std::string planted = "Vantrel Dictate applied unsaved changes 1\n";
        planted += ids[0] + " " + longAgo + "\n" + ids[1] + " " + longAgo + "\n" + idOf(1) + " " + longAgo + "\n";
        for (int n = 10; n < 1110; ++n)
            planted += idOf(n) + " " + std::to_string(now - 1110 + n) + "\n";
        ASSERT_TRUE(WriteFileBytes(applied, planted));
        ASSERT_EQ(chmod(applied.c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(c.note());
        std::vector<std::string> recordBytes;
        for (const std::string& path : records)
            recordBytes.push_back(ReadFileBytes(path));

        RefusingFolder keeping(folder);
        VD_REQUIRE_PRESENT(keeping.Missing());
        EXPECT_TRUE(Apply().empty());
        EXPECT_TRUE(left.empty()) << left[0].why;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_TRUE(ReadFileBytes(records[i]) == recordBytes[i]) << records[i] << " was written";
            EXPECT_TRUE(Exists(KeptFileOf(records[i])));
        }
        const std::string list = ReadFileBytes(applied);
        EXPECT_EQ(Count(list, "\n"), 1u + 1024u);
        for (const std::string& id : ids) {
            const size_t at = list.find("\n" + id + " ");
            ASSERT_NE(at, std::string::npos) << id;
            EXPECT_GE(std::stoll(list.substr(at + 34, list.find('\n', at + 1) - at - 34)), now) << id;
        }
        EXPECT_EQ(list.find("\n" + idOf(1) + " "), std::string::npos);
        // What the note added is newer than any planted entry: one more of
        // the oldest goes for each.
        const int kept = 88 + static_cast<int>(c.noted);
        for (const int n : {10, kept - 1})
            EXPECT_EQ(list.find("\n" + idOf(n) + " "), std::string::npos) << n;
        for (const int n : {kept, 1109})
            EXPECT_NE(list.find("\n" + idOf(n) + " "), std::string::npos) << n;
    }
}

// A start writes the list of the changes applied once, however many changes
// it applies or finds applied before: three applied at a start whose folder
// keeps their files, found again at the next.
TEST_F(KeptChanges, a_start_writes_the_list_of_the_changes_applied_once) {
    std::vector<std::string> records;
    for (const int number : {12, 13, 14})
        records.push_back(KeepARenameOverTheProgramsRecord(number));
    const std::string state = applied.substr(0, applied.rfind('/'));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    // Files made are watched too: the kernel merges an event with the one
    // queued before it when they are alike.
    ASSERT_GE(inotify_add_watch(watch, state.c_str(), IN_CREATE | IN_MOVED_TO), 0) << std::strerror(errno);
    // The list's writes since the last call: each makes a file beside it
    // and puts it in place under its name.
    const auto writes = [&] {
        int count = 0;
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::string(event->name) == "Unsaved Changes Applied")
                    ++count;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        return count;
    };
    RefusingFolder keeping(folder);
    VD_REQUIRE_PRESENT(keeping.Missing());
    ASSERT_EQ(Apply().size(), 3u);
    EXPECT_EQ(writes(), 1);
    EXPECT_TRUE(Apply().empty());
    EXPECT_TRUE(left.empty()) << left[0].why;
    EXPECT_EQ(writes(), 1);
    const std::string list = ReadFileBytes(applied);
    for (const std::string& path : records) {
        EXPECT_TRUE(Exists(KeptFileOf(path)));
        EXPECT_NE(list.find("\n" + SplitKeptFile(ReadFileBytes(KeptFileOf(path))).fields.at(4) + " "),
                  std::string::npos)
            << path;
    }
    close(watch);
}

// A kept file of the second layout (which has no check of its own record)
// cut at every length of its record: the record of a two-take dictation
// with no notes, so that a cut right after the record's header, or between
// the two cut records, leaves a record that reads back whole. None is
// applied in any part; each is told with why and where it stays. Whole, it
// is applied with both takes.
TEST_F(KeptChanges, a_second_layout_file_cut_anywhere_is_refused_and_told_never_applied_in_part) {
    constexpr size_t kHeader = 224, kCut = 10;
    ASSERT_NO_FATAL_FAILURE(KeepASecondTake(""));
    const std::string whole = AsLayout(ReadFileBytes(KeptFile()), 2);
    const size_t at = SplitKeptFile(whole).recordAt;
    ASSERT_EQ(whole.size() - at, kHeader + 2 * kCut);
    const std::string recordBytes = ReadFileBytes(record);
    const struct {
        const char* what;
        size_t length;    // of the record kept
        const char* why;  // nullptr: applied whole
    } named[] = {
        {"cut right after its header", kHeader, "it is damaged or cut short: it names no audio, not the 5 s"},
        {"cut between its two cut records", kHeader + kCut,
         "it is damaged or cut short: its audio lasts 2 s, not the 5 s"},
        {"cut inside its first cut record", kHeader + 4,
         "it is damaged or cut short: its record does not read back whole"},
        {"cut inside its header", kHeader - 1, "it is damaged: it holds no dictation record"},
        {"whole", kHeader + 2 * kCut, nullptr},
    };
    std::vector<std::pair<std::string, size_t>> cuts;
    for (const auto& c : named)
        cuts.emplace_back(c.what, c.length);
    // Every length from the end of the header's fields on, a length in
    // every 16 bytes before.
    for (size_t length = 0; length < kHeader + 2 * kCut; length += length < kHeader - 8 ? 16 : 1)
        cuts.emplace_back("cut after " + std::to_string(length) + " bytes of its record", length);
    for (const auto& [what, length] : cuts) {
        SCOPED_TRACE(what);
        const char* why = "it is damaged";
        for (const auto& c : named)
            if (c.what == what) why = c.why;
        ASSERT_TRUE(WriteFileBytes(record, recordBytes));
        ASSERT_TRUE(WriteFileBytes(KeptFile(), whole.substr(0, at + length)));
        ASSERT_EQ(chmod(KeptFile().c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(StartOverASecondTake(why));
    }
}

// Kept files that cannot be read are named with the changes not applied
// (not only in the debug log): each with why, and where it stays.
TEST_F(KeptChanges, a_kept_file_that_cannot_be_read_is_named_with_why_and_where_it_stays) {
    const struct {
        const char* what;
        bool root;                           // only root can plant it
        std::function<std::string()> plant;  // the path planted
        const char* name;
        const char* why;
    } cases[] = {
        {"no kept change at all", false,
         [this] {
             const std::string path = std::string(folder) + "/notes.kept";
             EXPECT_TRUE(WriteFileBytes(path, "shopping list"));
             return path;
         },
         "", "it holds no unsaved change of a dictation"},
        {"a copy under another name", false,
         [this] {
             KeepAChange();
             const std::string copy = std::string(folder) + "/backup.kept";
             EXPECT_EQ(rename(KeptFile().c_str(), copy.c_str()), 0);
             return copy;
         },
         "Untitled", "it is not under the name the program gives the change of "},
        {"a file others may write", false,
         [this] {
             KeepAChange();
             EXPECT_EQ(chmod(KeptFile().c_str(), 0666), 0);
             return KeptFile();
         },
         "", "others may write it"},
        {"a link", false,
         [this] {
             KeepAChange();
             const std::string moved = MakeTempDir("outside") + "/elsewhere.kept";
             EXPECT_EQ(rename(KeptFile().c_str(), moved.c_str()), 0);
             EXPECT_EQ(symlink(moved.c_str(), KeptFile().c_str()), 0);
             return KeptFile();
         },
         "", "it is a link"},
        {"a named pipe", false,
         [this] {
             EXPECT_EQ(mkfifo(KeptFile().c_str(), 0600), 0);
             return KeptFile();
         },
         "", "it is not a regular file"},
        {"another user's file", true,
         [this] {
             KeepAChange();
             EXPECT_EQ(chown(KeptFile().c_str(), 65534, 65534), 0);
             return KeptFile();
         },
         "", "it belongs to another user"},
        {"a folder others can write", false,
         [this] {
             KeepAChange();
             EXPECT_EQ(chmod(folder, 0777), 0);
             return std::string(folder);
         },
         "", "it is not the user's own private folder"},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!CaseRunsHere(c.root, skipped)) continue;
        ASSERT_TRUE(WriteRecordWithPython(record, kOldRecord));
        const std::string planted = c.plant();
        const std::vector<LKeptChangeApplied> applied = Apply();
        ASSERT_EQ(chmod(folder, 0700), 0);
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(RecordNameNow(), "Untitled");
        EXPECT_TRUE(Exists(planted));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, c.name);
        EXPECT_EQ(left[0].keptPath, planted);
        EXPECT_EQ(left[0].why.rfind(c.why, 0), 0u) << left[0].why;
        EmptyKeptFolder();
    }
    if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root, which alone can plant another user's file";
}

}  // namespace
