/*
 * Implements the sample ring as an array with atomic read and write indices. FreeSamples holds one
 * slot in reserve, so equal indices mean empty. FillFromSource and ReadOut move data in
 * chunk-sized pieces through separate scratch buffers, m_chunkB on the feeder side and m_chunkA on
 * the render side. Get wakes a producer that armed the room signal once the space it asked for is
 * free. LMeanSquareToLevel turns each channel's mean square into the meter level that ReadOut
 * reports.
 */
#include "audio/engine/sample_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/core/gain_arithmetic.h"

signed char LMeanSquareToLevel(int64_t ms) {
    // A zero or negative mean square yields the silence value 129.
    if (ms <= 0) return static_cast<signed char>(129);
    // The rounding offset takes the sign of the logarithm. For example, 8388626 gives 0 + 0.5,
    // truncated to 0; 838862 gives about -10.0 - 0.5, truncated to -10.
    const double v = std::trunc(10.0 * std::log10(static_cast<double>(ms) / 8388626.0) + (ms >= 8388626 ? 0.5 : -0.5));
    return static_cast<signed char>(std::clamp(v, -127.0, 127.0));
}

// The rate is not used. Contents and indices are reset, and then SetChannels sizes both scratch
// buffers to chunk frames times channels.
void LCARingBuffer::Init(int32_t, uint8_t channels, uint64_t size, uint64_t chunk) {
    m_size = size;
    m_data.assign(size, 0);
    m_read.store(0);
    m_write.store(0);
    m_chunk = chunk;
    SetChannels(channels);
}

void LCARingBuffer::SetChannels(uint8_t channels) {
    m_channels = channels ? channels : 1;
    // Frame capacity rounds down; for example, 10 samples at 3 channels give 3 frames.
    m_frameCapacity = static_cast<int64_t>(m_size / m_channels);
    m_chunkA.assign(m_chunk * m_channels, 0);
    m_chunkB.assign(m_chunk * m_channels, 0);
    Clear();
}

uint64_t LCARingBuffer::UsedSamples() const {
    const uint64_t w = m_write.load(std::memory_order_acquire), r = m_read.load(std::memory_order_acquire);
    // When the write index has wrapped behind the read index, the used span is r to the end plus 0
    // to w; size 8, r 6 and w 2 give 8 - 6 + 2 = 4.
    return w >= r ? w - r : m_size - r + w;
}

uint64_t LCARingBuffer::FreeSamples() const {
    // One slot less than the array, so filling never brings write back to read, which would read
    // as empty.
    return m_size - 1 - UsedSamples();
}

// Copies in at most two pieces, up to the array's end and then the wrapped remainder. n is not
// checked against FreeSamples, so the caller must keep within it. The release store publishes the
// data before the new index.
void LCARingBuffer::Put(const int32_t* samples, uint64_t n) {
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    const uint64_t first = std::min(n, m_size - w);
    std::memcpy(m_data.data() + w, samples, first * sizeof(int32_t));
    std::memcpy(m_data.data(), samples + first, (n - first) * sizeof(int32_t));
    m_write.store((w + n) % m_size, std::memory_order_release);
}

void LCARingBuffer::Get(int32_t* out, uint64_t n) {
    const uint64_t r = m_read.load(std::memory_order_relaxed);
    const uint64_t first = std::min(n, m_size - r);
    std::memcpy(out, m_data.data() + r, first * sizeof(int32_t));
    std::memcpy(out + first, m_data.data(), (n - first) * sizeof(int32_t));
    m_read.store((r + n) % m_size, std::memory_order_release);
    // Pairs with the fence in ArmRoomSignal: either the producer sees this
    // read index or this side sees its request.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The exchange lets only one caller clear the request, so the signal is set once per request.
    if (m_roomWanted.load(std::memory_order_relaxed) &&
        FreeSamples() >= m_roomWantedSamples.load(std::memory_order_relaxed) &&
        m_roomWanted.exchange(false, std::memory_order_acq_rel))
        m_room.Set();
}

bool LCARingBuffer::ArmRoomSignal(int64_t frames) {
    // The request is capped at one frame below capacity, since a whole-ring request could never be
    // met.
    const uint64_t samples = static_cast<uint64_t>(std::min(frames, m_frameCapacity - 1)) * m_channels;
    // The signal is reset before the request is published, so a set made by Get after this point
    // is not lost.
    m_room.Reset();
    m_roomWantedSamples.store(samples, std::memory_order_relaxed);
    m_roomWanted.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (FreeSamples() < samples) return false;
    m_roomWanted.store(false, std::memory_order_relaxed);  // a set that raced with this is only a spare wake-up
    return true;
}

void LCARingBuffer::Clear() {
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
}

void LCARingBuffer::FillFromSource(LSoundSourceBase& source, int64_t n) {
    // Never reads past the source's end; a position at or beyond the length makes n zero or
    // negative, and nothing is read.
    n = std::min(n, source.GetLength() - source.GetPosition());
    while (n > 0) {
        const int64_t m = std::min<int64_t>(n, static_cast<int64_t>(m_chunk));
        source.Read(m_chunkB.data(), m);
        Put(m_chunkB.data(), static_cast<uint64_t>(m) * m_channels);
        n -= m;
    }
}

void LCARingBuffer::ReadOut(int32_t* out, int64_t n, int32_t gain, signed char* levels) {
    const int ch = m_channels;
    while (n > 0) {
        const int64_t m = std::min<int64_t>(n, static_cast<int64_t>(m_chunk));
        const size_t count = static_cast<size_t>(m * ch);
        Get(m_chunkA.data(), count);
        for (int c = 0; c < ch; ++c) {
            int64_t sum = 0;
            for (int64_t f = 0; f < m; ++f) {
                // Each sample is shifted down 5 bits before squaring; a full-scale 2^19 sample
                // gives (2^14)^2 = 2^28.
                const int64_t x = m_chunkA[static_cast<size_t>(f * ch + c)] >> 5;
                sum += x * x;
            }
            // The level covers this chunk only, so after a multi-chunk call, levels holds the last
            // chunk's values.
            levels[c] = LMeanSquareToLevel(sum / m);
        }
        if (gain != kWorkingGainUnity) LScaleSamplesByGain(gain, m_chunkA.data(), count);
        // Full scale 2^19 becomes 2^31; beyond it the sample saturates instead of wrapping.
        for (size_t i = 0; i < count; ++i)
            out[i] =
                static_cast<int32_t>(static_cast<uint32_t>(std::clamp(m_chunkA[i], -(1 << 19), (1 << 19) - 1)) << 12);
        out += count;
        n -= m;
    }
}
