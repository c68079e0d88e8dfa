// The sound devices the user chose: the play device ("[Default Sound Out]"
// or a device name), and the record device with its first channel. Read and
// written by audio_devices.cpp.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr LTextSetting kLPlayDevice{"Settings", "PlayDevice"};
// The default is the system's default record device, given at the read.
inline constexpr LTextSetting kLRecordDevice{"Settings", "RecordDevice"};
inline constexpr LIntSetting kLRecordDeviceChannel{"Settings", "RecordDeviceChannel", 0};
