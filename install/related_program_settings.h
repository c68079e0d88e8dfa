// The related programs' setting: whether the program has ever started one of
// them. The related programs' launcher writes it.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// Set ("1") when a related program is started.
inline constexpr LFlagSetting kLRelatedProgramsInstalled{"Settings", "RelatedProgramsInstalled",
                                                         LFlagSetting::kOnWhenSet};
