/*
 * Maps channels between a source and a device: playback places the first two source channels on
 * the device channels the user chose, and capture keeps one channel. LMakePlaybackChannelMap
 * builds the map and also stores a corrected second channel back into the device; LRouteChannels
 * applies it frame by frame.
 */
#include "audio/engine/channel_map.h"

#include <algorithm>

#include "platform/alsa/alsa_pcm.h"

bool LPlaybackChannelMap::IsIdentity() const {
    if (deviceChannels != sourceChannels) return false;
    return out[0] == 0 && (sourceChannels < 2 || out[1] == 1);
}

LPlaybackChannelMap LMakePlaybackChannelMap(LSoundPlayDevice* device, int sourceChannels) {
    LPlaybackChannelMap map;
    map.sourceChannels = std::max(sourceChannels, 1);
    const int32_t first = std::max(device->firstChannel, 0);
    map.out[0] = first;
    map.out[1] = first;
    if (map.sourceChannels >= 2) {
        int32_t second = std::max(device->secondChannel, 0);
        // A second channel equal to the first moves aside: first 0 gives 1, first 3 gives 2.
        if (second == first) second = first == 0 ? 1 : first - 1;
        device->secondChannel = second;
        map.out[1] = second;
    }
    // Stereo placed on 4 and 2 needs 5 device channels; a 6-channel source needs at least 6, since
    // channels past the second keep their own index.
    int highest = map.sourceChannels - 1;
    for (int c = 0; c < std::min(map.sourceChannels, 2); ++c)
        highest = std::max<int>(highest, map.out[c]);
    map.deviceChannels = highest + 1;
    return map;
}

void LRouteChannels(const LPlaybackChannelMap& map, const int32_t* in, int64_t frames, int32_t* out, int outChannels) {
    const int sc = map.sourceChannels;
    std::fill(out, out + frames * outChannels, 0);
    for (int c = 0; c < sc; ++c) {
        // Channels past the second go to their own index; any beyond the output's count are
        // dropped.
        const int target = c < 2 ? map.out[c] : c;
        if (target >= outChannels) continue;
        for (int64_t f = 0; f < frames; ++f)
            out[f * outChannels + target] = in[f * sc + c];
    }
}

void LPickChannel(int32_t* samples, int64_t frames, int channels, int pick) {
    if (channels <= 1 || pick < 0 || pick >= channels) return;
    for (int64_t f = 0; f < frames; ++f)
        samples[f] = samples[f * channels + pick];
}

int LDeviceChannelsFor(const char* alsaName, bool capture, int needed) {
    LAlsaCapabilities caps;
    if (!LAlsaQueryCapabilities(alsaName, capture ? LAlsaStream::kCapture : LAlsaStream::kPlayback, &caps, nullptr))
        return 0;
    if (static_cast<int>(caps.maxChannels) < needed) return 0;
    // The needed count, raised to the device's minimum; 0 when the query fails or the device's
    // maximum is too small.
    return std::max<int>(needed, static_cast<int>(caps.minChannels));
}
