// The saved parameters of headerless sound files, ".vox" in section
// "VoxAudio" and ".raw"/".snd" in "RawAudio": sample rate, channels, codec,
// and whether a conversion keeps the source's channels and rate. Read by
// LLoadRawOpenParams (open_by_type.h); the Raw encoder options dialog writes
// them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr const char* kLVoxAudioSection = "VoxAudio";
inline constexpr const char* kLRawAudioSection = "RawAudio";

// The keys of one section.
struct LRawAudioSettings {
    LIntSetting sampleRate;              // "SampleRate", Hz
    LIntSetting channels;                // "Channels"
    LIntSetting codec;                   // "Codec": the options dialog's format index
    LFlagSetting matchSourceChannels;    // "MatchSourceChannels"
    LFlagSetting matchSourceSampleRate;  // "MatchSourceSampleRate"
};

constexpr LRawAudioSettings LMakeRawAudioSettings(const char* section, int rate, int codec) {
    return {
        {section, "SampleRate", rate},
        {section, "Channels", 1},
        {section, "Codec", codec},
        {section, "MatchSourceChannels", LFlagSetting::kOnWhenSet},
        {section, "MatchSourceSampleRate", LFlagSetting::kOnWhenSet},
    };
}

inline constexpr LRawAudioSettings kLVoxAudioSettings = LMakeRawAudioSettings(kLVoxAudioSection, 8000, 0);
inline constexpr LRawAudioSettings kLRawAudioSettings = LMakeRawAudioSettings(kLRawAudioSection, 44100, 3);
