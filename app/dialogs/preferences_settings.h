// The values the Preferences sheet edits, page by page (section "Settings"
// unless named). The sheet reads and writes them here; the main window and
// the dock window read the levels the Audio page sets.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// ---- "Audio" (levels in dB, -127..127) -----------------------------------------------------

inline constexpr LTextSetting kLPlayDevice{"Settings", "PlayDevice"};
inline constexpr LIntSetting kLPlayVolume{"Settings", "PlayVolume", 0};
inline constexpr LIntSetting kLRecordVolume{"Settings", "RecordVolume", 0};
inline constexpr LFlagSetting kLVoiceActivateEnable{"Settings", "VoiceActivateEnable", LFlagSetting::kOnWhenSet};
inline constexpr LIntSetting kLVoiceActivateLevel{"Settings", "VoiceActivateLevel", -18};
inline constexpr LFlagSetting kLNoiseReductionEnable{"Settings", "BackgroundNoiseReductionEnable",
                                                     LFlagSetting::kOnUnlessZero};
inline constexpr LIntSetting kLNoiseReductionLevel{"Settings", "BackgroundNoiseReductionLevel", -25};

// ---- "Audio Confirmation Tones" --------------------------------------------------------------

inline constexpr LFlagSetting kLNewTone{"Settings", "NewTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLRecordTone{"Settings", "RecordTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLStoppedTone{"Settings", "StoppedTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLStoppedToneRepeat{"Settings", "StoppedToneRepeat", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLSendTone{"Settings", "SendTone", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLErrorTone{"Settings", "ErrorTone", LFlagSetting::kOnWhenSet};

// ---- "Creation" -----------------------------------------------------------------------------

// The default name formats of new dictations.
inline constexpr const char* kLDateTimeNameFormat = "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%";
inline constexpr const char* kLNumberNameFormat = "Dictation %filenumber%";

inline constexpr LTextSetting kLDictationNameFormat{"Settings", "DictationNameFormat", kLDateTimeNameFormat};
inline constexpr LFlagSetting kLDefaultNote{"Settings", "DefaultNote", LFlagSetting::kOnWhenSet};
// 20, 50 or 100.
inline constexpr LIntSetting kLDefaultPriority{"Settings", "DefaultPriority", 50};

// ---- "Sending" ------------------------------------------------------------------------------

// The default recipient's index.
inline constexpr LIntSetting kLDefaultRecipient{"Send", "Default", -1};

// ---- "Disk Usage" ---------------------------------------------------------------------------

inline constexpr LIntSetting kLAutoDeleteDays{"Settings", "AutoDeleteDays", 30};
// The free-space warning's threshold in MB (the page reads it as a 32-bit
// number, the disk watcher as a 64-bit one).
inline constexpr LInt64Setting kLWarnBelowMb{"Settings", "WarnBelowMb", 200};
// Its default is the platform's documents folder, known at run time.
inline constexpr LTextSetting kLWorkingDataFolder{"Settings", "WorkingDataFolder"};

// ---- "User" (section "UserInfo") ----------------------------------------------------------

inline constexpr LTextSetting kLUserCompany{"UserInfo", "Company"};
inline constexpr LTextSetting kLUserPhone{"UserInfo", "Phone"};
inline constexpr LTextSetting kLUserCell{"UserInfo", "Cell"};
inline constexpr LTextSetting kLUserFax{"UserInfo", "Fax"};
inline constexpr LTextSetting kLUserAddress[4] = {
    {"UserInfo", "Address1"},
    {"UserInfo", "Address2"},
    {"UserInfo", "Address3"},
    {"UserInfo", "Address4"},
};
