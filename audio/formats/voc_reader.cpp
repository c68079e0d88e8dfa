/*
 * Reads Creative Voice files. LOpenVocSource checks the 26-byte header, then ParseBlocks walks the
 * block chain, recording one row per sound or silence block with the repeat count then in force;
 * the first rate and codec met fix the whole stream's format. LVocSoundSource plays the rows in
 * order, each repeat + 1 times, reading only the bytes each request needs from the open descriptor
 * and decoding PCM through LDecodePcmBytes or ADPCM by hand. The per-channel ADPCM level and step
 * live in the source and carry over from one Read to the next.
 */
#include "audio/formats/voc_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "audio/core/sample_convert.h"
#include "audio/formats/audio_file_io.h"
#include "foundation/byte_order.h"
#include "foundation/result.h"

namespace {

// Marks the codec as not yet seen, so SetCodecOnce keeps the first codec a block names.
constexpr uint16_t kCodecUnset = 255;
// 4-bit ADPCM in 16-bit words; files name it 0x2000 or 0x0200.
constexpr uint16_t kCodecAdpcm16 = 0x2000;
constexpr uint16_t kCodecAdpcm16Alt = 0x0200;
// The highest rate the WAV reader takes; VOC time constants can name rates
// up to 256 MHz, which no one records.
constexpr int64_t kMaxRate = 196000;

bool IsAdpcm16(uint16_t codec) {
    return codec == kCodecAdpcm16 || codec == kCodecAdpcm16Alt;
}

// Bytes per sample of the PCM codecs, 0 for the others.
unsigned PcmBytes(uint16_t codec) {
    switch (codec) {
    case 0:
    case 6:
    case 7: return 1;
    case 4: return 2;
    default: return 0;
    }
}

// Only called for codecs with a nonzero PcmBytes, so the default here serves codec 0.
LPcmLayout PcmLayout(uint16_t codec) {
    switch (codec) {
    case 4: return LPcmLayout::kS16Le;
    case 6: return LPcmLayout::kALaw;
    case 7: return LPcmLayout::kMuLaw;
    default: return LPcmLayout::kU8;
    }
}

// ADPCM data units: bytes for the Creative 8-bit formats, 16-bit words for
// the 16-bit one, each holding several codes.
struct AdpcmLayout {
    unsigned unitBytes = 0;  // 0: not an ADPCM codec
    unsigned codesPerUnit = 0;
};

// Codec 1 packs two codes per byte, codec 2 three and codec 3 four; the 16-bit form packs four per
// word.
AdpcmLayout AdpcmLayoutOf(uint16_t codec) {
    switch (codec) {
    case 1: return {1, 2};
    case 2: return {1, 3};
    case 3: return {1, 4};
    default: return IsAdpcm16(codec) ? AdpcmLayout{2, 4} : AdpcmLayout{};
    }
}

// The parse state of one open.
struct VocParse {
    std::vector<LVocBlock> rows;
    int32_t repeat = 0;
    uint16_t codec = kCodecUnset;
    int64_t rate = 0;
    int channels = 1;
    uint16_t bits = 8;
    uint32_t peakBound = kPeakBoundPcm;
    uint64_t fileSize = 0;
};

// The rate a time constant stands for, to the nearest hertz (a writer picks
// the constant closest to the rate it means: 11025 Hz stereo is 53926, which
// stands for 11024.98 Hz).
int64_t RateOf(int64_t numerator, int64_t denominator) {
    // Rounds to the nearest hertz: a block 1 time constant of 156 gives (1000000 + 50) / 100 =
    // 10000 Hz.
    return (numerator + denominator / 2) / denominator;
}

// The first block that names a rate wins; later blocks naming another rate are ignored.
void SetRateOnce(VocParse& p, int64_t rate) {
    if (p.rate == 0) p.rate = rate;
}

void SetCodecOnce(VocParse& p, uint16_t codec) {
    if (p.codec == kCodecUnset) p.codec = codec;
}

// LVocAddBlock: records a sound row (data at offset) or a silence row. Rows
// that hold no whole frame are left out: they would play nothing.
void AddRow(VocParse& p, uint64_t offset, uint64_t bytes, bool silence, uint64_t silentSamples) {
    LVocBlock row;
    // The row keeps offsets in 32 bits, so larger ones are pinned at UINT32_MAX.
    row.offset = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
    // A block that claims more data than the file holds plays what is there.
    const uint64_t held = p.fileSize > offset ? p.fileSize - offset : 0;
    row.bytes = silence ? 0 : static_cast<uint32_t>(std::min(bytes, held));
    row.samples = silence ? silentSamples : LVocBlockSamples(row.bytes, p.codec);
    row.repeat = p.repeat;
    row.silence = silence ? 1 : 0;
    // A row with fewer samples than channels holds no whole frame.
    if (row.samples / static_cast<uint64_t>(p.channels) == 0) return;
    p.rows.push_back(row);
}

uint8_t ParseBlocks(int fd, VocParse& p, std::string* detail) {
    // The block chain starts right after the 26-byte header.
    uint64_t at = 26;
    for (;;) {
        uint8_t head[4];
        // A short read (end of file) or a block type of 0 ends the chain without error.
        if (LAudioPReadFull(fd, head, 1, at) != 1 || head[0] == 0) break;
        const uint8_t type = head[0];
        if (LAudioPReadFull(fd, head + 1, 3, at + 1) != 3) break;
        const uint32_t size = LLe24(head + 1);
        // A repeat end has no body; any other empty block ends the list.
        if (size == 0 && type != 7) break;
        const uint64_t body = at + 4;
        uint8_t f[12] = {};
        // At most 12 body bytes, the fixed fields of block 9, are read; got says which fields
        // exist, and the cases below skip a block whose body is too short for its fields.
        const size_t got = LAudioPReadFull(fd, f, std::min<uint32_t>(size, sizeof f), body);
        switch (type) {
        case 1:  // sound data
            if (got < 2) break;
            // The divisor 256 - f[0] is at least 1, so no rate divides by zero.
            SetRateOnce(p, RateOf(1000000, 256 - f[0]));
            SetCodecOnce(p, f[1]);
            p.bits = 8;
            // got >= 2 implies size >= 2, so size - 2 cannot wrap.
            AddRow(p, body + 2, size - 2, false, 0);
            break;
        case 2:  // sound continuation
            p.bits = 8;
            // A continuation takes the codec already in force.
            AddRow(p, body, size, false, 0);
            break;
        case 3:  // silence
            if (got < 3) break;
            SetRateOnce(p, RateOf(1000000, 256 - f[2]));
            // The silence length field holds one less than the samples it stands for.
            AddRow(p, body, 0, true, static_cast<uint64_t>(LLe16(f)) + 1);
            break;
        case 6:  // repeat start
            if (got >= 2) p.repeat = LLe16(f);
            break;
        case 7:  // repeat end: the rows after it play once again
            p.repeat = 0;
            break;
        case 8: {  // extended
            if (got < 4) break;
            p.channels = f[3] + 1;
            // LLe16 is at most 65535 and channels at least 1, so the divisor is at least 1; mono
            // with a constant of 39936 gives 256000000 / 25600 = 10000 Hz.
            const int64_t denom = static_cast<int64_t>(p.channels) * (65536 - LLe16(f));
            SetRateOnce(p, RateOf(256000000, denom));
            SetCodecOnce(p, f[2]);
            break;
        }
        case 9:  // new sound data
            if (got < 12) break;
            // Block 9 has its rate in bytes 0 to 3, bits in byte 4, channels in byte 5 and codec
            // in bytes 6 and 7; an out-of-range rate is rejected later by LOpenVocSource.
            p.channels = f[5];
            SetRateOnce(p, LLe32(f));
            SetCodecOnce(p, LLe16(f + 6));
            p.bits = f[4];
            p.peakBound = kPeakBoundPcm;
            if (p.channels < 1) {
                *detail = "a sound block at byte " + std::to_string(at) + " has no channels";
                return kSourceCorrupt;
            }
            // got >= 12 implies size >= 12, so size - 12 cannot wrap.
            AddRow(p, body + 12, size - 12, false, 0);
            break;
        default:  // markers, text and blocks we do not know
            break;
        }
        // Only block 8 can get here, as f[3] + 1 reaches 256 while f[5] is at most 255.
        if (p.channels > 255) {
            *detail = "the extended block at byte " + std::to_string(at) + " names more than 255 channels";
            return kSourceCorrupt;
        }
        if (static_cast<int>(p.rows.size()) > kVocMaxRows) {
            *detail = "more than " + std::to_string(kVocMaxRows) + " sound blocks";
            return kSourceTooManyBlocks;
        }
        // The next block follows the body; each pass moves at least 4 bytes on, so the walk always
        // ends at the file's end.
        at = body + size;
    }
    return kSourceOk;
}

}  // namespace

// Counts samples from data bytes. The 8-bit ADPCM forms count the first byte as one sample and the
// rest as 2, 3 or 4 codes each, so 100 bytes of codec 1 give 1 + 2 × 99 = 199; codec 4 has 2 bytes
// per sample, the 16-bit ADPCM form 4 codes per 2-byte word, and every other codec 1 byte per
// sample.
uint64_t LVocBlockSamples(uint32_t bytes, uint16_t codec) {
    const uint64_t n = bytes;
    if (n == 0) return 0;
    switch (codec) {
    case 1: return 2 * n - 1;
    case 2: return 3 * n - 2;
    case 3: return 4 * n - 3;
    case 4: return n / 2;
    default: return IsAdpcm16(codec) ? 2 * n : n;
    }
}

LSoundSource LOpenVocSource(const char* path) {
    LUniqueFd descriptor(LAudioOpenRead(path));
    const int fd = descriptor.Get();
    // The open records its failure text, which becomes the source's detail.
    if (fd < 0) return LMakeNullSource(kSourceOpenFailed, LFailureText());
    uint8_t header[26];
    LSoundSource result;
    if (LAudioReadFull(fd, header, sizeof header) < sizeof header) {
        result = LMakeNullSource(kSourceCorrupt, "the VOC header is shorter than 26 bytes");
    } else if (std::memcmp(header + 6, "_VOC_File", 9) == 0) {
        result = LMakeNullSource(kSourceUnsupported, "this VOC variant is not decoded here");
    } else if (std::memcmp(header, "Creative Voice File", 19) != 0) {
        result = LMakeNullSource(kSourceCorrupt, "not a Creative Voice File (byte 0)");
    } else {
        VocParse p;
        const int64_t size = LAudioFileSize(fd);
        // An unknown or negative size counts as 0, which clamps every sound row to 0 bytes, drops
        // it, and ends in "holds no sound".
        p.fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        std::string detail;
        const uint8_t status = ParseBlocks(fd, p, &detail);
        if (status != kSourceOk) {
            result = LMakeNullSource(status, detail);
        } else if (p.rows.empty()) {
            result = LMakeNullSource(kSourceCorrupt, "the VOC file holds no sound");
        } else if (p.rate < 1 || p.rate > kMaxRate) {
            result = LMakeNullSource(kSourceCorrupt,
                                     "the VOC sample rate " + std::to_string(p.rate) + " Hz is out of range");
        } else {
            // The descriptor moves into the source and closes with it; on every other path it
            // closes when this function returns.
            result = LSoundSource(new LVocSoundSource(std::move(descriptor), p.rows, p.codec, p.bits,
                                                      static_cast<int32_t>(p.rate), static_cast<uint8_t>(p.channels),
                                                      p.peakBound));
        }
    }
    return result;
}

LVocSoundSource::LVocSoundSource(LUniqueFd&& descriptor, const std::vector<LVocBlock>& rows, uint16_t codec,
                                 uint16_t bits, int32_t sampleRate, uint8_t channels, uint32_t peakBound)
    : LSoundSourceBase(sampleRate, channels, peakBound),
      m_fd(std::move(descriptor)),
      m_bits(bits),
      m_codec(codec),
      m_rows(rows) {
    if (!m_fd) SetStatus(kSourceOpenFailed, "no file descriptor");
    m_level.assign(Channels(), 0);
    m_step.assign(Channels(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Row 0 is the reference when it holds sound; otherwise the index moves to the first sound
        // row and then stops, since it is no longer 0.
        if (!m_rows[i].silence && m_referenceRow == 0 && m_rows[m_referenceRow].silence) m_referenceRow = i;
        // A row of 1000 frames with repeat 2 adds 3000 frames.
        m_length += static_cast<int64_t>(m_rows[i].repeat + 1) * RowFrames(i);
    }
}

LVocSoundSource::~LVocSoundSource() = default;

int64_t LVocSoundSource::RowFrames(size_t row) const {
    // Samples left over that do not make a whole frame are not played.
    return static_cast<int64_t>(m_rows[row].samples / Channels());
}

void LVocSoundSource::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    const int ch = Channels();
    // Only n frames are decoded, but the position moves by the whole request; the remainder is
    // zero-filled below, so reading past the end gives silence.
    int64_t n = m_position < m_length ? std::min(m_length - m_position, frames) : 0;
    m_position += frames;
    int32_t* out = samples;
    while (n > 0 && m_row < m_rows.size()) {
        const LVocBlock& row = m_rows[m_row];
        const int64_t rowFrames = RowFrames(m_row);
        // Decodes at most to the end of the current pass of this row.
        const int64_t chunk = std::min<int64_t>(n, rowFrames - static_cast<int64_t>(m_rowOffset));
        if (chunk > 0) {
            DecodeChunk(row, m_rowOffset, chunk, out);
            out += chunk * ch;
            n -= chunk;
            m_rowOffset += static_cast<uint64_t>(chunk);
        }
        // At the end of a pass the row plays again until repeat extra passes are done: with repeat
        // 2 it plays three times, then moves to the next row.
        if (static_cast<int64_t>(m_rowOffset) >= rowFrames) {
            m_rowOffset = 0;
            if (m_repeatsDone >= row.repeat) {
                ++m_row;
                m_repeatsDone = 0;
            } else {
                ++m_repeatsDone;
            }
        }
    }
    std::fill(out, samples + frames * ch, 0);
}

void LVocSoundSource::Seek(int64_t frame) {
    m_position = std::max<int64_t>(frame, 0);
    int64_t before = 0;
    // Starts past the last row, so a target beyond the length leaves nothing to decode.
    m_row = m_rows.size();
    m_rowOffset = 0;
    m_repeatsDone = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int64_t rowFrames = RowFrames(i);
        const int64_t span = static_cast<int64_t>(m_rows[i].repeat + 1) * rowFrames;
        if (before + span > m_position) {
            // Land inside the right pass of a repeated row.
            const int64_t into = m_position - before;
            m_row = i;
            // With 1000-frame rows, repeat 2 and 500 frames before the row, frame 2700 gives into
            // = 2200, so pass 2 at offset 200.
            m_repeatsDone = static_cast<int32_t>(into / rowFrames);
            m_rowOffset = static_cast<uint64_t>(into % rowFrames);
            return;
        }
        before += span;
    }
}

void LVocSoundSource::DecodeChunk(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out) {
    const size_t total = static_cast<size_t>(count) * Channels();
    if (row.silence) {
        std::fill(out, out + total, 0);
    } else if (PcmBytes(m_codec)) {
        DecodePcm(row, first, count, out);
    } else if (AdpcmLayoutOf(m_codec).unitBytes) {
        DecodeAdpcm(row, first, count, out);
    } else {
        std::fill(out, out + total, 0);  // a codec we do not decode
    }
}

void LVocSoundSource::DecodePcm(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out) {
    const unsigned bps = PcmBytes(m_codec);
    const uint64_t ch = Channels();
    // Byte offset of frame first inside the row: codec 4 stereo at frame 10 is 10 × 2 × 2 = 40.
    const uint64_t begin = first * ch * bps;
    uint64_t want = static_cast<uint64_t>(count) * ch * bps;
    // A request running past the row's data reads only what the row holds; the frames after it are
    // zero-filled below.
    want = begin < row.bytes ? std::min<uint64_t>(want, row.bytes - begin) : 0;
    m_bytes.resize(static_cast<size_t>(want));
    const size_t got = LAudioPReadFull(m_fd.Get(), m_bytes.data(), m_bytes.size(), row.offset + begin);
    // Counts whole samples; a trailing partial sample is not decoded.
    const size_t decoded = got / bps;
    LDecodePcmBytes(PcmLayout(m_codec), m_bytes.data(), out, decoded);
    std::fill(out + decoded, out + static_cast<size_t>(count) * ch, 0);
}

// Creative ADPCM: each channel starts from a reference level (the first
// data of the first sound row) and follows sign-and-magnitude codes whose
// step adapts. Data units are interleaved by channel. Decoding keeps its
// state across rows and seeks; sample 0 of the reference row reloads the
// reference, so a replay from the start sounds the same.
void LVocSoundSource::DecodeAdpcm(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out) {
    const AdpcmLayout layout = AdpcmLayoutOf(m_codec);
    const bool wide = IsAdpcm16(m_codec);
    const uint64_t ch = Channels();
    const uint64_t unitBytes = layout.unitBytes;
    const uint64_t perUnit = layout.codesPerUnit;
    const LVocBlock& refRow = m_rows[m_referenceRow];
    const bool isRef = &row == &refRow;

    // 8-bit units are read unsigned, 16-bit units as signed little-endian words.
    auto unitValue = [&](const uint8_t* p) -> int32_t { return wide ? static_cast<int16_t>(LLe16(p)) : p[0]; };
    auto loadReference = [&]() {
        // Sized past the largest reference read, 255 channels × 2-byte units.
        uint8_t ref[2 * 255 * 2] = {};
        LAudioPReadFull(m_fd.Get(), ref, static_cast<size_t>(ch * unitBytes), refRow.offset);
        for (uint64_t c = 0; c < ch; ++c) {
            m_level[c] = unitValue(ref + c * unitBytes);
            m_step[c] = 0;
        }
        m_adpcmStarted = true;
    };
    if (!m_adpcmStarted) loadReference();

    // Frame j of the row takes code q = j (j - 1 in the reference row, whose
    // unit 0 is the reference) from unit (isRef ? 1 : 0) + q / perUnit.
    const uint64_t skip = isRef ? 1 : 0;
    // Works out which data units hold the codes of frames first to last and reads only those:
    // codec 1 mono in the reference row, with first 0 and count 5, gives codes 0 to 3 in units 1
    // to 2, so 2 bytes from byte 1.
    const uint64_t last = first + static_cast<uint64_t>(count) - 1;
    const uint64_t qLo = first > skip ? first - skip : 0;
    const uint64_t qHi = last >= skip ? last - skip : 0;
    const uint64_t uLo = skip + qLo / perUnit;
    const uint64_t uHi = skip + qHi / perUnit;
    const uint64_t begin = uLo * ch * unitBytes;
    const uint64_t span = (uHi - uLo + 1) * ch * unitBytes;
    m_bytes.assign(static_cast<size_t>(span), 0);
    // Units past the row's data keep the zeros set by assign.
    if (begin < row.bytes)
        LAudioPReadFull(m_fd.Get(), m_bytes.data(), static_cast<size_t>(std::min<uint64_t>(span, row.bytes - begin)),
                        row.offset + begin);

    static constexpr int32_t kStepFactor[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    // Each sample is written as the level scaled to the output range: 16-bit levels times 16,
    // 8-bit levels centred on 128 times 4096.
    for (uint64_t j = first; j <= last; ++j) {
        for (uint64_t c = 0; c < ch; ++c) {
            int32_t& level = m_level[c];
            int32_t& step = m_step[c];
            // Frame 0 of the reference row reloads the level and clears the step, so a replay from
            // the start decodes the same samples.
            if (isRef && j == 0) {
                loadReference();
            } else {
                const uint64_t q = j - skip;
                const uint64_t u = skip + q / perUnit;
                const unsigned slot = static_cast<unsigned>(q % perUnit);
                // Units are interleaved by channel; masking to 16 bits turns a negative 16-bit
                // unit back into its raw bits before the codes are taken out.
                const int32_t unit = unitValue(m_bytes.data() + ((u - uLo) * ch + c) * unitBytes) & 0xFFFF;
                bool negative;
                int32_t m;
                switch (m_codec) {
                case 1:
                    // Two 4-bit codes per byte, high nibble first, each a sign bit over a 3-bit
                    // magnitude.
                    negative = (unit >> (7 - 4 * slot)) & 1;
                    m = (unit >> (4 - 4 * slot)) & 7;
                    break;
                case 2: {
                    static constexpr int kSign[3] = {7, 4, 1};
                    static constexpr int kShift[3] = {5, 2, 0};
                    static constexpr int kMask[3] = {3, 3, 1};
                    // Three codes from the high bits down: sign and 2-bit magnitude, sign and
                    // 2-bit magnitude, then sign and 1-bit magnitude.
                    negative = (unit >> kSign[slot]) & 1;
                    m = (unit >> kShift[slot]) & kMask[slot];
                    break;
                }
                case 3:
                    // Four 2-bit codes from the high bits down, each a sign over a 1-bit
                    // magnitude.
                    negative = (unit >> (7 - 2 * slot)) & 1;
                    m = (unit >> (6 - 2 * slot)) & 1;
                    break;
                default: {
                    // Four 4-bit codes per word, high nibble first: bit 3 is the sign, the low 3
                    // bits the magnitude.
                    const int32_t code = (unit >> (12 - 4 * slot)) & 15;
                    negative = code & 8;
                    m = code & 7;
                    break;
                }
                }
                if (wide) {
                    // The step grows or shrinks by kStepFactor[m] / 256 within 511 to 32767, and
                    // the level decays by 254/256 before the delta is added: from step 511, m = 4
                    // gives step 612 and delta 612 × 9 / 8 = 688.
                    step = std::clamp(step * kStepFactor[m] / 256, 511, 32767);
                    const int32_t delta = step * (2 * m + 1) / 8;
                    level = std::clamp(level * 254 / 256 + (negative ? -delta : delta), -32768, 32767);
                } else {
                    // The delta is the magnitude shifted by the step, two places further for codec
                    // 3: with step 1, m = 3 gives 6; the level stays within 0 to 255 and the step
                    // within 0 to 3.
                    const int32_t delta = m << (step + (m_codec == 3 ? 2 : 0));
                    level = std::clamp(level + (negative ? -delta : delta), 0, 255);
                    if (m_codec == 1)
                        step += m == 0 ? -1 : m >= 5 ? 1 : 0;
                    else
                        step += m != 0 ? 1 : -1;
                    step = std::clamp(step, 0, 3);
                }
            }
            *out++ = wide ? level * 16 : (level - 128) * 4096;
        }
    }
}
