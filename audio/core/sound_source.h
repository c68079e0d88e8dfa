// Sound sources: the pull side of every audio path.
//
// A source is read in blocks of interleaved frames of signed 32-bit samples
// whose full scale is plus or minus 2^19 (kSampleFullScale). File readers,
// decoders, filters, segment lists and the reading end of the sound pipe are
// sources. They are held through LSoundSource, a counted handle that is never
// empty: a failed open yields a null source that carries the reason in its
// status (and, where the opener knows it, a detail text naming the offset).
//
// Threads: one source is used by one thread at a time; handles may be passed
// from thread to thread with the work. The reference count is atomic because
// the last two holders may release from different threads.
//
// This lives in audio/core (beneath the format readers and the engine) because
// the converters and effects of audio/core are themselves sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/core/counted_handle.h"

// Full scale of the internal sample form.
inline constexpr int32_t kSampleFullScale = 1 << 19;  // 524288
// Peak bounds a source reports (the largest absolute sample it can deliver).
inline constexpr uint32_t kPeakBoundPcm = 0x7FFF0;       // integer PCM, 64-bit float
inline constexpr uint32_t kPeakBoundG711 = 0x7E000;      // A-law and mu-law
inline constexpr uint32_t kPeakBoundFloat32 = 0x1000A8;  // 32-bit float, not clipped
inline constexpr uint32_t kPeakBoundGsm = 0xFFFE0;
inline constexpr uint32_t kPeakBoundUnknown = 0x200000;  // sources that cannot tell

// Largest block a caller asks of the file readers in one Read.
inline constexpr int64_t kMaxReadFrames = 8192;

// Status of a source (0 usable).
enum LSoundSourceStatus : uint8_t {
    kSourceOk = 0,
    kSourceEmpty = 1,               // nothing was opened
    kSourceInputNotUsable = 2,      // a wrapped source is not usable
    kSourceCorrupt = 3,             // bad or corrupt header, impossible parameters
    kSourceOpenFailed = 4,          // the file could not be opened
    kSourceUnsupported = 5,         // format or codec not supported
    kSourceVariantUnsupported = 7,  // a known format's variant that is not decoded
    kSourceTooManyBlocks = 8,       // VOC file with more sound blocks than taken
    kSourceServiceNoFormat = 18,    // platform file service cannot tell format or length
};

// Query codes of GetInfo used in this library. Other codes are defined by the
// sources that answer them.
enum LSoundInfoCode : int32_t {
    // The sound pipe's reader answers with the frame (in the pipe's frames)
    // that a truncation of the writing end cut back to, once per cut that
    // reaches past what the reader has already delivered.
    kSoundInfoPipeCut = 0x70697063,  // 'pipc'
};

class LSoundSourceBase {
public:
    LSoundSourceBase(int32_t sampleRate, uint8_t channels, uint32_t peakBound);
    virtual ~LSoundSourceBase();

    LSoundSourceBase(const LSoundSourceBase&) = delete;
    LSoundSourceBase& operator=(const LSoundSourceBase&) = delete;

    // Fills exactly frames x channels samples and advances the position by
    // frames. Frames before 0 or at or past the end read as zeros.
    virtual void Read(int32_t* samples, int64_t frames) = 0;
    virtual int64_t GetPosition() = 0;
    virtual int64_t GetLength() = 0;
    virtual void Seek(int64_t frame);
    // A query by code: a source that answers updates *value and returns true.
    virtual bool GetInfo(int32_t code, int64_t* value);
    // True while the length is still open because data is still arriving.
    virtual bool IsGrowing();
    // Called when a growing source runs short; the base sleeps the whole time.
    virtual void WaitForData(uint32_t milliseconds);

    int32_t SampleRate() const { return m_sampleRate; }
    uint8_t Channels() const { return m_channels; }
    uint32_t PeakBound() const { return m_peakBound; }
    uint8_t Status() const { return m_status; }
    // Why the source is not usable, where the maker could say more than the
    // status code (for example the byte offset where a header went wrong).
    const std::string& StatusDetail() const { return m_statusDetail; }

    // Reference counting used by the handles.
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Lowers the count; deletes the object when it reaches 0.
    void Release();
    uint16_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    void SetStatus(uint8_t status) { m_status = status; }
    void SetStatus(uint8_t status, std::string detail) {
        m_status = status;
        m_statusDetail = std::move(detail);
    }
    void SetFormat(int32_t sampleRate, uint8_t channels, uint32_t peakBound) {
        m_sampleRate = sampleRate;
        m_channels = channels;
        m_peakBound = peakBound;
    }

private:
    int32_t m_sampleRate;
    uint8_t m_channels;
    uint32_t m_peakBound;
    uint8_t m_status = kSourceOk;
    std::atomic<uint16_t> m_refCount{0};
    std::string m_statusDetail;
};

// The source that stands in where there is nothing to read: 11025 Hz mono,
// reads silence of length 0.
class LSoundSourceNull : public LSoundSourceBase {
public:
    explicit LSoundSourceNull(uint8_t status = kSourceEmpty, std::string detail = {});
    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return 0; }
    int64_t GetLength() override { return 0; }
};

// Counted handle on a source; never empty (a default handle holds a fresh
// null source with status 1).
class LSoundSource : public LCountedHandle<LSoundSourceBase, LSoundSourceNull> {
public:
    using LCountedHandle::LCountedHandle;
};

// Makes a handle on a new null source carrying the status and detail.
LSoundSource LMakeNullSource(uint8_t status, std::string detail = {});
