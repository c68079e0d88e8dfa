/*
 * Tests how a dictation moves and deletes its files: the .ddf record, the .dat file and one .dau
 * file per audio segment, all named after the dictation's file number. The fixture records three
 * segments in the Current folder, and each test moves the dictation to the Send folder or
 * elsewhere, or deletes it, then compares sorted folder listings with the expected names. Failures
 * are forced through a second file system under /dev/shm, an immutable or unreadable file, a name
 * already taken, or a folder that refuses changes, and each test checks that a failed step leaves
 * every file in its source folder. LDictationMoveFile is checked on its own for never replacing a
 * file.
 */
#include "dictation/dictation_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "foundation/ini_file.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/support/refusing_folder.h"

namespace {

using namespace vd::test;

// Runs ls -A and splits its output on newlines; the trailing newline ends the loop without adding
// an empty name, and empty output gives an empty list. Sorting makes the result comparable with
// OwnFiles.
std::vector<std::string> Listing(const std::string& folder) {
    const ToolResult r = RunTool({"ls", "-A", folder});
    std::vector<std::string> names;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        names.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DictationFiles : public ::testing::Test {
protected:
    // Three recordings of 1000, 2000 and 3000 samples (values 160, 320, 480) are inserted at
    // position 0, giving 6000 samples in three segments, the total later tests check.
    void SetUp() override {
        UseFreshDataFolder();
        d = std::make_unique<LDictation>();
        ASSERT_FALSE(d->IsEmpty());
        // The file number as text is the base of every file name this dictation owns.
        title = std::to_string(d->header.fileNumber);
        for (int i = 0; i < 3; ++i) {
            LSoundSink sink;
            ASSERT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr);
            std::vector<int32_t> samples(1000 * (i + 1), 160 * (i + 1));
            sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        }
        ASSERT_TRUE(d->WriteSplitSegments(3));  // makes the .dat file
        current = LGetCurrentFolder();
    }

    // Listed in sorted order: '.' sorts before '_', so ".dat" and ".ddf" come before "_0.dau".
    std::vector<std::string> OwnFiles() const {
        return {title + ".dat", title + ".ddf", title + "_0.dau", title + "_1.dau", title + "_2.dau"};
    }

    std::unique_ptr<LDictation> d;
    std::string title, current;
};

TEST_F(DictationFiles, move_to_send_on_another_file_system_moves_every_file) {
    if (!Exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // The Send folder of the working data folder lives on another file system.
    char shmTemplate[] = "/dev/shm/vd-send-XXXXXX";
    ASSERT_NE(mkdtemp(shmTemplate), nullptr);
    const std::string send = LGetSendFolder();
    // The empty Send folder is replaced by a symlink into /dev/shm, so the move crosses file
    // systems and files cannot simply be renamed.
    ASSERT_EQ(rmdir(send.c_str()), 0);
    ASSERT_EQ(symlink(shmTemplate, send.c_str()), 0);
    struct stat a = {}, b = {};
    ASSERT_EQ(stat(current.c_str(), &a), 0);
    ASSERT_EQ(stat(send.c_str(), &b), 0);
    // Differing device numbers confirm the two folders are on different file systems.
    ASSERT_NE(a.st_dev, b.st_dev) << "the test needs two file systems";

    // An undo step keeps a fourth segment file alive until the move.
    LDictationSavingUndoOwner owner;
    // The cuts before the overwrite are kept so the undo step can be made from them; emptying the
    // sink ends the new recording first.
    LDictationAudioCutList before;
    before.Assign(d->cuts);
    LSoundSink sink;
    ASSERT_NE(d->InsertRecording(sink, 0, LDictation::kLRecordingOverwrite, &before), nullptr);
    sink = LSoundSink();
    ASSERT_TRUE(LDictationRecordAudioEdit(owner, "Overwrite", *d, before));
    // Segment 0 is still on disk because the undo step refers to it.
    ASSERT_TRUE(Exists(current + "/" + title + "_0.dau"));

    // Segment 3 holds the overwrite; after the move it is the only segment, its bytes unchanged,
    // and the undo history is cleared, so segments 0 to 2 are not carried.
    const std::string oldBytes0 = ReadFileBytes(current + "/" + title + "_3.dau");
    ASSERT_TRUE(d->MoveToFolder(send.c_str())) << d->Result().Text();
    EXPECT_EQ(Listing(current), std::vector<std::string>{});
    EXPECT_EQ(Listing(send), (std::vector<std::string>{title + ".dat", title + ".ddf", title + "_3.dau"}));
    EXPECT_EQ(ReadFileBytes(send + "/" + title + "_3.dau"), oldBytes0);
    EXPECT_EQ(std::string(d->recordPath), send + "/" + title + ".ddf");
    EXPECT_EQ(std::string(d->datPath), send + "/" + title + ".dat");
    EXPECT_FALSE(d->undoHistory.CanUndo());
    LDictation moved(d->recordPath);
    EXPECT_EQ(moved.GetTotalSamples(), d->GetTotalSamples());
    LVector<uint32_t> parts;
    moved.ReadSplitSegments(parts);
    EXPECT_EQ(parts.GetCount(), 1u);
    // The listing through the symlink must equal the real /dev/shm folder's listing.
    EXPECT_EQ(Listing(shmTemplate), Listing(send));
    RunTool({"rm", "-rf", shmTemplate});
}

TEST_F(DictationFiles, move_into_its_own_folder_fails_and_touches_nothing) {
    const auto before = Listing(current);
    EXPECT_FALSE(d->MoveToFolder(current.c_str()));
    // A trailing slash names the same folder and must fail the same way.
    EXPECT_FALSE(d->MoveToFolder((current + "/").c_str()));  // the same folder spelt otherwise
    EXPECT_EQ(Listing(current), before);
    EXPECT_EQ(before, OwnFiles());
}

TEST_F(DictationFiles, a_name_taken_in_the_target_stops_the_move_before_it_starts) {
    const std::string send = LGetSendFolder();
    // A file in the Send folder with the name of segment 2 must make the move fail with that name
    // in the result text, before any file moves, leaving the other file's bytes untouched.
    WriteFileBytes(send + "/" + title + "_2.dau", "someone else's");
    EXPECT_FALSE(d->MoveToFolder(send.c_str()));
    EXPECT_NE(std::string(d->Result().Text()).find(title + "_2.dau"), std::string::npos) << d->Result().Text();
    EXPECT_EQ(Listing(current), OwnFiles());
    EXPECT_EQ(Listing(send), std::vector<std::string>{title + "_2.dau"});
    EXPECT_EQ(ReadFileBytes(send + "/" + title + "_2.dau"), "someone else's");
}

TEST_F(DictationFiles, move_failing_half_way_leaves_every_file_in_the_source) {
    // Segment 2 cannot move: segments 0 and 1 have moved by then and must
    // come back. Root makes the file immutable (its rename fails); elsewhere
    // an unreadable file cannot be copied to another file system, with
    // root's rights to read anything set aside where the flag is refused.
    const std::string victim = current + "/" + title + "_2.dau";
    std::string target;
    // The immutable route needs an effective uid of 0 and a chattr that succeeds; otherwise the
    // move goes to /dev/shm with the segment made unreadable.
    const bool immutable = geteuid() == 0 && RunTool({"chattr", "+i", victim}).exitCode == 0;
    std::optional<ModesBindThisThread> modesBind;
    if (immutable) {
        target = LGetSendFolder();
    } else {
        VD_REQUIRE_PRESENT(Exists("/dev/shm") ? "" : "/dev/shm, a second file system to move to");
        modesBind.emplace();
        VD_REQUIRE_PRESENT(modesBind->Ok() ? "" : "a way to set aside root's rights to read any file");
        char shmTemplate[] = "/dev/shm/vd-half-XXXXXX";
        ASSERT_NE(mkdtemp(shmTemplate), nullptr);
        target = shmTemplate;
        // Mode 0 only keeps the file unread when root's override is set aside, so the open below
        // must fail before the test relies on it.
        ASSERT_EQ(chmod(victim.c_str(), 0), 0);
        const int readable = open(victim.c_str(), O_RDONLY | O_CLOEXEC);
        if (readable >= 0) close(readable);
        ASSERT_LT(readable, 0) << "the segment made unreadable is read";
    }
    EXPECT_FALSE(d->MoveToFolder(target.c_str()));
    // The flag or mode is lifted before the checks so the folders can be listed and removed
    // afterwards.
    if (immutable)
        RunTool({"chattr", "-i", victim});
    else
        chmod(victim.c_str(), 0600);
    modesBind.reset();
    EXPECT_NE(std::string(d->Result().Text()).find(title + "_2.dau"), std::string::npos) << d->Result().Text();
    // All five files are back in the source folder, nothing is left in the target, and the
    // reopened record still has 6000 samples.
    EXPECT_EQ(Listing(current), OwnFiles());
    EXPECT_EQ(Listing(target), std::vector<std::string>{});
    EXPECT_EQ(std::string(d->recordPath), current + "/" + title + ".ddf");
    EXPECT_EQ(LDictation(d->recordPath).GetTotalSamples(), 6000);
    if (!immutable) RunTool({"rm", "-rf", target});
}

TEST_F(DictationFiles, a_move_whose_record_cannot_be_saved_stops_and_the_last_edit_goes_with_the_next_move) {
    // Only the record's own save is refused, while both working folders take
    // the move: the record is the user's own link to a file in a folder that
    // refuses changes, and a save writes through that link. The move to the
    // Send folder, and back, must stop before any file moves and name the
    // record; once the record takes the save, the next move carries the edit.
    const std::string send = LGetSendFolder();
    const std::string kept = MakeTempDir("records");
    const std::string record = title + ".ddf";
    // The record is moved to a separate folder and a symlink takes its place, so only saves
    // through that link can be refused.
    ASSERT_TRUE(LDictationMoveFile(d->recordPath, (kept + "/" + record).c_str()));
    ASSERT_EQ(symlink((kept + "/" + record).c_str(), d->recordPath), 0);
    const struct {
        const char* what;
        std::string from, to;
        const char* notes;
    } cases[] = {
        {"to the Send folder", current, send, "Add the discharge letter."},
        {"back to the Current folder", send, current, "Copy to the ward, please."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = ReadFileBytes(kept + "/" + record);
        RefusingFolder refusing(kept);
        VD_REQUIRE_PRESENT(refusing.Missing());
        // SetNotes fails because the record's save is refused, yet the edit is kept in memory for
        // the next move to write.
        EXPECT_FALSE(d->SetNotes(c.notes));
        const bool moved = d->MoveToFolder(c.to.c_str());
        // The result text is captured before the refusal is lifted so it describes the failed
        // move.
        const std::string why = d->Result().Text();
        refusing.Release();
        EXPECT_FALSE(moved) << "moved without its last edit";
        EXPECT_NE(why.find(kept + "/" + record), std::string::npos) << why;
        // The message must carry the system error text for the refusal's errno.
        EXPECT_NE(why.find(std::strerror(refusing.Error())), std::string::npos) << why;
        EXPECT_EQ(Listing(c.from), OwnFiles());
        EXPECT_EQ(Listing(c.to), std::vector<std::string>{});
        EXPECT_EQ(std::string(d->recordPath), c.from + "/" + record);
        EXPECT_EQ(ReadFileBytes(kept + "/" + record), before);
        EXPECT_EQ(Listing(kept), std::vector<std::string>{record});

        // With the refusal lifted the same move succeeds, and the Python reader finds the notes
        // set before the failure.
        ASSERT_TRUE(d->MoveToFolder(c.to.c_str())) << d->Result().Text();
        EXPECT_EQ(Listing(c.from), std::vector<std::string>{});
        EXPECT_EQ(Listing(c.to), OwnFiles());
        EXPECT_EQ(ReadRecordWithPython(c.to + "/" + record)["notes"], std::vector<std::string>{c.notes});
    }
}

TEST_F(DictationFiles, delete_files_removes_record_audio_and_key_values) {
    // A segment file only an undo step uses goes as well.
    LDictationSavingUndoOwner owner;
    // Deleting samples 0 to 1000 with undo leaves segment 0 used only by the undo step;
    // DeleteFiles must remove it too.
    ASSERT_TRUE(LDictationDeleteRegionWithUndo(owner, *d, 0, 1000));
    ASSERT_TRUE(Exists(current + "/" + title + "_0.dau"));
    ASSERT_TRUE(d->DeleteFiles());
    EXPECT_TRUE(d->IsEmpty());
    EXPECT_EQ(Listing(current), std::vector<std::string>{});
    // A second DeleteFiles with nothing left still returns true.
    EXPECT_TRUE(d->DeleteFiles());  // nothing left: still done
}

TEST_F(DictationFiles, delete_files_keeps_the_audio_when_the_record_cannot_go) {
    // Root makes the record alone immutable, so the audio could go but must
    // not; elsewhere the folder refuses every removal.
    const bool immutable = geteuid() == 0 && RunTool({"chattr", "+i", d->recordPath}).exitCode == 0;
    // The refusing folder is built only when the record could not be made immutable; resetting it
    // later lifts the refusal before the checks.
    std::optional<RefusingFolder> refusing;
    if (!immutable) {
        refusing.emplace(current);
        VD_REQUIRE_PRESENT(refusing->Missing());
    }
    EXPECT_FALSE(d->DeleteFiles());
    if (immutable) RunTool({"chattr", "-i", d->recordPath});
    refusing.reset();
    // The failure leaves a message, all five files and a dictation that is not empty.
    EXPECT_TRUE(d->Result().HasText());
    EXPECT_EQ(Listing(current), OwnFiles());
    EXPECT_FALSE(d->IsEmpty());
}

TEST(DictationMoveFile, never_replaces_an_existing_file) {
    const std::string dir = MakeTempDir("mv");
    WriteFileBytes(dir + "/a", "A");
    WriteFileBytes(dir + "/b", "B");
    // A move onto an existing file fails and leaves that file's contents as they were; a move to a
    // free name succeeds and removes the source.
    EXPECT_FALSE(LDictationMoveFile((dir + "/a").c_str(), (dir + "/b").c_str()));
    EXPECT_EQ(ReadFileBytes(dir + "/b"), "B");
    EXPECT_TRUE(LDictationMoveFile((dir + "/a").c_str(), (dir + "/c").c_str()));
    EXPECT_EQ(ReadFileBytes(dir + "/c"), "A");
    EXPECT_FALSE(Exists(dir + "/a"));
    // A 300-character name is longer than the 255-byte name limit of common Linux file systems, so
    // the move fails and the source stays.
    const std::string longName = dir + "/" + std::string(300, 'x');
    EXPECT_FALSE(LDictationMoveFile((dir + "/c").c_str(), longName.c_str()));
    EXPECT_TRUE(Exists(dir + "/c"));
}

}  // namespace
