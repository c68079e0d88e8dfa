#include "audio/formats/raw_audio_settings.h"

#include <cstring>

#include "audio/formats/open_by_type.h"

namespace {

// Settings flags stored as text count as set unless empty or "0".
bool ReadTextFlag(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead(section, name, "", value);
    return value[0] != 0 && std::strcmp(value, "0") != 0;
}

}  // namespace

LRawOpenParams LLoadRawOpenParams(bool vox) {
    const char* section = vox ? kLVoxAudioSection : kLRawAudioSection;
    LRawOpenParams params;
    params.sampleRate = LSettingsReadInt(section, "SampleRate", vox ? 8000 : 44100);
    params.channels = LSettingsReadInt(section, "Channels", 1);
    if (params.channels == 0) params.channels = 1;
    params.codecIndex = LSettingsReadInt(section, "Codec", vox ? 0 : 3);
    params.matchSourceChannels = ReadTextFlag(section, "MatchSourceChannels");
    params.matchSourceSampleRate = ReadTextFlag(section, "MatchSourceSampleRate");
    return params;
}
