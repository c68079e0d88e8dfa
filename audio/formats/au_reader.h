// Sun ".au"/".snd" files, big-endian as the format defines them, and the
// little-endian block files of an audio project ("dns." magic followed by
// "AudacityBlockFile112"). The parser hands the open file to the matching
// headerless reader (pcm_formats.h), which owns it from then on.
//
// Any thread; the source is used by one thread at a time. A failure is a null
// source whose status says why (3 bad header, 4 cannot open, 5 unsupported
// encoding) and whose detail names the offset.
#pragma once

#include "audio/formats/sound_source.h"

void LOpenAuSource(LSoundSource& out, const char* path);
