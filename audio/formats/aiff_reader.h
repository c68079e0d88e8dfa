// AIFF and AIFC files: the header parser that finds "COMM" and "SSND" and
// hands the open file to the matching headerless PCM, float or G.711 reader
// (pcm_formats.h), which owns the file from then on.
//
// Called by the open-by-type code and the backup on any thread; the source it
// returns is used by one thread at a time. A failure is a null source whose
// status says why (3 bad header, 4 cannot open, 7 unsupported variant) and
// whose detail names the byte offset where the header went wrong.
#pragma once

#include <cstdint>

#include "audio/formats/sound_source.h"

void LOpenAiffSource(LSoundSource& out, const char* path);

// Finds the chunk with the id, walking forward from the descriptor's offset
// (each chunk body is followed by a pad byte when its size is odd). True with
// the offset just after the chunk's 8-byte header and its size.
bool LFindIffChunk(int fd, const char id[4], uint32_t* size);

// The rate of an 80-bit IEEE extended value as AIFF stores it; -1 when the
// exponent is out of the range of rates.
int64_t LAiffExtendedToRate(const uint8_t bytes[10]);
