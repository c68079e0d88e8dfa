#include "audio/formats/builtin_codecs.h"

#include <cstdint>
#include <utility>

#include "audio/formats/gsm_files.h"
#include "audio/formats/mp3_reader.h"
#include "audio/formats/platform_audio_file.h"
#include "audio/formats/wave_format_tag.h"

namespace {

// MPEG data in a WAVE file: the reader takes the descriptor standing at the
// start of the data chunk and reads no further than the chunk's end; an open
// size reaches to the end of the file.
LSoundSource OpenWaveMpegData(const LWavCodecParams& params) {
    const uint64_t bytes = params.dataSize >= kWavOpenDataSizeMark ? UINT64_MAX : params.dataSize;
    return LSoundSource(new LMpegSoundSource(std::move(params.descriptor), false, true, bytes));
}

}  // namespace

std::map<uint16_t, LWavCodecOpener> LBuiltInWavCodecOpeners() {
    return {{LWaveFormatTag::kGsm610, &LOpenWav49GsmCodec}, {LWaveFormatTag::kMpegLayer3, &OpenWaveMpegData}};
}

std::map<int16_t, LCodecSinkFactory> LBuiltInCodecSinkFactories() {
    return {{LWaveFormatTag::kDviAdpcm, &LCreateImaAdpcmWavSink}, {LWaveFormatTag::kGsm610, &LCreateWav49GsmCodecSink}};
}
