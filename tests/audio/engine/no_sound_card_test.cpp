// A machine without any sound card: the engine is made as at start-up, the
// lists are empty, and recording fails with a message that says so.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/engine/audio_devices.h"
#include "audio/engine/recording_chain.h"
#include "foundation/settings_store.h"
#include "platform/alsa/alsa_pcm.h"
#include "tests/foundation/handoff_test_support.h"
#include "tests/support/test_support.h"

namespace {

class NoSoundCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The system's configuration alone: no test device.
        const std::string dir = vd::test::MakeTempDir("alsa");
        vd::test::WriteFileBytes(dir + "/asound.conf", "</usr/share/alsa/alsa.conf>\n");
        setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    }
    void SetUp() override {
        vd::test::CoreApp();
        if (!LAlsaListCards().empty()) GTEST_SKIP() << "this machine has a sound card";
    }
};

TEST_F(NoSoundCard, lists_are_empty_and_recording_says_there_is_no_input_device) {
    LAudioDeviceList inputs;
    EXPECT_EQ(LListInputDevices(&inputs), 0);
    int index = 0;
    std::string name = "x";
    LGetDefaultRecordDevice(&index, &name);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(name, "");

    VDSoundRecorder engine;  // made at start-up whether or not a card is there
    for (const char* nr : {"0", "1"}) {
        LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", nr);
        LSoundSink sink(new LCountingSink);
        EXPECT_FALSE(engine.StartRecording(sink));
        EXPECT_NE(std::string(engine.Result().Text()).find("There is no input device"), std::string::npos)
            << engine.Result().Text();
        EXPECT_EQ(engine.Mode(), 0);
    }
}

}  // namespace
