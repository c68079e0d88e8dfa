// The main window's transport on the test sound card (an ALSA "file" PCM
// over "null": capture reads a sox-made in.raw, playback writes out.raw),
// driven through its buttons: recording into a record in each record mode,
// the level meter showing the input of a first take into a new dictation,
// undoing it back to the sox-built original, and playing the end of a
// dictation at two speeds.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QSlider>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "tests/app/main/main_dialog_test_support.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/lists/list_view.h"

namespace {

using namespace vd::test;

constexpr int kRate = 22050;

// The frequency of the largest bin of sox's spectrum of a raw 16-bit mono file.
double PeakFrequency(const std::string& raw, int rate) {
    const ToolResult r = RunTool({"sox", "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c", "1",
                                  raw, "-n", "trim", "0.1", "1", "stat", "-freq"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.err);
    std::string line;
    double best = -1, peak = 0;
    while (std::getline(lines, line)) {
        double frequency = 0, power = 0;
        std::istringstream fields(line);
        if (fields >> frequency >> power && power > best) best = power, peak = frequency;
    }
    return peak;
}

// The dictation's timeline as its segment files hold it (16-bit samples).
std::string TimelineBytes(const LDictation& dictation) {
    char folder[260], title[260], path[260];
    dictation.GetFolder(folder);
    dictation.GetFileTitle(title);
    std::string all;
    for (const LDictationAudioCut* cut = dictation.cuts.Head(); cut; cut = cut->next) {
        LDictationAudioCut::SegmentPath(path, folder, title, cut->segmentId);
        const std::string file = ReadFileBytes(path);
        const size_t end = cut->endFrame == kLCutToEnd ? file.size() : size_t{cut->endFrame} * 2;
        all += file.substr(size_t{cut->startFrame} * 2, end - size_t{cut->startFrame} * 2);
    }
    return all;
}

// A dictation of sox's tone at the rate: its file number and its audio.
std::pair<uint32_t, std::string> MakeToneDictation(double seconds, int hz, int rate) {
    // sox reads a length of 0 as "for ever": an empty record makes no tone.
    const std::string raw = MakeTempDir("tone") + "/tone.raw";
    if (seconds > 0)
        RunOk({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-e", "signed", "-b", "16", "-t", "raw", raw,
               "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.5"});
    LDictation dictation;
    dictation.header.sampleRate = static_cast<uint32_t>(rate);
    if (seconds > 0) {
        LSoundSink sink;
        EXPECT_NE(dictation.InsertRecording(sink, 0, 0, nullptr), nullptr);
        sink.ResetToNull();
        char folder[260], title[260], path[260];
        dictation.GetFolder(folder);
        dictation.GetFileTitle(title);
        LDictationAudioCut::SegmentPath(path, folder, title, dictation.cuts.Head()->segmentId);
        WriteFileBytes(path, ReadFileBytes(raw));
        dictation.UpdateDuration();
    }
    EXPECT_TRUE(dictation.Save()) << dictation.Result().Text();
    return {dictation.header.fileNumber, seconds > 0 ? ReadFileBytes(raw) : std::string()};
}

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        s_device = &UseTestSoundCard();
    }
    void SetUp() override {
        VD_REQUIRE_TOOLS("sox");
        UseFreshDataFolder();
        LSettingsWrite("Settings", "RecordMode", "0");
        LSettingsWrite("Settings", "PlaySpeed", "1");
    }
    void TearDown() override {
        for (const SeenMessageBox& box : boxes.seen)
            ADD_FAILURE() << "message box: " << box.title << " / " << box.text;
        if (dialog) dialog->LWindow::Destroy();
        dialog.reset();
        SettleAndSweep();
    }

    // Shows the window and selects the dictation's row with a click.
    void ShowAndSelect(uint32_t fileNumber) {
        dialog = ShowMainDialog();
        dialog->RefreshList();
        const int row = dialog->FindRowByFileNumber(fileNumber);
        ASSERT_GE(row, 0);
        LCocoaListViewImpl* list = LGetListViewImpl(dialog.get(), kLDictationListControlId);
        ASSERT_NE(list, nullptr);
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(WaitWhileRunning([&] { return dialog->GetSelectedDictation() != nullptr; }, 5000));
    }

    LDictation& Selected() { return *dialog->GetSelectedDictation(); }

    // Clicks Record, lets the recorder run until the position has moved
    // ms on, then clicks Stop.
    void RecordFor(std::int64_t ms, std::uint32_t recordCommand = MainDialog::kVDCommandRecord) {
        if (recordCommand == MainDialog::kVDCommandRecord)
            Click(dialog.get(), MainDialog::kVDCommandRecord);
        else
            dialog->SendCommand(recordCommand);
        ASSERT_TRUE(
            WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportRecording; }, 10000));
        ASSERT_TRUE(WaitWhileRunning([&] { return dialog->RecordedMs() >= ms; }, 30000));
        KeepPicture(dialog->NativeWindow()->grab().toImage(), "main_window_recording");
        Click(dialog.get(), MainDialog::kVDCommandStop);
        ASSERT_TRUE(
            WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 30000));
    }

    // Moves the position slider with the keyboard as a user does.
    void SlideTo(int percent) {
        auto* slider = qobject_cast<QSlider*>(Control(dialog.get(), MainDialog::kVDPositionSliderId));
        ASSERT_NE(slider, nullptr);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        for (int i = 0; i < percent; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
    }

    static const AlsaTestDevice* s_device;
    // No box is expected; one that comes up is answered and named.
    MessageBoxAnswers boxes;
    std::unique_ptr<MainDialog> dialog;
};
const AlsaTestDevice* Transport::s_device = nullptr;

TEST_F(Transport, records_the_capture_into_a_new_record_and_again_anew) {
    MakeAlsaInput({{"9", "sine", "440", "vol", "0.5"}}, 44100, 1);
    const auto [fileNumber, none] = MakeToneDictation(0, 440, 44100);
    ShowAndSelect(fileNumber);

    RecordFor(2000);
    // The stop comes after the window's picture is taken: on a busy machine
    // the capture runs on a while, so the upper bounds leave 1.5 s.
    const int64_t frames = Selected().GetTotalSamples();
    EXPECT_GE(frames, 88200);
    EXPECT_LE(frames, 88200 + 44100 * 3 / 2);
    EXPECT_EQ(Selected().header.duration, static_cast<uint32_t>(frames / 44100));
    EXPECT_EQ(dialog->Length(), MainDialog::FramesToMs(frames, 44100));
    const std::string raw = MakeTempDir("take") + "/take.raw";
    WriteFileBytes(raw, TimelineBytes(Selected()));
    EXPECT_NEAR(PeakFrequency(raw, 44100), 440.0, 15.0);
    // The record on disk says the same.
    EXPECT_EQ(LDictation(Selected().recordPath).GetTotalSamples(), frames);

    // A second Record starts a recording of its own, appended at the end;
    // the first one's stop does not end it.
    RecordFor(1000);
    const int64_t more = Selected().GetTotalSamples() - frames;
    EXPECT_GE(more, 44100);
    EXPECT_LE(more, 44100 + 44100 * 3 / 2);
    // Where the recording ended (each of the two lengths counted in whole ms).
    EXPECT_NEAR(dialog->Position(), MainDialog::FramesToMs(frames + more, 44100), 1);
}

// Pixels of the level meter's picture in the bar's ramp (green to yellow,
// red beyond): neither its black ground nor the grey of a disabled meter.
int BarPixels(const QImage& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::max(c.red(), c.green()) - c.blue() > 60) ++count;
        }
    return count;
}

TEST_F(Transport, the_meter_shows_the_input_of_a_first_take_into_a_new_dictation) {
    MakeAlsaInput({{"9", "sine", "440", "vol", "0.5"}}, 44100, 1);
    dialog = ShowMainDialog();
    dialog->RefreshList();
    ASSERT_EQ(dialog->GetSelectedDictation(), nullptr);
    QWidget* meter = Control(dialog.get(), MainDialog::kVDLevelMeterId);
    ASSERT_NE(meter, nullptr);
    EXPECT_FALSE(meter->isEnabled());

    // Record with nothing selected makes a new dictation and records into it.
    Click(dialog.get(), MainDialog::kVDCommandRecord);
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportRecording; }, 10000));
    ASSERT_NE(dialog->GetSelectedDictation(), nullptr);
    EXPECT_TRUE(meter->isEnabled());
    EXPECT_TRUE(WaitWhileRunning([&] { return BarPixels(meter->grab().toImage()) > 0; }, 20000));
    KeepPicture(dialog->NativeWindow()->grab().toImage(), "main_window_first_take");

    Click(dialog.get(), MainDialog::kVDCommandStop);
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 30000));
    // Stopped, the dictation has audio: the meter stays on, silent.
    EXPECT_TRUE(meter->isEnabled());
    EXPECT_EQ(BarPixels(meter->grab().toImage()), 0);
}

struct RecordCase {
    const char* name;
    std::uint32_t command;  // record in a mode
    int sliderPercent;      // of 4 s: where the recording starts
    double seconds;         // length afterwards
};

TEST_F(Transport, each_record_mode_edits_the_dictation_and_undo_restores_it) {
    MakeAlsaInput({{"40", "sine", "1000", "vol", "0.5"}}, kRate, 1);
    const auto [fileNumber, original] = MakeToneDictation(4, 300, kRate);
    ASSERT_EQ(original.size(), 4u * kRate * 2);
    ShowAndSelect(fileNumber);
    const RecordCase cases[] = {
        {"at_end", MainDialog::kVDCommandRecordAtEnd, 0, 6.0},
        {"insert_at_1s", MainDialog::kVDCommandRecordInsert, 25, 6.0},
        {"overwrite_from_3s", MainDialog::kVDCommandRecordOverwrite, 75, 5.0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        SlideTo(c.sliderPercent);
        EXPECT_EQ(dialog->Position(), 4000 * c.sliderPercent / 100);
        RecordFor(2000, c.command);
        const double seconds = static_cast<double>(Selected().GetTotalSamples()) / kRate;
        // As above, the capture runs on while the window's picture is taken
        // and the stop is handled: on a busy machine that is over a second.
        EXPECT_GE(seconds, c.seconds);
        EXPECT_LE(seconds, c.seconds + 1.5);
        // The original audio is still there before the recording's start.
        const size_t kept = size_t{4000} * c.sliderPercent / 100 * kRate / 1000 * 2;
        EXPECT_EQ(TimelineBytes(Selected()).substr(0, c.sliderPercent ? kept : original.size()),
                  original.substr(0, c.sliderPercent ? kept : original.size()));

        dialog->SendCommand(9401);  // Undo
        EXPECT_EQ(TimelineBytes(Selected()), original);
        EXPECT_EQ(TimelineBytes(LDictation(Selected().recordPath)), original);
        EXPECT_EQ(Selected().GetTotalSamples(), 4 * kRate);
        EXPECT_EQ(dialog->Length(), 4000);
        EXPECT_EQ(dialog->Position(), 4000);
    }
}

TEST_F(Transport, play_at_the_end_plays_the_last_second_and_half_speed_doubles_it) {
    const auto [fileNumber, original] = MakeToneDictation(4, 300, kRate);
    ShowAndSelect(fileNumber);
    EXPECT_EQ(dialog->Position(), 4000);  // a selected dictation stands at its end

    struct PlayCase {
        const char* name;
        std::uint32_t command;
        double seconds;
    };
    const PlayCase cases[] = {
        {"play", MainDialog::kVDCommandPlay, 1.0},
        {"half_speed", MainDialog::kVDCommandSpeedHalf, 2.0},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The card may keep the file open across plays and go on writing
        // where it was: the hole that leaves before this play's audio reads
        // as zeros and is not counted.
        WriteFileBytes(s_device->outRaw, "");
        if (c.command == MainDialog::kVDCommandPlay)
            Click(dialog.get(), c.command);
        else
            dialog->SendCommand(c.command);
        ASSERT_TRUE(
            WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportPlaying; }, 10000));
        ASSERT_TRUE(
            WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 30000));
        // 32-bit samples, mono as the dictation.
        const std::string out = ReadFileBytes(s_device->outRaw);
        const size_t first = out.find_first_not_of('\0');
        ASSERT_NE(first, std::string::npos);
        const double played = static_cast<double>(out.size() - first / 4 * 4) / 4 / kRate;
        EXPECT_NEAR(played, c.seconds, 0.2 * c.seconds);
        EXPECT_EQ(dialog->Position(), 4000);
    }
    EXPECT_EQ(dialog->PlaySpeed(), 0);
}

TEST_F(Transport, moves_keep_the_position_within_the_dictation) {
    const auto [fileNumber, original] = MakeToneDictation(4, 300, kRate);
    ShowAndSelect(fileNumber);
    struct Move {
        const char* name;
        std::function<void(MainDialog&)> act;
        std::int64_t position;
    };
    const std::vector<Move> moves = {
        {"skip_forward_at_the_end", [](MainDialog& d) { d.SkipForward(); }, 4000},
        {"fast_forward_at_the_end_does_nothing", [](MainDialog& d) { Click(&d, MainDialog::kVDCommandFastForward); },
         4000},
        {"skip_back_past_the_start", [](MainDialog& d) { d.SkipBack(); }, 0},
        {"skip_back_at_the_start", [](MainDialog& d) { d.SkipBack(); }, 0},
        {"rewind_at_the_start_does_nothing", [](MainDialog& d) { Click(&d, MainDialog::kVDCommandRewind); }, 0},
        {"go_to_end", [](MainDialog& d) { Click(&d, MainDialog::kVDCommandGoToEnd); }, 4000},
        {"go_to_start", [](MainDialog& d) { Click(&d, MainDialog::kVDCommandGoToStart); }, 0},
        {"skip_forward", [](MainDialog& d) { d.SkipForward(); }, 4000},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        move.act(*dialog);
        WaitWhileRunning([] { return false; }, 50);
        EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
        EXPECT_EQ(dialog->Position(), move.position);
        EXPECT_EQ(dialog->Length(), 4000);
    }
}

TEST_F(Transport, a_held_fast_move_button_resumes_what_ran_before_on_release) {
    const auto [fileNumber, original] = MakeToneDictation(4, 300, kRate);
    ShowAndSelect(fileNumber);
    struct Hold {
        const char* name;
        std::int64_t button;
        bool playing;           // playing when the button goes down
        std::int32_t held;      // the state while it is down
        std::int32_t released;  // and after it is let go
    };
    const Hold holds[] = {
        {"fast_forward_while_playing", MainDialog::kVDCommandFastForward, true, MainDialog::kVDTransportFastForward,
         MainDialog::kVDTransportPlaying},
        {"fast_forward_while_stopped", MainDialog::kVDCommandFastForward, false,
         MainDialog::kVDTransportFastForwardFromStop, MainDialog::kVDTransportStopped},
        {"rewind_while_playing", MainDialog::kVDCommandRewind, true, MainDialog::kVDTransportRewind,
         MainDialog::kVDTransportPlaying},
        {"rewind_while_stopped", MainDialog::kVDCommandRewind, false, MainDialog::kVDTransportRewindFromStop,
         MainDialog::kVDTransportStopped},
    };
    auto stateBecomes = [&](std::int32_t state) {
        return WaitWhileRunning([&] { return dialog->TransportState() == state; }, 5000);
    };
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        SlideTo(50);
        if (hold.playing) {
            Click(dialog.get(), MainDialog::kVDCommandPlay);
            ASSERT_TRUE(stateBecomes(MainDialog::kVDTransportPlaying));
        }
        QWidget* button = Control(dialog.get(), hold.button);
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_TRUE(stateBecomes(hold.held))
            << dialog->TransportState() << " at " << dialog->Position() << " of " << dialog->Length();
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_TRUE(stateBecomes(hold.released)) << dialog->TransportState();
        Click(dialog.get(), MainDialog::kVDCommandStop);
        EXPECT_TRUE(stateBecomes(MainDialog::kVDTransportStopped));
    }
}

TEST_F(Transport, stopping_waits_for_the_noise_reduction_to_write_everything) {
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "1");
    MakeAlsaInput({{"9", "sine", "440", "vol", "0.5"}}, kRate, 1);
    const auto [fileNumber, none] = MakeToneDictation(0, 440, kRate);
    ShowAndSelect(fileNumber);
    RecordFor(2000);
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "0");
    // Everything recorded up to the stop reached the record: at least the
    // 2 s the recorder had reported.
    const int64_t frames = Selected().GetTotalSamples();
    EXPECT_GE(frames, 2 * kRate);
    EXPECT_LE(frames, 2 * kRate + kRate);
    EXPECT_NEAR(dialog->Position(), MainDialog::FramesToMs(frames, kRate), 1);
    const std::string raw = MakeTempDir("nr") + "/take.raw";
    WriteFileBytes(raw, TimelineBytes(Selected()));
    EXPECT_NEAR(PeakFrequency(raw, kRate), 440.0, 15.0);
    EXPECT_TRUE(Control(dialog.get(), MainDialog::kVDCommandRecord)->isEnabled());
}

// A disk that fills while the recording runs, as this process meets it: no
// file grows past the size (writes beyond it fail with EFBIG) until the end
// of the scope, whatever the test's outcome. The test card's own copy of
// what it captures goes meanwhile to a named pipe in its place, which a
// thread of the test drains, so it has no size (and nothing under /dev is
// written).
class FileSizeLimit {
public:
    FileSizeLimit(rlim_t bytes, std::string cardCopy)
        : m_cardCopy(std::move(cardCopy)) {
        unlink(m_cardCopy.c_str());
        m_ok = mkfifo(m_cardCopy.c_str(), 0600) == 0;
        // The reading end is open before the card opens the writing end, so
        // that open never waits.
        m_drain = m_ok ? open(m_cardCopy.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        m_ok = m_drain >= 0;
        if (m_ok) m_drainer = std::thread([this] { Drain(); });
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0 && m_ok;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_old;
        limited.rlim_cur = std::min(bytes, m_old.rlim_max);
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
        m_stop = true;
        if (m_drainer.joinable()) m_drainer.join();
        if (m_drain >= 0) close(m_drain);
        unlink(m_cardCopy.c_str());
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_ok; }
    // A disk that has just filled up.
    bool Shrink(rlim_t bytes) {
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }

private:
    void Drain() {
        char buffer[65536];
        while (!m_stop) {
            pollfd wait = {m_drain, POLLIN, 0};
            if (poll(&wait, 1, 50) > 0 && read(m_drain, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no writer yet, or it closed
        }
    }

    std::string m_cardCopy;
    int m_drain = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_drainer;
    rlimit m_old = {};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

TEST_F(Transport, a_recording_the_disk_does_not_take_stops_and_says_so_when_the_write_fails) {
    MakeAlsaInput({{"30", "sine", "440", "vol", "0.5"}}, kRate, 1);
    const auto [fileNumber, none] = MakeToneDictation(0, 440, kRate);
    ShowAndSelect(fileNumber);
    // Room for about 1.5 s of the take, far less than it runs.
    constexpr rlim_t kRoom = 64 * 1024;
    {
        FileSizeLimit full(kRoom, s_device->outRaw);
        ASSERT_TRUE(full.Set());
        Click(dialog.get(), MainDialog::kVDCommandRecord);
        ASSERT_TRUE(
            WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportRecording; }, 10000));
        // Nobody presses Stop: the failed write ends the recording and says so.
        ASSERT_TRUE(WaitWhileRunning([&] { return !boxes.seen.empty(); }, 20000)) << "nothing was said";
    }
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 10000));
    ASSERT_EQ(boxes.seen.size(), 1u);
    const std::string told = boxes.seen[0].title + "\n" + boxes.seen[0].text;
    boxes.seen.clear();
    EXPECT_NE(told.find(std::string(" could not be written to the folder ") + LGetCurrentFolder()), std::string::npos)
        << told;
    EXPECT_NE(told.find(std::strerror(EFBIG)), std::string::npos) << told;
    EXPECT_LT(dialog->RecordedMs(), 5000);
    // What was written is kept, in the window and in the record on disk.
    const int64_t frames = Selected().GetTotalSamples();
    EXPECT_GT(frames, kRate / 2);
    EXPECT_LE(frames, static_cast<int64_t>(kRoom / 2));
    EXPECT_EQ(LDictation(Selected().recordPath).GetTotalSamples(), frames);
    const std::string raw = MakeTempDir("full") + "/take.raw";
    WriteFileBytes(raw, TimelineBytes(Selected()));
    EXPECT_NEAR(PeakFrequency(raw, kRate), 440.0, 15.0);
}

// A disk that fills under a running recording, so that neither its segment
// nor its record is taken any more, with and without the chain's own stream
// (noise reduction) between the recorder and the segment: one box says so.
TEST_F(Transport, a_recording_the_disk_stops_taking_is_told_in_one_box_naming_the_dictation_the_folder_and_why) {
    for (const char* noiseReduction : {"0", "1"}) {
        SCOPED_TRACE(std::string("noise reduction ") + noiseReduction);
        LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", noiseReduction);
        MakeAlsaInput({{"30", "sine", "440", "vol", "0.5"}}, kRate, 1);
        const auto [fileNumber, none] = MakeToneDictation(0, 440, kRate);
        ShowAndSelect(fileNumber);
        ASSERT_TRUE(Selected().SetName("Ward round"));
        {
            // The card copy goes to the drained pipe before the device opens it.
            FileSizeLimit full(RLIM_INFINITY, s_device->outRaw);
            ASSERT_TRUE(full.Set());
            Click(dialog.get(), MainDialog::kVDCommandRecord);
            ASSERT_TRUE(
                WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportRecording; }, 10000));
            ASSERT_TRUE(WaitWhileRunning([&] { return dialog->RecordedMs() >= 500; }, 30000));
            // Less room than the record takes: nothing of the data folder grows.
            ASSERT_TRUE(full.Shrink(100));
            ASSERT_TRUE(WaitWhileRunning([&] { return !boxes.seen.empty(); }, 20000)) << "nothing was said";
            ASSERT_TRUE(
                WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 10000));
            // Any other box would come from the window's events meanwhile.
            WaitWhileRunning([&] { return boxes.seen.size() > 1; }, 2000);
        }
        std::string all;
        for (const SeenMessageBox& box : boxes.seen)
            all += "[" + box.title + "] " + box.text + "\n";
        EXPECT_EQ(boxes.seen.size(), 1u) << all;
        const std::string told = boxes.seen.empty() ? "" : boxes.seen.back().text;
        boxes.seen.clear();
        EXPECT_NE(told.find("\"Ward round\""), std::string::npos) << told;
        EXPECT_NE(told.find(std::string("folder ") + LGetCurrentFolder()), std::string::npos) << told;
        EXPECT_NE(told.find(std::strerror(EFBIG)), std::string::npos) << told;
        // Once the folder takes files again, what the window kept is saved.
        EXPECT_TRUE(WaitWhileRunning([&] { return !Selected().IsUnsaved(); }, 30000));
        dialog->LWindow::Destroy();
        dialog.reset();
        SettleAndSweep();
    }
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "0");
}

}  // namespace
