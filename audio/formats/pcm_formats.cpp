/*
 * Opens headerless sample files from a codec index. Index 0 yields a Dialogic ADPCM decoder that
 * reads two 4-bit codes per byte, and 1..8 yield LRawSoundSource subclasses that differ only in
 * PCM layout. LRawSoundSource takes the descriptor's current offset as the start of the data. It
 * tracks a frame position that may be negative, reads whole frames in chunks and turns them into
 * 32-bit samples with LDecodePcmBytes. Frames before 0 or past the end read as silence, and Seek
 * and Read keep the descriptor offset in step with the position.
 */
#include "audio/formats/pcm_formats.h"

#include <algorithm>
#include <cstring>

#include "audio/formats/audio_file_io.h"

namespace {

// Data lengths above this value are not fixed at construction; m_length becomes -1 and GetLength
// asks for the file size on each call.
constexpr uint64_t kOpenLengthAbove = 0xFFFFFF00u;

// Dialogic (OKI) ADPCM: 49 step sizes, the difference multiplier by code on
// the internal scale, and the step index change by code.
constexpr int32_t kVoxStep[49] = {16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,  50,
                                  55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157, 173,
                                  190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544, 598,
                                  658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Codes 0..7 are positive and 8..15 are their negatives; the magnitude is (2 x (code & 7) + 1) x
// 16, so code 1 gives 48 and code 9 gives -48.
constexpr int32_t kVoxMultiplier[16] = {16,  48,  80,  112,  144,  176,  208,  240,
                                        -16, -48, -80, -112, -144, -176, -208, -240};
// Indexed by code & 7: small magnitudes shrink the step index by one, large ones grow it by 2 to
// 8.
constexpr int32_t kVoxIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

LSoundSource LOpenRawSource(const char* path, const LRawFormatParams& params) {
    if (params.codecIndex == 0) return LSoundSource(new LVoxAdpcmSoundSource(path, params.sampleRate));
    // Indexes outside 0..8 give a null source with an empty status and this text.
    if (params.codecIndex < 1 || params.codecIndex > 8) return LMakeNullSource(kSourceEmpty, "unknown raw codec index");
    LUniqueFd fd(LAudioOpenRead(path));
    const int64_t size = LAudioFileSize(fd.Get());
    // A failed size query (negative) counts as zero bytes, so the source has length 0.
    const uint64_t length = size > 0 ? static_cast<uint64_t>(size) : 0;
    const int32_t rate = params.sampleRate;
    const int ch = params.channels;
    LSoundSourceBase* source = nullptr;
    switch (params.codecIndex) {
    case 1: source = new LRawSoundSourceMuLaw(std::move(fd), rate, ch, length); break;
    case 2: source = new LRawSoundSourceALaw(std::move(fd), rate, ch, length); break;
    case 3: source = new LRawSoundSource16(std::move(fd), rate, ch, length); break;
    case 4: source = new LRawSoundSource8(std::move(fd), rate, ch, length); break;
    case 5: source = new LRawSoundSource8s(std::move(fd), rate, ch, length); break;
    case 6: source = new LRawSoundSource16be(std::move(fd), rate, ch, length); break;
    case 7: source = new LRawSoundSourceFloat(std::move(fd), rate, ch, length); break;
    // Only index 8 reaches the default, because 1..8 were checked above.
    default: source = new LRawSoundSourceFloatBe(std::move(fd), rate, ch, length); break;
    }
    return LSoundSource(source);
}

// ---- LRawSoundSource

LRawSoundSource::LRawSoundSource(LUniqueFd&& descriptor, int32_t sampleRate, int channels, uint32_t peakBound,
                                 LPcmLayout layout, uint64_t dataLength)
    : LSoundSourceBase(sampleRate, static_cast<uint8_t>(channels < 0 || channels > 255 ? 0 : channels), peakBound),
      m_fd(std::move(descriptor)),
      m_layout(layout) {
    // Construction continues with the invalid descriptor; the status tells callers not to use the
    // source.
    if (!m_fd) SetStatus(kSourceOpenFailed, "the file could not be opened");
    const int64_t start = LAudioTell(m_fd.Get());
    // Raw files are opened fresh, so this is normally 0. A failed tell (negative) is treated as 0.
    m_dataStart = start > 0 ? start : 0;
    // Channel counts outside 1..255 give 0 bytes per frame and the corrupt status. The fallback of
    // 2 keeps later divisions by m_bytesPerFrame defined.
    m_bytesPerFrame = static_cast<uint64_t>(channels > 0 && channels <= 255 ? channels : 0) * LPcmLayoutBytes(layout);
    if (m_bytesPerFrame == 0) {
        SetStatus(kSourceCorrupt, "no channels");
        m_bytesPerFrame = 2;
    }
    // Example: 1000 bytes of 16-bit stereo (4 bytes per frame) gives 250 frames; a trailing
    // partial frame is dropped by the division.
    m_length = dataLength <= kOpenLengthAbove ? static_cast<int64_t>(dataLength / m_bytesPerFrame) : -1;
    m_buffer.resize(static_cast<size_t>(kMaxReadFrames * static_cast<int64_t>(m_bytesPerFrame)));
}

LRawSoundSource::~LRawSoundSource() = default;

void LRawSoundSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    // The position advances by the whole block before reading, so the next Read continues after it
    // whether or not all frames came from the file.
    const int64_t p0 = m_position;
    m_position = p0 + frames;
    if (m_position <= 0) {
        std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
        return;
    }
    int64_t left = frames;
    if (p0 < 0) {
        // Example: p0 = -3, frames = 10 gives 3 silent frames and left = 7. The descriptor is
        // already at the data start, because Seek puts it there for any frame below 1.
        std::memset(samples, 0, static_cast<size_t>(-p0 * ch) * sizeof(int32_t));
        samples += -p0 * ch;
        left = m_position;
    }
    int64_t toRead = left;
    // Example: m_length = 100, p0 = 95, frames = 10 gives m_position 105, so only 5 frames are
    // read.
    if (m_length >= 0 && m_position > m_length) toRead = std::max<int64_t>(0, left - (m_position - m_length));
    int64_t whole = 0;
    while (whole < toRead) {  // at most 8192 frames per system call
        const int64_t n = std::min(toRead - whole, kMaxReadFrames);
        const size_t got =
            LAudioReadFull(m_fd.Get(), m_buffer.data(), static_cast<size_t>(n * static_cast<int64_t>(m_bytesPerFrame)));
        const int64_t f = static_cast<int64_t>(got / m_bytesPerFrame);
        LDecodePcmBytes(m_layout, m_buffer.data(), samples + whole * ch, static_cast<size_t>(f * ch));
        whole += f;
        // A short read means end of file, and the loop stops.
        if (f < n) break;
    }
    // Frames not read, because they lie past m_length or past the end of the file, are filled with
    // zeros.
    if (whole < left) std::memset(samples + whole * ch, 0, static_cast<size_t>((left - whole) * ch) * sizeof(int32_t));
}

int64_t LRawSoundSource::GetLength() {
    if (m_length >= 0) return m_length;
    const int64_t size = LAudioFileSize(m_fd.Get());
    // With no fixed length, the frame count is taken from the current file size on each call, so a
    // file that grows reads longer.
    const int64_t bytes = size > m_dataStart ? size - m_dataStart : 0;
    return bytes / static_cast<int64_t>(m_bytesPerFrame);
}

void LRawSoundSource::Seek(int64_t frame) {
    m_position = frame;
    int64_t offset = m_dataStart;
    if (frame >= 1) {
        // Frames below 1 seek to the data start, matching Read's leading silence. A known length
        // caps the offset at the end of the data.
        const int64_t limit = m_length >= 0 ? std::min(m_length, frame) : frame;
        offset += limit * static_cast<int64_t>(m_bytesPerFrame);
    }
    LAudioSeek(m_fd.Get(), offset);
}

// ---- LVoxAdpcmSoundSource

LVoxAdpcmSoundSource::LVoxAdpcmSoundSource(const char* path, int32_t sampleRate)
    : LSoundSourceBase(sampleRate, 1, kPeakBoundUnknown) {
    m_fd = LAudioOpenRead(path);
    // m_fd is a plain descriptor closed in the destructor.
    if (m_fd < 0) SetStatus(kSourceOpenFailed, std::string("cannot open ") + (path ? path : "(no path)"));
}

LVoxAdpcmSoundSource::~LVoxAdpcmSoundSource() {
    LAudioClose(&m_fd);
}

int32_t LVoxAdpcmSoundSource::DecodeNibble(unsigned nibble) {
    // Clamping before each use keeps an index change from the previous code inside the 49-entry
    // table.
    m_stepIndex = std::clamp(m_stepIndex, 0, 48);
    // The predictor leaks toward zero by 1/64 each sample. Unsigned arithmetic
    // keeps a run-away value a defined wrap rather than an overflow.
    const uint32_t next = static_cast<uint32_t>(m_predicted) - static_cast<uint32_t>(m_predicted / 64) +
                          static_cast<uint32_t>(kVoxMultiplier[nibble] * kVoxStep[m_stepIndex]);
    m_predicted = static_cast<int32_t>(next);
    m_stepIndex += kVoxIndexChange[nibble & 7];
    return m_predicted;
}

void LVoxAdpcmSoundSource::Read(int32_t* samples, int64_t count) {
    if (count <= 0) return;
    m_position += count;
    int64_t filled = 0;
    // A low nibble left over from an odd-length previous Read is decoded first, keeping the code
    // order across calls.
    if (m_nibblePending) {
        samples[filled++] = DecodeNibble(m_pendingByte & 15);
        m_nibblePending = false;
    }
    uint8_t bytes[4096];
    while (filled < count) {
        // The byte count rounds up: 5 samples still needed asks for 3 bytes.
        const int64_t wantBytes = std::min<int64_t>((count - filled + 1) / 2, sizeof bytes);
        const size_t got = LAudioReadFull(m_fd, bytes, static_cast<size_t>(wantBytes));
        for (size_t i = 0; i < got && filled < count; ++i) {
            // The high nibble of each byte is decoded before the low one.
            samples[filled++] = DecodeNibble(bytes[i] >> 4);
            if (filled < count) {
                samples[filled++] = DecodeNibble(bytes[i] & 15);
            } else {
                // When the block ends after a high nibble, the byte is kept so its low nibble
                // starts the next Read.
                m_pendingByte = bytes[i];
                m_nibblePending = true;
            }
        }
        // A short read means end of file.
        if (got < static_cast<size_t>(wantBytes)) break;
    }
    // Past the end of the file the block reads as silence.
    if (filled < count) std::memset(samples + filled, 0, static_cast<size_t>(count - filled) * sizeof(int32_t));
}

int64_t LVoxAdpcmSoundSource::GetLength() {
    const int64_t size = LAudioFileSize(m_fd);
    // Each byte holds two samples.
    return size > 0 ? size * 2 : 0;
}

void LVoxAdpcmSoundSource::Seek(int64_t sample) {
    m_position = sample;
    // The byte offset is the sample number halved, because each byte holds two samples.
    LAudioSeek(m_fd, sample >> 1);
}
