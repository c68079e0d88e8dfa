// What the main window's dictation commands keep between runs (section
// "Settings" unless named): the recording mode, the playback speed, the
// dictation selected last and the sound editor to open dictations in
// (whether hot-keys are on is the hot keys' kLHotKeysEnabled,
// devices/hot_key_settings.h).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// 0 records at the end, else inserts or overwrites (kLRecordMode...).
inline constexpr LIntSetting kLRecordMode{"Settings", "RecordMode", 0};
inline constexpr LIntSetting kLPlaySpeed{"Settings", "PlaySpeed", 1};
// The index of the dictation selected when the window closed; -1 none.
inline constexpr LIntSetting kLCurrentDictation{"Settings", "Current", -1};
// The program that edits a dictation's sound; none set: the command explains.
inline constexpr LTextSetting kLExternalEditor{"Settings", "ExternalEditor"};
