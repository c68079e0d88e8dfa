// What the other-programs window counts of its use (section "SuiteUsage"),
// and the tab it opened on last. The counters are decimal integers, an empty
// value counting as 0; each click that runs a program also counts in a
// numbered subsection of "SuiteUsage\Links" (one backslash in the section's
// name) with "lk" (program key), "lt" (tab), "lf" (task text) and "lc"
// (count).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// Clicks that ran an installed program / offered one that is not installed.
inline constexpr LInt64Setting kLSuiteRunsInstalled{"SuiteUsage", "ar"};
inline constexpr LInt64Setting kLSuiteRunsOther{"SuiteUsage", "ai"};
// Seconds the window was open, in all.
inline constexpr LInt64Setting kLSuiteSecondsOpen{"SuiteUsage", "os"};
// Times the main window's command opened it, with and without a main window
// on screen (counted as 32-bit numbers).
inline constexpr LIntSetting kLSuiteOpenedInWindow{"SuiteUsage", "oi"};
inline constexpr LIntSetting kLSuiteOpenedElsewhere{"SuiteUsage", "oe"};

inline constexpr LTextSetting kLSuiteSelectedTab{"Settings", "SelectedTab", "Dictation"};

// Adds amount to the counter.
void LSuiteAddUsage(const LInt64Setting& counter, long long amount);
void LSuiteAddUsage(const LIntSetting& counter, int amount);

// The record of (key, tab, task) counts up; none yet: a new one starts at 1
// in the first free numbered subsection.
void LSuiteCountLinkRecord(const char* key, const char* tab, const char* task);
