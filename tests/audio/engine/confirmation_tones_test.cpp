// Confirmation tones: the bundled files are the program's own tones, and one
// plays through the short-sound player on the default output (here the test
// sound card's "file" PCM, made the default).
#include "audio/engine/confirmation_tones.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

// Temp folder shared by the whole suite: it holds the ALSA configuration, the out.raw that the
// default PCM writes, and the tones each test writes.
std::string g_dir;

class ConfirmationTones : public ::testing::Test {
protected:
    // Runs once before any test, so ALSA_CONFIG_PATH already names this file before any test opens
    // a PCM.
    static void SetUpTestSuite() {
        g_dir = MakeTempDir("tones");
        // The system's alsa.conf is included first so the null plug-in and the rest stay defined;
        // pcm.!default then replaces the default with a file PCM over null, so whatever plays
        // lands as raw bytes in out.raw.
        WriteFileBytes(g_dir + "/asound.conf", "</usr/share/alsa/alsa.conf>\n"
                                               "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"" +
                                                   g_dir + "/out.raw\"\n format \"raw\"\n}\n");
        setenv("ALSA_CONFIG_PATH", (g_dir + "/asound.conf").c_str(), 1);
    }
    void SetUp() override { CoreApp(); }
    // Stops any bundled tone still playing, so one test's sound does not run on into the next
    // test's out.raw.
    void TearDown() override { LStopBundledWav(); }

    // Path of tone n as shipped: <resources folder>/wav/<n>.wav.
    static std::string Bundled(int n) {
        char folder[260];
        LGetResourcesFolder(folder, sizeof folder);
        return std::string(folder) + "/wav/" + std::to_string(n) + ".wav";
    }
};

TEST_F(ConfirmationTones, bundled_files_are_the_programs_own_tones) {
    // Each tone is written fresh and must match the shipped file byte for byte, at 22050 Hz and
    // mono.
    for (int n : {kToneStart, kToneStartAtOnce, kToneStopped, kToneError}) {
        const std::string made = g_dir + "/" + std::to_string(n) + ".wav";
        ASSERT_TRUE(LWriteConfirmationTone(n, made.c_str()));
        EXPECT_EQ(ReadFileBytes(made), ReadFileBytes(Bundled(n))) << n;
        EXPECT_EQ(Soxi("-r", made), "22050");
        EXPECT_EQ(Soxi("-c", made), "1");
    }
    // A number that is not one of the tones is refused.
    EXPECT_FALSE(LWriteConfirmationTone(406, (g_dir + "/406.wav").c_str()));
}

TEST_F(ConfirmationTones, a_bundled_tone_plays_on_the_default_output) {
    // out.raw is emptied first, so its size counts only this tone's bytes.
    WriteFileBytes(g_dir + "/out.raw", "");
    ASSERT_TRUE(LPlayBundledWavNumber(kToneStart));
    // The sox decode of the shipped file is what should reach the card, at 4 bytes a sample in
    // out.raw; a 1000-sample tone is done at 4000 bytes.
    const std::vector<int32_t> expected = SoxDecodeS32({Bundled(kToneStart)});
    ASSERT_EQ(LWaitForCondition([&] { return ReadFileBytes(g_dir + "/out.raw").size() >= expected.size() * 4; }, 30000),
              kRunLoopWaitCondition);
    // A condition that is never true just lets 200 ms pass, so bytes still on their way reach
    // out.raw before the exact comparison; any extra or missing sample fails it.
    LWaitForCondition([] { return false; }, 200);
    EXPECT_TRUE(BytesToS32(ReadFileBytes(g_dir + "/out.raw")) == expected);
}

TEST_F(ConfirmationTones, a_missing_tone_plays_nothing) {
    EXPECT_FALSE(LPlayBundledWavNumber(499));
    EXPECT_FALSE(LPlayBundledWav("../402"));  // a name, not a path
}

// A null value is reported as (none) on failure; "01" is expected to be off like "0", while "1"
// and "yes" are on.
TEST_F(ConfirmationTones, a_tone_setting_is_on_unless_empty_or_zero) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"01", false}, Case{"1", true},
                          Case{"yes", true}}) {
        LSettingsWrite("Settings", "RecordTone", c.value);
        EXPECT_EQ(LToneSettingOn("RecordTone"), c.on) << (c.value ? c.value : "(none)");
    }
}

}  // namespace
