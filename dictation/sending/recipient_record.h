// A recipient's codec format files, beside its record (recipient_settings.h,
// included here for the callers that use both).
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/formats/wav_reader.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_settings.h"

// ---- Codec format files ----------------------------------------------------------

// A WAVE format record as the codec files hold it: the 18-byte header and
// codec bytes, 1028 bytes in all.
inline constexpr size_t kLCodecFileSize = 1028;
struct LCodecFormat {
    LWaveFormatHeader header;  // tag, channels, rate, byte rate, block align, bits, extra size
    uint8_t extra[kLCodecFileSize - 18] = {};
};

// GSM 06.10, mono, 22050 Hz, 4478 bytes per second, block align 65, 0 bits,
// 2 extra bytes holding 320 samples per block.
LCodecFormat LDefaultRecipientCodecFormat();
// The file "<codecKey> <index + 1>.wff" in the Current folder (260-byte out);
// false when the path does not fit.
bool LRecipientCodecFilePath(char* out, const char* codecKey, uint8_t index);
// Reads up to 1028 bytes of the file (shared lock, 500 ms). True when the
// file held a whole format header (16 bytes or more; the extra size counts
// as 0 when it is missing); otherwise *format keeps what it held.
bool LReadCodecFile(const char* path, LCodecFormat* format);
