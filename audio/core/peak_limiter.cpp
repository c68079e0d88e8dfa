/*
 * Wraps a source in a three-block look-ahead limiter. Read plays the current block while the next
 * two are already read. At each block boundary it rotates the buffers, refills the freed one from
 * the input and starts a new linear ramp toward the gains of the coming blocks. Position, seek and
 * info queries account for the frames held ahead.
 */
#include "audio/core/peak_limiter.h"

#include <algorithm>
#include <cstring>

#include "audio/core/gain_arithmetic.h"
#include "audio/core/sample_convert.h"

void LPeakLimiterEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    // The peak bound is compared in 64 bits; at or below the level, the input itself is the output
    // and no filter is added.
    if (static_cast<int64_t>(input->PeakBound()) > m_level) {
        output = LSoundSource(new LPeakLimiterSource(input, m_level));
        return;
    }
    output = input;
}

void LPeakLimiterEffect::GetName(std::string& name) {
    name = "Peak Limiter";
}

LPeakLimiterSource::LPeakLimiterSource(const LSoundSource& inner, int32_t level)
    : LSoundSourceFilter(inner, inner->SampleRate(), inner->Channels(),
                         static_cast<uint32_t>(std::clamp<int32_t>(level, 0, 0x3FFFFF))),
      m_level(level) {
    const int64_t rate = SampleRate();
    // At 44100 Hz the block is 630 frames for a growing input and 1260 otherwise, so the
    // look-ahead is 1890 or 3780 frames.
    m_block = std::clamp<int64_t>(m_inner->IsGrowing() ? rate / 70 : rate / 35, 16, 8192);
    m_lookAhead = 3 * m_block;
    m_readIndex = m_lookAhead;
    const size_t n = static_cast<size_t>(m_block * Channels());
    m_current.assign(n, 0);
    m_next.assign(n, 0);
    m_afterNext.assign(n, 0);
}

int32_t LPeakLimiterSource::BlockGain(int32_t level, int32_t peak) {
    if (level >= peak) return kUnity;
    // About level / peak in Q24, in the 32-bit steps the gain was defined by.
    const int64_t divisor = (static_cast<int64_t>(peak) + 64) >> 6;
    const int64_t q = (static_cast<int64_t>(level) * 512) / divisor;
    return static_cast<int32_t>(std::clamp<int64_t>(q * 512, 0, INT32_MAX));
}

void LPeakLimiterSource::FillBlock(std::vector<int32_t>& buffer, int32_t& gain) {
    m_inner->Read(buffer.data(), m_block);
    gain = BlockGain(m_level, LPeakAbsInt32(buffer.data(), m_block, Channels()));
}

void LPeakLimiterSource::StartRamp(int32_t from) {
    const int64_t g = from;
    const int64_t average = (static_cast<int64_t>(m_previousGain) + m_currentGain + m_nextGain + m_afterNextGain) / 4;
    // The ramp aims at the lower of the four-gain average and the smaller of the current and next
    // gains. The division's remainder goes into the first frame's gain, so after m_block steps the
    // gain lands exactly on the target; for example, delta -8389632 over 1260 frames gives step
    // -6658 and a start lowered by 552.
    const int64_t delta = std::min(average - g, static_cast<int64_t>(std::min(m_currentGain, m_nextGain)) - g);
    m_step = static_cast<int32_t>(delta / m_block);
    m_gain = static_cast<int32_t>(g + delta % m_block);
    m_readIndex = 0;
}

void LPeakLimiterSource::FirstFill() {
    FillBlock(m_current, m_currentGain);
    FillBlock(m_next, m_nextGain);
    FillBlock(m_afterNext, m_afterNextGain);
    m_previousGain = m_currentGain;
    m_needFill = false;
    StartRamp(m_currentGain);
}

void LPeakLimiterSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    if (frames <= 0) return;
    if (Status() != kSourceOk) {
        std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
        return;
    }
    // Pending at the first read and after a seek on a growing input that lacked three blocks.
    if (m_needFill) FirstFill();
    while (frames > 0) {
        const int64_t n = std::min(m_block - m_readIndex, frames);
        const int32_t* src = m_current.data() + m_readIndex * ch;
        if (m_gain >= kUnity && m_step == 0) {
            std::memcpy(samples, src, static_cast<size_t>(n * ch) * sizeof(int32_t));
        } else {
            int32_t g = m_gain;
            for (int64_t f = 0; f < n; ++f) {
                for (int c = 0; c < ch; ++c)
                    samples[f * ch + c] = LMulQ24(g, src[f * ch + c]);
                g += m_step;
            }
            m_gain = g;
        }
        samples += n * ch;
        frames -= n;
        m_readIndex += n;
        if (m_readIndex == m_block) {
            // Next becomes current; the old current buffer takes a new block.
            std::swap(m_current, m_next);
            std::swap(m_next, m_afterNext);
            m_previousGain = m_currentGain;
            m_currentGain = m_nextGain;
            m_nextGain = m_afterNextGain;
            // The new ramp starts where the last one ended, so successive ramps join without a
            // jump.
            FillBlock(m_afterNext, m_afterNextGain);
            StartRamp(m_gain);
        }
    }
}

int64_t LPeakLimiterSource::GetPosition() {
    // Zero before the first fill; once blocks are buffered it is negative, because the inner
    // source is lookAhead - readIndex frames ahead of the output.
    int64_t d = m_readIndex - m_lookAhead;
    m_inner->GetInfo(kSoundInfoTranslateFrames, &d);
    return m_inner->GetPosition() + d;
}

int64_t LPeakLimiterSource::GetLength() {
    // While the input grows, the last three blocks are not yet readable: the
    // look-ahead must not run past the data that has arrived.
    const int64_t length = m_inner->GetLength();
    return m_inner->IsGrowing() ? length - m_lookAhead : length;
}

void LPeakLimiterSource::Seek(int64_t frame) {
    m_inner->Seek(frame);
    // A growing input that has not three blocks past the frame yet would
    // deliver zeros in place of audio still to come: fill at the first read.
    if (m_inner->IsGrowing() && m_inner->GetLength() - frame < m_lookAhead) {
        m_needFill = true;
        m_readIndex = m_lookAhead;
        return;
    }
    // Otherwise the three blocks are read from the new frame at once.
    FirstFill();
}

bool LPeakLimiterSource::GetInfo(int32_t code, int64_t* value) {
    if (!value) return false;
    if (code == kSoundInfoFramesReadAhead) {
        *value = m_lookAhead - m_readIndex;
        return true;
    }
    if (code == kSoundInfoAdjustPosition) {
        // This is the same read-ahead as in GetPosition, subtracted from the value before the
        // inner source adjusts it further.
        int64_t d = m_readIndex - m_lookAhead;
        m_inner->GetInfo(kSoundInfoTranslateFrames, &d);
        *value -= d;
        m_inner->GetInfo(kSoundInfoAdjustPosition, value);
        return true;
    }
    return m_inner->GetInfo(code, value);
}
