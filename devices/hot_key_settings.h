// The hot keys' settings: section "Hotkey" holds "Enabled" (on unless it
// begins with '0') and, below "Hotkey/Details", the numbered entries "0",
// "1", ... each with a "Command" and a "Key", and "MaxID" (one more than the
// highest entry number given). hot_keys.h walks and edits them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr char kLHotKeySection[] = "Hotkey";
inline constexpr char kLHotKeyDetailsPath[] = "Hotkey/Details";

inline constexpr LFlagSetting kLHotKeysEnabled{kLHotKeySection, "Enabled", LFlagSetting::kOnUnlessZero};
// Value names below kLHotKeyDetailsPath and in each entry.
inline constexpr const char* kLHotKeyMaxIdValue = "MaxID";
inline constexpr const char* kLHotKeyCommandValue = "Command";
inline constexpr const char* kLHotKeyKeyValue = "Key";
