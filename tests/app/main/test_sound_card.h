// Shared by the main window's tests that record or play: the test sound card
// of the audio tests as the record and play device, with no voice
// activation, no noise reduction and no tones.
#pragma once

#include "foundation/settings_store.h"
#include "tests/audio/engine/alsa_test_device.h"

namespace vd::test {

inline const AlsaTestDevice& UseTestSoundCard() {
    const AlsaTestDevice& device = SetUpAlsaTestDevice();
    LSettingsWrite("Settings", "RecordDevice", "vdtest");
    LSettingsWrite("Settings", "PlayDevice", "Vantrel test device");
    LSettingsWrite("Settings", "VoiceActivateEnable", "0");
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "0");
    for (const char* tone : {"RecordTone", "StoppedTone", "NewTone", "ErrorTone"})
        LSettingsWrite("Settings", tone, "0");
    return device;
}

}  // namespace vd::test
