/*
 * Connects one sink to one source through a shared byte ring: the writer copies frames in, the
 * reader copies them out, and each waits on a signal with a timeout when the ring is full or
 * empty. Both ends hold a reference on the shared state, and whichever releases last deletes it. A
 * truncation on the writing side becomes a cut that records the stream byte it was made at and how
 * many data bytes to keep. The reader applies cuts in order, skipping written bytes beyond the
 * kept count and, when it had already delivered too much, truncating a target sink and reporting
 * the cut frame through GetInfo.
 */
#include "audio/formats/sound_pipe.h"

#include <algorithm>
#include <cstring>
#include <string>

// One ring position always stays unused, so equal read and write positions can only mean empty.
// Zero channels count as one, and a frame is 4 bytes per channel.
LStreamPipeShared::LStreamPipeShared(int32_t rate, uint8_t ch, int32_t peak, size_t ringBytes)
    : sampleRate(rate),
      channels(ch == 0 ? 1 : ch),
      peakBound(peak),
      frameSize(static_cast<uint64_t>(ch == 0 ? 1 : ch) * 4),
      m_size(ringBytes + 1),
      m_buffer(ringBytes + 1) {}

void LStreamPipeShared::Release() {
    // The last end to release deletes the state; acquire-release ordering makes the other end's
    // writes visible before the delete.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

size_t LStreamPipeShared::FreeSpace() const {
    const size_t r = m_readPos.load(std::memory_order_acquire);
    const size_t w = m_writePos.load(std::memory_order_relaxed);
    // Example with m_size 9: read 2, write 5 leaves 9 - 1 - 5 + 2 = 5 free bytes, and read 5,
    // write 2 leaves 2; free plus buffered always makes m_size - 1.
    return r > w ? r - 1 - w : m_size - 1 - w + r;
}

size_t LStreamPipeShared::DataAvailable() const {
    const size_t w = m_writePos.load(std::memory_order_acquire);
    const size_t r = m_readPos.load(std::memory_order_relaxed);
    return w >= r ? w - r : m_size - r + w;
}

// ---- writer

LStreamPipeWriter::LStreamPipeWriter(LStreamPipeShared* shared)
    : LSoundSinkBase(static_cast<uint32_t>(shared->sampleRate), shared->channels, -1),
      m_shared(shared) {
    m_shared->AddRef();
    // The reader treats the stream as growing while this flag is set.
    m_shared->m_writerOpen.store(true, std::memory_order_release);
}

LStreamPipeWriter::~LStreamPipeWriter() {
    m_shared->m_writerOpen.store(false, std::memory_order_release);
    m_shared->m_dataSignal.Set();  // a waiting reader wakes and sees the end
    m_shared->Release();
}

void LStreamPipeWriter::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // The frames count as written at once, even if the reader closes before all of them are
    // delivered.
    AddFramesWritten(frames);
    LStreamPipeShared& s = *m_shared;
    const auto* p = reinterpret_cast<const uint8_t*>(samples);
    size_t left = static_cast<size_t>(frames) * s.frameSize;
    while (left > 0) {
        // Reset before the free space is read, so space freed in between sets the signal again and
        // the wait below does not miss it.
        s.m_spaceSignal.Reset();
        const size_t free = s.FreeSpace();
        if (free > 0) {
            LLockGuard guard(s.m_lock);
            const size_t n = std::min(left, free);
            size_t w = s.m_writePos.load(std::memory_order_relaxed);
            // A wrapping copy is split into the part up to the ring's end and the rest from index
            // 0; without a wrap the second memcpy copies nothing.
            const size_t first = std::min(n, s.m_size - w);
            std::memcpy(s.m_buffer.data() + w, p, first);
            std::memcpy(s.m_buffer.data(), p + first, n - first);
            w = (w + n) % s.m_size;
            s.m_writePos.store(w, std::memory_order_release);
            m_streamBytes += n;
            p += n;
            left -= n;
            s.m_dataSignal.Set();
            continue;
        }
        if (!s.m_readerOpen.load(std::memory_order_acquire)) {
            // Nobody will read it: say so instead of losing it quietly.
            SetFailed("the reading end of the sound pipe closed; " + std::to_string(left / s.frameSize) +
                      " frames were not delivered");
            return;
        }
        // Waits at most 200 ms, then checks the space and the reader again.
        s.m_spaceSignal.Wait(200);
    }
}

void LStreamPipeWriter::Truncate(int64_t frames) {
    // Bytes already in the ring cannot be taken back, so a cut is recorded instead: of everything
    // written so far, only the first keep frames' bytes are delivered. Example: 100 stereo frames
    // written (800 bytes) and Truncate(60) record {800, 480}.
    if (frames >= FramesWritten()) return;
    const int64_t keep = std::max<int64_t>(frames, 0);
    {
        LLockGuard guard(m_shared->m_lock);
        m_shared->m_cuts.push_back({m_streamBytes, static_cast<uint64_t>(keep) * m_shared->frameSize});
    }
    SetFramesWritten(keep);
    m_shared->m_dataSignal.Set();
}

// ---- reader

LStreamPipeReader::LStreamPipeReader(LStreamPipeShared* shared)
    : LSoundSourceBase(shared->sampleRate, shared->channels, static_cast<uint32_t>(shared->peakBound)),
      m_shared(shared) {
    m_shared->AddRef();
    m_shared->m_readerOpen.store(true, std::memory_order_release);
}

LStreamPipeReader::~LStreamPipeReader() {
    m_shared->m_readerOpen.store(false, std::memory_order_release);
    m_shared->m_spaceSignal.Set();  // a waiting writer wakes and stops
    // The consumer has written all it read by now: apply the last cut again
    // so frames that a look-ahead filter still delivered after it are gone.
    if (m_hasTarget && m_cutApplied) TruncateTarget(m_deliveredBytes);
    m_shared->Release();
}

void LStreamPipeReader::SetCutTarget(const LSoundSink& target) {
    m_target = target;
    m_hasTarget = true;
    // The target's frame count now is the base that truncations are counted from.
    m_targetBase = target->FramesWritten();
}

void LStreamPipeReader::TruncateTarget(uint64_t keepBytes) {
    if (!m_hasTarget) return;
    const int64_t frames = static_cast<int64_t>(keepBytes / m_shared->frameSize);
    // The consumer may convert the rate on the way to the target.
    const int64_t mapped = frames * static_cast<int64_t>(m_target->SampleRate()) / std::max(m_shared->sampleRate, 1);
    m_target->Truncate(m_targetBase + mapped);
}

void LStreamPipeReader::ApplyCut(uint64_t keepBytes) {
    // When no more than keepBytes were delivered, Read already dropped the excess and nothing
    // downstream changes.
    if (m_deliveredBytes > keepBytes) {
        // Frames past the cut already went downstream: the cut must follow them.
        m_cutPending = true;
        m_pendingCutFrame = static_cast<int64_t>(keepBytes / m_shared->frameSize);
        m_cutApplied = true;
        m_deliveredBytes = keepBytes;
        TruncateTarget(keepBytes);
    }
}

void LStreamPipeReader::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    LStreamPipeShared& s = *m_shared;
    auto* out = reinterpret_cast<uint8_t*>(samples);
    size_t left = static_cast<size_t>(frames) * s.frameSize;
    while (left > 0) {
        // Reset before data is checked, so a write in between sets it again and the wait below
        // does not miss it.
        s.m_dataSignal.Reset();
        // Read the writer's state first: once it is closed, everything it
        // wrote and every cut it made is visible below.
        const bool writerOpen = s.m_writerOpen.load(std::memory_order_acquire);
        bool haveCut = false;
        LStreamPipeShared::Cut cut{};
        {
            LLockGuard guard(s.m_lock);
            // Cuts the reader has reached are applied and removed; the first cut still ahead
            // limits this pass.
            while (!s.m_cuts.empty() && s.m_cuts.front().streamByte <= m_streamBytes) {
                ApplyCut(s.m_cuts.front().keepBytes);
                s.m_cuts.pop_front();
            }
            if (!s.m_cuts.empty()) {
                haveCut = true;
                cut = s.m_cuts.front();
            }
        }
        size_t take = s.DataAvailable();
        if (take > 0) {
            // Stops this pass at the cut's stream byte, so bytes written after the truncation are
            // handled past it.
            if (haveCut) take = std::min<uint64_t>(take, cut.streamByte - m_streamBytes);
            // Once delivery reached the kept count, the rest up to the cut is skipped without
            // copying: with cut {800, 480} and 480 delivered, the last 320 bytes are dropped.
            const bool discard = haveCut && m_deliveredBytes >= cut.keepBytes;
            size_t n = take;
            if (!discard) {
                n = std::min(n, left);
                if (haveCut) n = std::min<uint64_t>(n, cut.keepBytes - m_deliveredBytes);
            }
            size_t r = s.m_readPos.load(std::memory_order_relaxed);
            if (!discard) {
                const size_t first = std::min(n, s.m_size - r);
                std::memcpy(out, s.m_buffer.data() + r, first);
                std::memcpy(out + first, s.m_buffer.data(), n - first);
                out += n;
                left -= n;
                m_deliveredBytes += n;
            }
            r = (r + n) % s.m_size;
            s.m_readPos.store(r, std::memory_order_release);
            m_streamBytes += n;
            s.m_spaceSignal.Set();
            continue;
        }
        if (!writerOpen) {
            if (haveCut) continue;  // a cut at the very end is still to be taken
            break;
        }
        // Waits up to a second for a write or the writer's close, then checks again.
        s.m_dataSignal.Wait(1000);
    }
    // What could not be read after the writer closed is returned as zeros.
    if (left > 0) std::memset(out, 0, left);
}

int64_t LStreamPipeReader::GetAvailable() {
    LStreamPipeShared& s = *m_shared;
    // Reset so that a WaitForData after this count waits for writes made after it.
    s.m_dataSignal.Reset();
    const uint64_t end = m_streamBytes + s.DataAvailable();
    // Bytes that a pending cut will discard are not there to be read.
    uint64_t pos = m_streamBytes, delivered = m_deliveredBytes, readable = 0;
    {
        LLockGuard guard(s.m_lock);
        for (const LStreamPipeShared::Cut& cut : s.m_cuts) {
            const uint64_t stop = std::min(cut.streamByte, end);
            const uint64_t segment = stop > pos ? stop - pos : 0;
            const uint64_t take = delivered < cut.keepBytes ? std::min(segment, cut.keepBytes - delivered) : 0;
            readable += take;
            delivered = std::min(delivered + take, cut.keepBytes);
            pos = std::max(pos, stop);
            if (cut.streamByte > end) break;
        }
    }
    if (end > pos) readable += end - pos;
    return static_cast<int64_t>(readable / s.frameSize);
}

bool LStreamPipeReader::IsGrowing() {
    return m_shared->m_writerOpen.load(std::memory_order_acquire);
}

void LStreamPipeReader::WaitForData(uint32_t milliseconds) {
    m_shared->m_dataSignal.Wait(static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
}

bool LStreamPipeReader::GetInfo(int32_t code, int64_t* value) {
    // The cut frame is reported once: reading it clears the pending flag.
    if (code != kSoundInfoPipeCut || !value || !m_cutPending) return false;
    *value = m_pendingCutFrame;
    m_cutPending = false;
    return true;
}

LStreamPipeEnds LCreateStreamPipe(int32_t sampleRate, uint8_t channels, int32_t peakBound, size_t ringBytes) {
    auto* shared = new LStreamPipeShared(sampleRate, channels, peakBound, ringBytes);
    // Keeps the state alive until both ends hold their own references; the release below then
    // leaves it to the ends.
    shared->AddRef();  // held while the ends are made
    LStreamPipeEnds ends;
    if (shared->IsValid()) {
        ends.writer = LSoundSink(new LStreamPipeWriter(shared));
        ends.reader = LSoundSource(new LStreamPipeReader(shared));
    } else {
        ends.writer = LMakeNullSink("the sound pipe's signals could not be made");
        ends.reader = LMakeNullSource(kSourceEmpty, "the sound pipe's signals could not be made");
    }
    shared->Release();
    return ends;
}
