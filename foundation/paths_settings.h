// The data folders' settings: where the working data folder is (the dictation
// library makes and reads it, the preferences move it), and the last one the
// program used.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The working data folder; the default (Documents/Vantrel) is the reader's.
inline constexpr LTextSetting kLWorkingDataFolder{"Settings", "WorkingDataFolder"};
inline constexpr LTextSetting kLWorkingDataFolderPrevious{"Settings", "WorkingDataFolderPrevious"};
