// MPEG audio frame headers: parsing, the header search and the byte input
// that the Layer III decoder and the MPEG file reader read through.
//
// Used by the Layer III decoder (mp3_decoder.h) and LMpegSoundSource
// (mp3_reader.h), on whichever thread owns the source. Pure: no dependency
// beyond the standard library. Only Layer III headers are accepted; free
// format and the reserved bit-rate index are refused, so Layer I and II data
// never matches the search.
#pragma once

#include <cstddef>
#include <cstdint>

// One parsed frame header.
struct LMpegFrameHeader {
    uint32_t version = 3;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 reserved
    uint32_t protectionBit = 1;    // 1 = no CRC follows the header
    uint32_t bitRate = 0;          // bit/s
    uint32_t sampleRateIndex = 0;  // 0..2
    uint32_t padding = 0;          // 0/1
    uint32_t channelMode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint32_t modeExtension = 0;
    uint32_t bytesSkipped = 0;  // bytes passed over before this header by the search

    uint32_t SampleRate() const;
    // Frame length in bytes, header included.
    uint32_t FrameLength() const;
    uint32_t SamplesPerFrame() const { return version == 0 ? 1152 : 576; }
    uint32_t Channels() const { return channelMode == 3 ? 1 : 2; }
    // Side information bytes (32, 17 or 9).
    uint32_t SideInfoLength() const;
    // Bytes of the CRC after the header (0 or 2).
    uint32_t CrcLength() const { return protectionBit ? 0 : 2; }
};

// Parses four header bytes; false when they are not a Layer III header of the
// kinds decoded here.
bool LMpegParseFrameHeader(const uint8_t bytes[4], LMpegFrameHeader* header);

// Size of the ID3v2 tag (its ten-byte header included) that begins with the
// ten given bytes, or 0 when they do not make a valid tag header.
uint64_t LMpegId3v2TagSize(const uint8_t bytes[10]);

// Byte input of the decoder: a file descriptor (LMpegFileReader) or memory.
class LMpegByteInput {
public:
    virtual ~LMpegByteInput() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(uint8_t* buffer, size_t count) = 0;
    // Offset of the next byte Read delivers.
    virtual uint64_t Offset() const = 0;
    // Moves to an absolute offset; false when that is impossible.
    virtual bool SeekTo(uint64_t offset) = 0;
};

// An input over bytes in memory (tests, fuzzing, benchmarks, WAVE data held
// in memory). The bytes must outlive the input.
class LMpegMemoryInput : public LMpegByteInput {
public:
    LMpegMemoryInput(const uint8_t* data, size_t size)
        : m_data(data),
          m_size(size) {}
    size_t Read(uint8_t* buffer, size_t count) override;
    uint64_t Offset() const override { return m_offset; }
    bool SeekTo(uint64_t offset) override;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// Largest distance (not counting ID3v2 tags) between where a search starts and
// the header it may find.
inline constexpr uint32_t kMpegHeaderSearchLimit = 65534;

// Searches from the input's offset for the next Layer III header, skipping
// ID3v2 tags on the way. On success the input stands right after the header,
// *headerOffset holds where the header began and header->bytesSkipped the
// bytes passed over. limit bounds the bytes passed over that are not ID3v2
// tags; *scanned (when given) receives their count.
bool LMpegFindFrameHeader(LMpegByteInput& input, LMpegFrameHeader* header, uint64_t* headerOffset,
                          uint64_t limit = kMpegHeaderSearchLimit, uint64_t* scanned = nullptr);
