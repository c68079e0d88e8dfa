// The main window's transport on its own, with a fake host in place of the
// window and the test sound card as its devices: its state follows the
// player's and the recorder's reports, a report of an earlier run changes
// nothing, a recording lands in the host's dictation as an undoable step, and
// the position display follows the position.
#include "app/main/main_dialog/transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

// The same rate goes to sox for the raw tone and into the dictation's header, so a 2-second tone
// reads back as about 2000 ms, as the recording test asserts.
constexpr int kRate = 22050;

// The window as the transport sees it: one dictation (or none) selected,
// and a record of what the transport showed.
class FakeHost : public VDTransportHost {
public:
    // Null means nothing is selected; OneDictationSelected and FindListedDictation both answer
    // from this one pointer.
    LDictation* dictation = nullptr;
    bool controlsReady = false;
    int slider = 0;
    // Kept in the order shown, so the recording test can read the first state shown and the last.
    std::vector<VDRecorderShows> recorderStates;
    std::vector<std::pair<std::uint32_t, int>> buttonImages;
    std::vector<std::string> errors;
    std::uint32_t buttonsDown = 0;  // bit (command - 2000) per button held down
    // Counts TransportChanged calls; the play test only checks that a stop adds at least one.
    int changes = 0;
    int notesKept = 0;
    LDictation* shownRecorded = nullptr;

    LDictation* TransportDictation() override { return dictation; }
    LDictation* FindListedDictation(std::int32_t listId) override {
        return dictation && dictation->listId == listId ? dictation : nullptr;
    }
    // Always answers 0: the fake makes no new dictation, so these tests only work on the selected
    // one.
    std::uint32_t NewTransportDictation() override { return 0; }
    bool TransportControlsReady() override { return controlsReady; }
    bool OneDictationSelected() override { return dictation != nullptr; }
    bool TransportWindowOpen() override { return true; }
    void ShowTransportError(const char* text, const char* title) override {
        errors.push_back(std::string(title) + ": " + text);
    }
    // Notices land in errors as well, so TearDown's empty check fails on any notice, not only on
    // an error.
    void ShowTransportNotice(const char* text, const char* title) override { ShowTransportError(text, title); }
    void SetTransportButtonDown(std::uint32_t command, bool down) override {
        // Command 2003 sets bit 3 (value 8); only commands 2000 to 2031 fit the 32-bit mask.
        const std::uint32_t bit = 1u << (command - 2000);
        buttonsDown = down ? buttonsDown | bit : buttonsDown & ~bit;
    }
    void SetTransportButtonImage(std::uint32_t command, int image) override {
        buttonImages.emplace_back(command, image);
    }
    void EnableTransportButtons(bool) override {}
    void SetPositionSlider(int percent) override { slider = percent; }
    int PositionSlider() override { return slider; }
    void CheckTransportMenuRadio(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void ShowRecordModeText(const char*) override {}
    void ShowRecorderState(VDRecorderShows state) override { recorderStates.push_back(state); }
    void SetTransportTimer(int, int) override {}
    void TransportChanged() override { ++changes; }
    void KeepTypedNotes() override { ++notesKept; }
    void ShowRecordedDictation(LDictation* d, bool) override { shownRecorded = d; }

    bool Down(std::uint32_t command) const { return (buttonsDown >> (command - 2000)) & 1u; }
};

// Only a result of 1 from LWaitForCondition counts as the condition met; the default wait is 30
// seconds.
bool WaitFor(const LWaitCondition& condition, std::uint32_t ms = 30000) {
    return LWaitForCondition(condition, ms) == 1;
}

class TransportPart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        UseTestSoundCard();
    }
    void SetUp() override {
        // Every tone dictation is made with sox, so the tool is required before any setting is
        // written.
        VD_REQUIRE_TOOLS("sox");
        // Each test gets a fresh temporary data folder, and the working folders are set up again
        // so saved dictations land there.
        LSettingsWrite("Settings", "WorkingDataFolder", (MakeTempDir("data") + "/Vantrel").c_str());
        LSetUpWorkingFoldersAgainForTesting();
        // Pins the record mode and play speed so values left by an earlier run do not reach these
        // tests.
        LSettingsWrite("Settings", "RecordMode", "0");
        LSettingsWrite("Settings", "PlaySpeed", "1");
    }
    void TearDown() override {
        // gtest builds the message only on failure, so front() is read only when errors is not
        // empty.
        EXPECT_TRUE(host.errors.empty()) << host.errors.front();
        transport.Stop();
        // The state reaches kStopped only after the stop is reported, hence the wait before the
        // sweep.
        EXPECT_TRUE(WaitFor([&] { return transport.State() == VDTransportState::kStopped; }, 10000))
            << "waited for the transport to stop";
        SettleAndSweep();
    }

    // A saved dictation of sox's tone, selected in the fake host.
    void SelectToneDictation(double seconds) {
        const std::string raw = MakeTempDir("tone") + "/tone.raw";
        // Signed 16-bit mono raw samples at kRate: a 440 Hz sine at half volume for the given
        // seconds.
        ASSERT_TRUE(RunOk({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-e", "signed", "-b", "16", "-t", "raw",
                           raw, "synth", std::to_string(seconds), "sine", "440", "vol", "0.5"}));
        dictation.header.sampleRate = kRate;
        dictation.listId = 7;
        LSoundSink sink;
        // The recording goes in through a sink that is reset straight after; the head cut's
        // segment file is then overwritten with the sox bytes, and UpdateDuration measures the
        // length from them.
        ASSERT_NE(dictation.InsertRecording(sink, 0, kLRecordModeAtEnd, nullptr), nullptr);
        sink.ResetToNull();
        char folder[260], title[260], path[260];
        dictation.GetFolder(folder);
        dictation.GetFileTitle(title);
        LDictationAudioCut::SegmentPath(path, folder, title, dictation.cuts.Head()->segmentId);
        WriteFileBytes(path, ReadFileBytes(raw));
        dictation.UpdateDuration();
        ASSERT_TRUE(dictation.Save()) << dictation.Result().Text();
        // The dictation is selected in the host only after it has saved.
        host.dictation = &dictation;
    }

    FakeHost host;
    VDTransport transport{host};
    LDictation dictation;
};

TEST_F(TransportPart, plays_follows_the_players_reports_and_stops_on_its_stop_report) {
    SelectToneDictation(20);
    transport.PlaySelected();
    ASSERT_EQ(transport.State(), VDTransportState::kPlaying);
    // Play shows held down and Stop released while playing; a stop swaps them back.
    EXPECT_TRUE(host.Down(VDTransport::kCommandPlay));
    EXPECT_FALSE(host.Down(VDTransport::kCommandStop));
    // The player's position reports move the position on.
    ASSERT_TRUE(WaitFor([&] { return transport.Position() >= 300; }));
    // The tone lasts 20 s, so a position still playing stays below its 20000 ms end.
    EXPECT_LT(transport.Position(), 20000);

    const int changesBefore = host.changes;
    transport.Stop();
    ASSERT_TRUE(WaitFor([&] { return transport.State() == VDTransportState::kStopped; }));
    EXPECT_GT(host.changes, changesBefore);
    EXPECT_TRUE(host.Down(VDTransport::kCommandStop));
    EXPECT_FALSE(host.Down(VDTransport::kCommandPlay));
}

TEST_F(TransportPart, a_report_of_an_earlier_run_changes_nothing) {
    SelectToneDictation(20);
    transport.PlaySelected();
    ASSERT_EQ(transport.State(), VDTransportState::kPlaying);
    ASSERT_TRUE(WaitFor([&] { return transport.Position() > 0; }));
    // One less than the current run number stands for a report left over from the run before.
    const std::int64_t stale = transport.PlayRun() - 1;
    const std::size_t states = host.recorderStates.size();

    transport.OnPlayStop(stale);
    const LSoundTime far = 15000;
    // None of these four stale reports may move the state, the position or the recorder's display,
    // checked just below.
    transport.OnPlayPosition(&far, stale);
    transport.OnRecordStart(transport.RecordRun() - 1);
    transport.OnRecordStop(transport.RecordRun() - 1);

    EXPECT_EQ(transport.State(), VDTransportState::kPlaying);
    EXPECT_LT(transport.Position(), 15000);
    EXPECT_EQ(host.recorderStates.size(), states);
    // The current run's report is taken.
    transport.OnPlayPosition(&far, transport.PlayRun());
    EXPECT_EQ(transport.Position(), 15000);
}

TEST_F(TransportPart, records_into_the_hosts_dictation_at_its_end_as_an_undoable_step) {
    // The test input gives 9 s of a 440 Hz tone, more than the one second the test waits for.
    MakeAlsaInput({{"9", "sine", "440", "vol", "0.5"}}, kRate, 1);
    SelectToneDictation(2);
    const std::int64_t before = VDTransport::DictationLengthMs(dictation);
    // 2 s at 22050 Hz is 44100 samples; the 1 ms margin allows for rounding to milliseconds.
    ASSERT_NEAR(before, 2000, 1);

    // Record answers the dictation's file number once it starts; the import test shows it answers
    // 0 when refused.
    EXPECT_EQ(transport.Record(kLRecordModeAtEnd), dictation.header.fileNumber);
    ASSERT_EQ(transport.State(), VDTransportState::kRecording);
    EXPECT_TRUE(host.Down(VDTransport::kCommandRecord));
    ASSERT_TRUE(WaitFor([&] { return transport.RecordedMs() >= 1000; }));
    // The recorder's time reports count on from where the recording began.
    EXPECT_GE(transport.Position(), before + 1000);
    EXPECT_EQ(host.recorderStates.front(), VDRecorderShows::kRecording);
    // A stop of an earlier run does not end this one.
    transport.OnRecordStop(transport.RecordRun() - 1);
    EXPECT_EQ(transport.State(), VDTransportState::kRecording);

    transport.Stop();
    ASSERT_TRUE(WaitFor([&] { return transport.State() == VDTransportState::kStopped; }));
    EXPECT_EQ(host.recorderStates.back(), VDRecorderShows::kStopped);
    // On stop the typed notes are kept once, the recorded dictation is shown, and the recorded
    // time goes back to zero.
    EXPECT_EQ(host.notesKept, 1);
    EXPECT_EQ(host.shownRecorded, &dictation);
    EXPECT_EQ(transport.RecordedMs(), 0);
    // Where the recording ended: the dictation's new end.
    const std::int64_t after = VDTransport::DictationLengthMs(dictation);
    EXPECT_GE(after, before + 1000);
    EXPECT_EQ(transport.Length(), after);
    // The position ends at the dictation's new length, within 1 ms of rounding.
    EXPECT_NEAR(transport.Position(), after, 1);
    // The recording can be taken back.
    EXPECT_TRUE(dictation.undoHistory.CanUndo());
}

TEST_F(TransportPart, does_nothing_while_a_folder_import_runs) {
    SelectToneDictation(2);
    // While an import is busy, play, record and fast forward are all refused; Record answers 0.
    transport.SetImportBusy(true);
    transport.PlaySelected();
    EXPECT_EQ(transport.Record(kLRecordModeAtEnd), 0u);
    transport.FastForward();
    EXPECT_EQ(transport.State(), VDTransportState::kStopped);
    EXPECT_FALSE(transport.IsPlaying());
    EXPECT_FALSE(transport.IsRecording());
}

TEST(TransportPosition, the_display_and_the_slider_follow_the_position) {
    GuiApp();
    FakeHost host;
    // The controls are reported ready, since the cases below expect the slider to be written.
    host.controlsReady = true;
    VDTransport transport{host};
    transport.SetLength(10000);
    struct Case {
        std::int64_t ms;
        std::int64_t position;
        std::int64_t length;
        int slider;
    };
    // Slider = position × 100 / length: 2500 of 10000 gives 25, and 3000 of 12000 also gives 25; a
    // negative time becomes 0, and 12000 grows the length, which does not shrink back afterwards.
    const Case cases[] = {
        {2500, 2500, 10000, 25},
        {-40, 0, 10000, 0},
        // Past the end: the length grows with it.
        {12000, 12000, 12000, 100},
        {3000, 3000, 12000, 25},
    };
    for (const Case& c : cases) {
        transport.SetPosition(c.ms);
        EXPECT_EQ(transport.Position(), c.position) << c.ms;
        EXPECT_EQ(transport.Length(), c.length) << c.ms;
        EXPECT_EQ(host.slider, c.slider) << c.ms;
    }
    // The slider moved by the user sets the position (stopped).
    host.slider = 50;
    // 50 % of the grown length 12000 gives position 6000.
    transport.SetPositionFromSlider();
    EXPECT_EQ(transport.Position(), 6000);
}

TEST(TransportPosition, formats_hours_minutes_seconds_and_rounded_tenths) {
    // Tenths are rounded half up: 49 ms gives .0 and 50 ms gives .1; 59960 ms rounds to 60.0 s and
    // carries into a minute; 3723456 ms is 1 h 2 min 3.456 s, shown .5; hours widen past one
    // digit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00:00.0"},     {49, "0:00:00.0"},      {50, "0:00:00.1"},
        {59960, "0:01:00.0"}, {3723456, "1:02:03.5"}, {36000000, "10:00:00.0"},
    };
    for (const auto& [ms, text] : cases) {
        char out[64];
        VDTransport::FormatPosition(ms, out, sizeof out);
        EXPECT_STREQ(out, text) << ms;
    }
}

}  // namespace
