// The Wave encoder options dialog's last choice (section "WavSettings"): the
// preset, the codec of a custom format, and whether the format, the sample
// rate and the channels follow the source. The recipient properties copy the
// two "follow the source" flags into the recipient after the dialog closes.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// 0 auto, 1 custom, 2 high, 3 medium, 4 low (LWaveEncoderOptionsDialog::Preset).
inline constexpr LIntSetting kLWavePreset{"WavSettings", "Preset", 0};
// 0 PCM, 1 GSM, 2 A-law, 3 mu-law; -1 none chosen yet.
inline constexpr LIntSetting kLWaveCodecIndex{"WavSettings", "CodecIndex", -1};
inline constexpr LFlagSetting kLWaveFormatAuto{"WavSettings", "FormatAuto", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLWaveSampleRateAuto{"WavSettings", "SampleRateAuto", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLWaveChannelsAuto{"WavSettings", "ChansAuto", LFlagSetting::kOnWhenSet};
