// The test sound card of the audio tests as the main window's record and
// play device, for the main window's tests.
#pragma once

#include "foundation/settings_store.h"
#include "tests/audio/engine/alsa_test_device.h"

namespace vd::test {

// The test sound card records and plays; no voice activation, no noise
// reduction, no tones.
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
