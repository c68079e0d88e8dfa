// The play dialog on the test sound card (ALSA's file plugin) with a sox
// recording, driven with keys and clicks as a user does: what it plays is
// the recording sample for sample; with auto-close it ends by itself after
// the end; the track keys end it with the track result; Space pauses and
// plays on from where it was.
#include "app/main/play_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "app/main/key_tables.h"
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
};

TEST_F(PlayDialogTest, plays_the_recording_unchanged_and_closes_itself_after_the_end) {
    WavRequest request(s_wav, kLPlayAutoClose);
    bool seen = false;
    WhenDialogShows([&](LWindow* w) {
        LPlayDialog* dialog = Shown(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsPlaying());
        EXPECT_EQ(dialog->Duration(), 5000);
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Letter to the bank");
        LWaitForCondition([&] { return dialog->Position() > 1000; }, 10000);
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

}  // namespace
