// The confirmation tones the user turned on ("Settings" section, each on when
// set and not beginning with '0'). LToneSettingOn (confirmation_tones.h)
// reads one by its name.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LFlagSetting kLNewTone{"Settings", "NewTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLRecordTone{"Settings", "RecordTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLStoppedTone{"Settings", "StoppedTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLStoppedToneRepeat{"Settings", "StoppedToneRepeat", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLErrorTone{"Settings", "ErrorTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLSendTone{"Settings", "SendTone", LFlagSetting::kOnWhenSet};
