// The dock cable window on the test sound card, whose capture plays a sox
// tone: Done hands back a dictation holding the captured audio with the
// typed name; closing without Done leaves no dictation files behind; with
// "Automatically send when done" the dictation is queued once, reaches the
// typist's folder once and is listed with the sent ones.
#include "app/main/dock_transfer_window.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>
#include <string>

#include "app/tasks/dictation_tasks.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/send_queue_thread.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/choices/up_down.h"
#include "dictation/sending/sent_log.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;
using Window = LDockTransferWindow;

int DdfCount() {
    const ToolResult r = RunTool({"find", LGetCurrentFolder(), "-name", "*.ddf"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

// The dictation's audio as 16-bit raw at its rate, in a file of its own.
std::string CapturedRaw(const LDictation& d) {
    const std::int64_t frames = d.GetTotalSamples();
    LSoundSource source;
    d.CreateSoundSource(source);
    std::vector<std::int32_t> got(static_cast<size_t>(frames));
    source->Read(got.data(), frames);
    std::string bytes;
    for (std::int32_t sample : got) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample >> 4));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    const std::string captured = MakeTempDir("dock") + "/captured.raw";
    WriteFileBytes(captured, bytes);
    return captured;
}

// sox's "stat" figures of a file read with the format options.
std::map<std::string, double> SoxStat(const std::vector<std::string>& format, const std::string& path) {
    std::vector<std::string> argv = {"sox"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {path, "-n", "stat"});
    std::map<std::string, double> values;
    const ToolResult r = RunTool(argv);
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (const size_t colon = line.find(':'); colon != std::string::npos)
            values[line.substr(0, line.find_last_not_of(' ', colon - 1) + 1)] = std::atof(line.c_str() + colon + 1);
    return values;
}

// Opens the window, lets it record for a second after the audio came and
// presses Done; the dictation, and how long the window was open (ms).
struct TimedTransfer {
    std::unique_ptr<LDictation> dictation;
    std::int64_t openMs = 0;
};
TimedTransfer TransferForASecond(const std::function<void(LWindow*)>& check = {}) {
    std::chrono::steady_clock::time_point done;
    WhenDialogShows([&](LWindow* w) {
        if (check) check(w);
        auto* dock = dynamic_cast<LDockTransferWindow*>(w);
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        LWaitForCondition([] { return false; }, 1000);
        Click(w, kCommandOK);
        done = std::chrono::steady_clock::now();
    });
    TimedTransfer transfer;
    // From before the window is made: its capture starts while it is set
    // up, which a busy machine can stretch well before the window shows.
    const std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    transfer.dictation.reset(LRunDockWindow(nullptr));
    transfer.openMs = std::chrono::duration_cast<std::chrono::milliseconds>(done - opened).count();
    return transfer;
}

class DockTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        MakeAlsaInput({{"3", "sine", "440", "vol", "0.5"}}, 22050, 1);
        LSettingsWrite("Dock", "RecordDevice", "vdtest");
        LSettingsWrite("Settings", "dockuseactivate", "0");
        LSettingsWrite("Send", "Default", "-1");
    }
};

TEST_F(DockTransferTest, done_keeps_the_captured_audio_under_the_typed_name) {
    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        ASSERT_NE(dock, nullptr);
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        LWaitForCondition([] { return false; }, 500);
        Type(w, Window::kName, "From the recorder");
        KeepPicture(w->NativeWindow()->grab().toImage(), "dock_transfer_recording");
        Click(w, kCommandOK);
    });
    std::unique_ptr<LDictation> d(LRunDockWindow(nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->header.name, "From the recorder");
    const std::int64_t frames = d->GetTotalSamples();
    EXPECT_GT(frames, 0);
    // What was captured is the input tone: sox measures its pitch and level
    // as it measures the input's.
    const std::string captured = CapturedRaw(*d);
    auto in = SoxStat({"-t", "raw", "-e", "signed", "-b", "32", "-r", "22050", "-c", "1"}, SetUpAlsaTestDevice().inRaw);
    auto out = SoxStat({"-t", "raw", "-e", "signed", "-b", "16", "-r", "22050", "-c", "1"}, captured);
    ASSERT_NEAR(in["Rough   frequency"], 440, 10);
    EXPECT_NEAR(out["Rough   frequency"], in["Rough   frequency"], 10);
    EXPECT_NEAR(out["RMS     amplitude"], in["RMS     amplitude"], 0.02 * in["RMS     amplitude"]);
    EXPECT_LE(frames, 3 * 22050);
    EXPECT_EQ(DdfCount(), 1);
}

TEST_F(DockTransferTest, closing_without_done_leaves_no_files) {
    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        Click(w, kCommandCancel);
    });
    EXPECT_EQ(LRunDockWindow(nullptr), nullptr);
    EXPECT_EQ(DdfCount(), 0);
    const ToolResult r = RunTool({"find", LGetCurrentFolder(), "-type", "f"});
    EXPECT_EQ(r.out, "");
}

TEST_F(DockTransferTest, auto_send_queues_the_dictation_once_and_lists_it_with_the_sent_ones) {
    const std::string typist = MakeTempDir("typist");
    ASSERT_TRUE(LRecipientAdd(0));
    LSettingsWrite("SendTo1", "Name", "Typing pool");
    LSettingsWrite("SendTo1", "SendMethod", "2");  // folder
    LSettingsWrite("SendTo1", "Folder", typist.c_str());
    LSettingsWrite("SendTo1", "FileNameFormat", "%filename%");
    LSettingsWrite("SendTo1", "SendFileFormat", "1");  // .wav
    LSettingsWrite("Send", "Default", "0");
    LSettingsWrite("Dock", "AutoSend", "1");
    const std::string queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    std::unique_ptr<LSendQueueThread> worker(LSendQueueThread::Create());
    worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);

    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        EXPECT_TRUE(LIsButtonChecked(w, Window::kAutoSend));
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        LWaitForCondition([] { return false; }, 300);
        Type(w, Window::kName, "Sent from the dock");
        Click(w, kCommandOK);
    });
    std::unique_ptr<LDictation> d(LRunDockWindow(nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->recordPath).rfind(LGetSendFolder(), 0), 0u) << d->recordPath;
    EXPECT_EQ(d->header.recipient, 0);

    LNoTaskInput none;
    LWaitForSendingTask wait(none);
    ASSERT_EQ(wait.Run(nullptr), kLDone);
    // One send: one file at the typist's, one line in the day's sent log,
    // nothing left in the outbox, nothing in Current.
    EXPECT_EQ(RunTool({"ls", typist}).out, "Sent from the dock.wav\n");
    char logName[260];
    LSentLogFileName(logName, static_cast<LDateTime>(time(nullptr)));
    const std::string log = ReadFileBytes(std::string(LGetLogsFolder()) + "/" + logName);
    size_t lines = 0;
    for (size_t at = log.find("\"Sent from the dock\""); at != std::string::npos;
         at = log.find("\"Sent from the dock\"", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    LVector<LSendQueueRecord> left;
    LOutboxRead(queue.c_str(), left);
    EXPECT_TRUE(left.IsEmpty());
    EXPECT_EQ(DdfCount(), 0);
    LDictationList sent;
    sent.LoadFolder(LGetSendFolder());
    ASSERT_EQ(sent.GetCount(), 1u);
    EXPECT_STREQ(sent.dictations.Head()->header.name, "Sent from the dock");
    // What reached the typist is what was captured: the recipient's WAV is
    // GSM 6.10, whose blocks of 320 samples pad the end.
    const ToolResult frames = RunTool({"soxi", "-s", typist + "/Sent from the dock.wav"});
    ASSERT_EQ(frames.exitCode, 0) << frames.err;
    const std::int64_t total = LDictation(d->recordPath).GetTotalSamples();
    EXPECT_EQ(total, d->GetTotalSamples());
    EXPECT_GE(std::atoll(frames.out.c_str()), total);
    EXPECT_LT(std::atoll(frames.out.c_str()), total + 320);
    worker.reset();
    LRecipientRemove(0);
}

TEST_F(DockTransferTest, the_dictation_holds_the_frames_captured_until_done) {
    // A sweep, so that any shift or gap shows.
    MakeAlsaInput({{"10", "sine", "200-3000", "vol", "0.7"}}, 22050, 1);
    TimedTransfer transfer = TransferForASecond();
    std::unique_ptr<LDictation> d = std::move(transfer.dictation);
    ASSERT_NE(d, nullptr);
    // At least the second waited after the audio came, at most what the
    // window was open for.
    const std::int64_t frames = d->GetTotalSamples();
    const std::int64_t openMs = transfer.openMs;
    EXPECT_GE(frames, 22050);
    EXPECT_LE(frames, (openMs + 100) * 22050 / 1000);
    EXPECT_EQ(d->header.duration, static_cast<std::uint32_t>(frames / 22050));
    // The capture is the start of the input, without a gap: matched against
    // sox's sweep at every shift up to 300 frames either way, it fits best
    // unshifted and almost perfectly (the capture chain filters a little).
    LSoundSource source;
    d->CreateSoundSource(source);
    std::vector<std::int32_t> got(static_cast<size_t>(frames));
    source->Read(got.data(), frames);
    const std::vector<std::int32_t> input = BytesToS32(ReadFileBytes(SetUpAlsaTestDevice().inRaw));
    ASSERT_GE(input.size(), got.size() + 300);
    double best = -2.0;
    int bestShift = 0;
    for (int shift = -300; shift <= 300; ++shift) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t k = 300; k < got.size(); ++k) {
            const double x = got[k];
            const double y = input[static_cast<size_t>(static_cast<std::int64_t>(k) + shift)] >> 12;
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double fit = xy / std::sqrt(xx * yy);
        if (fit > best) {
            best = fit;
            bestShift = shift;
        }
    }
    EXPECT_EQ(bestShift, 0);
    EXPECT_GT(best, 0.99);
}

// A recorder that plays twice as fast as it recorded: its 880 Hz comes in
// as the 440 Hz it was, twice as long; the settings keep the choice.
// A recorder that plays twice as fast as it recorded (its 440 Hz comes out
// as 880 Hz, sox's tone at 44100 Hz): the window takes the input at twice
// the dictation's rate and keeps every sample, so the dictation holds two
// seconds for each second of the transfer at the pitch recorded; the
// settings keep the choice.
TEST_F(DockTransferTest, high_speed_restores_what_the_recorder_played_fast) {
    MakeAlsaInput({{"6", "sine", "880", "vol", "0.5"}}, 44100, 1);
    LSettingsWrite("Dock", "HighSpeed", "1");
    LSettingsWrite("Dock", "HighSpeedPercent", "200");
    TimedTransfer transfer = TransferForASecond([](LWindow* w) {
        EXPECT_TRUE(LIsButtonChecked(w, Window::kHighSpeed));
        EXPECT_TRUE(Control(w, Window::kSpeed)->isEnabled());
    });
    std::unique_ptr<LDictation> d = std::move(transfer.dictation);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.sampleRate, 22050u);
    // Two seconds of dictation for every second of the transfer.
    const std::int64_t frames = d->GetTotalSamples();
    const std::int64_t openMs = transfer.openMs;
    EXPECT_GE(frames, 2 * 22050);
    EXPECT_LE(frames, (openMs + 100) * 2 * 22050 / 1000);
    auto out = SoxStat({"-t", "raw", "-e", "signed", "-b", "16", "-r", "22050", "-c", "1"}, CapturedRaw(*d));
    EXPECT_NEAR(out["Rough   frequency"], 440, 15);
    char value[260];
    LSettingsRead("Dock", "HighSpeed", "", value);
    EXPECT_STREQ(value, "1");
    LSettingsRead("Dock", "HighSpeedPercent", "", value);
    EXPECT_STREQ(value, "200");
    LSettingsWrite("Dock", "HighSpeed", "0");
}

// Once audio came, a new speed asks for a restart: clicking the speed's
// arrows, or typing beyond its range and leaving the field (which clamps it),
// reach the window under the up-down's own id.
TEST_F(DockTransferTest, a_new_high_speed_asks_for_a_restart) {
    LSettingsWrite("Dock", "HighSpeed", "1");
    LSettingsWrite("Dock", "HighSpeedPercent", "200");
    for (bool click : {true, false}) {
        WhenDialogShows([&](LWindow* w) {
            auto* dock = dynamic_cast<Window*>(w);
            ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
            char text[260];
            ASSERT_EQ(std::string(LGetControlText(w, Window::kStatus, text)).find("Restart"), std::string::npos);
            auto* speed = dynamic_cast<LCocoaInputUpDownImpl*>(Control(w, Window::kSpeed));
            ASSERT_NE(speed, nullptr);
            if (click) {
                const auto arrows = speed->stepper()->findChildren<QToolButton*>();
                ASSERT_EQ(arrows.size(), 2);
                QTest::mouseClick(arrows[0], Qt::LeftButton, {}, arrows[0]->rect().center());  // up
                EXPECT_EQ(LGetUpDownValue(w, Window::kSpeed), 250);
            } else {
                Type(w, Window::kSpeed + 1, "900");
                // Typing itself already says so: start from the plain text again.
                LSetStaticText(w, Window::kStatus, "");
                QTest::keyClick(speed->textField(), Qt::Key_Tab);
                EXPECT_EQ(speed->textField()->text().toStdString(), "500");
            }
            EXPECT_NE(std::string(LGetControlText(w, Window::kStatus, text)).find("Click Restart"), std::string::npos)
                << (click ? "click" : "clamp");
            Click(w, kCommandCancel);
        });
        EXPECT_EQ(LRunDockWindow(nullptr), nullptr);
    }
    LSettingsWrite("Dock", "HighSpeed", "0");
}

// Before any audio came: a new activate level restarts nothing and says
// nothing (the recorder already waits for the level), but another device
// moves the transfer there at once, as nothing recorded can be lost.
TEST_F(DockTransferTest, before_any_audio_only_a_device_change_restarts_the_transfer) {
    MakeAlsaInput({{"5"}}, 22050, 1);  // silence: the level never activates
    LSettingsWrite("Settings", "dockuseactivate", "1");
    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        ASSERT_EQ(LWaitForCondition([&] { return dock->IsRecording(); }, 10000), kRunLoopWaitCondition);
        char before[260], after[260];
        LGetControlText(w, Window::kStatus, before);
        LSetDBEditValue(w, Window::kActiveLevel, -30);
        w->SendCommand(Window::kLevelChanged);
        LWaitForCondition([] { return false; }, 500);
        EXPECT_EQ(dock->Starts(), 1);
        EXPECT_FALSE(dock->HasData());
        EXPECT_STREQ(LGetControlText(w, Window::kStatus, after), before);
        std::string other;
        for (const std::string& item : Items(w, Window::kDevice))
            if (item != Selected(w, Window::kDevice)) other = item;
        ASSERT_FALSE(other.empty());
        Choose(w, Window::kDevice, other.c_str());
        EXPECT_EQ(LWaitForCondition([&] { return dock->Starts() == 2; }, 10000), kRunLoopWaitCondition);
        Click(w, kCommandCancel);
    });
    EXPECT_EQ(LRunDockWindow(nullptr), nullptr);
    EXPECT_EQ(DdfCount(), 0);
}

}  // namespace
