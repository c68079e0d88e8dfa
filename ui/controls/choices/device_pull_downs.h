// The record-device pull-downs of the option pages and the recording window:
// one pull-down of the input devices and one of the selected device's
// channels, filled from the audio device lists (audio/engine/audio_devices.h)
// and read back as the record device the settings store.
//
// The device lists are built afresh on every call, so a device can come or
// go between filling a pull-down and reading it. The device pull-down keeps
// the ALSA name of each item it was filled with, and a read names the device
// the user saw, at its index in the list of the moment (the default device
// when it is gone). Main thread only.
#pragma once

#include <cstdint>

#include "audio/engine/audio_devices.h"

class LWindow;

// Empties the pull-down, adds every input device's name and selects the
// record device: the one with its ALSA name, else the one at its index, else
// (index -1) the system default input device.
void LFillRecordDevicePullDown(LWindow* window, std::int64_t deviceId, const LSoundRecordDevice& device);
// The same, then fills the channel pull-down for the selected device and
// selects the record device's channel (the first when it has no such one).
void LFillRecordDevicePullDowns(LWindow* window, std::int64_t deviceId, std::int64_t channelId,
                                const LSoundRecordDevice& device);
// Empties the channel pull-down and adds the channels of the device selected
// in the device pull-down, in order ("Default" alone when none has a name);
// none without a selected device. Selects item 0.
void LPullDownListFillInputChannels(LWindow* window, std::int64_t deviceId, std::int64_t channelId);
// The selected device and channel; the multi-channel flag is set when the
// device has more than one input channel. Nothing selected: the default
// device (index -1, channel 0).
LSoundRecordDevice LReadRecordDevicePullDowns(LWindow* window, std::int64_t deviceId, std::int64_t channelId);
