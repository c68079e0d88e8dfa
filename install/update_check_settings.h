// The settings of the update check (section "Settings"): the latest version
// the maker's server has announced, the system version the start-up check
// last looked at, and the request for a check after a crash. The update
// check reads and writes them; the install bookkeeping clears them for each
// new version.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The latest version in hundredths (1250 is 12.50); 0 none known.
inline constexpr LIntSetting kLNewerVersion{"Settings", "NewerVersion", 0};
// The system's version number (major x 100 + minor) the start-up check last
// ran on; -1 none.
inline constexpr LIntSetting kLOSCheck{"Settings", "OSCheck", -1};
// Read once and deleted by the start-up check's plan.
inline constexpr LFlagSetting kLVersionCheckAfterCrash{"Settings", "VersionCheckAfterCrash", LFlagSetting::kOnWhenSet};
