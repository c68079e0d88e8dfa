// The values the Preferences sheet edits, page by page (section "Settings").
// Most of its keys belong to the libraries that read them, and are included
// here for the pages: the audio levels and devices
// (audio/engine/recording_settings.h, sound_device_settings.h), the tones
// (audio/engine/tone_settings.h), a new dictation's defaults and the disk
// usage (dictation/dictation_settings.h), the default recipient
// (dictation/recipient_settings.h), the working data folder
// (foundation/paths_settings.h) and the user's details
// (foundation/user_settings.h). The main window and the dock window read the
// levels the Audio page sets.
//
// Any thread.
#pragma once

#include "audio/engine/recording_settings.h"
#include "audio/engine/sound_device_settings.h"
#include "audio/engine/tone_settings.h"
#include "dictation/dictation_settings.h"
#include "dictation/recipient_settings.h"
#include "foundation/paths_settings.h"
#include "foundation/setting_value.h"
#include "foundation/user_settings.h"

// ---- "Audio" (levels in dB, -127..127) -----------------------------------------------------

inline constexpr LIntSetting kLPlayVolume{"Settings", "PlayVolume", 0};

// ---- "Creation" -----------------------------------------------------------------------------

// The default name formats of new dictations.
inline constexpr const char* kLDateTimeNameFormat = "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%";
inline constexpr const char* kLNumberNameFormat = "Dictation %filenumber%";

// ---- "Disk Usage" ---------------------------------------------------------------------------

// The free-space warning's threshold in MB (the page reads it as a 32-bit
// number, the disk watcher as a 64-bit one).
inline constexpr LInt64Setting kLWarnBelowMb{"Settings", "WarnBelowMb", 200};
