// The settings that shape new dictations and their handling ("Settings"
// section): the defaults of a new dictation, the file number counter, how
// long sent dictations stay, and how often a send is tried.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LIntSetting kLDefaultPriority{"Settings", "DefaultPriority", 50};
// A new dictation starts with the template notes (TemplateNotes.txt).
inline constexpr LFlagSetting kLDefaultNote{"Settings", "DefaultNote", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLDictationNameFormat{"Settings", "DictationNameFormat",
                                                    "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%"};
// The last file number given.
inline constexpr LIntSetting kLFileNumber{"Settings", "FileNumber", 1};
inline constexpr LIntSetting kLAutoDeleteDays{"Settings", "AutoDeleteDays", 30};
// How many failed tries of a send the queue makes before it gives up.
inline constexpr LIntSetting kLSendFailCount{"Settings", "FailCount", 1};
// Sent files are encrypted (any recipient's encryption key turns it on).
inline constexpr LFlagSetting kLEncryptionEnabled{"Settings", "EncryptionEnabled", LFlagSetting::kOnWhenSet};
