// The Backup Audio dialog's choices (section "Backup"): the compression, the
// destination (a disc or a folder) and whether the overwrite warning is
// shown.
//
// Any thread.
#pragma once

#include "dictation/backup_audio.h"
#include "foundation/setting_value.h"

// 0..3, as the dialog's format list (kLBackupDefaultCompression when unset).
inline constexpr LIntSetting kLBackupCompression{"Backup", "Compression", kLBackupDefaultCompression};
inline constexpr LFlagSetting kLBackupToDisc{"Backup", "CompressCD", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLBackupFolder{"Backup", "CompressFolder"};
inline constexpr LFlagSetting kLBackupHideMessage{"Backup", "HideBackupMessage", LFlagSetting::kOnWhenSet};
