// A ".mid" file opened by type plays through the player to the test sound
// card, sample for sample what the MIDI source renders when read directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/audio_devices.h"
#include "audio/engine/sound_player.h"
#include "audio/formats/midi_source.h"
#include "audio/formats/open_by_type.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "foundation/task_context.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/audio/midi_fixtures.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

// Records the start (P) and stop (X) callbacks in order; the test waits for X.
struct StopLog : LSoundPlayerNotify {
    void OnPlayStart(int64_t) override { text += 'P'; }
    void OnPlayStop(int64_t) override { text += 'X'; }
    std::string text;
};

TEST(MidiPlayback, a_mid_file_opened_by_type_plays_through_the_sound_card) {
    CoreApp();
    const AlsaTestDevice& device = SetUpAlsaTestDevice();
    // The player's device comes from this setting, read back below, which names the test card.
    LSettingsWrite("Settings", "PlayDevice", "Vantrel test device");
    // out.raw is emptied so it holds only this playback.
    WriteFileBytes(device.outRaw, "");
    const std::string path = MakeTempDir("midiplay") + "/Tune.MID";
    // An ocarina A4 then C5, one second at the default tempo.
    const std::string body = Ev(0, {0xC0, 79}) + Ev(0, {0x90, 69, 100}) + Ev(48, {0x80, 69, 0}) +
                             Ev(0, {0x90, 72, 100}) + Ev(48, {0x80, 72, 0}) + EndOfTrack();
    // At 48 ticks per quarter note and the default tempo of 120 beats a minute, each note lasts
    // half a second, so the tune is 44100 frames.
    ASSERT_TRUE(WriteFileBytes(path, MidiHeader(0, 1, 48) + MidiTrack(body)));

    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    LSoundSource opened;
    ASSERT_EQ(LOpenSoundFileByType(opened, path.c_str(), context, false, ""), kOpenSoundFileOk)
        << context.LastMessage();
    // Opening by type must hand back the MIDI source itself.
    ASSERT_NE(dynamic_cast<LMidiSoundSource*>(opened.Get()), nullptr);
    EXPECT_EQ(opened->GetLength(), 44100);

    StopLog log;
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    ASSERT_TRUE(player.Play(opened)) << player.Result().Text();
    // Waits up to 60 s for the stop callback; only then is out.raw read.
    ASSERT_EQ(LWaitForCondition([&] { return log.text.find('X') != std::string::npos; }, 60000), kRunLoopWaitCondition);
    const std::vector<int32_t> out = BytesToS32(ReadFileBytes(device.outRaw));

    LDefaultTaskContext task;
    LSoundSource direct;
    // A second MIDI source, opened directly, renders the same file for comparison.
    ASSERT_EQ(LOpenMidiSource(direct, path.c_str(), task), 0);
    const std::vector<int32_t> expected = ReadAll(direct);
    ASSERT_EQ(out.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i)
        differing += out[i] != expected[i] * 4096;
    EXPECT_EQ(differing, 0u);
    // Guards against both sides being silent and so trivially equal.
    EXPECT_NE(expected, std::vector<int32_t>(expected.size(), 0));
}

TEST(MidiPlayback, without_a_soundfont_open_by_type_fails_with_the_midi_text_and_the_reason) {
    const std::string dir = MakeTempDir("nosf");
    const std::string path = dir + "/tune.smf";
    ASSERT_TRUE(WriteFileBytes(path, MidiHeader(0, 1, 96) + MidiTrack(Ev(0, {0x90, 69, 100}) + EndOfTrack())));
    // XDG_DATA_DIRS is pointed at a folder without a SoundFont; the old value is restored right
    // after the open and before any check, so a failing check cannot leave it changed.
    const char* old = std::getenv("XDG_DATA_DIRS");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_DIRS", dir.c_str(), 1);
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    LSoundSource opened;
    const int result = LOpenSoundFileByType(opened, path.c_str(), context, false, "");
    if (old)
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(result, kOpenSoundFileFailed);
    // The message must begin with the fixed MIDI text and a blank line, and must name SoundFont as
    // the reason.
    EXPECT_EQ(context.LastMessage().rfind("MIDI decoding is not currently supported in our products on Linux.\n\n", 0),
              0u)
        << context.LastMessage();
    EXPECT_NE(context.LastMessage().find("SoundFont"), std::string::npos);
}

}  // namespace
