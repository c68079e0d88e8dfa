// The codecs inside WAVE files that the program decodes and encodes itself
// beyond PCM, float, G.711 and IMA ADPCM: GSM 06.10 (tag 49, read and
// written) and MPEG audio (tag 85, read).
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
