// The last crash report as the crash handler notes it (section "RDF"): when
// it happened, its identifier and the thread that crashed. The bug-report
// address carries them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// Seconds since the epoch; 0 no report.
inline constexpr LInt64Setting kLCrashReportTime{"RDF", "Time", 0};
inline constexpr LTextSetting kLCrashReportId{"RDF", "ID"};
inline constexpr LTextSetting kLCrashReportThread{"RDF", "Thread"};
