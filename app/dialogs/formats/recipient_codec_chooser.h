// The audio format chooser of the recipient settings: picks the codec and
// its attributes (sample rate, channels, sample size) for a recipient's
// codec file, one 1028-byte WAVE format record (dictation/sending/recipient_record.h)
// that the sendable-file builder reads when it writes the recipient's WAV or
// container audio.
//
// It offers the formats this program can write: PCM, IEEE float, A-law,
// mu-law, IMA ADPCM and GSM 6.10, each with the channel counts its writer
// takes. A record holding another tag, or attributes the lists lack, is
// offered as it stands at the top of the lists and kept byte for byte while
// it stays selected. OK rebuilds the record for the chosen format (byte
// rate, block align and the codec's extra bytes filled in); "Restore
// Defaults" selects GSM 6.10, mono, 22050 Hz. Main thread only.
#pragma once

#include <cstdint>

#include "dictation/sending/recipient_record.h"

class LWindow;

// Control ids of the chooser's page.
enum : std::int64_t {
    kCodecChooserFormatId = 102,
    kCodecChooserAttributesId = 104,
};

// Runs the chooser titled title over parent on the record; true with the
// chosen format in *format when confirmed, false (record untouched) when
// cancelled.
bool LRunAudioFormatChooser(LWindow* parent, LCodecFormat* format, const char* title);

// The whole record of a format the program writes: block align, byte rate
// and the codec's extra bytes (GSM 6.10, IMA ADPCM) as WAVE files carry them.
LCodecFormat LBuildWriterCodecFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
