// Channel choice on the audio devices: which device channel a recording
// takes and which device channels playback lands in.
//
// A record device names one of its input channels (LSoundRecordDevice's
// channel); the capture unit opens the device with enough channels and keeps
// only that one. A play device names a first and a second output channel
// (LSoundPlayDevice); the playback unit opens the device with enough channels
// and routes the source's first channel to the first output channel and its
// second to the second (a mono source goes to the first alone), leaving the
// others silent. Routing is done here, sample by sample, because few ALSA
// devices let a program choose their channel positions.
//
// Pure functions over sample blocks and device capabilities; any thread.
#pragma once

#include <cstdint>

#include "audio/engine/audio_devices.h"

// Where each source channel goes: out[c] is the output channel of source
// channel c; channels at 2 and beyond go to their own number.
struct LPlaybackChannelMap {
    int32_t out[2] = {0, 1};
    int sourceChannels = 1;
    // Output channels the device must be opened with.
    int deviceChannels = 1;

    // Source channel c lands in output channel c and nothing else moves.
    bool IsIdentity() const;
};

// The map for a source on the device: entry 0 is the first output channel;
// for a source of two or more channels entry 1 is the second, except that a
// second equal to the first becomes first - 1 (1 when the first is 0), and
// that value is stored back into device->secondChannel. Negative channels
// count as 0.
LPlaybackChannelMap LMakePlaybackChannelMap(LSoundPlayDevice* device, int sourceChannels);

// Writes frames frames of the source's interleaved samples into
// outChannels-channel frames by the map; every other channel is silent.
// Source channels whose output lies beyond outChannels are dropped.
void LRouteChannels(const LPlaybackChannelMap& map, const int32_t* in, int64_t frames, int32_t* out, int outChannels);

// Keeps channel pick of channels-channel frames, in place: afterwards the
// first frames samples are that channel alone.
void LPickChannel(int32_t* samples, int64_t frames, int channels, int pick);

// The channel count to open the device with so that it has at least needed
// channels: needed when it takes that many, else its smallest count above;
// 0 when the device cannot be asked or has fewer. capture selects the input
// side.
int LDeviceChannelsFor(const char* alsaName, bool capture, int needed);
