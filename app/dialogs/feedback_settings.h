// How much the program has been used and what it has asked of the user
// about it: the run counts and minutes, the thank-you and rating pages
// already shown and the survey's pending state. The run count and the
// installation's identity that the maker's pages are given are the help
// links' (foundation/help_link_settings.h: kLRunCount, kLInstallId,
// kLInstallRef, kLInstallVariant, kLInstalledBy), the runs since the last
// installation and the version check's request the install bookkeeping's
// (install/install_settings.h: kLRunsSinceLastInstall, kLOSCheckRequired).
// The feedback prompts and the survey keep them; the main window counts the
// runs and the minutes.
//
// Any thread.
#pragma once

#include "foundation/help_link_settings.h"
#include "foundation/setting_value.h"
#include "install/install_settings.h"

// ---- Counts (section "Settings") -------------------------------------------------------------

inline constexpr LInt64Setting kLMinutesRunSinceLastInstall{"Settings", "MinutesRunSinceLastInstall", 0};
// Set once the main window has been shown for the first time.
inline constexpr LFlagSetting kLFirstRun{"Settings", "FirstRun", LFlagSetting::kOnWhenSet};

// ---- Pages shown ----------------------------------------------------------------------------

// The days of use the long-term thank-you page was last shown for.
inline constexpr LIntSetting kLLongTermDays{"Settings", "LongTermDays", 0};
inline constexpr LFlagSetting kLThanksShown{"Settings", "Thanks", LFlagSetting::kOnWhenSet};

// ---- Survey (section "Software") -----------------------------------------------------------

// The survey waits for the next end of a run.
inline constexpr LFlagSetting kLShowSurvey{"Software", "ShowSurvey", LFlagSetting::kOnWhenSet};
// The survey is due at this end of a run.
inline constexpr LFlagSetting kLShowSurveyNow{"Software", "ShowSurveyNow", LFlagSetting::kOnWhenSet};
