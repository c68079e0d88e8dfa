// Sound sinks: the push side of every audio path.
//
// A sink is written blocks of interleaved frames of signed 32-bit samples,
// full scale plus or minus 2^19. File writers, encoders, converters and
// recording targets are sinks. They are held through LSoundSink, a counted
// handle that is never empty: a failed create yields a null sink whose failed
// flag is set. A failed sink keeps accepting calls and does nothing useful
// with them; callers test Failed() once after creating and after writing.
//
// The last release runs the destructor, which for file writers completes the
// file (final header, pad byte, close). One sink is used by one thread at a
// time; the reference count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/core/counted_handle.h"
#include "foundation/result.h"

// Largest block the file writers convert at once (larger writes go in pieces).
inline constexpr int64_t kMaxWriteFrames = 8192;

class LSoundSinkBase {
public:
    LSoundSinkBase(uint32_t sampleRate, uint8_t channels, int32_t reserved = -1);
    virtual ~LSoundSinkBase();

    LSoundSinkBase(const LSoundSinkBase&) = delete;
    LSoundSinkBase& operator=(const LSoundSinkBase&) = delete;

    // Takes frames x channels samples; adds frames to the frames written.
    virtual void Write(const int32_t* samples, int64_t frames) = 0;
    // Cuts the written audio back to frames when that is not more than the
    // frames written, so the next Write continues there. The base does nothing.
    virtual void Truncate(int64_t frames);

    int64_t FramesWritten() const { return m_framesWritten; }
    uint32_t SampleRate() const { return m_sampleRate; }
    uint8_t Channels() const { return m_channels; }
    bool Failed() const { return m_result.Failed(); }
    int32_t Reserved() const { return m_reserved; }
    // kLFailed once the sink has failed, with why where the maker or the
    // failing write could say (no text otherwise); the first failure stays.
    const LKeptResult& Result() const { return m_result; }
    // Failed(), for a thread other than the writer's (a window watching a
    // recording): once true, Result() no longer changes and may be read.
    bool FailedSeen() const { return m_failedSeen.load(std::memory_order_acquire); }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    uint16_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    // The sink's own words for why it failed; the first failure is kept.
    void SetFailed(std::string detail = {}) {
        if (Failed()) return;
        m_result = LKeptResult(kLFailed, std::move(detail));
        m_failedSeen.store(true, std::memory_order_release);
    }
    void SetFramesWritten(int64_t frames) { m_framesWritten = frames; }
    void AddFramesWritten(int64_t frames) { m_framesWritten += frames; }

private:
    int64_t m_framesWritten = 0;
    uint32_t m_sampleRate;
    uint8_t m_channels;
    int32_t m_reserved;
    std::atomic<uint16_t> m_refCount{0};
    LKeptResult m_result;
    std::atomic<bool> m_failedSeen{false};
};

// The sink that stands in where nothing can be written: 44100 Hz mono, failed.
class LSoundSinkNull : public LSoundSinkBase {
public:
    explicit LSoundSinkNull(std::string detail = {});
    void Write(const int32_t*, int64_t) override {}
    void Truncate(int64_t) override {}
};

// Counts the frames written and keeps no samples (22050 Hz mono, not failed).
class LCountingSink : public LSoundSinkBase {
public:
    LCountingSink();
    void Write(const int32_t* samples, int64_t frames) override;
};

// Counted handle on a sink; never empty (a default handle holds a fresh null
// sink, which is failed).
class LSoundSink : public LCountedHandle<LSoundSinkBase, LSoundSinkNull> {
public:
    using LCountedHandle::LCountedHandle;
};

// A handle on a new null sink whose failure detail says why.
LSoundSink LMakeNullSink(std::string detail);
