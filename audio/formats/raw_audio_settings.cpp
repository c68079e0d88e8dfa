#include "audio/formats/raw_audio_settings.h"

#include "audio/formats/open_by_type.h"

LRawOpenParams LLoadRawOpenParams(bool vox) {
    const LRawAudioSettings& settings = vox ? kLVoxAudioSettings : kLRawAudioSettings;
    LRawOpenParams params;
    params.sampleRate = settings.sampleRate.Read();
    params.channels = settings.channels.Read();
    if (params.channels == 0) params.channels = 1;
    params.codecIndex = settings.codec.Read();
    // The switches are set unless empty or exactly "0" here, an older rule
    // than the flags' own reading.
    params.matchSourceChannels = settings.matchSourceChannels.OnUnlessEmptyOrZeroText();
    params.matchSourceSampleRate = settings.matchSourceSampleRate.OnUnlessEmptyOrZeroText();
    return params;
}
