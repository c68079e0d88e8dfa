// The controller choices the Control page of the Preferences edits (section
// "InputDevice"): controllers on or off, the tap lock and its time-out.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LFlagSetting kLControllerEnabled{"InputDevice", "Enabled", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLTapLockEnabled{"InputDevice", "TapLockEnabled", LFlagSetting::kOnWhenSet};
// Milliseconds after which a tap lock lets go; 0 never.
inline constexpr LIntSetting kLTapLockTimeOutMs{"InputDevice", "TapLockTimeOutMS", 0};
