/*
 * Parses the four-byte MPEG Layer III frame header and derives the frame's sample rate, byte
 * length and side-information size from it. It also measures ID3v2 tags, reads from an in-memory
 * byte buffer, and scans a byte input for the next frame header. The scan slides a four-byte
 * window forward one byte at a time and jumps over any ID3v2 tag it meets. Only bytes outside tags
 * count toward the caller's search limit.
 */
#include "audio/formats/mp3_frame_header.h"

#include <cstring>

namespace {

// Layer III bit rates in kbit/s by index 1..14 (0 is free format, 15 reserved).
constexpr uint16_t kBitRatesMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint16_t kBitRatesMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr uint32_t kSampleRatesMpeg1[3] = {44100, 48000, 32000};

}  // namespace

// version 0, 1 and 2 halve the MPEG-1 rate zero, one and two times: index 0 gives 44100, 22050 or
// 11025. An index or version above 2 gives 0.
uint32_t LMpegFrameHeader::SampleRate() const {
    if (sampleRateIndex > 2 || version > 2) return 0;
    return kSampleRatesMpeg1[sampleRateIndex] >> version;
}

uint32_t LMpegFrameHeader::FrameLength() const {
    uint32_t rate = SampleRate();
    if (rate == 0) return 0;
    // For example, 128000 bit/s at 44100 Hz in MPEG-1 gives 144 * 128000 / 44100 = 417 after
    // integer division, or 418 with padding. A zero rate returns 0 before the division.
    uint32_t factor = version == 0 ? 144 : 72;
    return factor * bitRate / rate + padding;
}

uint32_t LMpegFrameHeader::SideInfoLength() const {
    // channelMode 3 is the single-channel mode.
    bool mono = channelMode == 3;
    if (version == 0) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

bool LMpegParseFrameHeader(const uint8_t b[4], LMpegFrameHeader* header) {
    // Requires the 11 sync bits: all of the first byte and the top three of the second. header is
    // written only after every check passes.
    if (b[0] != 0xFF || b[1] < 0xE0) return false;
    uint32_t versionBits = (b[1] >> 3) & 3;
    uint32_t layerBits = (b[1] >> 1) & 3;
    if (layerBits != 1) return false;  // 1 = Layer III
    uint32_t version;
    switch (versionBits) {
    case 3: version = 0; break;
    case 2: version = 1; break;
    case 0: version = 2; break;
    default: return false;  // reserved
    }
    uint32_t rateIndex = b[2] >> 4;
    // Index 0 (free format) and 15 are rejected, so every accepted header has a table bit rate.
    if (rateIndex == 0 || rateIndex == 15) return false;
    uint32_t srIndex = (b[2] >> 2) & 3;
    if (srIndex > 2) return false;
    header->version = version;
    header->protectionBit = b[1] & 1;
    // Stored in bit/s: MPEG-1 index 9 gives 128 kbit/s, so bitRate is 128000.
    header->bitRate = 1000u * (version == 0 ? kBitRatesMpeg1[rateIndex] : kBitRatesMpeg2[rateIndex]);
    header->sampleRateIndex = srIndex;
    header->padding = (b[2] >> 1) & 1;
    header->channelMode = b[3] >> 6;
    header->modeExtension = (b[3] >> 4) & 3;
    header->bytesSkipped = 0;
    return true;
}

uint64_t LMpegId3v2TagSize(const uint8_t b[10]) {
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    if (b[3] == 0xFF || b[4] == 0xFF) return 0;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
    // Each size byte holds seven bits with its high bit clear, and the ten header bytes are added.
    // For example, size bytes 00 00 02 01 give 2*128 + 1 = 257, so the function returns 267.
    uint64_t size = (uint64_t(b[6]) << 21) | (uint64_t(b[7]) << 14) | (uint64_t(b[8]) << 7) | b[9];
    return size + 10;
}

size_t LMpegMemoryInput::Read(uint8_t* buffer, size_t count) {
    // An offset at or past the end leaves nothing to copy, so the read returns 0.
    size_t left = m_offset < m_size ? m_size - m_offset : 0;
    size_t n = count < left ? count : left;
    if (n > 0) std::memcpy(buffer, m_data + m_offset, n);
    m_offset += n;
    return n;
}

bool LMpegMemoryInput::SeekTo(uint64_t offset) {
    // Seeking to exactly the end is allowed; only offsets beyond it fail.
    if (offset > m_size) return false;
    m_offset = size_t(offset);
    return true;
}

bool LMpegFindFrameHeader(LMpegByteInput& input, LMpegFrameHeader* header, uint64_t* headerOffset, uint64_t limit,
                          uint64_t* scanned) {
    uint8_t window[10];
    uint64_t start = input.Offset();
    if (input.Read(window, 4) != 4) return false;
    uint64_t windowOffset = start;
    // Bytes of ID3v2 tags passed over; they do not count against the limit, so
    // a file with large embedded pictures still opens.
    uint64_t tagBytes = 0;
    for (;;) {
        // The test runs before each parse, so a header starting limit non-tag bytes past start is
        // still found, and one a byte further is not.
        if (windowOffset - start - tagBytes > limit) return false;
        if (window[0] == 'I' && window[1] == 'D' && window[2] == '3') {
            // Six more bytes complete the ten-byte tag header that LMpegId3v2TagSize needs.
            if (input.Read(window + 4, 6) == 6) {
                uint64_t tagSize = LMpegId3v2TagSize(window);
                if (tagSize != 0) {
                    uint64_t next = windowOffset + tagSize;
                    if (!input.SeekTo(next) || input.Read(window, 4) != 4) return false;
                    tagBytes += tagSize;
                    windowOffset = next;
                    continue;
                }
                // Not a tag: go back to just after the window's four bytes.
                if (!input.SeekTo(windowOffset + 4)) return false;
            } else if (!input.SeekTo(windowOffset + 4)) {
                return false;
            }
        }
        if (LMpegParseFrameHeader(window, header)) {
            // bytesSkipped includes tag bytes, while *scanned leaves them out. The input is left
            // just past the header's four bytes.
            header->bytesSkipped = uint32_t(windowOffset - start);
            if (scanned) *scanned = windowOffset - start - tagBytes;
            *headerOffset = windowOffset;
            return true;
        }
        // Slides the window one byte so that every byte offset is tried as a header start.
        std::memmove(window, window + 1, 3);
        if (input.Read(window + 3, 1) != 1) return false;
        ++windowOffset;
    }
}
