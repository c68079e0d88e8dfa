/*
 * Turns an MPEG Layer III stream into interleaved 32-bit samples: LMpegFileReader serves buffered
 * reads that stop before a trailing ID3v1 tag, and LMpegSoundSource builds on it. Open finds a
 * first frame that begins a consistent run of headers, takes the frame count from a Xing or VBRI
 * header when it is plausible, and otherwise estimates it by walking up to 50 frames; a variable
 * bit rate stream also gets a seek table. Read maps the caller's position to decoded time and
 * decodes frames on demand through DecodeNext. PositionDecoder jumps by walking from a seek table
 * entry or a byte estimate. Every failed decode shrinks m_frameCount, so positions past it read as
 * silence.
 */
#include "audio/formats/mp3_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/formats/audio_file_io.h"
#include "foundation/byte_order.h"

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
// Frames MeasureByWalking inspects to judge the bit rate.
constexpr int kWalkFrames = 50;
// Headers in a row that make the first frame (see FindFirstFrame).
constexpr int kFirstRunFrames = 4;
// PositionDecoder starts this many frames before the target; the frames from there up to the
// target are decoded and dropped before the target's samples are used.
constexpr int64_t kRunInFrames = 23;
// Upper bound on seek table entries; longer streams get several frames per entry instead.
constexpr uint64_t kMaxSeekEntries = 7456540;

}  // namespace

// ---------------------------------------------------------------- file part

LMpegFileReader::~LMpegFileReader() = default;

bool LMpegFileReader::Open(LUniqueFd&& descriptor, uint64_t dataBytes) {
    m_fd = std::move(descriptor);
    if (!m_fd) return false;
    int64_t start = LAudioTell(m_fd.Get());
    int64_t size = LAudioFileSize(m_fd.Get());
    if (start < 0 || size < 0) return false;
    m_offset = uint64_t(start);
    // What follows the data (another chunk of a WAVE file) is not audio.
    m_fileSize = std::min<uint64_t>(uint64_t(size), m_offset + std::min<uint64_t>(dataBytes, uint64_t(size)));
    m_audioEnd = m_fileSize;
    // An ID3v1 tag fills the last 128 bytes, so look for "TAG" there, but only when that much data
    // lies past the start.
    if (m_fileSize >= 128 + m_offset) {
        uint8_t tag[3];
        if (LAudioPReadFull(m_fd.Get(), tag, 3, m_fileSize - 128) == 3 && std::memcmp(tag, "TAG", 3) == 0)
            m_audioEnd = m_fileSize - 128;
    }
    // The buffer starts empty (length 0), so the first Read refills it at the current offset.
    m_buffer.resize(kReadBufferSize);
    m_bufferLength = 0;
    return true;
}

size_t LMpegFileReader::Read(uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count && m_offset < m_audioEnd) {
        // Serve from the buffered window when the offset falls inside it; a SeekTo within the
        // window therefore costs no file read.
        if (m_offset >= m_bufferStart && m_offset < m_bufferStart + m_bufferLength) {
            size_t at = size_t(m_offset - m_bufferStart);
            size_t n = std::min(count - done, m_bufferLength - at);
            n = size_t(std::min<uint64_t>(n, m_audioEnd - m_offset));
            std::memcpy(buffer + done, m_buffer.data() + at, n);
            done += n;
            m_offset += n;
            continue;
        }
        // Refill at the current offset, never past the audio end, with a positioned read that
        // leaves the descriptor's own offset alone.
        uint64_t want = std::min<uint64_t>(m_buffer.size(), m_audioEnd - m_offset);
        size_t got = LAudioPReadFull(m_fd.Get(), m_buffer.data(), size_t(want), m_offset);
        m_bufferStart = m_offset;
        m_bufferLength = got;
        // A short file or a read error ends the loop with fewer bytes than asked.
        if (got == 0) break;
    }
    return done;
}

bool LMpegFileReader::SeekTo(uint64_t offset) {
    // The audio end itself is allowed; a Read there returns 0.
    if (offset > m_audioEnd) return false;
    m_offset = offset;
    return true;
}

size_t LMpegFileReader::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) {
    // The logical offset is restored afterwards, but the buffer may have been refilled for the
    // other offset.
    uint64_t keep = m_offset;
    if (!SeekTo(offset)) return 0;
    size_t n = Read(buffer, count);
    m_offset = keep;
    return n;
}

// ---------------------------------------------------------------- source

LMpegSoundSource::LMpegSoundSource(const char* path, bool scanWholeFile, bool gapless)
    : LSoundSourceBase(44100, 1, kPeakBoundUnknown),
      m_gapless(gapless) {
    // A null path passes -1, which Open then reports as kSourceOpenFailed.
    Open(LUniqueFd(path ? LAudioOpenRead(path) : -1), scanWholeFile, UINT64_MAX);
}

LMpegSoundSource::LMpegSoundSource(LUniqueFd&& descriptor, bool scanWholeFile, bool gapless, uint64_t dataBytes)
    : LSoundSourceBase(44100, 1, kPeakBoundUnknown),
      m_gapless(gapless) {
    Open(std::move(descriptor), scanWholeFile, dataBytes);
}

LMpegSoundSource::~LMpegSoundSource() = default;

void LMpegSoundSource::Open(LUniqueFd&& descriptor, bool scanWholeFile, uint64_t dataBytes) {
    // The order matters: the frame count comes from the VBR header or the walk before the decoder,
    // frame buffer and seek table are made, since MakeSeekTable sizes itself from m_frameCount.
    if (!descriptor || !m_file.Open(std::move(descriptor), dataBytes)) {
        SetStatus(kSourceOpenFailed, "the file could not be opened");
        return;
    }
    LMpegFrameHeader first;
    uint64_t firstOffset = 0;
    uint64_t searchStart = m_file.Offset();
    if (!FindFirstFrame(&first, &firstOffset)) {
        SetStatus(kSourceCorrupt, "no MPEG audio Layer III frame found from offset " + std::to_string(searchStart));
        return;
    }
    m_firstHeader = first;
    m_samplesPerFrame = first.SamplesPerFrame();
    m_channelCount = int(first.Channels());

    bool countAccepted = false;
    bool sideInfoZero = ReadVbrHeader(first, firstOffset, &countAccepted);
    if (!countAccepted && !MeasureByWalking(first, firstOffset, sideInfoZero)) {
        SetStatus(kSourceCorrupt, "no MPEG audio Layer III frame follows offset " + std::to_string(firstOffset));
        return;
    }
    // Replaces the 44100 Hz mono placeholder the constructors gave the base.
    SetFormat(int32_t(first.SampleRate()), uint8_t(m_channelCount), kPeakBoundUnknown);
    m_decoder = std::make_unique<LMpegLayer3Decoder>(first);
    // Room for one decoded frame, interleaved.
    m_frameBuffer.assign(size_t(m_samplesPerFrame * m_channelCount), 0);
    if (m_variableBitRate) {
        MakeSeekTable();
        if (scanWholeFile) ScanAllFrames();
    }
    Seek(0);
    // While the target frame is at most 23, this seek starts PositionDecoder at frame 0, and
    // DecodeNext with frame 0 asked learns m_undecodable before a length is used. The last Seek
    // then returns to position 0; it is not skipped because the position is now 22 frames in.
    Seek(22 * m_samplesPerFrame);
    Seek(0);
}

// Four bytes of Layer I or II audio data, or of a picture, can look like a
// Layer III header, and now and then so can the four bytes one such frame's
// length further on. The first frame counts only when it begins a run of
// kFirstRunFrames headers, each where the one before it ends, that agree in
// version, sample rate and channel count, or a shorter such run that ends
// exactly where the audio ends. The channel mode is compared as mono or two
// channels: an encoder may mark its "Info" frame stereo and the frames after
// it joint stereo.
bool LMpegSoundSource::FindFirstFrame(LMpegFrameHeader* first, uint64_t* firstOffset) {
    // The search's reach counts from where it began, across rejected candidates.
    uint64_t used = 0;
    for (;;) {
        uint64_t scanned = 0;
        // The remaining reach shrinks with every rejected candidate, so the whole search stays
        // within kMpegHeaderSearchLimit non-tag bytes.
        if (!LMpegFindFrameHeader(m_file, first, firstOffset, kMpegHeaderSearchLimit - used, &scanned)) return false;
        used += scanned;
        if (BeginsRun(*first, *firstOffset)) return true;
        // Resume one byte past the rejected header, counting that byte against the reach.
        if (!m_file.SeekTo(*firstOffset + 1) || ++used > kMpegHeaderSearchLimit) return false;
    }
}

bool LMpegSoundSource::BeginsRun(const LMpegFrameHeader& first, uint64_t firstOffset) {
    // Example: a first frame at 1000 that is 418 bytes long puts the next header at 1418; three
    // more headers are checked, four frames in all.
    uint64_t next = firstOffset + first.FrameLength();
    for (int frames = 1; frames < kFirstRunFrames; ++frames) {
        if (next == m_file.AudioEnd()) return true;
        uint8_t bytes[4];
        LMpegFrameHeader h;
        if (next > m_file.AudioEnd() || m_file.ReadAt(next, bytes, 4) != 4 || !LMpegParseFrameHeader(bytes, &h) ||
            h.version != first.version || h.sampleRateIndex != first.sampleRateIndex ||
            h.Channels() != first.Channels())
            return false;
        next += h.FrameLength();
    }
    return true;
}

// Reads the side information of the first frame and the VBR header after it.
// Returns whether the side information is all zero.
bool LMpegSoundSource::ReadVbrHeader(const LMpegFrameHeader& first, uint64_t firstOffset, bool* countAccepted) {
    // Encoders place the tag right after the side information as if the CRC
    // were not there (the CRC then takes the side information's last two
    // bytes); a tag after the CRC and the full side information is read too.
    uint32_t sideLength = first.SideInfoLength();
    // Example: MPEG-1 stereo has 32 bytes of side information, so the tag is looked for at
    // firstOffset + 36, and with a CRC also at + 38.
    uint64_t tagOffset = firstOffset + 4 + sideLength;
    uint8_t tag[4];
    if (m_file.ReadAt(tagOffset, tag, 4) != 4) return false;
    auto known = [&] {
        return std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0 || std::memcmp(tag, "VBRI", 4) == 0;
    };
    if (!known() && first.CrcLength()) {
        uint8_t later[4];
        if (m_file.ReadAt(tagOffset + first.CrcLength(), later, 4) == 4) {
            std::memcpy(tag, later, 4);
            if (known())
                tagOffset += first.CrcLength();
            else
                m_file.ReadAt(tagOffset, tag, 4);
        }
    }
    uint8_t side[34] = {};
    // sideBytes is the side information length, plus 2 when the tag was found after the CRC; at
    // most 34, the size of side.
    uint32_t sideBytes = uint32_t(tagOffset - firstOffset - 4);
    bool zero = m_file.ReadAt(firstOffset + 4, side, sideBytes) == sideBytes;
    // The first CrcLength bytes are the CRC itself and are not checked for zeros.
    for (uint32_t i = first.CrcLength(); i < sideBytes; ++i)
        zero = zero && side[i] == 0;
    uint64_t nextFrame = firstOffset + first.FrameLength();
    uint32_t rate = first.SampleRate();
    uint64_t spf = first.SamplesPerFrame();
    if (std::memcmp(tag, "Xing", 4) == 0) {
        uint8_t fields[8];
        size_t got = m_file.ReadAt(tagOffset + 4, fields, 8);
        if (got < 4) return zero;
        uint32_t flags = LBe32(fields);
        if (flags & 1) {
            if (got < 8) return zero;
            uint64_t count = LBe32(fields + 4);
            uint64_t after = tagOffset + 12;
            uint64_t bytes = m_file.FileSize() > after ? m_file.FileSize() - after : 0;
            // Plausibility band: the count must imply between 1000 and 45000 bytes per second.
            // Example: 4,000,000 bytes at 44100 Hz and 1152 samples give least 88·44100/1152 =
            // 3368 and most 4000·44100/1152 = 153125.
            uint64_t least = bytes / 45000 * rate / spf;
            uint64_t most = bytes / 1000 * rate / spf;
            if (count >= least && count <= most) {
                *countAccepted = true;
                TakeCountedLength(int64_t(count), nextFrame);
                // A rejected count leaves the LAME tag unread and falls back to walking.
                ReadLameTag(tagOffset + 120);
            }
        } else {
            ReadLameTag(tagOffset + 120);
        }
    } else if (std::memcmp(tag, "Info", 4) == 0) {
        ReadLameTag(tagOffset + 120);
    } else if (std::memcmp(tag, "VBRI", 4) == 0) {
        uint8_t fields[4];
        // The VBRI frame count is taken without the range check applied to Xing counts.
        if (m_file.ReadAt(tagOffset + 14, fields, 4) == 4) {
            *countAccepted = true;
            TakeCountedLength(LBe32(fields), nextFrame);
        }
    }
    return zero;
}

// A VBR header's frame count: audio begins at the frame after the header's.
void LMpegSoundSource::TakeCountedLength(int64_t count, uint64_t audioStart) {
    m_variableBitRate = true;
    m_countedLength = true;
    m_frameCount = count;
    m_audioStart = audioStart;
    // Example: 418,000 bytes after the header frame over a count of 1000 gives an average frame
    // size of 418.
    uint64_t bytes = m_file.AudioEnd() > audioStart ? m_file.AudioEnd() - audioStart : 0;
    m_averageFrameSize = count > 0 ? double(bytes) / double(count) : 0;
}

void LMpegSoundSource::ReadLameTag(uint64_t offset) {
    if (offset < 120) return;
    m_lameOffset = offset;
    uint8_t tag[24];
    if (m_file.ReadAt(offset, tag, 24) != 24 || std::memcmp(tag, "LAME", 4) != 0) return;
    // Delay and padding are 12 bits each over bytes 21 to 23. Example: 0x24 0x02 0x40 gives delay
    // 0x240 = 576 and padding 0x240 = 576.
    m_encoderDelay = int32_t(tag[21]) << 4 | tag[22] >> 4;
    m_encoderPadding = int32_t(tag[22] & 15) << 8 | tag[23];
}

bool LMpegSoundSource::MeasureByWalking(const LMpegFrameHeader& first, uint64_t firstOffset, bool sideInfoZero) {
    // Zero side information marks an information frame with no sound, so the audio starts after
    // it.
    m_audioStart = sideInfoZero ? firstOffset + first.FrameLength() : firstOffset;
    if (!m_file.SeekTo(m_audioStart)) return false;
    int walked = 0;
    uint32_t firstRate = 0, previousRate = 0;
    double rateSum = 0;
    for (; walked < kWalkFrames; ++walked) {
        LMpegFrameHeader h;
        uint64_t offset = 0;
        if (!LMpegFindFrameHeader(m_file, &h, &offset)) break;
        if (walked == 0) firstRate = h.bitRate;
        // Bit rate changes among the first four frames are ignored; a change between any later
        // frame and the one before it marks the stream variable.
        if (walked >= 4 && h.bitRate != previousRate) m_variableBitRate = true;
        if (h.padding) m_paddingSeen = true;
        previousRate = h.bitRate;
        rateSum += h.bitRate;
        // At the audio end the frame just found still counts.
        if (!m_file.SeekTo(offset + h.FrameLength())) {
            ++walked;
            break;
        }
    }
    if (walked == 0) return false;
    // Frame bytes are factor × bit rate / sample rate: 144 for MPEG-1's 1152 samples, 72 for 576.
    double factor = first.version == 0 ? 144.0 : 72.0;
    double rate = first.SampleRate();
    double bytes = double(m_file.AudioEnd() > m_audioStart ? m_file.AudioEnd() - m_audioStart : 0);
    if (!m_variableBitRate) {
        double size = factor * firstRate / rate;
        // Example: 128000 bit/s at 44100 Hz gives 417.96 bytes, floored to 417 when no frame was
        // padded.
        if (!m_paddingSeen) size = std::floor(size);
        m_averageFrameSize = size;
        m_frameCount = int64_t(std::llround(bytes / size));
    } else {
        // With a variable rate the size comes from the mean bit rate of the walked frames, and the
        // count is truncated rather than rounded.
        m_averageFrameSize = factor * (rateSum / walked) / rate;
        m_frameCount = int64_t(bytes / m_averageFrameSize);
    }
    return true;
}

void LMpegSoundSource::MakeSeekTable() {
    uint64_t frames = uint64_t(std::max<int64_t>(m_frameCount - m_undecodable, 1));
    // An estimated count may prove short, so room for twice as many frames is planned.
    if (!m_countedLength) frames *= 2;
    m_seekTable.capacity = std::min(frames, kMaxSeekEntries);
    // Example: 10,000,000 frames exceed the cap and give ceil(10,000,000 / 7,456,540) = 2 frames
    // per entry.
    m_seekTable.framesPerEntry = frames <= kMaxSeekEntries ? 1 : (frames + kMaxSeekEntries - 1) / kMaxSeekEntries;
    m_seekTable.entries.clear();
    m_seekTable.highestFilled = -1;
    // The first re-estimate in Record comes after about 2% of the estimated frames.
    m_nextEstimateFrame = m_frameCount / 50;
}

void LMpegSoundSource::Record(int64_t frame, uint64_t offset) {
    if (!m_variableBitRate || frame < 0) return;
    LMpegSeekTable& table = m_seekTable;
    uint64_t index = uint64_t(frame) / table.framesPerEntry;
    // An estimated length may prove short; the table then grows up to its cap.
    if (index >= kMaxSeekEntries) return;
    if (index >= table.entries.size()) table.entries.resize(size_t(index) + 1);
    // The first offset recorded for an entry is kept; later records of the same frame leave it.
    if (table.entries[index].frame == LMpegSeekTable::kEmpty) {
        table.entries[index] = {uint64_t(frame), offset};
        table.highestFilled = std::max<int64_t>(table.highestFilled, int64_t(index));
    }
    // While the length is only estimated, the mean frame size seen so far replaces it. Example:
    // frame 200 at 83,600 bytes past the start gives 418 bytes per frame; 418,000 bytes remaining
    // give a count of 1200 and the next estimate at frame 220.
    if (!m_countedLength && frame >= m_nextEstimateFrame && frame > 0 && offset > m_audioStart) {
        double average = double(offset - m_audioStart) / double(frame);
        uint64_t remaining = m_file.AudioEnd() > offset ? m_file.AudioEnd() - offset : 0;
        int64_t count = frame + int64_t(double(remaining) / average);
        if (remaining > 0 && count < frame + 1) count = frame + 1;
        m_averageFrameSize = average;
        m_frameCount = count;
        m_nextEstimateFrame = frame + std::max<int64_t>(1, (count - frame) / 50);
    }
}

void LMpegSoundSource::ScanAllFrames() {
    if (!m_file.SeekTo(m_audioStart)) return;
    int64_t frame = 0;
    // Every frame from the audio start is walked and recorded, so the count becomes exact and
    // Record stops re-estimating.
    while (m_decoder->WalkFrame(m_file)) {
        Record(frame, m_decoder->CurrentFrameOffset());
        ++frame;
    }
    m_frameCount = frame;
    m_countedLength = true;
}

// Decodes the frame at m_nextFrame into target; returns false at the end.
// Afterwards m_bufferFrame names the frame decoded (later than asked when
// frames were passed over) and m_gapStart the first passed one.
bool LMpegSoundSource::DecodeNext(int32_t* target) {
    int64_t asked = m_nextFrame;
    int64_t passed = 0;
    if (!m_decoder->DecodeFrame(m_file, target, &passed)) {
        // A frame that fails to decode ends the stream there, shrinking the length.
        m_frameCount = asked;
        return false;
    }
    // Example: asked 0 and passed 2 give decoded 2, m_gapStart 0 and m_nextFrame 3, so frames 0
    // and 1 read as silence.
    int64_t decoded = asked + passed;
    if (!m_leadingKnown && asked == 0) {
        // Frames at the very start whose reservoir lies before the file never
        // decode; they leave the length.
        m_undecodable = passed;
        m_leadingKnown = true;
    }
    m_gapStart = asked;
    m_bufferFrame = decoded;
    m_nextFrame = decoded + 1;
    Record(decoded, m_decoder->CurrentFrameOffset());
    return true;
}

bool LMpegSoundSource::PositionDecoder(int64_t time) {
    // Each failed attempt shrinks m_frameCount or changes m_undecodable, so the next attempt
    // recomputes the target from the new values.
    for (int attempt = 0; attempt < 64; ++attempt) {
        m_decoder->Reset();
        m_bufferFrame = -1;
        m_gapStart = -1;
        if (time < 0 || time >= (m_frameCount - m_undecodable) * m_samplesPerFrame) return false;
        int64_t undecodable = m_undecodable;
        // File frames count from the audio start, so the undecodable leading frames are added back
        // to the decoded time's frame.
        int64_t target = time / m_samplesPerFrame + m_undecodable;
        int64_t start = std::max<int64_t>(target - kRunInFrames, 0);
        int64_t at = 0;
        uint64_t offset = m_audioStart;
        if (m_variableBitRate) {
            const LMpegSeekTable& table = m_seekTable;
            // Search back from start's entry for the nearest filled entry at or before start; if
            // none is found, walking begins at frame 0 at the audio start.
            int64_t index = std::min<int64_t>(start / int64_t(table.framesPerEntry), int64_t(table.entries.size()) - 1);
            for (; index >= 0; --index) {
                const LMpegSeekTable::Entry& e = table.entries[size_t(index)];
                if (e.frame != LMpegSeekTable::kEmpty && int64_t(e.frame) <= start) {
                    at = int64_t(e.frame);
                    offset = e.offset;
                    break;
                }
            }
        } else {
            at = start;
            offset = m_audioStart + uint64_t(double(start) * m_averageFrameSize);
            // The header search begins one byte before the estimated offset.
            if (offset > 0) --offset;
        }
        bool failed = !m_file.SeekTo(offset);
        // Frames before start are only walked, not decoded, and their offsets are recorded on the
        // way.
        for (; !failed && at < start; ++at) {
            if (!m_decoder->WalkFrame(m_file)) {
                m_frameCount = at;
                failed = true;
                break;
            }
            Record(at, m_decoder->CurrentFrameOffset());
        }
        if (failed) {
            if (m_frameCount > at) m_frameCount = at;
            continue;
        }
        m_nextFrame = start;
        while (m_bufferFrame < target) {
            if (!DecodeNext(m_frameBuffer.data())) {
                failed = true;
                break;
            }
        }
        // A changed m_undecodable shifts the target frame, so the decoder is positioned again.
        if (failed || undecodable != m_undecodable) continue;
        return true;
    }
    return false;
}

void LMpegSoundSource::Seek(int64_t frame) {
    if (Status() != kSourceOk) return;
    if (m_positioned && frame == GetPosition()) return;
    m_positioned = true;
    // Decoded time runs ahead of positions by the decoder delay, plus the encoder delay when
    // gapless.
    m_time = frame + kDecoderDelay + GaplessDelay();
    if (m_frameCount < 1) return;
    m_decoder->Reset();
    m_bufferFrame = -1;
    m_gapStart = -1;
    if (m_time >= (m_frameCount - m_undecodable) * m_samplesPerFrame) {
        // Past the end nothing is positioned; Read produces silence there.
        m_nextFrame = -1;  // positioned when read
        return;
    }
    if (m_time < 1) {
        m_nextFrame = 0;
        m_file.SeekTo(m_audioStart);
        return;
    }
    PositionDecoder(m_time);
}

int64_t LMpegSoundSource::GetPosition() {
    if (Status() != kSourceOk) return 0;
    return m_time - kDecoderDelay - GaplessDelay();
}

int64_t LMpegSoundSource::GetLength() {
    if (Status() != kSourceOk) return 0;
    // Example: 1000 frames of 1152 samples with delay 576 and padding 1000 give 1,152,000 − 1576 =
    // 1,150,424 samples when gapless.
    int64_t length = (m_frameCount - m_undecodable) * m_samplesPerFrame;
    if (m_gapless) length -= int64_t(m_encoderDelay) + m_encoderPadding;
    return std::max<int64_t>(length, 0);
}

void LMpegSoundSource::Read(int32_t* samples, int64_t frames) {
    const int ch = m_channelCount;
    if (Status() != kSourceOk) {
        std::memset(samples, 0, size_t(frames) * size_t(Channels()) * sizeof(int32_t));
        return;
    }
    const int64_t spf = m_samplesPerFrame;
    while (frames > 0) {
        int64_t position = GetPosition();
        int64_t length = GetLength();
        int64_t n = frames;
        bool silent = true;
        if (position < 0) {
            n = std::min(frames, -position);
        } else if (position >= length || m_time >= (m_frameCount - m_undecodable) * spf) {
            n = frames;
        } else {
            n = std::min(frames, length - position);
            // Example: m_time 1681, 1152 samples per frame and 1 undecodable frame give frame 2,
            // sample 529 within it.
            int64_t frame = m_time / spf + m_undecodable;
            int64_t inFrame = m_time % spf;
            // Frames the decoder passed over read as silence up to the buffered frame.
            if (frame >= m_gapStart && frame < m_bufferFrame) {
                n = std::min(n, (m_bufferFrame - frame) * spf - inFrame);
            } else if (frame == m_bufferFrame) {
                n = std::min(n, spf - inFrame);
                std::memcpy(samples, m_frameBuffer.data() + inFrame * ch, size_t(n * ch) * sizeof(int32_t));
                silent = false;
            } else if (frame == m_nextFrame) {
                // A whole frame from its first sample is decoded straight into the caller's
                // samples.
                bool direct = inFrame == 0 && n >= spf;
                // A failed decode shrinks m_frameCount, so the next pass reads silence.
                if (!DecodeNext(direct ? samples : m_frameBuffer.data())) continue;  // count shrank
                if (direct && m_bufferFrame == frame) {
                    // The buffer was bypassed; it holds no frame now.
                    m_bufferFrame = -1;
                    m_gapStart = -1;
                    n = spf;
                    silent = false;
                } else {
                    // The decoder passed over frames, so what it decoded belongs to a later frame:
                    // keep it in the frame buffer and map again.
                    if (direct) std::memcpy(m_frameBuffer.data(), samples, m_frameBuffer.size() * sizeof(int32_t));
                    continue;
                }
            } else {
                if (!PositionDecoder(m_time)) {
                    // Nothing more decodes from here: the rest reads as silence.
                    if (m_time < (m_frameCount - m_undecodable) * spf) m_frameCount = m_time / spf + m_undecodable;
                }
                continue;
            }
        }
        if (silent) std::memset(samples, 0, size_t(n * ch) * sizeof(int32_t));
        samples += n * ch;
        frames -= n;
        m_time += n;
    }
}
