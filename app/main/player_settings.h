// The Play window's own device and volume (section "Player"), kept apart
// from the main window's playback settings.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The play device's name as its list shows it; none: the first device.
inline constexpr LTextSetting kLPlayerDevice{"Player", "Device"};
// dB, -127..127.
inline constexpr LIntSetting kLPlayerVolume{"Player", "VolumeDB", 0};
