// Segmented voice files (".moh"): speech in segments, each compressed with
// the program's own adaptive differential code (8- or 16-bit variant, groups
// of eight samples with a 4-bit width, a checksum byte after each segment).
//
// LOpenMohFile decodes every segment into a headerless 16-bit file of its own
// in the block store's folder (a unique name per segment, so two open files
// never share audio; each file is removed from the folder as soon as its
// reader holds it, so its space goes when the source is released) and returns
// one source that plays the segments in order at 11025 Hz mono. A checksum
// mismatch or a truncated segment ends the file there; what was decoded
// stays playable.
//
// Any thread; the source is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/formats/sound_source.h"

inline constexpr int32_t kMohSampleRate = 11025;

// 4 cannot open; 3 no readable first segment; 0 otherwise.
LSoundSource LOpenMohFile(const char* path);

// The decoding state of one segment.
struct LMohSegmentDecoder {
    uint8_t checksumError = 0;
    uint32_t bitBuffer = 0;
    uint8_t bitCount = 0;
    uint8_t groupLeft = 0;
    uint8_t groupWidth = 0;
    int16_t s1 = 0, a = 0, s2 = 0, b = 0;
    uint8_t checksum = 125;
    int32_t samplesLeft = 0;
    uint8_t variant = 0;  // 1: 8-bit samples, 0: 16-bit samples

    // Resets for a segment whose header count is count (positive: 8-bit).
    void Start(int32_t count);
    // One output sample (16-bit) from the residual r.
    int16_t DecodeResidual(int32_t r);
};
