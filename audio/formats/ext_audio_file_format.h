// The record that asks the platform audio file service for a file format
// (file type, format id, rate, bits, bit rate), the four-character codes it
// is written in, and the choice of an encoder's bit rate. Shared by the
// service's writer (platform_audio_file.h) and the AAC encoder it hands the
// AAC ids to (aac_encoder_sink.h). Any thread.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t LFourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// What the writer is asked to create. File types: 'WAVE', 'AIFF', 'AIFC',
// 'caff', 'NeXT', 'flac', and for AAC 'm4af', 'mp4f', 'adts'. Format ids:
// 'lpcm', 'alaw', 'ulaw', 'ima4' (IMA ADPCM), 'alac', 'flac', and the AAC ids
// ('aac ', 'aacp', 'aach'), written through ffmpeg (aac_encoder_sink.h).
struct LExtAudioFileFormat {
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bitsPerSample = 0;
    uint8_t isFloat = 0;
    uint8_t bigEndian = 0;
    uint32_t fileType = 0;
    uint32_t formatId = 0;
    uint32_t bitRate = 0;  // kbit/s
    uint32_t vbrQuality = 0;
    uint32_t bitRateMode = 0;  // 3 variable bit rate
};

// The encoder bit rate nearest to what the record asks: target = (kbit/s / 2)
// x channels x 1000 bit/s; inside a range the target, below a range its
// minimum, past all ranges the last maximum, no ranges the target.
struct LBitRateRange {
    double minimum;
    double maximum;
};
uint32_t LNearestApplicableBitRate(const std::vector<LBitRateRange>& ranges, uint32_t kbitPerSecond, int channels);
