/*
 * Writes interleaved samples as raw bytes to a descriptor, after an optional header from a writer
 * function chosen at construction. Start opens the file, writes the header, keeps the existing
 * frames that fit and cuts the file after them. Write converts each chunk through the member's
 * Convert and appends it, and Truncate cuts back. The G.711 members write a 58-byte WAVE header
 * with a fact chunk at the start and again in their destructors with the final count; the 16-bit
 * member writes none.
 */
#include "audio/formats/raw_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "audio/core/g711.h"
#include "audio/core/sample_convert.h"
#include "audio/formats/audio_file_io.h"
#include "audio/formats/wav_writer.h"
#include "audio/formats/wave_format_tag.h"

namespace {

// Header writers return the byte offset where sample data begins; these ignore the bool.
uint64_t NoHeader(LRawSoundSink&, bool) {
    return 0;
}
uint64_t ALawHeader(LRawSoundSink& sink, bool) {
    return LWriteG711WavHeader(sink, LWaveFormatTag::kALaw);
}
uint64_t MuLawHeader(LRawSoundSink& sink, bool) {
    return LWriteG711WavHeader(sink, LWaveFormatTag::kMuLaw);
}

}  // namespace

LRawSoundSink::LRawSoundSink(uint32_t sampleRate, uint8_t channels, unsigned bytesPerSample,
                             LRawHeaderWriter headerWriter)
    : LSoundSinkBase(sampleRate, channels, -1),
      m_bytesPerFrame(static_cast<uint64_t>(Channels()) * bytesPerSample),
      m_headerWriter(headerWriter) {
    m_buffer.resize(static_cast<size_t>(kMaxWriteFrames * m_bytesPerFrame));
}

// A positive existingFrames opens without emptying the file, so the earlier data can be kept.
void LRawSoundSink::Start(const char* path, int64_t existingFrames) {
    LKeptResult failure;
    // Continuing a file keeps what it holds; a new file starts empty.
    m_fd = LOpenSoundFileForWriting(path, existingFrames <= 0, &failure);
    if (m_fd < 0) {
        SetFailed(failure.Text());
        return;
    }
    // The size is taken before the header is written. Example: 1058 bytes, a 58-byte header and 2
    // bytes per frame hold 500 frames, so a claim of 600 is cut to 500.
    const int64_t sizeBefore = LAudioFileSize(m_fd);
    m_dataStart = m_headerWriter(*this, false);
    int64_t frames = std::max<int64_t>(existingFrames, 0);
    if (frames > 0) {
        const int64_t held =
            sizeBefore > static_cast<int64_t>(m_dataStart)
                ? (sizeBefore - static_cast<int64_t>(m_dataStart)) / static_cast<int64_t>(m_bytesPerFrame)
                : 0;
        frames = std::min(frames, held);
    }
    SetFramesWritten(frames);
    // Cutting here drops any partial frame or tail beyond the kept frames.
    const int64_t at = static_cast<int64_t>(m_dataStart + static_cast<uint64_t>(frames) * m_bytesPerFrame);
    if (!LAudioCutAt(m_fd, at)) SetFailed(std::string("cannot prepare ") + path);
}

LRawSoundSink::~LRawSoundSink() {
    LAudioClose(&m_fd);
}

void LRawSoundSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Frames are counted before the descriptor check, so a failed sink still reports every frame
    // requested.
    AddFramesWritten(frames);
    if (m_fd < 0 || Failed()) return;
    while (frames > 0) {
        const int64_t n = std::min<int64_t>(frames, kMaxWriteFrames);
        Convert(samples, n, m_buffer.data());
        const size_t bytes = static_cast<size_t>(static_cast<uint64_t>(n) * m_bytesPerFrame);
        if (LAudioWriteFull(m_fd, m_buffer.data(), bytes) != bytes) {
            SetFailed(std::string("writing the file failed: ") + std::strerror(errno));
            return;
        }
        // The input moves on by whole interleaved frames.
        samples += n * Channels();
        frames -= n;
    }
}

void LRawSoundSink::Truncate(int64_t frames) {
    // Truncate only shrinks; a count above FramesWritten is ignored.
    if (frames > FramesWritten()) return;
    const int64_t keep = std::max<int64_t>(frames, 0);
    SetFramesWritten(keep);
    if (m_fd < 0) return;
    const int64_t at = static_cast<int64_t>(m_dataStart + static_cast<uint64_t>(keep) * m_bytesPerFrame);
    if (!LAudioCutAt(m_fd, at)) SetFailed("cannot cut the file");
}

uint64_t LWriteG711WavHeader(LRawSoundSink& sink, uint16_t tag) {
    uint8_t h[58];
    const uint32_t frames = static_cast<uint32_t>(std::min<int64_t>(sink.FramesWritten(), UINT32_MAX));
    // One byte per sample, so data bytes = frames * channels. The cap keeps bytes + 50, the RIFF
    // size, inside 32 bits. Example: 8000 mono frames give 8000 data bytes and a RIFF size of
    // 8050.
    const uint32_t bytes =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(frames) * sink.Channels(), UINT32_MAX - 50));
    std::memcpy(h, "RIFF", 4);
    LPutLe32(h + 4, bytes + 50);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LPutLe32(h + 16, 18);
    LPutLe16(h + 20, tag);
    LPutLe16(h + 22, sink.Channels());
    LPutLe32(h + 24, sink.SampleRate());
    LPutLe32(h + 28, sink.SampleRate() * sink.Channels());
    LPutLe16(h + 32, sink.Channels());
    LPutLe16(h + 34, 8);
    LPutLe16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    LPutLe32(h + 42, 4);
    LPutLe32(h + 46, frames);
    std::memcpy(h + 50, "data", 4);
    LPutLe32(h + 54, bytes);
    // pwrite at offset 0 leaves the file offset at the end, so appending continues after a header
    // rewrite.
    if (::pwrite(sink.Descriptor(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) sink.HeaderWriteFailed();
    return sizeof h;
}

// Each member finishes its file in its own destructor (the header writer
// reads the frame count and the format through the complete object).
LMuLawWavSoundSink::LMuLawWavSoundSink(const char* path, uint32_t rate, uint8_t channels, int64_t existing)
    : LRawSoundSink(rate, channels, 1, MuLawHeader) {
    Start(path, existing);
}
LMuLawWavSoundSink::~LMuLawWavSoundSink() {
    // Rewrites the header with the final frame count, but only while the descriptor is open.
    if (Descriptor() >= 0) MuLawHeader(*this, true);
}
void LMuLawWavSoundSink::Convert(const int32_t* samples, int64_t frames, uint8_t* out) {
    const int64_t n = frames * Channels();
    for (int64_t i = 0; i < n; ++i)
        out[i] = LEncodeMuLaw(samples[i]);
}

LALawWavSoundSink::LALawWavSoundSink(const char* path, uint32_t rate, uint8_t channels, int64_t existing)
    : LRawSoundSink(rate, channels, 1, ALawHeader) {
    Start(path, existing);
}
LALawWavSoundSink::~LALawWavSoundSink() {
    if (Descriptor() >= 0) ALawHeader(*this, true);
}
void LALawWavSoundSink::Convert(const int32_t* samples, int64_t frames, uint8_t* out) {
    const int64_t n = frames * Channels();
    for (int64_t i = 0; i < n; ++i)
        out[i] = LEncodeALaw(samples[i]);
}

LRawSoundSink16::LRawSoundSink16(const char* path, uint32_t rate, uint8_t channels, int64_t existing)
    : LRawSoundSink(rate, channels, 2, NoHeader) {
    Start(path, existing);
}
LRawSoundSink16::~LRawSoundSink16() = default;
void LRawSoundSink16::Convert(const int32_t* samples, int64_t frames, uint8_t* out) {
    LEncodePcmBytes(LPcmOutLayout::kS16Le, samples, out, static_cast<size_t>(frames * Channels()));
}

LSoundSink LCreateG711WavSink(const char* path, uint32_t sampleRate, uint8_t channels, bool aLaw) {
    // An existing count of 0 always starts a new, empty file.
    if (aLaw) return LSoundSink(new LALawWavSoundSink(path, sampleRate, channels, 0));
    return LSoundSink(new LMuLawWavSoundSink(path, sampleRate, channels, 0));
}
