// The codecs inside WAVE files beyond PCM, float and G.711: GSM 06.10 (tag
// 49, read and written by the program's own codec), MPEG audio (tag 85, read
// by the program's own decoder) and IMA ADPCM (tag 17: read by the program's
// own reader, written through the platform audio file service).
//
// The WAV reader's and the codec sink factory's registries start out holding
// these entries, so every caller gets them without a start-up call; a test
// or a later codec may still replace or remove an entry.
#pragma once

#include <cstdint>
#include <map>

#include "audio/formats/codec_sink.h"
#include "audio/formats/wav_reader.h"

std::map<uint16_t, LWavCodecOpener> LBuiltInWavCodecOpeners();
std::map<int16_t, LCodecSinkFactory> LBuiltInCodecSinkFactories();
