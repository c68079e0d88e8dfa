// The saved parameters of headerless sound files, ".vox" in section
// "VoxAudio" and ".raw"/".snd" in "RawAudio": sample rate, channels, codec,
// and whether a conversion keeps the source's channels and rate. Read by
// LLoadRawOpenParams (open_by_type.h); the raw options dialog writes them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr const char* kLVoxAudioSection = "VoxAudio";
inline constexpr const char* kLRawAudioSection = "RawAudio";
