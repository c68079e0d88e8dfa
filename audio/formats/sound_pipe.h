// Thread-to-thread sound pipe: a bounded in-memory ring that carries audio
// frames from one thread to another. Its writing end is a sink
// (LStreamPipeWriter) and its reading end a source (LStreamPipeReader), so a
// producer (the recorder's capture thread) writes while a consumer on another
// thread streams the reader into the real target. The ends share one state
// object and wake each other with pipe signals; bounded waits (200 ms for the
// writer, 1000 ms for the reader) recover a missed wake-up.
//
// Promises beyond a plain ring:
//  - No audio is lost silently: a writer facing a full ring waits while the
//    reader is open; once the reader has closed it drops the rest and marks
//    itself failed with a detail text.
//  - Truncate really cuts: frames past the cut that the reader has not yet
//    delivered are discarded in the ring; when the reader had already passed
//    the cut point, the cut reaches the target once the reader has drained to
//    it: through the cut target (SetCutTarget), which is truncated at once and
//    again when the reader goes, and through GetInfo(kSoundInfoPipeCut).
//
// Threads: exactly one writer thread and one reader thread; either end may be
// released from its own thread. The shared state goes with the last end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/lock_object.h"
#include "foundation/signal_object.h"

// The ring holds this many bytes (one more is allocated).
inline constexpr size_t kStreamPipeRingBytes = 1234800;

class LStreamPipeShared {
public:
    LStreamPipeShared(int32_t sampleRate, uint8_t channels, int32_t peakBound, size_t ringBytes);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Lowers the count and frees the state at 0.
    void Release();
    bool IsValid() const { return m_dataSignal.IsValid() && m_spaceSignal.IsValid() && m_size > 1; }

    size_t FreeSpace() const;
    size_t DataAvailable() const;

    struct Cut {
        uint64_t streamByte;  // bytes written into the ring when the cut was made
        uint64_t keepBytes;   // logical bytes kept (frames x frame size)
    };

    const int32_t sampleRate;
    const uint8_t channels;
    const int32_t peakBound;
    const uint64_t frameSize;

private:
    friend class LStreamPipeWriter;
    friend class LStreamPipeReader;
    ~LStreamPipeShared() = default;

    std::atomic<int32_t> m_refCount{0};
    std::atomic<bool> m_writerOpen{false};
    std::atomic<bool> m_readerOpen{false};
    const size_t m_size;
    std::vector<uint8_t> m_buffer;
    std::atomic<size_t> m_readPos{0};
    std::atomic<size_t> m_writePos{0};
    LSignalObject m_dataSignal;
    LSignalObject m_spaceSignal;
    LLockObject m_lock;
    std::deque<Cut> m_cuts;  // under m_lock
};

class LStreamPipeWriter : public LSoundSinkBase {
public:
    explicit LStreamPipeWriter(LStreamPipeShared* shared);
    ~LStreamPipeWriter() override;
    void Write(const int32_t* samples, int64_t frames) override;
    // Cuts back to frames (when fewer than written); see the header comment.
    void Truncate(int64_t frames) override;

private:
    LStreamPipeShared* m_shared;
    uint64_t m_streamBytes = 0;  // bytes put into the ring so far
};

class LStreamPipeReader : public LSoundSourceBase {
public:
    explicit LStreamPipeReader(LStreamPipeShared* shared);
    ~LStreamPipeReader() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return 0; }
    int64_t GetLength() override { return GetAvailable(); }
    // Frames that can be read at once.
    int64_t GetAvailable();
    bool IsGrowing() override;
    void WaitForData(uint32_t milliseconds) override;
    // Answers kSoundInfoPipeCut once per cut that reached past what was
    // already delivered (value: the frame it cut back to).
    bool GetInfo(int32_t code, int64_t* value) override;

    // The sink that the consumer streams into: cuts reach it (scaled by its
    // rate over the pipe's) once the reader has drained to them.
    void SetCutTarget(const LSoundSink& target);

private:
    void ApplyCut(uint64_t keepBytes);
    void TruncateTarget(uint64_t keepBytes);

    LStreamPipeShared* m_shared;
    uint64_t m_streamBytes = 0;     // bytes taken out of the ring so far
    uint64_t m_deliveredBytes = 0;  // logical position of the next byte delivered
    bool m_cutPending = false;
    int64_t m_pendingCutFrame = 0;
    bool m_hasTarget = false;
    bool m_cutApplied = false;
    int64_t m_targetBase = 0;  // the target's frames before the pipe's first
    LSoundSink m_target;
};

struct LStreamPipeEnds {
    LSoundSink writer;
    LSoundSource reader;
};

// Makes a pipe; when its signals cannot be made both ends are null objects.
LStreamPipeEnds LCreateStreamPipe(int32_t sampleRate, uint8_t channels, int32_t peakBound,
                                  size_t ringBytes = kStreamPipeRingBytes);
