/*
 * Wraps a source so its first fadeFrames frames blend from a partner into the input and its last
 * fadeFrames frames blend from the input into the partner's final fadeFrames frames. The
 * constructor builds linear ramps. Read tracks m_framesRead through three zones: head, plain
 * middle and tail. Past the input's length it writes zeros. A partner with a different channel
 * count counts as silence, so the input fades in from nothing and out to nothing.
 */
#include "audio/core/crossfade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LCrossfadeEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    output = LSoundSource(new LCrossfadeSource(input, m_partner, m_fadeFrames));
}

LCrossfadeSource::LCrossfadeSource(const LSoundSource& input, const LSoundSource& partner, int64_t fadeFrames)
    : LSoundSourceFilter(input),
      m_partner(partner),
      m_fadeFrames(std::max<int64_t>(fadeFrames, 0)) {
    // With 4 fade frames the in ramp is 0, 0.25, 0.5, 0.75 and the out ramp is 1, 0.75, 0.5, 0.25.
    m_fadeIn.resize(static_cast<size_t>(m_fadeFrames));
    m_fadeOut.resize(static_cast<size_t>(m_fadeFrames));
    for (int64_t i = 0; i < m_fadeFrames; ++i) {
        const float q = static_cast<float>(i) / static_cast<float>(m_fadeFrames);
        m_fadeIn[static_cast<size_t>(i)] = q;
        m_fadeOut[static_cast<size_t>(i)] = 1.0f - q;
    }
}

void LCrossfadeSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    const int64_t n = m_fadeFrames;
    const int64_t len = m_inner->GetLength();
    // With len 100 and n 10, frames 0-9 are the head, 10-89 the plain middle and 90-99 the tail.
    const int64_t endZone = len - n;
    // A partner of another channel count cannot be mixed in sample by sample.
    const bool partnerFits = m_partner->Channels() == ch;
    std::vector<int32_t> a, b;
    while (frames > 0) {
        const int64_t pos = m_framesRead;
        int64_t k;
        if (pos < n && pos < len) {
            k = std::min({n - pos, frames, len - pos});
            a.resize(static_cast<size_t>(k * ch));
            // Zero-filled, so a partner that does not fit contributes silence to the mix.
            b.assign(static_cast<size_t>(k * ch), 0);
            m_inner->Read(a.data(), k);
            if (partnerFits) m_partner->Read(b.data(), k);
            for (int64_t f = 0; f < k; ++f) {
                const size_t i = static_cast<size_t>(pos + f);
                for (int c = 0; c < ch; ++c) {
                    const size_t s = static_cast<size_t>(f * ch + c);
                    // The sum is truncated toward zero when converted to an integer sample.
                    samples[s] = static_cast<int32_t>(
                        std::trunc(static_cast<float>(b[s]) * m_fadeOut[i] + static_cast<float>(a[s]) * m_fadeIn[i]));
                }
            }
        } else if (pos < endZone) {
            k = std::min(frames, endZone - pos);
            // Seeking on every middle chunk sets the partner at its last n frames for the tail;
            // with len 15 and n 10 the middle is skipped, the partner is never re-seeked, and the
            // tail's frames 10-14 use ramp entries 5-9.
            if (partnerFits) m_partner->Seek(m_partner->GetLength() - n);
            m_inner->Read(samples, k);
        } else if (pos < len) {
            k = std::min(len - pos, frames);
            a.resize(static_cast<size_t>(k * ch));
            b.assign(static_cast<size_t>(k * ch), 0);
            m_inner->Read(a.data(), k);
            if (partnerFits) m_partner->Read(b.data(), k);
            for (int64_t f = 0; f < k; ++f) {
                const size_t j = static_cast<size_t>(std::max<int64_t>(pos - endZone + f, 0));
                for (int c = 0; c < ch; ++c) {
                    const size_t s = static_cast<size_t>(f * ch + c);
                    samples[s] = static_cast<int32_t>(
                        std::trunc(static_cast<float>(a[s]) * m_fadeOut[j] + static_cast<float>(b[s]) * m_fadeIn[j]));
                }
            }
        } else {
            // Reads past the end yield silence but still count toward m_framesRead.
            std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
            m_framesRead += frames;
            return;
        }
        samples += k * ch;
        frames -= k;
        m_framesRead += k;
    }
}
