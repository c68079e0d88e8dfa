// The one factory for files written in a WAVE codec: LCreateCodecSink takes
// a path and the leading fields of a WAVE format record and returns the
// writer (PCM, float, A-law, mu-law here; for other tags what the codec
// registry holds, wav_codec_registry.h, else the built-in codecs,
// builtin_codecs.h). A tag without a writer gives a failed null sink whose
// failure detail says the codec is not supported.
//
// Any thread.
#pragma once

#include <cstdint>

#include "audio/formats/sound_sink.h"
#include "audio/formats/wav_codec_registry.h"

LSoundSink LCreateCodecSink(const char* path, const LWaveFormatRecord& format);
