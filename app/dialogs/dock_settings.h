// The Dock (section "Dock"): loading audio files from a folder (the folder
// and its switches, the import method last used, and the date and paths of
// the newest files loaded), and the audio-cable window's device and levels.
// The folder options dialog edits the folder's part; the import and the dock
// window of the main program read and write the rest.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// ---- Loading from a folder ---------------------------------------------------------------------

// Its default is the user's Documents folder, known at run time.
inline constexpr LTextSetting kLDockFolder{"Dock", "Folder"};
inline constexpr LFlagSetting kLDockRecursive{"Dock", "Recursive", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLDockDeleteFiles{"Dock", "DeleteFiles", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLDockOnlyNewFiles{"Dock", "OnlyNewFiles", LFlagSetting::kOnUnlessZero};
// Send what was loaded (from the folder or the cable) to the default recipient.
inline constexpr LFlagSetting kLDockAutoSend{"Dock", "AutoSend", LFlagSetting::kOnWhenSet};
// The newest file's time loaded so far (seconds), and the paths loaded within
// that second, one a line.
inline constexpr LInt64Setting kLDockLastDate{"Dock", "LastDate", 0};
inline constexpr LTextSetting kLDockLastDateFiles{"Dock", "LastDateFiles"};
// 0 the audio cable, 1 a folder; -1 not chosen yet.
inline constexpr LIntSetting kLDockMethod{"Dock", "Method", -1};

// ---- The audio cable ------------------------------------------------------------------------

inline constexpr LTextSetting kLDockRecordDevice{"Dock", "RecordDevice"};
inline constexpr LIntSetting kLDockRecordDeviceChannel{"Dock", "RecordDeviceChannel", 0};
// Recording starts and stops with the level (section "Settings").
inline constexpr LFlagSetting kLDockUseActivate{"Settings", "dockuseactivate", LFlagSetting::kOnUnlessZero};
inline constexpr LIntSetting kLDockActiveLevel{"Dock", "ActiveLevel", -15};
inline constexpr LFlagSetting kLDockHighSpeed{"Dock", "HighSpeed", LFlagSetting::kOnWhenSet};
inline constexpr LIntSetting kLDockHighSpeedPercent{"Dock", "HighSpeedPercent", 200};
