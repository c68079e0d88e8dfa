/*
 * Holds base sink construction and reference counting, plus the failed null sink and the
 * frame-counting sink.
 */
#include "audio/core/sound_sink.h"

LSoundSinkBase::LSoundSinkBase(uint32_t sampleRate, uint8_t channels, int32_t reserved)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_reserved(reserved) {
    // Zero channels become 1 and the sink is marked failed, so Channels() never reports 0.
    if (m_channels == 0) {
        m_channels = 1;
        SetFailed();
    }
}

LSoundSinkBase::~LSoundSinkBase() = default;

void LSoundSinkBase::Truncate(int64_t) {}

void LSoundSinkBase::Release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

LSoundSinkNull::LSoundSinkNull(std::string detail)
    : LSoundSinkBase(44100, 1, -1) {
    SetFailed(std::move(detail));
}

LCountingSink::LCountingSink()
    : LSoundSinkBase(22050, 1, -1) {}

void LCountingSink::Write(const int32_t*, int64_t frames) {
    AddFramesWritten(frames);
}

LSoundSink LMakeNullSink(std::string detail) {
    return LSoundSink(new LSoundSinkNull(std::move(detail)));
}
