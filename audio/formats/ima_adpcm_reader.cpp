/*
 * Decodes mono IMA ADPCM data from a WAVE file into internal-scale samples, reading in sequence
 * from a descriptor that starts at the first data byte. Each block begins with a 4-byte header
 * giving the first sample and the step index, followed by nibbles, low half of each byte first.
 * LImaAdpcmDecodeNibble turns one nibble into a sample by updating the predictor and the step
 * index. Read keeps count of the nibbles left in the current block and carries a pending high
 * nibble across calls, so the file offset must match the position. Seek restores that match by
 * moving to a block start and decoding forward.
 */
#include "audio/formats/ima_adpcm_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/formats/audio_file_io.h"

namespace {

constexpr int32_t kImaStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Index moves per code. The sign bit 8 does not change the move, codes with magnitude 0..3 step
// down by one, and larger ones step up by 2 to 8.
constexpr int32_t kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int32_t LImaAdpcmDecodeNibble(LImaAdpcmState& s, unsigned code) {
    // The code bits weigh step, step/2 and step/4, plus step/8 added for rounding. Example: with
    // step 7 and code 5, delta = 0 + 7 + 1 = 8, so the predictor rises by 8 and the index rises by
    // 4.
    const int32_t step = kImaStep[std::clamp(s.stepIndex, 0, 88)];
    int32_t delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    // The predictor stays in 16-bit range, and multiplying by 16 brings it to the internal scale,
    // where 32767 becomes 524272.
    s.predictor = std::clamp((code & 8) ? s.predictor - delta : s.predictor + delta, -32768, 32767);
    s.stepIndex = std::clamp(s.stepIndex + kImaIndex[code & 15], 0, 88);
    return s.predictor * 16;
}

LSoundSource LOpenImaAdpcmSource(LUniqueFd&& descriptor, uint32_t dataSize, int32_t sampleRate, int channels,
                                 uint32_t blockAlign) {
    if (channels != 1)
        return LMakeNullSource(kSourceVariantUnsupported,
                               "IMA ADPCM with " + std::to_string(channels) + " channels is not decoded (mono only)");
    return LSoundSource(new LImaAdpcmSoundSource(std::move(descriptor), dataSize, sampleRate, blockAlign));
}

LImaAdpcmSoundSource::LImaAdpcmSoundSource(LUniqueFd&& descriptor, uint32_t dataSize, int32_t sampleRate,
                                           uint32_t blockAlign)
    : LSoundSourceBase(sampleRate, 1, kPeakBoundPcm),
      m_fd(std::move(descriptor)) {
    if (!m_fd) SetStatus(kSourceOpenFailed, "no file descriptor");
    const int64_t start = LAudioTell(m_fd.Get());
    m_dataStart = start > 0 ? static_cast<uint64_t>(start) : 0;
    uint64_t size = dataSize;
    // An all-ones size marks data that runs to the end of the file.
    if (dataSize == 0xFFFFFFFFu) {
        const int64_t fileSize = LAudioFileSize(m_fd.Get());
        size = fileSize > static_cast<int64_t>(m_dataStart) ? static_cast<uint64_t>(fileSize) - m_dataStart : 0;
    }
    // Holding blockAlign to 4..32768 keeps room for the 4-byte header in every block.
    m_blockAlign = std::clamp<uint32_t>(blockAlign, 4, 32768);
    // Each block holds the header sample plus two per byte after the header: 1 + 2 * (blockAlign -
    // 4). Example: 256 bytes give 505 samples.
    m_samplesPerBlock = 2 * m_blockAlign - 7;
    uint64_t length = (size / m_blockAlign) * m_samplesPerBlock;
    const uint64_t rest = size % m_blockAlign;
    // A trailing partial block holding at least a header decodes the same way. Example: 1000 bytes
    // at blockAlign 256 give 3 * 505 + (2 * 232 - 7) = 1972 samples.
    if (rest >= 4) length += 2 * rest - 7;
    // Positions are 32-bit; longer data is cut to what they can address.
    m_length = static_cast<int32_t>(std::min<uint64_t>(length, INT32_MAX));
}

LImaAdpcmSoundSource::~LImaAdpcmSoundSource() = default;

void LImaAdpcmSoundSource::Read(int32_t* samples, int64_t count) {
    if (count <= 0) return;
    const int64_t newPosition = static_cast<int64_t>(m_position) + count;
    // The position moves by count at once, and a sum outside the 32-bit range is clamped.
    m_position = static_cast<int32_t>(std::clamp<int64_t>(newPosition, INT32_MIN, INT32_MAX));
    if (newPosition < 1) {
        std::memset(samples, 0, static_cast<size_t>(count) * sizeof(int32_t));
        return;
    }
    int64_t filled = 0;
    int64_t wanted = count;
    // An old position below 0 gives count - newPosition leading zeros. Example: position -3 and
    // count 10 give 3 zeros, then 7 samples from index 0.
    if (newPosition < count) {
        filled = count - newPosition;
        std::memset(samples, 0, static_cast<size_t>(filled) * sizeof(int32_t));
    }
    // The sample index (in the stream) of the next output sample.
    int64_t at = newPosition - (wanted - filled);
    uint8_t bytes[512];
    while (filled < wanted) {
        const int64_t allowed = std::min<int64_t>(wanted - filled, static_cast<int64_t>(m_length) - at);
        if (allowed <= 0) break;
        int64_t k = allowed;
        // At the start of a new block, its header sample goes out as is and the nibble count
        // restarts.
        if (m_samplesLeft <= 0) {
            uint8_t h[4];
            if (LAudioReadFull(m_fd.Get(), h, 4) != 4) break;
            m_state.predictor = static_cast<int16_t>(LLe16(h));
            m_state.stepIndex = std::min<int32_t>(LLe16(h + 2), 88);
            samples[filled++] = m_state.predictor * 16;
            ++at;
            m_samplesLeft = static_cast<int32_t>(m_samplesPerBlock) - 1;
            --k;
            m_nibblePending = false;
        }
        // Holding k to the block keeps the next header read at the right byte.
        k = std::min<int64_t>(k, m_samplesLeft);
        m_samplesLeft -= static_cast<int32_t>(k);
        // The high nibble of a byte half-used by the previous call comes first.
        if (k > 0 && m_nibblePending) {
            samples[filled++] = LImaAdpcmDecodeNibble(m_state, m_pendingByte >> 4);
            ++at;
            --k;
            m_nibblePending = false;
        }
        bool shortRead = false;
        // Each byte yields its low nibble and then its high one; at most 512 bytes are read at a
        // time.
        while (k >= 2) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(k / 2, sizeof bytes));
            const size_t got = LAudioReadFull(m_fd.Get(), bytes, want);
            for (size_t i = 0; i < got; ++i) {
                samples[filled++] = LImaAdpcmDecodeNibble(m_state, bytes[i] & 15);
                samples[filled++] = LImaAdpcmDecodeNibble(m_state, bytes[i] >> 4);
            }
            at += 2 * static_cast<int64_t>(got);
            k -= 2 * static_cast<int64_t>(got);
            if (got < want) {
                shortRead = true;
                break;
            }
        }
        // An odd remainder reads one more byte, outputs its low nibble and keeps the byte for its
        // high nibble.
        if (!shortRead && k == 1) {
            if (LAudioReadFull(m_fd.Get(), bytes, 1) != 1) break;
            m_pendingByte = bytes[0];
            m_nibblePending = true;
            samples[filled++] = LImaAdpcmDecodeNibble(m_state, bytes[0] & 15);
            ++at;
        }
        if (shortRead) break;  // the file ends before its data size: silence from here
    }
    // Anything not decoded, whether past the data or lost to a short file, is silence.
    if (filled < wanted) std::memset(samples + filled, 0, static_cast<size_t>(wanted - filled) * sizeof(int32_t));
}

void LImaAdpcmSoundSource::Seek(int64_t sample) {
    m_samplesLeft = 0;
    m_nibblePending = false;
    // Example with 505-sample blocks: sample 1200 seeks to byte 2 * blockAlign of the data, the
    // start of block 2, then decodes and discards 190 samples.
    if (sample >= 1 && sample <= m_length) {
        const int64_t block = sample / m_samplesPerBlock;
        LAudioSeek(m_fd.Get(), static_cast<int64_t>(m_dataStart) + block * m_blockAlign);
        m_position = static_cast<int32_t>(block * m_samplesPerBlock);
        // Decode up to the target inside its block (the whole way, not just
        // 8192 samples, so large blocks land exactly).
        int32_t skip[4096];
        while (m_position < sample) {
            const int64_t n = std::min<int64_t>(sample - m_position, 4096);
            Read(skip, n);
        }
    } else {
        // Sample 0, negative samples and those past the end start at the data. Reads then give
        // leading zeros for negative positions and silence past m_length.
        LAudioSeek(m_fd.Get(), static_cast<int64_t>(m_dataStart));
        m_position = static_cast<int32_t>(std::clamp<int64_t>(sample, INT32_MIN, INT32_MAX));
    }
}
