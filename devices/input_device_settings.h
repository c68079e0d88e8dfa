// The input devices' settings: section "InputDevice" holds the manager's
// switches; the configured controller lives in "InputDevice/1": its model key
// ("Device"), its own values (an HID device's "Path"), and the numbered lists
// "ButtonMasks/<n>" ("Mask") and "CommandMap/<n>" ("Action").
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The settings section of the configured controller.
inline constexpr const char* kLInpDevSettingsSection = "InputDevice/1";

// On unless it begins with '0'.
inline constexpr LFlagSetting kLInpDevEnabled{"InputDevice", "Enabled", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLInpDevTapLockEnabled{"InputDevice", "TapLockEnabled", LFlagSetting::kOnWhenSet};
inline constexpr LIntSetting kLInpDevTapLockTimeOutMs{"InputDevice", "TapLockTimeOutMS", 0};
inline constexpr LTextSetting kLInpDevModelKey{kLInpDevSettingsSection, "Device"};

// Names below kLInpDevSettingsSection.
inline constexpr const char* kLInpDevButtonMasksList = "ButtonMasks";
inline constexpr const char* kLInpDevCommandMapList = "CommandMap";
inline constexpr const char* kLInpDevMaskValue = "Mask";
inline constexpr const char* kLInpDevActionValue = "Action";
inline constexpr const char* kLInpDevPathValue = "Path";

// Removes the whole controller section (false when the write failed).
bool LInpDevDeleteSettings();
