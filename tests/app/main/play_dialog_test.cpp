// The play dialog on the test sound card (ALSA's file plugin) with a sox
// recording, driven with keys and clicks as a user does: what it plays is
// the recording sample for sample; with auto-close it ends by itself after
// the end; the track keys end it with the track result; Space pauses and
// plays on from where it was; the waveform shows the two seconds around the
// position with the peaks sox's own decoding of the recording gives.
#include "app/main/play_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/key_tables.h"
#include "app/main/main_dialog.h"
#include "audio/formats/wav_reader.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/engine/alsa_test_device.h"

namespace {

using namespace vd::test;

class WavRequest : public LPlayRequest {
public:
    explicit WavRequest(std::string path, std::uint16_t playFlags)
        : m_path(std::move(path)) {
        flags = playFlags;
        title = "Letter to the bank";
    }
    bool OpenSource(LSoundSource& out) override {
        out = LOpenWavSource(m_path.c_str());
        return out->Status() == kSourceOk;
    }

private:
    std::string m_path;
};

class PlayDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        LInitKeyTables();
        s_device = &SetUpAlsaTestDevice();
        s_wav = MakeTempDir("play") + "/letter.wav";
        RunOk({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", s_wav, "synth", "5", "sine", "300-2000", "vol",
               "0.6"});
        s_short = MakeTempDir("short") + "/short.wav";
        RunOk({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", s_short, "synth", "1", "sine", "500", "vol",
               "0.6"});
        // Two seconds of silence, then three of a tone at half scale.
        const std::string dir = MakeTempDir("wave");
        s_quietThenTone = dir + "/quiet_then_tone.wav";
        RunOk({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", dir + "/quiet.wav", "trim", "0", "2"});
        RunOk({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", dir + "/tone.wav", "synth", "3", "sine", "440",
               "vol", "0.5"});
        RunOk({"sox", "-D", dir + "/quiet.wav", dir + "/tone.wav", s_quietThenTone});
    }
    void SetUp() override {
        LSettingsWrite("Player", "Device", "Vantrel test device");
        LSettingsDelete("Player", "VolumeDB");
        WriteFileBytes(s_device->outRaw, "");
    }
    static LPlayDialog* Shown(LWindow* w) { return dynamic_cast<LPlayDialog*>(w); }
    // A key as the user types it: to the control that has the focus.
    static void Key(LWindow* w, Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && w->NativeWindow()->isAncestorOf(focus) ? focus : w->RootView(), key);
    }

    static inline const AlsaTestDevice* s_device = nullptr;
    static inline std::string s_wav;
    static inline std::string s_quietThenTone;
    static inline std::string s_short;
};

// The largest absolute sample of each column of the pass, from sox's
// decoding, as 0..255 of full scale rounded up.
std::vector<int> ExpectedPeaks(const std::vector<int32_t>& samples, const LPlayWaveformView::Pass& pass) {
    std::vector<int> peaks;
    for (size_t column = 0; column < pass.peaks.size(); ++column) {
        int64_t largest = 0;
        for (int64_t f = pass.first + static_cast<int64_t>(column) * pass.framesPerColumn;
             f < pass.first + static_cast<int64_t>(column + 1) * pass.framesPerColumn; ++f)
            if (f >= 0 && f < static_cast<int64_t>(samples.size()))
                largest = std::max<int64_t>(largest, std::llabs(static_cast<int64_t>(samples[static_cast<size_t>(f)])));
        peaks.push_back(static_cast<int>((largest * 255 + (int64_t{1} << 31) - 1) >> 31));
    }
    return peaks;
}

TEST_F(PlayDialogTest, plays_the_recording_unchanged_and_closes_itself_after_the_end) {
    WavRequest request(s_wav, kLPlayAutoClose);
    bool seen = false;
    WhenDialogShows([&](LWindow* w) {
        LPlayDialog* dialog = Shown(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsPlaying());
        EXPECT_EQ(dialog->Duration(), 5000);
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Letter to the bank");
        EXPECT_EQ(LWaitForCondition([&] { return dialog->Position() > 1000; }, 10000), kRunLoopWaitCondition)
            << "waited for the playback to pass its first second";
        KeepPicture(w->NativeWindow()->grab().toImage(), "play_dialog_playing");
        seen = true;
    });
    EXPECT_EQ(LRunPlayDialog(nullptr, request), kCommandOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(request.result, 0);
    const std::vector<int32_t> expected = SoxDecodeS32({s_wav});
    const std::vector<int32_t> out = BytesToS32(ReadFileBytes(s_device->outRaw));
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    char volume[260];
    LSettingsRead("Player", "VolumeDB", "", volume);
    EXPECT_STREQ(volume, "0");
}

TEST_F(PlayDialogTest, the_stored_volume_plays_as_sox_scales_it_and_the_lowest_step_is_silence) {
    struct Case {
        const char* stored;
        const char* soxVolume;  // sox's "vol" for the same level
        const char* saved;      // what the dialog writes back
    };
    const Case cases[] = {
        {"-6", "-6dB", "-6"},
        {"-36", "0", "-36"},   // the slider's lowest step: silence
        {"-200", "0", "-36"},  // below the slider: its lowest step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        LSettingsWrite("Player", "VolumeDB", c.stored);
        WriteFileBytes(s_device->outRaw, "");
        WavRequest request(s_short, kLPlayAutoClose | kLPlayNoWaveform);
        EXPECT_EQ(LRunPlayDialog(nullptr, request), kCommandOK);
        std::string scaled;
        RunOk({"sox", "-D", s_short, "-t", "s32", "-", "vol", c.soxVolume}, &scaled);
        const std::vector<int32_t> expected = BytesToS32(scaled);
        const std::vector<int32_t> out = BytesToS32(ReadFileBytes(s_device->outRaw));
        ASSERT_EQ(out.size(), expected.size());
        // Within what the 20-bit internal form keeps, and a quarter per cent
        // of the level (our -6 dB halves exactly; sox's is 0.50119).
        size_t off = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const int64_t allowed = (int64_t{1} << 16) + std::llabs(static_cast<int64_t>(expected[i])) / 400;
            if (std::llabs(static_cast<int64_t>(out[i]) - expected[i]) > allowed) ++off;
        }
        EXPECT_EQ(off, 0u);
        char saved[260];
        LSettingsRead("Player", "VolumeDB", "", saved);
        EXPECT_STREQ(saved, c.saved);
    }
}

TEST_F(PlayDialogTest, keys_end_the_dialog_with_their_track_result) {
    struct Case {
        const char* what;
        std::uint16_t flags;
        Qt::Key key;
        std::uint32_t end;
        int result;
    };
    const Case cases[] = {
        {"Home at the start, previous track on", kLPlayPreviousTrack, Qt::Key_Home, kCommandCancel, 2},
        {"End, next track on", kLPlayNextTrack, Qt::Key_End, kCommandCancel, 3},
        {"Page Down, next track on", kLPlayNextTrack, Qt::Key_PageDown, kCommandCancel, 3},
        {"Page Up, previous track on", kLPlayPreviousTrack, Qt::Key_PageUp, kCommandCancel, 2},
        {"Escape", kLPlayPreviousTrack | kLPlayNextTrack, Qt::Key_Escape, kCommandOK, 0},
        {"Return", 0, Qt::Key_Return, kCommandOK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavRequest request(s_wav, c.flags);
        WhenDialogShows([&](LWindow* w) { Key(w, c.key); });
        EXPECT_EQ(LRunPlayDialog(nullptr, request), c.end);
        EXPECT_EQ(request.result, c.result);
    }
}

TEST_F(PlayDialogTest, go_to_start_past_the_first_second_rewinds_and_space_pauses_and_plays_on) {
    WavRequest request(s_wav, kLPlayPreviousTrack | kLPlayNextTrack | kLPlayNextOnlyAtEnd);
    WhenDialogShows([&](LWindow* w) {
        LPlayDialog* dialog = Shown(w);
        ASSERT_EQ(LWaitForCondition([&] { return dialog->Position() >= 1500; }, 10000), kRunLoopWaitCondition);
        Click(w, LPlayDialog::kGoToStart);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_LT(dialog->Position(), 1000);
        EXPECT_TRUE(dialog->IsPlaying());
        // End before the end only steps with the "at end" flag cleared.
        Key(w, Qt::Key_End);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_EQ(dialog->Position(), 5000);
        Click(w, LPlayDialog::kPlay);
        ASSERT_EQ(LWaitForCondition([&] { return dialog->Position() >= 500; }, 10000), kRunLoopWaitCondition);
        Key(w, Qt::Key_Space);
        EXPECT_TRUE(dialog->IsPaused());
        EXPECT_FALSE(dialog->IsPlaying());
        const std::int64_t pausedAt = dialog->Position();
        EXPECT_GE(pausedAt, 500);
        KeepPicture(w->NativeWindow()->grab().toImage(), "play_dialog_paused");
        Key(w, Qt::Key_Space);
        EXPECT_TRUE(dialog->IsPlaying());
        EXPECT_GE(dialog->Position(), pausedAt);
        Click(w, LPlayDialog::kStop);
        EXPECT_FALSE(dialog->IsPlaying());
        EXPECT_EQ(dialog->Position(), 0);
        Key(w, Qt::Key_Escape);
    });
    EXPECT_EQ(LRunPlayDialog(nullptr, request), kCommandOK);
    EXPECT_EQ(request.result, 0);
}

TEST_F(PlayDialogTest, the_waveform_shows_the_two_seconds_around_the_position) {
    WavRequest request(s_quietThenTone, 0);
    const std::vector<int32_t> samples = SoxDecodeS32({s_quietThenTone});
    ASSERT_EQ(samples.size(), 5u * 16000);
    WhenDialogShows([&](LWindow* w) {
        LPlayDialog* dialog = Shown(w);
        ASSERT_TRUE(dialog->HasWaveform());
        // The pass that shows where the dialog stands now.
        const auto settled = [&] {
            LPlayWaveformView::Pass pass;
            const int64_t centre = MainDialog::MsToFrames(dialog->Position(), 16000);
            EXPECT_EQ(LWaitForCondition(
                          [&] {
                              pass = dialog->Waveform().LastPass();
                              return !pass.peaks.empty() && pass.centre == centre;
                          },
                          10000),
                      kRunLoopWaitCondition);
            return pass;
        };
        ASSERT_EQ(LWaitForCondition([&] { return dialog->Position() >= 2500; }, 10000), kRunLoopWaitCondition);
        Key(w, Qt::Key_Space);
        ASSERT_TRUE(dialog->IsPaused());
        LPlayWaveformView::Pass pass = settled();
        const int64_t centre = pass.centre;
        ASSERT_GT(pass.framesPerColumn, 0);
        // One column per pixel over two seconds, the first second before
        // the position.
        EXPECT_EQ(static_cast<int>(pass.peaks.size()), Control(w, LPlayDialog::kWaveform)->width());
        EXPECT_GE(pass.framesPerColumn * static_cast<int64_t>(pass.peaks.size()), 2 * 16000);
        EXPECT_LE(pass.first, centre - 16000);
        EXPECT_GT(pass.first, centre - 16000 - pass.framesPerColumn);
        std::vector<int> got(pass.peaks.begin(), pass.peaks.end());
        EXPECT_EQ(got, ExpectedPeaks(samples, pass));
        // Silence before two seconds, the half-scale tone after.
        const int64_t toneColumn = (2 * 16000 - pass.first) / pass.framesPerColumn;
        EXPECT_EQ(got.front(), 0);
        EXPECT_NEAR(got.back(), 128, 2);
        EXPECT_EQ(got[static_cast<size_t>(toneColumn - 1)], 0);
        KeepPicture(w->NativeWindow()->grab().toImage(), "play_dialog_waveform");

        // At the end the view is pulled back to end with the recording.
        Key(w, Qt::Key_End);
        pass = settled();
        EXPECT_EQ(pass.centre, 5 * 16000);
        EXPECT_EQ(pass.first, 3 * 16000 / pass.framesPerColumn * pass.framesPerColumn);
        got.assign(pass.peaks.begin(), pass.peaks.end());
        EXPECT_EQ(got, ExpectedPeaks(samples, pass));
        // Go to Start: the view begins at the start.
        Key(w, Qt::Key_Home);
        pass = settled();
        EXPECT_EQ(pass.first, 0);
        EXPECT_EQ(pass.centre, 0);
        Key(w, Qt::Key_Escape);
    });
    EXPECT_EQ(LRunPlayDialog(nullptr, request), kCommandOK);
}

}  // namespace
