/*
 * Plays a segment list by reading its segments in order: LSoundSourceSegments keeps a private copy
 * of the list and opens one LSoundSourceSegment at a time, which wraps a silence source or a block
 * source positioned at the segment's start. Positions are frames; m_framesBefore holds the summed
 * lengths of the segments already passed, so the list position is the current segment's position
 * plus that sum. A block source reads the block file's 4-byte samples per channel, scales them by
 * the segment gain and yields zeros before the data and past its end.
 */
#include "audio/formats/segment_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/block_store.h"
#include "foundation/regular_file.h"

namespace {

// Clears frames x channels samples of 4 bytes each; zero or negative frames do nothing.
void Zero(int32_t* samples, int64_t frames, int channels) {
    if (frames > 0) std::memset(samples, 0, static_cast<size_t>(frames) * static_cast<size_t>(channels) * 4);
}

}  // namespace

LSoundSource LCreateSegmentListSource(const LAudioSegmentList& list) {
    return LSoundSource(new LSoundSourceSegments(list));
}

// ---- LSoundSourceSegments -------------------------------------------------------------

LSoundSourceSegments::LSoundSourceSegments(const LAudioSegmentList& list)
    : LSoundSourceBase(list.sampleRate, list.channels, kPeakBoundUnknown) {
    // The copy holds its own block references, so m_next and the segment sources point into data
    // that edits of the caller's list cannot touch.
    m_list.Copy(list);
    m_next = m_list.segments;
    if (!m_next)
        SetStatus(kSourceEmpty);
    else
        NextSegment();
}

LSoundSourceSegments::~LSoundSourceSegments() {
    m_current.ResetToNull();
}

void LSoundSourceSegments::NextSegment() {
    if (m_current->Status() == kSourceOk) m_framesBefore += m_current->GetLength();
    m_current = LSoundSource(new LSoundSourceSegment(*m_next, SampleRate(), Channels()));
    m_next = m_next->next;
}

void LSoundSourceSegments::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    while (frames > 0) {
        // The segment source reports the segment's length, not the block's, so reading moves on at
        // the segment's end even when the block continues.
        const int64_t available = m_current->GetLength() - m_current->GetPosition();
        if (available > 0) {
            const int64_t n = std::min(frames, available);
            m_current->Read(samples, n);
            samples += n * ch;
            frames -= n;
        } else if (m_next) {
            NextSegment();
        } else {
            // Past the end: the current source's own zero fill, then zeros.
            m_current->Read(samples, frames);
            if (m_current->Channels() != ch) Zero(samples, frames, ch);
            return;
        }
    }
}

int64_t LSoundSourceSegments::GetPosition() {
    return m_current->GetPosition() + m_framesBefore;
}

int64_t LSoundSourceSegments::GetLength() {
    // Walks every segment of the copy on each call.
    return m_list.TotalLength();
}

void LSoundSourceSegments::Seek(int64_t frame) {
    // Seeking back before the current segment restarts from the first segment; seeking forward
    // opens segments until the current one reaches frame or none is left. Example: lengths 10 and
    // 20 at position 3, Seek(15): 10 is below 15, so the second segment opens with m_framesBefore
    // 10 and is sought to 5.
    if (GetPosition() == frame) return;
    if (m_framesBefore > frame) {
        m_current.ResetToNull();
        m_next = m_list.segments;
        m_framesBefore = 0;
        // An empty list leaves no current source.
        if (!m_next) return;
        NextSegment();
    }
    while (m_next && m_current->GetLength() + m_framesBefore < frame)
        NextSegment();
    m_current->Seek(frame - m_framesBefore);
}

// ---- LSoundSourceSegment --------------------------------------------------------------

LSoundSourceSegment::LSoundSourceSegment(const LAudioSegment& segment, int32_t sampleRate, uint8_t channels)
    : LSoundSourceBase(sampleRate, channels, kPeakBoundUnknown),
      m_segment(segment) {
    if (segment.blockId == kAudioBlockSilence)
        m_inner = LSoundSource(new LSoundSourceSilence(sampleRate, channels, segment.length));
    else
        m_inner = LSoundSource(new LSoundSourceBlock(segment.blockId, sampleRate, channels, segment.gain));
    // Places the inner source at the segment's first frame in the block; the segment source's
    // positions are counted from that frame.
    m_inner->Seek(segment.start);
}

// ---- LSoundSourceBlock --------------------------------------------------------------

LSoundSourceBlock::LSoundSourceBlock(uint32_t blockId, int32_t sampleRate, uint8_t channels, int32_t segmentGain)
    : LSoundSourceBase(sampleRate, channels, kPeakBoundUnknown),
      m_bytesPerFrame(static_cast<uint64_t>(Channels()) * 4),
      m_gain(segmentGain >> 15) {
    char path[260];
    LAudioStore::Get().GetBlockPath(blockId, ".aud", path);
    // Without a path, or when the file cannot be opened, m_fd stays -1 and every read returns
    // zeros.
    if (path[0]) m_fd = LOpenRegularFileForReading(path);
}

LSoundSourceBlock::~LSoundSourceBlock() {
    LAudioClose(&m_fd);
}

int64_t LSoundSourceBlock::GetLength() {
    // Whole frames only: a trailing partial frame in the file is not counted.
    const int64_t size = LAudioFileSize(m_fd);
    return size > 0 ? size / static_cast<int64_t>(m_bytesPerFrame) : 0;
}

int64_t LSoundSourceBlock::GetPosition() {
    const int64_t offset = m_fd >= 0 ? LAudioTell(m_fd) : 0;
    // m_silenceOffset counts frames sought or read past the data (or, when negative, zero frames
    // still due before it), so the position can go beyond the file length.
    return std::max<int64_t>(offset, 0) / static_cast<int64_t>(m_bytesPerFrame) + m_silenceOffset;
}

void LSoundSourceBlock::Seek(int64_t frame) {
    const int64_t length = GetLength();
    if (frame >= 0) {
        if (m_fd >= 0) LAudioSeek(m_fd, std::min(frame, length) * static_cast<int64_t>(m_bytesPerFrame));
        // Example: length 100, Seek(130) puts the file at its end with m_silenceOffset 30;
        // Seek(-20) rewinds to 0 with -20, so the next 20 frames read as zeros before the data.
        m_silenceOffset = std::max<int64_t>(frame - length, 0);
    } else {
        if (m_fd >= 0) LAudioSeek(m_fd, 0);
        m_silenceOffset = frame;
    }
}

void LSoundSourceBlock::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    while (frames > 0) {
        if (m_silenceOffset < 0) {
            const int64_t n = std::min(frames, -m_silenceOffset);
            Zero(samples, n, ch);
            m_silenceOffset += n;
            samples += n * ch;
            frames -= n;
            continue;
        }
        if (m_fd < 0) break;
        const int64_t available = GetLength() - GetPosition();
        if (available <= 0) break;
        const int64_t n = std::min(frames, available);
        const size_t want = static_cast<size_t>(n) * m_bytesPerFrame;
        const size_t got = LAudioReadFull(m_fd, samples, want);
        const int64_t whole = static_cast<int64_t>(got / m_bytesPerFrame);
        // A read that ends inside a frame moves the offset back to the frame boundary, so the
        // partial bytes are read again next time.
        if (got % m_bytesPerFrame) LAudioSeek(m_fd, LAudioTell(m_fd) - static_cast<int64_t>(got % m_bytesPerFrame));
        // m_gain is the segment gain shifted down 15 bits, so unity 2^24 becomes 512; each sample
        // is multiplied, shifted right 9 and clamped to int32, e.g. gain 256 turns 1000 into 500.
        if (m_gain != 512) {
            for (int64_t i = 0; i < whole * ch; ++i) {
                const int64_t v = (static_cast<int64_t>(m_gain) * samples[i]) >> 9;
                samples[i] = static_cast<int32_t>(
                    std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
            }
        }
        samples += whole * ch;
        frames -= whole;
        if (whole < n) break;  // the file shrank under us: the rest is silence
    }
    // At or past the end (or no file): zeros, counted as silence read.
    Zero(samples, frames, ch);
    // Zeros written past the data advance the silence offset, so the position keeps counting.
    m_silenceOffset += frames;
}

// ---- LSoundSourceSilence ----------------------------------------------------------------

LSoundSourceSilence::LSoundSourceSilence(int32_t sampleRate, uint8_t channels, int64_t length)
    : LSoundSourceBase(sampleRate, channels, kPeakBoundUnknown),
      m_length(length) {}

void LSoundSourceSilence::Read(int32_t* samples, int64_t frames) {
    // Returns zeros at any position; m_length is not enforced here.
    Zero(samples, frames, Channels());
    m_position += frames;
}
