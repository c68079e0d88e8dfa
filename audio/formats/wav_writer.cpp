/*
 * Writes WAV files that a reader can play while they grow. The constructor opens the file with a
 * shared flock, lists its device and inode in the open-writer registry, writes the header in its
 * open form and cuts the file after the frames it keeps. Write encodes samples in pieces and
 * appends them, starting a new "data" chunk with size 0 when the current chunk is full. The
 * destructor patches the header and the continuation sizes, pads an odd total and takes the file
 * out of the registry.
 */
#include "audio/formats/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/wav_open_writers.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"

int LOpenSoundFileForWriting(const char* path, bool truncate, LKeptResult* failure) {
    if (!path || !*path) {
        *failure = LKeptResult(kLFailed, "no file name");
        LFailText("Cannot create a sound file without a name");
        return -1;
    }
    int flags = O_RDWR | O_CREAT | O_NONBLOCK;
    if (truncate) flags |= O_TRUNC;
    const int fd = LOpenFileForWriting(path, flags);
    // errno is saved at once, before any later call can change it.
    const int openError = errno;
    // ELOOP gets its own text, naming a link that was not followed.
    if (fd < 0 && openError == ELOOP) {
        *failure = LKeptResult(kLFailed, std::string("cannot create ") + path +
                                             ": it is a link that another user may have made, and it is not followed");
        LFailF("Cannot create \"%s\": it is a link that another user may have made, and it is not followed", path);
        return -1;
    }
    if (fd < 0) {
        *failure = LKeptResult(kLFailed, std::string("cannot create ") + path + ": " + std::strerror(openError));
        LFail("Cannot create", path, openError);
        return -1;
    }
    // A writer shares the file with readers but not with an exclusive holder.
    int r;
    // LOCK_NB makes a conflicting exclusive lock fail at once instead of blocking; only an
    // interrupted call is retried.
    do
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        *failure = LKeptResult(kLFailed, std::string(path) + " is locked by another program");
        LFail("Another program holds a lock on", path, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

LWavSoundSink::LWavSoundSink(const char* path, uint32_t sampleRate, uint8_t channels, LPcmOutLayout layout,
                             int64_t existingFrames)
    : LSoundSinkBase(sampleRate, channels, -1),
      m_layout(layout),
      m_bytesPerSample(LPcmOutLayoutBytes(layout)),
      m_path(path ? path : "") {
    LKeptResult failure;
    m_fd = LOpenSoundFileForWriting(path, false, &failure);
    m_bytesPerFrame = Channels() * m_bytesPerSample;
    // The buffer is sized even when the open failed; Write never uses it then, since it returns
    // early without a descriptor.
    m_buffer.resize(static_cast<size_t>(kMaxWriteFrames * m_bytesPerFrame));
    if (m_fd < 0) {
        SetFailed(failure.Text());
        return;
    }
    struct stat st;
    if (::fstat(m_fd, &st) == 0) {
        m_device = static_cast<uint64_t>(st.st_dev);
        m_inode = static_cast<uint64_t>(st.st_ino);
        // While the entry is listed, readers in this process treat the file as still growing; the
        // destructor removes it only when an inode was recorded.
        LWavWriterOpened(m_device, m_inode);
    }
    const int64_t sizeBefore = LAudioFileSize(m_fd);
    int64_t frames = std::max<int64_t>(existingFrames, 0);
    // Continuing a file: never claim frames the file does not hold.
    if (frames > 0) {
        // Whole frames after the 46-byte header: a 1046-byte file at 4 bytes per frame holds 250,
        // so existingFrames 300 becomes 250.
        const int64_t held =
            sizeBefore > kWavHeaderSize ? (sizeBefore - kWavHeaderSize) / static_cast<int64_t>(m_bytesPerFrame) : 0;
        frames = std::min(frames, held);
    }
    SetFramesWritten(frames);
    // The header goes out in its open form before any data, so a reader can already play the file.
    if (!WriteHeader(false)) return;
    const int64_t at = static_cast<int64_t>(FileOffsetOf(static_cast<uint64_t>(frames) * m_bytesPerFrame));
    // The file is cut just past the kept frames; with no existing frames that is offset 46, so no
    // earlier data stays.
    if (!LAudioCutAt(m_fd, at)) {
        LFailErrno("Cannot prepare", path);
        SetFailed(std::string("cannot prepare ") + path);
    }
}

LWavSoundSink::~LWavSoundSink() {
    if (m_fd >= 0) {
        // The final header holds the first chunk's real size; the RIFF size adds the 38 header
        // bytes that follow the RIFF size field.
        WriteHeader(true);
        const uint64_t total = static_cast<uint64_t>(FramesWritten()) * m_bytesPerFrame;
        // Continuation chunks were written with size 0; their real sizes are filled in here.
        if (total > kWavFirstChunkMax) WriteContinuationHeaders(total);
        // A RIFF chunk of odd length is followed by one pad byte, so an odd total gets a zero byte
        // at the file's end.
        if (total & 1) {
            const uint8_t pad = 0;
            const int64_t end = LAudioFileSize(m_fd);
            if (end >= 0) (void)::pwrite(m_fd, &pad, 1, end);
        }
        LAudioClose(&m_fd);
    }
    if (m_inode != 0) LWavWriterClosed(m_device, m_inode);
}

uint64_t LWavSoundSink::FileOffsetOf(uint64_t w) {
    // Up to kWavFirstChunkMax bytes, all data lies in the first chunk.
    if (w < kWavOpenDataSize) return kWavHeaderSize + w;
    const uint64_t r = w - kWavFirstChunkMax;
    // Each continuation chunk adds its 8-byte header.
    const uint64_t chunks = (r + kWavNextChunkMax - 1) / kWavNextChunkMax;
    // Example: w = kWavFirstChunkMax + 100 gives r = 100 and one chunk, so the offset is 46 + w +
    // 8.
    return kWavHeaderSize + w + 8 * std::max<uint64_t>(chunks, 1);
}

bool LWavSoundSink::WriteHeader(bool final) {
    uint8_t h[kWavHeaderSize];
    const uint64_t total = static_cast<uint64_t>(FramesWritten()) * m_bytesPerFrame;
    // Only the first chunk's size goes in this header; bytes beyond it are counted in the
    // continuation headers.
    const uint32_t first = static_cast<uint32_t>(std::min(total, kWavFirstChunkMax));
    std::memcpy(h, "RIFF", 4);
    LPutLe32(h + 4, final ? first + 38 : kWavOpenRiffSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LPutLe32(h + 16, 18);
    LPutLe16(h + 20, m_layout == LPcmOutLayout::kF32Le ? LWaveFormatTag::kIeeeFloat : LWaveFormatTag::kPcm);
    LPutLe16(h + 22, Channels());
    LPutLe32(h + 24, SampleRate());
    LPutLe32(h + 28, static_cast<uint32_t>(uint64_t(SampleRate()) * m_bytesPerFrame));
    LPutLe16(h + 32, static_cast<uint16_t>(m_bytesPerFrame));
    LPutLe16(h + 34, static_cast<uint16_t>(m_bytesPerSample * 8));
    LPutLe16(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    LPutLe32(h + 42, final ? first : kWavOpenDataSize);
    // pwrite at offset 0 leaves the descriptor's position unchanged, and Write appends at that
    // position.
    const ssize_t put = ::pwrite(m_fd, h, sizeof h, 0);
    if (put != static_cast<ssize_t>(sizeof h)) {
        // A short write sets no errno, so it is reported as ENOSPC.
        LFail("Cannot write the WAV header of", m_path.c_str(), put < 0 ? errno : ENOSPC);
        SetFailed("cannot write the WAV header");
        return false;
    }
    return true;
}

void LWavSoundSink::WriteContinuationHeaders(uint64_t total) {
    // Example: total = kWavFirstChunkMax + 10 writes one header, with size 10, at 46 +
    // kWavFirstChunkMax.
    uint64_t at = kWavHeaderSize + kWavFirstChunkMax;
    uint64_t rest = total - kWavFirstChunkMax;
    while (rest > 0) {
        const uint64_t n = std::min(rest, kWavNextChunkMax);
        uint8_t c[8];
        std::memcpy(c, "data", 4);
        LPutLe32(c + 4, static_cast<uint32_t>(n));
        // A failed pwrite stops the patching without a report, and later chunks keep size 0.
        if (::pwrite(m_fd, c, 8, static_cast<off_t>(at)) != 8) return;
        at += 8 + n;
        rest -= n;
    }
}

void LWavSoundSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Frames are still counted after a failure, so the frame count comes out the same whether or
    // not the file took them.
    if (m_fd < 0 || Failed()) {
        AddFramesWritten(frames);
        return;
    }
    while (frames > 0) {  // the buffer holds 8192 frames; larger blocks go in pieces
        const int64_t n = std::min<int64_t>(frames, kMaxWriteFrames);
        LEncodePcmBytes(m_layout, samples, m_buffer.data(), static_cast<size_t>(n * Channels()));
        const uint64_t w = static_cast<uint64_t>(FramesWritten()) * m_bytesPerFrame;
        const uint64_t b = static_cast<uint64_t>(n) * m_bytesPerFrame;
        // room is what the current chunk still takes: the first chunk holds kWavFirstChunkMax
        // bytes, and each later one holds kWavNextChunkMax.
        const uint64_t room = w < kWavOpenDataSize ? kWavFirstChunkMax - w
                                                   : kWavNextChunkMax - ((w - kWavFirstChunkMax) % kWavNextChunkMax);
        // The frames are counted before the write, so a failed write still counts them.
        AddFramesWritten(n);
        const size_t first = static_cast<size_t>(std::min(room, b));
        if (LAudioWriteFull(m_fd, m_buffer.data(), first) != first) {
            WriteFailed();
            return;
        }
        if (b > room) {
            // The reader takes a size of 0 as an open length; the destructor later writes the real
            // size.
            static const uint8_t kContinuation[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
            const size_t rest = static_cast<size_t>(b - room);
            if (LAudioWriteFull(m_fd, kContinuation, 8) != 8 ||
                LAudioWriteFull(m_fd, m_buffer.data() + first, rest) != rest) {
                WriteFailed();
                return;
            }
        }
        samples += n * Channels();
        frames -= n;
    }
}

void LWavSoundSink::WriteFailed() {
    // errno is read before the logging call, which could change it.
    const int error = errno;
    LFail("Cannot write the WAV file", m_path.c_str(), error);
    SetFailed(std::string("writing the WAV file failed: ") + std::strerror(error));
}

void LWavSoundSink::Truncate(int64_t frames) {
    // Truncate only shortens: a count past the written frames is ignored, and a negative count
    // keeps no frames.
    if (frames > FramesWritten()) return;
    const int64_t keep = std::max<int64_t>(frames, 0);
    SetFramesWritten(keep);
    if (m_fd < 0) return;
    // Example: keeping 100 frames of 4 bytes cuts the file at 46 + 400 = 446.
    const int64_t at = static_cast<int64_t>(FileOffsetOf(static_cast<uint64_t>(keep) * m_bytesPerFrame));
    if (!LAudioCutAt(m_fd, at)) {
        LFailErrno("Cannot cut", m_path.c_str());
        SetFailed("cannot cut the WAV file");
    }
}

LSoundSink LCreateWavPcmSink(const char* path, uint32_t sampleRate, uint8_t channels, unsigned bits) {
    // Bits round up to a written size: 12 gives 16-bit, 20 gives 24-bit, and anything above 24
    // gives 32-bit. existingFrames is 0, so the file keeps no earlier frames.
    if (bits <= 8) return LSoundSink(new LWavSoundSink8(path, sampleRate, channels, 0));
    if (bits <= 16) return LSoundSink(new LWavSoundSink16(path, sampleRate, channels, 0));
    if (bits <= 24) return LSoundSink(new LWavSoundSink24(path, sampleRate, channels, 0));
    return LSoundSink(new LWavSoundSink32(path, sampleRate, channels, 0));
}

LSoundSink LCreateWavFloatSink(const char* path, uint32_t sampleRate, uint8_t channels) {
    return LSoundSink(new LWavSoundSinkFloat(path, sampleRate, channels, 0));
}
