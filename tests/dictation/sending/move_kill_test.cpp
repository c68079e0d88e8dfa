// A dictation's move killed with SIGKILL at each of its steps: before the
// first rename, between every two renames and after the last, on the send
// (Current to Send, through the sending task) and on a failed send's return
// (Send to Current). The next start (the moves finished, the durations, the
// outbox's start) finds the dictation whole in one folder with the audio it
// had and its duration, and then sends it or leaves it in the list. The move
// runs in a child process of this test program (self_child_support.h) that
// stops itself at the chosen step.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/move_journal.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/sending_dictation.h"
#include "foundation/child_process.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/child_test.h"

namespace {

using namespace vd::test;

// Three segments, the record, the key/value file: six stop points.
constexpr size_t kSegments = 3;
constexpr size_t kFiles = kSegments + 2;
constexpr size_t kRecordStep = kSegments;  // the record moves after the segments

std::string QueuePath() {
    return std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
}

// The sending task's pause is not waited for.
class InstantTask : public vd::nettest::RecordingTask {
public:
    LResult Sleep(uint32_t) override { return kLDone; }
};

size_t g_killAt = 0;

void KillAtStep(size_t step) {
    if (step == g_killAt) raise(SIGKILL);
}

// ---- the child ----------------------------------------------------------------------

// Moves the dictation VD_MOVE_KILL_RECORD as the send does (to Send) or as a
// failed send's return does (to Current), killing itself at step
// VD_MOVE_KILL_STEP of the move.
VD_CHILD_TEST(MoveKillChild, moves_until_killed, std::getenv("VD_MOVE_KILL_DATA") != nullptr) {
    LSettingsWrite("Settings", "WorkingDataFolder", std::getenv("VD_MOVE_KILL_DATA"));
    LSetUpWorkingFoldersAgainForTesting();
    g_killAt = std::strtoul(std::getenv("VD_MOVE_KILL_STEP"), nullptr, 10);
    LSetDictationMoveStopForTesting(&KillAtStep);
    LDictation d(std::getenv("VD_MOVE_KILL_RECORD"));
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    if (std::string(std::getenv("VD_MOVE_KILL_WAY")) == "send") {
        LSendQueueThread worker;
        worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, false);
        InstantTask task;
        LSendingRequest request;
        request.dictation = &d;
        request.recipient = 0;
        request.worker = &worker;
        LSendingDictation(task, request);
    } else {
        ASSERT_TRUE(d.MoveToFolder(LGetCurrentFolder())) << d.Result().Text();
    }
}

// ---- the parent ---------------------------------------------------------------------

struct Way {
    const char* name;
    bool send;  // Current to Send, else Send to Current
};

class MoveKillTest : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        data = UseFreshDataFolder();
        childTemp = MakeTempDir("children");
        typist = MakeTempDir("typist");
        LSettingsWrite("Registration", "ID", "7");
        SetRecipient(2);
        LSettingsWrite("SendTo1", "Folder", typist.c_str());
    }

    // A recorded dictation of three segments, in Current for the send or in
    // Send (marked as sending) for the return; its files' bytes by name.
    void MakeDictation(bool inSend) {
        audio.clear();
        LDictation d;
        ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
        d.header.recipient = 0;
        for (size_t i = 0; i < kSegments; ++i) {
            LSoundSink sink;
            ASSERT_NE(d.InsertRecording(sink, 0, LDictation::kLRecordingAppend, nullptr), nullptr);
            // A square wave of its own loudness per segment.
            std::vector<int32_t> samples(22050);
            for (size_t at = 0; at < samples.size(); ++at)
                samples[at] = static_cast<int32_t>((at / 25) % 2 ? 2000 * (i + 1) : -2000 * (i + 1));
            sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        }
        d.UpdateDuration();
        d.SetName("Split");
        ASSERT_EQ(d.header.duration, 3u);
        title = std::to_string(d.header.fileNumber);
        if (inSend) {
            LIniSetString(d.datPath, "Delegate", "Sending", "true");
            ASSERT_TRUE(LIniFlushFile(d.datPath));
            ASSERT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
        }
        record = d.recordPath;
        for (size_t i = 0; i < kSegments; ++i) {
            const std::string name = title + "_" + std::to_string(i) + ".dau";
            audio[name] = ReadFileBytes(std::string(inSend ? LGetSendFolder() : LGetCurrentFolder()) + "/" + name);
        }
    }

    void MoveAndKillAt(size_t step) {
        LChildProcess child;
        ASSERT_TRUE(StartSelfAsChild(
            child, "MoveKillChild.moves_until_killed",
            {"VD_MOVE_KILL_DATA=" + data, "VD_MOVE_KILL_RECORD=" + record, "VD_MOVE_KILL_STEP=" + std::to_string(step),
             std::string("VD_MOVE_KILL_WAY=") + (GetParam().send ? "send" : "return"), "TMPDIR=" + childTemp}));
        const bool ended = child.Wait(nullptr, 60000) == kLDone;
        if (!ended) {
            kill(child.Pid(), SIGKILL);
            child.Wait(nullptr, 20000);
        }
        ASSERT_TRUE(ended);
        ASSERT_EQ(child.TermSignal(), SIGKILL) << "the move ended before step " << step;
    }

    // What the program's start does before the list shows.
    static void StartAgain() {
        LFinishInterruptedMoves();
        LUpdateDurationsFromAudio(LGetCurrentFolder());
        LSendQueueThread worker;
        worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, false);
    }

    // Names of the dictation's files in the folder.
    std::vector<std::string> OwnFilesIn(const std::string& folder) const {
        std::vector<std::string> own;
        for (const std::string& name : AllEntriesIn(folder))
            if (name.compare(0, title.size() + 1, title + ".") == 0 ||
                name.compare(0, title.size() + 1, title + "_") == 0)
                own.push_back(name);
        return own;
    }

    std::string data, childTemp, typist, title, record;
    std::map<std::string, std::string> audio;
};

TEST_P(MoveKillTest, a_kill_at_any_step_of_a_move_leaves_the_dictation_whole_and_it_is_sent_or_listed) {
    const bool send = GetParam().send;
    for (size_t step = 0; step <= kFiles; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeDictation(!send));
        const std::vector<std::string> whole = {title + ".dat", title + ".ddf", title + "_0.dau", title + "_1.dau",
                                                title + "_2.dau"};
        ASSERT_NO_FATAL_FAILURE(MoveAndKillAt(step));
        StartAgain();

        // The record moved at its step: before, the move is undone; after,
        // it is finished.
        const bool moved = step > kRecordStep;
        const bool inSend = send == moved;
        const std::string here = inSend ? LGetSendFolder() : LGetCurrentFolder();
        const std::string there = inSend ? LGetCurrentFolder() : LGetSendFolder();
        EXPECT_EQ(OwnFilesIn(here), whole);
        EXPECT_EQ(OwnFilesIn(there), std::vector<std::string>{});
        for (const auto& [name, bytes] : audio)
            EXPECT_TRUE(ReadFileBytes(here + "/" + name) == bytes) << name << " is not the audio it was";
        const std::string path = here + "/" + title + ".ddf";
        EXPECT_EQ(ReadRecordWithPython(path)["duration"], std::vector<std::string>{"3"});
        const bool sending = LIniGetBool((here + "/" + title + ".dat").c_str(), "Delegate", "Sending", false);
        if (!inSend) {
            EXPECT_FALSE(sending) << "back in the list, it shows as unsent";
            continue;
        }
        // Still on its way: queued again, and sent.
        EXPECT_TRUE(sending);
        LVector<LSendQueueRecord> queued;
        ASSERT_EQ(LOutboxRead(QueuePath().c_str(), queued), kLDone);
        ASSERT_EQ(queued.GetCount(), 1u);
        EXPECT_EQ(std::string(queued[0].path), path);
        LSendQueueThread worker;
        worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, true);
        LSleepMs(20);
        for (int waited = 0; waited < 60000 && worker.IsBusy(); waited += 10)
            LSleepMs(10);
        EXPECT_EQ(std::string(LDictation(path.c_str()).header.statusText), "Copied into Folder");
        EXPECT_TRUE(Exists(typist + "/7-" + title + " Split.dct"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveKillTest, ::testing::Values(Way{"send", true}, Way{"return", false}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
