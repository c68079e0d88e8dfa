// The Backup Audio dialog's own choice (section "Backup"): whether the
// overwrite warning is shown. The compression and the destination (a disc or
// a folder) are the backup job's keys (dictation/backup_settings.h).
//
// Any thread.
#pragma once

#include "dictation/backup_audio.h"
#include "dictation/backup_settings.h"
#include "foundation/setting_value.h"

inline constexpr LFlagSetting kLBackupHideMessage{"Backup", "HideBackupMessage", LFlagSetting::kOnWhenSet};
