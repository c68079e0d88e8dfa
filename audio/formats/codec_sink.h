// The one factory for files written in a WAVE codec: LCreateCodecSink takes
// a path and the leading fields of a WAVE format record and returns the
// writer (PCM, float, A-law, mu-law here; codecs of other units through
// LRegisterCodecSinkFactory). A tag without a writer gives a failed null
// sink whose failure detail says the codec is not supported.
//
// Any thread; the factory registry is guarded.
#pragma once

#include <cstdint>

#include "audio/formats/sound_sink.h"

struct LWaveFormatRecord {
    int16_t formatTag = 1;
    uint16_t channels = 1;  // the low byte is used
    uint32_t sampleRate = 44100;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 16;
};

using LCodecSinkFactory = LSoundSink (*)(const char* path, const LWaveFormatRecord& format);

// Installs the writer for a tag (GSM 06.10, the platform service's IMA
// ADPCM, ...); a null factory removes it. Tags 1, 3, 6 and 7 are built in.
bool LRegisterCodecSinkFactory(int16_t tag, LCodecSinkFactory factory);

LSoundSink LCreateCodecSink(const char* path, const LWaveFormatRecord& format);
