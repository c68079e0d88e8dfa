// Sending as the main window's part, with a fake host in place of the window:
// which commands it takes and what the selection lets them do, the check that
// refuses dictations without audio, and the send queue's worker made on the
// data folder's outbox and let go without a question while it is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog/send_commands.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/settings_store.h"
#include "tests/ui/window/window_test_support.h"

namespace {

class FakeHost final : public VDSendCommandsHost {
public:
    LWindow& SendWindow() override { return window; }
    bool ListReady() override { return ready; }
    int RowCount() override { return rows; }
    int SelectedCount() override { return static_cast<int>(selection.size()); }
    void SelectedIds(std::vector<std::int32_t>& ids) override { ids = selection; }
    LDictation* FindDictation(std::int32_t listId) override {
        const auto found = dictations.find(listId);
        return found == dictations.end() ? nullptr : found->second.get();
    }
    void StopTransport() override { Log("stop"); }
    void CommitNotes() override { Log("commit"); }
    void RefreshList() override { Log("refresh"); }
    void NewDictation() override { Log("new"); }
    bool IsUnattendedQuit() override { return true; }

    void Log(const char* call) { log += (log.empty() ? "" : ", ") + std::string(call); }
    // A listed dictation without audio at the sample rate.
    void List(std::int32_t listId, std::uint32_t sampleRate) {
        auto dictation = std::make_unique<LDictation>("/nowhere/none.ddf");
        dictation->header.sampleRate = sampleRate;
        dictation->listId = listId;
        dictations[listId] = std::move(dictation);
    }

    vd::test::CountingWindow window;
    bool ready = false;
    int rows = 0;
    std::vector<std::int32_t> selection;
    std::map<std::int32_t, std::unique_ptr<LDictation>> dictations;
    std::string log;
};

class SendCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        LSettingsWrite("Settings", "WorkingDataFolder", (vd::test::MakeTempDir("data") + "/Vantrel").c_str());
        LSetUpWorkingFoldersAgainForTesting();
    }

    std::unique_ptr<FakeHost> made = std::make_unique<FakeHost>();
    FakeHost& host = *made;
    VDSendCommands send{std::move(made)};
};

TEST_F(SendCommands, commands_act_on_a_selection_only) {
    struct Case {
        std::uint32_t command;
        bool selected;
        bool taken;
        const char* log;
    };
    const Case cases[] = {
        {1001, false, true, "new"},  // a new dictation needs no selection
        {1006, false, true, ""},
        {1003, false, true, ""},
        {7700, false, true, ""},
        {7700 + 254, false, true, ""},
        {7700 + 255, true, false, ""},
        {7699, true, false, ""},
        // Recipient 3 with a selection: the transport stops; the list is not up, so nothing more.
        {7703, true, true, "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        host.log.clear();
        host.selection.clear();
        if (c.selected) host.selection = {1};
        EXPECT_EQ(send.OnCommand(c.command), c.taken);
        EXPECT_EQ(host.log, c.log);
    }
}

TEST_F(SendCommands, dictations_without_audio_are_not_sent) {
    host.List(1, 0);
    host.List(2, 16000);
    struct Case {
        std::vector<std::int32_t> selection;
        bool sendable;
    };
    const Case cases[] = {
        {{}, true},   {{9}, true},  // gone from the list meanwhile: nothing to refuse
        {{1}, false}, {{2}, false}, {{9, 2}, false},
    };
    for (const Case& c : cases) {
        host.selection = c.selection;
        EXPECT_EQ(send.SelectedHaveAudio(false), c.sendable) << c.selection.size();
    }
    // Nothing is sent from an empty list or before the list is up.
    host.selection = {};
    host.log.clear();
    EXPECT_FALSE(send.SendToDefault());
    EXPECT_EQ(host.log, "");
    EXPECT_FALSE(send.SendSelected(0));
    EXPECT_EQ(host.log, "stop");
}

TEST_F(SendCommands, an_idle_worker_lets_the_window_close) {
    EXPECT_TRUE(send.CanClose());
    EXPECT_EQ(send.Queue(), nullptr);
    send.OpenQueue(nullptr, nullptr);
    ASSERT_NE(send.Queue(), nullptr);
    EXPECT_EQ(std::string(send.Queue()->QueuePath()), std::string(LGetSendFolder()) + "/" + kLOutboxFileName);
    send.StartQueue();
    host.log.clear();
    EXPECT_TRUE(send.CanClose());
    EXPECT_EQ(host.log, "stop");
    const auto before = std::chrono::steady_clock::now();
    send.StopQueue();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    send.CloseQueue();
    EXPECT_EQ(send.Queue(), nullptr);
}

}  // namespace
