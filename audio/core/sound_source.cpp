/*
 * Holds base source construction with fallbacks for a bad format. Also holds the default queries
 * that do nothing, a sleeping wait, reference counting and the silent null source.
 */
#include "audio/core/sound_source.h"

#include <cerrno>
#include <cstring>
#include <ctime>

LSoundSourceBase::LSoundSourceBase(int32_t sampleRate, uint8_t channels, uint32_t peakBound)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_peakBound(peakBound) {
    // An invalid format still yields a usable source: rate 44100 or 1 channel, with status
    // kSourceCorrupt.
    if (m_sampleRate < 1) {
        m_sampleRate = 44100;
        m_status = kSourceCorrupt;
    }
    if (m_channels == 0) {
        m_channels = 1;
        m_status = kSourceCorrupt;
    }
}

LSoundSourceBase::~LSoundSourceBase() = default;

void LSoundSourceBase::Seek(int64_t) {}

bool LSoundSourceBase::GetInfo(int32_t, int64_t*) {
    return false;
}

bool LSoundSourceBase::IsGrowing() {
    return false;
}

void LSoundSourceBase::WaitForData(uint32_t milliseconds) {
    // Milliseconds are split into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns.
    timespec want{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec rest{};
    // A signal cuts the sleep short; sleep again for what is left.
    while (nanosleep(&want, &rest) != 0 && errno == EINTR)
        want = rest;
}

void LSoundSourceBase::Release() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

LSoundSourceNull::LSoundSourceNull(uint8_t status, std::string detail)
    : LSoundSourceBase(11025, 1, kPeakBoundUnknown) {
    SetStatus(status, std::move(detail));
}

void LSoundSourceNull::Read(int32_t* samples, int64_t frames) {
    // The null source is mono, so frames samples cover the block; zero or negative frames write
    // nothing.
    if (frames > 0) std::memset(samples, 0, static_cast<size_t>(frames) * sizeof(int32_t));
}

LSoundSource LMakeNullSource(uint8_t status, std::string detail) {
    return LSoundSource(new LSoundSourceNull(status, std::move(detail)));
}
