// WAVE format tags, the first field of a "fmt " record: the registered
// numbers of the codecs the program reads, writes or names, spelled after
// the WAVE_FORMAT_* names of Microsoft's registry. The display names of all
// registered tags are in wave_format_names.cpp (LWaveFormatTagName).
#pragma once

#include <cstdint>

namespace LWaveFormatTag {
inline constexpr uint16_t kPcm = 1;
inline constexpr uint16_t kAdpcm = 2;  // Microsoft ADPCM
inline constexpr uint16_t kIeeeFloat = 3;
inline constexpr uint16_t kALaw = 6;
inline constexpr uint16_t kMuLaw = 7;
inline constexpr uint16_t kDviAdpcm = 17;  // IMA ADPCM
inline constexpr uint16_t kDspGroupTrueSpeech = 34;
inline constexpr uint16_t kGsm610 = 49;
inline constexpr uint16_t kG726Adpcm = 69;
inline constexpr uint16_t kMpegLayer3 = 85;
// The real format is the first field of the sub-format GUID.
inline constexpr uint16_t kExtensible = 0xFFFE;
}  // namespace LWaveFormatTag
