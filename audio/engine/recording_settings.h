// The recording settings: what the recording chain puts between the sound
// card and the dictation (noise reduction, voice activation, the record
// volume) and whether the recorder trims silence. The preferences write them;
// the chain reads them when it is built.
//
// Any thread.
#pragma once

#include "audio/engine/noise_gate.h"
#include "foundation/setting_value.h"

inline constexpr LFlagSetting kLNoiseReductionOn{"Settings", "BackgroundNoiseReductionEnable",
                                                 LFlagSetting::kOnUnlessZero};
// Levels in dB, clamped to -127..127 by the reader.
inline constexpr LIntSetting kLNoiseReductionLevel{"Settings", "BackgroundNoiseReductionLevel",
                                                   kNoiseReductionDefaultLevel};
inline constexpr LFlagSetting kLVoiceActivateOn{"Settings", "VoiceActivateEnable", LFlagSetting::kOnWhenSet};
inline constexpr LIntSetting kLVoiceActivateLevel{"Settings", "VoiceActivateLevel", -18};
inline constexpr LIntSetting kLRecordVolume{"Settings", "RecordVolume", 0};
inline constexpr LFlagSetting kLAutotrim{"Recorder", "Autotrim", LFlagSetting::kOnWhenSet};
