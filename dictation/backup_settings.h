// The settings of the audio backup ("Backup" section): the backup dialog
// writes them, the backup job reads them when a request leaves a choice open.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The compression level, read as text and taken with atoi (the default when
// it is empty); the dialog reads it as a number (ReadInt).
inline constexpr LTextSetting kLBackupCompression{"Backup", "Compression"};
// Burn to a disc instead of writing to a folder.
inline constexpr LFlagSetting kLBackupToDisc{"Backup", "CompressCD", LFlagSetting::kOnWhenSet};
// The folder the backup goes to; the program data's "Temp" when empty.
inline constexpr LTextSetting kLBackupFolder{"Backup", "CompressFolder"};
