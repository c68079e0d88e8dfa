// The codecs a WAVE file may hold beyond those the WAV reader and the codec
// writer factory handle themselves: what a codec's reader and writer are
// handed, and the registry that the units above install them into (GSM 06.10,
// the platform service's IMA ADPCM writer, a test's stand-in). The reader
// (wav_reader.h) and the factory (codec_sink.h) ask here first and otherwise
// take their built-in codecs (builtin_codecs.h); an entry registered as null
// removes the built-in one.
//
// Any thread; the registry is guarded.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

// What a codec opener is handed: the descriptor (positioned at the first
// data byte; a reader takes it by moving from it, else the WAV reader closes
// it), the data size from the chunk header (kWavOpenDataSizeMark and above:
// open, as is a size that claims more than the file holds) and the format
// record's fields.
// Data sizes at or above this mark a header whose writer has not finished
// it: the data reaches to the end of the file.
inline constexpr uint32_t kWavOpenDataSizeMark = 0xFFFFFF01u;

struct LWavCodecParams {
    LUniqueFd& descriptor;
    uint32_t dataSize;
    int32_t sampleRate;
    int channels;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t formatTag;
    std::vector<uint8_t> formatRecord;  // the whole "fmt " body
};
using LWavCodecOpener = LSoundSource (*)(const LWavCodecParams& params);

struct LWaveFormatRecord {
    int16_t formatTag = 1;
    uint16_t channels = 1;  // the low byte is used
    uint32_t sampleRate = 44100;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 16;
};

using LCodecSinkFactory = LSoundSink (*)(const char* path, const LWaveFormatRecord& format);

// The tags the WAV reader and the codec writer factory handle themselves;
// the registry refuses them.
inline constexpr uint16_t kWavReaderOwnTags[] = {1, 3, 6, 7, 17};
inline constexpr int16_t kCodecSinkOwnTags[] = {1, 3, 6, 7};

// Installs the reader for a format tag (replacing any earlier one); a null
// opener removes it, the built-in one included. Tags 1, 3, 6, 7 and 17 are
// read by the WAV reader itself and cannot be replaced.
bool LRegisterWavCodecOpener(uint16_t tag, LWavCodecOpener opener);
// Installs the writer for a tag (GSM 06.10, the platform service's IMA
// ADPCM, ...); a null factory removes it. Tags 1, 3, 6 and 7 are built in.
bool LRegisterCodecSinkFactory(int16_t tag, LCodecSinkFactory factory);

// What was registered for a tag: true, with the entry (null when it was
// removed), once a registration speaks for the tag; false while none does.
bool LFindRegisteredWavCodecOpener(uint16_t tag, LWavCodecOpener* opener);
bool LFindRegisteredCodecSinkFactory(int16_t tag, LCodecSinkFactory* factory);
