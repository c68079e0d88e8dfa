// The Raw encoder options dialog's choice for headerless audio files, one
// section for VOX files ("VoxAudio") and one for other raw files
// ("RawAudio"); the file opener reads them back (audio/formats/open_by_type).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

struct LRawEncoderSettings {
    LIntSetting sampleRate;              // "SampleRate", Hz
    LIntSetting channels;                // "Channels"
    LIntSetting codec;                   // "Codec": the dialog's format index
    LFlagSetting matchSourceChannels;    // "MatchSourceChannels"
    LFlagSetting matchSourceSampleRate;  // "MatchSourceSampleRate"
};

constexpr LRawEncoderSettings LMakeRawEncoderSettings(const char* section, int rate, int codec) {
    return {
        {section, "SampleRate", rate},
        {section, "Channels", 1},
        {section, "Codec", codec},
        {section, "MatchSourceChannels", LFlagSetting::kOnWhenSet},
        {section, "MatchSourceSampleRate", LFlagSetting::kOnWhenSet},
    };
}

inline constexpr LRawEncoderSettings kLVoxEncoderSettings = LMakeRawEncoderSettings("VoxAudio", 8000, 0);
inline constexpr LRawEncoderSettings kLRawEncoderSettings = LMakeRawEncoderSettings("RawAudio", 44100, 3);
