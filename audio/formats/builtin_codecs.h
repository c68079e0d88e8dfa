// The codecs inside WAVE files beyond PCM, float and G.711: GSM 06.10 (tag
// 49, read and written by the program's own codec), MPEG audio (tag 85, read
// by the program's own decoder) and IMA ADPCM (tag 17: read by the program's
// own reader, written through the platform audio file service).
//
// The WAV reader and the codec sink factory fall back on these entries for a
// tag the codec registry (wav_codec_registry.h) holds nothing for, so every
// caller gets them without a start-up call; a registration for the tag (a
// test, a later codec) still replaces or removes an entry.
#pragma once

#include <cstdint>
#include <map>

#include "audio/formats/wav_codec_registry.h"

std::map<uint16_t, LWavCodecOpener> LBuiltInWavCodecOpeners();
std::map<int16_t, LCodecSinkFactory> LBuiltInCodecSinkFactories();
