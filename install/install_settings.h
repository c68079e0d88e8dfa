// The settings of the install bookkeeping (section "Settings"): which
// version last ran it and which one ran before, when it ran, and what it
// leaves for the first run of a version. The bookkeeping writes them; the
// start-up and the feedback prompts read some of them. The first install
// date and the referrer for the user are the help links' keys
// (foundation/help_link_settings.h).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// Seconds since 1970 of this version's bookkeeping; missing (-1) asks for it.
inline constexpr LInt64Setting kLInstallDate{"Settings", "InstallDate", -1};
// The version text of the program that last ran the bookkeeping.
inline constexpr LTextSetting kLCurrentVersion{"Settings", "CurrentVersion"};
// Written only when another version ran before this one.
inline constexpr LTextSetting kLPreviousVersion{"Settings", "PreviousVersion"};
// Each run adds one; the bookkeeping sets it back to 0.
inline constexpr LIntSetting kLRunsSinceLastInstall{"Settings", "RunsSinceLastInstall", 0};
// A fresh installation asks for the start-up version check with it.
inline constexpr LFlagSetting kLOSCheckRequired{"Settings", "OSCheckRequired", LFlagSetting::kOnWhenSet};
// The referrer as well in the shared settings file, for the maker's sibling
// programs.
inline constexpr LSharedTextSetting kLSharedInstallRef{"Software", "Ref"};
