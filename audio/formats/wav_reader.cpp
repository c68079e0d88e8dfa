#include "audio/formats/wav_reader.h"

#include "audio/formats/builtin_codecs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/ima_adpcm_reader.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/wav_open_writers.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/result.h"
#include "foundation/unique_fd.h"

namespace {

constexpr uint32_t kWriterOpenDataSize = 0xFFFFFFD9u;  // our writer's first data size while it writes
constexpr uint32_t kMaxFormatBody = 8192;
constexpr size_t kMaxExtents = 65536;  // hostile files cannot make the extent list unbounded

std::atomic<uint32_t> g_settleMs{1500};

// The codec for a tag the reader does not read itself: what the registry
// holds for it, else the built-in one.
LWavCodecOpener FindCodecOpener(uint16_t tag) {
    LWavCodecOpener opener = nullptr;
    if (LFindRegisteredWavCodecOpener(tag, &opener)) return opener;
    static const std::map<uint16_t, LWavCodecOpener> builtIn = LBuiltInWavCodecOpeners();
    auto it = builtIn.find(tag);
    return it == builtIn.end() ? nullptr : it->second;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A chunk's body with its pad byte. Counted in 64 bits so that a size near
// 4 GB is refused instead of wrapping round to a tiny skip.
uint64_t ChunkSkip(uint32_t size) {
    return (uint64_t(size) + 1u) & ~uint64_t(1);
}

bool IsId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

std::string At(const std::string& what, int64_t offset) {
    return what + " at byte " + std::to_string(offset);
}

// The RIFF walk shared by the opener and the format query: finds "RIFF" ...
// "WAVE" and then the "fmt " chunk, whose body it returns. On failure the
// detail text says what was wrong where.
bool FindFormat(int fd, std::vector<uint8_t>* body, std::string* detail) {
    uint8_t h[12];
    int64_t offset = 0;
    for (;;) {
        if (LAudioReadFull(fd, h, 12) != 12) {
            *detail = At("no RIFF/WAVE header", offset);
            return false;
        }
        if (IsId(h, "RIFF") && IsId(h + 8, "WAVE")) break;
        // Some other 12-byte block stands in front: skip its body.
        // A block of exactly 12 bytes (size 4) skips nothing more.
        const uint64_t s = (uint64_t(LLe32(h + 4)) + 1u) & ~uint64_t(1);
        if (s < 4 || s > INT32_MAX) {
            *detail = At("unknown block with impossible size", offset);
            return false;
        }
        offset += 8 + s;
        if (!LAudioSeek(fd, offset)) {
            *detail = At("cannot skip block", offset);
            return false;
        }
    }
    offset += 12;
    for (;;) {
        uint8_t c[8];
        if (LAudioReadFull(fd, c, 8) != 8) {
            *detail = At("no \"fmt \" chunk before the end of the file", offset);
            return false;
        }
        const uint32_t size = LLe32(c + 4);
        if (IsId(c, "fmt ")) {
            if (size < 16 || size > kMaxFormatBody) {
                *detail = At("\"fmt \" chunk of " + std::to_string(size) + " bytes (16 to 8192 allowed)", offset);
                return false;
            }
            body->resize(size);
            if (LAudioReadFull(fd, body->data(), size) != size) {
                *detail = At("\"fmt \" chunk cut short", offset);
                return false;
            }
            offset += 8 + size;
            if (size & 1) {  // skip the pad byte after an odd body
                ++offset;
                if (!LAudioSeek(fd, offset)) {
                    *detail = At("cannot skip pad byte", offset);
                    return false;
                }
            }
            return true;
        }
        const uint64_t skip = ChunkSkip(size);
        if (skip > INT32_MAX) {
            *detail = At("chunk with impossible size " + std::to_string(size), offset);
            return false;
        }
        offset += 8 + static_cast<int64_t>(skip);
        if (!LAudioSeek(fd, offset)) {
            *detail = At("cannot skip chunk", offset);
            return false;
        }
    }
}

// The data size for the readers without growth tracking (G.711, IMA ADPCM
// and the codec openers): one that claims more than the file holds reaches
// them as an open size, which they read as "to the end of the file", so a
// cut or damaged file is as long as what it holds, not hours of silence.
uint32_t SizeForFixedReader(int fd, uint32_t dataSize) {
    const int64_t at = LAudioTell(fd);
    const int64_t size = LAudioFileSize(fd);
    if (at >= 0 && size >= 0 && uint64_t(at) + dataSize > uint64_t(size)) return 0xFFFFFFFFu;
    return dataSize;
}

LWaveFormatHeader HeaderOf(const std::vector<uint8_t>& body) {
    LWaveFormatHeader h;
    h.formatTag = LLe16(&body[0]);
    h.channels = LLe16(&body[2]);
    h.sampleRate = LLe32(&body[4]);
    h.byteRate = LLe32(&body[8]);
    h.blockAlign = LLe16(&body[12]);
    h.bitsPerSample = LLe16(&body[14]);
    h.extraSize = body.size() >= 18 ? LLe16(&body[16]) : 0;
    return h;
}

// The tags this file reads itself; the opener registry cannot replace them.
struct BuiltInReader {
    uint16_t tag;
    LSoundSource (*open)(LUniqueFd& fd, const LWaveFormatHeader& fmt, int32_t rate, uint8_t ch, uint32_t dataSize);
};

constexpr BuiltInReader kBuiltInReaders[] = {
    {LWaveFormatTag::kPcm,
     [](LUniqueFd& fd, const LWaveFormatHeader& fmt, int32_t rate, uint8_t ch, uint32_t dataSize) -> LSoundSource {
         if (fmt.bitsPerSample <= 8) return LSoundSource(new LWavSoundSource8(std::move(fd), rate, ch, dataSize));
         if (fmt.bitsPerSample <= 16) return LSoundSource(new LWavSoundSource16(std::move(fd), rate, ch, dataSize));
         if (fmt.bitsPerSample <= 24) return LSoundSource(new LWavSoundSource24(std::move(fd), rate, ch, dataSize));
         return LSoundSource(new LWavSoundSource32(std::move(fd), rate, ch, dataSize));
     }},
    {LWaveFormatTag::kIeeeFloat,
     [](LUniqueFd& fd, const LWaveFormatHeader& fmt, int32_t rate, uint8_t ch, uint32_t dataSize) -> LSoundSource {
         if (fmt.bitsPerSample == 32) return LSoundSource(new LWavSoundSourceFloat(std::move(fd), rate, ch, dataSize));
         if (fmt.bitsPerSample == 64) return LSoundSource(new LWavSoundSourceDouble(std::move(fd), rate, ch, dataSize));
         return LMakeNullSource(kSourceUnsupported,
                                "IEEE float with " + std::to_string(fmt.bitsPerSample) + " bits is not supported");
     }},
    {LWaveFormatTag::kALaw,
     [](LUniqueFd& fd, const LWaveFormatHeader&, int32_t rate, uint8_t ch, uint32_t dataSize) -> LSoundSource {
         const uint32_t size = SizeForFixedReader(fd.Get(), dataSize);
         return LSoundSource(new LRawSoundSourceALaw(std::move(fd), rate, ch, size));
     }},
    {LWaveFormatTag::kMuLaw,
     [](LUniqueFd& fd, const LWaveFormatHeader&, int32_t rate, uint8_t ch, uint32_t dataSize) -> LSoundSource {
         const uint32_t size = SizeForFixedReader(fd.Get(), dataSize);
         return LSoundSource(new LRawSoundSourceMuLaw(std::move(fd), rate, ch, size));
     }},
    {LWaveFormatTag::kDviAdpcm,
     [](LUniqueFd& fd, const LWaveFormatHeader& fmt, int32_t rate, uint8_t ch, uint32_t dataSize) -> LSoundSource {
         const uint32_t size = SizeForFixedReader(fd.Get(), dataSize);
         return LOpenImaAdpcmSource(std::move(fd), size, rate, ch, fmt.blockAlign);
     }},
};

// The registry refuses exactly these tags.
constexpr bool ReadsTheOwnTags() {
    if (std::size(kBuiltInReaders) != std::size(kWavReaderOwnTags)) return false;
    for (size_t i = 0; i < std::size(kBuiltInReaders); ++i)
        if (kBuiltInReaders[i].tag != kWavReaderOwnTags[i]) return false;
    return true;
}
static_assert(ReadsTheOwnTags());

const BuiltInReader* FindBuiltInReader(uint16_t tag) {
    for (const BuiltInReader& reader : kBuiltInReaders)
        if (reader.tag == tag) return &reader;
    return nullptr;
}

LSoundSource OpenWav(const char* path, LUniqueFd& fd) {
    std::string detail;
    std::vector<uint8_t> body;
    if (!FindFormat(fd.Get(), &body, &detail)) return LMakeNullSource(kSourceCorrupt, detail);
    LWaveFormatHeader fmt = HeaderOf(body);

    // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
    static const uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (fmt.formatTag == LWaveFormatTag::kExtensible && fmt.extraSize >= 22 && body.size() >= 40) {
        const uint32_t data1 = LLe32(&body[24]);
        if (std::memcmp(&body[28], kGuidTail, 12) == 0 &&
            (data1 == LWaveFormatTag::kPcm || data1 == LWaveFormatTag::kIeeeFloat || data1 == LWaveFormatTag::kALaw ||
             data1 == LWaveFormatTag::kMuLaw || data1 == LWaveFormatTag::kAdpcm))
            fmt.formatTag = static_cast<uint16_t>(data1);
    }
    if (fmt.extraSize >= 22 || body.size() <= 17) fmt.extraSize = 0;

    int64_t offset = LAudioTell(fd.Get());
    uint8_t c[8];
    for (;;) {
        if (LAudioReadFull(fd.Get(), c, 8) != 8)
            return LMakeNullSource(kSourceCorrupt, At("no \"data\" chunk before the end of the file", offset));
        if (IsId(c, "data")) break;
        const uint64_t skip = ChunkSkip(LLe32(c + 4));
        if (skip > INT32_MAX)
            return LMakeNullSource(kSourceCorrupt,
                                   At("chunk with impossible size " + std::to_string(LLe32(c + 4)), offset));
        offset += 8 + static_cast<int64_t>(skip);
        if (!LAudioSeek(fd.Get(), offset)) return LMakeNullSource(kSourceCorrupt, At("cannot skip chunk", offset));
    }
    const uint32_t dataSize = LLe32(c + 4);
    if (fmt.channels < 1 || fmt.channels > 255)
        return LMakeNullSource(kSourceCorrupt, "channel count " + std::to_string(fmt.channels) + " (1 to 255 allowed)");
    if (fmt.sampleRate < 1 || fmt.sampleRate > 196000)
        return LMakeNullSource(kSourceCorrupt,
                               "sample rate " + std::to_string(fmt.sampleRate) + " Hz (1 to 196000 allowed)");
    const int32_t rate = static_cast<int32_t>(fmt.sampleRate);
    const uint8_t ch = static_cast<uint8_t>(fmt.channels);

    if (const BuiltInReader* reader = FindBuiltInReader(fmt.formatTag))
        return reader->open(fd, fmt, rate, ch, dataSize);
    if (fmt.formatTag == LWaveFormatTag::kDspGroupTrueSpeech || fmt.formatTag == LWaveFormatTag::kG726Adpcm)
        return LMakeNullSource(kSourceVariantUnsupported,
                               std::string(LWaveFormatTagName(fmt.formatTag)) + " data is not decoded");
    if (LWavCodecOpener opener = FindCodecOpener(fmt.formatTag)) {
        LWavCodecParams params{
            fd,  SizeForFixedReader(fd.Get(), dataSize), rate, ch, fmt.blockAlign, fmt.bitsPerSample, fmt.formatTag,
            body};
        return opener(params);
    }
    const char* name = LWaveFormatTagName(fmt.formatTag);
    (void)path;
    return LMakeNullSource(kSourceUnsupported, "unsupported codec: format tag " + std::to_string(fmt.formatTag) +
                                                   (name ? std::string(" (") + name + ")" : std::string()));
}

}  // namespace

void LSetWavGrowSettleTime(uint32_t milliseconds) {
    g_settleMs.store(milliseconds);
}

LSoundSource LOpenWavSource(const char* path) {
    LUniqueFd fd(LAudioOpenRead(path));
    if (!fd) return LMakeNullSource(kSourceOpenFailed, LFailureText());
    return OpenWav(path, fd);  // a descriptor no reader took closes here
}

// ---- LWavSoundSource

LWavSoundSource::LWavSoundSource(LUniqueFd&& descriptor, int32_t sampleRate, uint8_t channels, uint32_t peakBound,
                                 LPcmLayout layout, uint32_t dataSize)
    : LSoundSourceBase(sampleRate, channels, peakBound),
      m_fd(std::move(descriptor)),
      m_bytesPerSample(LPcmLayoutBytes(layout)),
      m_layout(layout) {
    if (!m_fd) {
        SetStatus(kSourceOpenFailed, "no file descriptor");
        m_length = 0;
        return;
    }
    const int64_t start = LAudioTell(m_fd.Get());
    m_dataStart = start > 0 ? static_cast<uint64_t>(start) : 0;
    m_bytesPerFrame = static_cast<uint64_t>(Channels()) * m_bytesPerSample;
    m_buffer.resize(static_cast<size_t>(kMaxReadFrames * m_bytesPerFrame));
    struct stat st;
    if (::fstat(m_fd.Get(), &st) == 0) {
        m_device = static_cast<uint64_t>(st.st_dev);
        m_inode = static_cast<uint64_t>(st.st_ino);
    }
    ScanExtents(dataSize);
}

LWavSoundSource::~LWavSoundSource() = default;

void LWavSoundSource::ScanExtents(uint32_t firstSize) {
    m_firstSizeSeen = firstSize;
    m_extents.clear();
    // Our writer marks its first chunk 0xFFFFFFD9 while it writes; past 4 GB
    // its continuation chunk then starts after 0xFFFFFFD8 bytes.
    const uint64_t firstBytes = firstSize == kWriterOpenDataSize ? kWriterOpenDataSize - 1 : firstSize;
    m_extents.push_back({m_dataStart, m_dataStart + firstBytes, 0});
    m_length = static_cast<int64_t>(firstBytes / m_bytesPerFrame);
    uint64_t at = m_dataStart + firstBytes;
    uint64_t stream = firstBytes;
    uint8_t c[8];
    bool open = false;
    while (m_extents.size() < kMaxExtents && LAudioPReadFull(m_fd.Get(), c, 8, at) == 8 && IsId(c, "data")) {
        const uint32_t size = LLe32(c + 4);
        if (size == 0) {  // a continuation our writer has not closed yet
            m_extents.push_back({at + 8, UINT64_MAX, stream});
            open = true;
            break;
        }
        m_extents.push_back({at + 8, at + 8 + size, stream});
        m_length += size / m_bytesPerFrame;
        stream += size;
        at += 8 + static_cast<uint64_t>(size);
    }
    if (m_extents.size() == 1 && firstSize >= kWavOpenDataSizeMark) {
        m_extents[0].end = UINT64_MAX;
        open = true;
    }
    // A fixed size that claims more than the file holds (a cut copy, or a
    // file another program is still filling) is no length to report: the
    // length follows the file like an open one, up to the size claimed, and
    // the file is complete once it stands still.
    m_claimBeyondEnd = false;
    if (!open) {
        const int64_t size = LAudioFileSize(m_fd.Get());
        if (size >= 0 && static_cast<uint64_t>(size) < m_extents.back().end) {
            m_claimBeyondEnd = true;
            open = true;
        }
    }
    if (open) m_length = -1;
}

uint64_t LWavSoundSource::StreamBytesAvailable() {
    const int64_t size = LAudioFileSize(m_fd.Get());
    const Extent& last = m_extents.back();
    const uint64_t tail =
        size > 0 && static_cast<uint64_t>(size) > last.begin ? static_cast<uint64_t>(size) - last.begin : 0;
    return last.streamBegin + std::min(tail, last.end - last.begin);
}

size_t LWavSoundSource::ReadStream(uint64_t streamOffset, uint8_t* buffer, size_t bytes) {
    size_t done = 0;
    // Find the extent that holds the offset; later extents follow in order.
    size_t i = 0;
    while (i + 1 < m_extents.size() && m_extents[i + 1].streamBegin <= streamOffset)
        ++i;
    while (done < bytes && i < m_extents.size()) {
        const Extent& e = m_extents[i];
        const uint64_t inExtent = streamOffset + done - e.streamBegin;
        const uint64_t room =
            e.end == UINT64_MAX ? UINT64_MAX : (e.end - e.begin) - std::min(inExtent, e.end - e.begin);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(room, bytes - done));
        if (want > 0) {
            const size_t got = LAudioPReadFull(m_fd.Get(), buffer + done, want, e.begin + inExtent);
            done += got;
            if (got < want) break;  // the file ends early: the rest reads as zeros
        }
        if (done < bytes) ++i;
    }
    return done;
}

void LWavSoundSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    while (frames > 0) {
        if (m_position < 0) {
            const int64_t n = std::min(frames, -m_position);
            std::memset(samples, 0, static_cast<size_t>(n * ch) * sizeof(int32_t));
            samples += n * ch;
            frames -= n;
            m_position += n;
            continue;
        }
        int64_t n = std::min(frames, kMaxReadFrames);
        if (m_length >= 0) n = std::min(n, m_length - m_position);
        if (n <= 0 || !m_fd) break;
        const size_t want = static_cast<size_t>(n * static_cast<int64_t>(m_bytesPerFrame));
        const size_t got = ReadStream(static_cast<uint64_t>(m_position) * m_bytesPerFrame, m_buffer.data(), want);
        const int64_t whole = static_cast<int64_t>(got / m_bytesPerFrame);
        LDecodePcmBytes(m_layout, m_buffer.data(), samples, static_cast<size_t>(whole * ch));
        if (whole < n) {  // data shorter than its header says: zeros for the missing frames
            std::memset(samples + whole * ch, 0, static_cast<size_t>((n - whole) * ch) * sizeof(int32_t));
        }
        samples += n * ch;
        frames -= n;
        m_position += n;
    }
    if (frames > 0) {
        std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
        m_position += frames;
    }
}

int64_t LWavSoundSource::GetLength() {
    if (m_length >= 0) return m_length;
    // Our writer patches the data sizes when it closes the file: look again
    // whenever the first size has changed or continuation chunks exist.
    uint8_t s[4];
    if (m_dataStart >= 4 && LAudioPReadFull(m_fd.Get(), s, 4, m_dataStart - 4) == 4) {
        const uint32_t first = LLe32(s);
        const bool claimFilled =
            m_claimBeyondEnd && LAudioFileSize(m_fd.Get()) >= static_cast<int64_t>(m_extents.back().end);
        if (first != m_firstSizeSeen || m_extents.size() > 1 || claimFilled) {
            ScanExtents(first);
            if (m_length >= 0) return m_length;
        }
    }
    return static_cast<int64_t>(StreamBytesAvailable() / m_bytesPerFrame);
}

bool LWavSoundSource::IsGrowing() {
    if (GetLength() >= 0 && m_length >= 0) return false;
    if (LWavWriterHoldsFile(m_device, m_inode)) return true;
    // Written elsewhere: growing until the file stands still for the settle time.
    const int64_t size = LAudioFileSize(m_fd.Get());
    const int64_t now = NowMs();
    if (size != m_lastSize) {
        m_lastSize = size;
        m_lastGrowthMs = now;
        return true;
    }
    return now - m_lastGrowthMs < static_cast<int64_t>(g_settleMs.load());
}

// ---- temporary files

LTempFileWavSource::LTempFileWavSource(const char* path, const LSoundSource& inner)
    : LSoundSourceBase(inner->SampleRate(), inner->Channels(), kPeakBoundUnknown),
      m_path(path ? path : ""),
      m_inner(inner) {
    SetStatus(inner->Status(), inner->StatusDetail());
}

LTempFileWavSource::~LTempFileWavSource() {
    m_inner.ResetToNull();  // closes the file before it goes
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

LSoundSource LOpenTempFileWavSource(const char* path) {
    return LSoundSource(new LTempFileWavSource(path, LOpenWavSource(path)));
}

// ---- format record queries

bool LParseWaveFormat(const char* path, LWaveFormatHeader* out) {
    int fd = LAudioOpenRead(path);
    if (fd < 0) return false;
    std::vector<uint8_t> body;
    std::string detail;
    const bool ok = FindFormat(fd, &body, &detail);
    LAudioClose(&fd);
    if (!ok) return false;
    *out = HeaderOf(body);
    return true;
}

bool LReadWaveFormat(std::vector<uint8_t>& record, const char* path) {
    record.clear();
    LWaveFormatHeader h;
    if (!LParseWaveFormat(path, &h)) return false;
    record.resize(18);
    LPutLe16(&record[0], h.formatTag);
    LPutLe16(&record[2], h.channels);
    LPutLe32(&record[4], h.sampleRate);
    LPutLe32(&record[8], h.byteRate);
    LPutLe16(&record[12], h.blockAlign);
    LPutLe16(&record[14], h.bitsPerSample);
    LPutLe16(&record[16], h.extraSize);
    return h.formatTag != 0 && h.channels != 0 && h.sampleRate != 0;
}

std::string LGetWaveFormatName(std::vector<uint8_t>& record, const char* path) {
    std::string name = "Microsoft Unknown Wave Format";
    if (LReadWaveFormat(record, path)) {
        if (const char* n = LWaveFormatTagName(LLe16(&record[0]))) name = n;
    }
    return name;
}
