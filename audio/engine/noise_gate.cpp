/*
 * Implements the band gate as a filter over an inner source. Each block is read, split into four
 * bands by a chain of one-pole filters, and measured by per-band peaks that set target gains. Two
 * band buffers alternate: m_current is played while m_next, already read, supplies the targets its
 * gains ramp toward. The output therefore trails the inner source by two blocks, which GetPosition
 * subtracts. Reset refills both buffers and sets the gains straight to their targets. Read swaps
 * the buffers and refills m_next at each block boundary, and Seek moves the inner source and calls
 * Reset.
 */
#include "audio/engine/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/core/gain_arithmetic.h"
#include "audio/core/sample_convert.h"

namespace {

constexpr int32_t kUnity = kGainUnityQ24;

}  // namespace

LNoiseBandLevels LNoiseReductionLevelsFromSetting(int level) {
    level = std::clamp(level, -127, 127);
    // A setting of -25 gives -22, -25, -28 and -25.
    const int offsets[4] = {3, 0, -3, 0};
    LNoiseBandLevels out{};
    for (int b = 0; b < 4; ++b) {
        const int v = level + offsets[b];
        out[static_cast<size_t>(b)] = v <= -127 ? kNoiseBandLevelNone : static_cast<int8_t>(std::min(v, 127));
    }
    return out;
}

void LNoiseReductionEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    if (input->Status() != kSourceOk) {
        output = input;
        return;
    }
    output = LSoundSource(new LNoiseReductionSource(input, m_levels));
}

void LNoiseReductionEffect::GetName(std::string& name) {
    name = "Background Noise Reduction";
}

int32_t LNoiseReductionSource::ThresholdFactor(int8_t level) {
    const uint32_t gain = LdBTables::Get().Gain(level);
    // A factor of 0 makes TargetGain return unity, so the band never closes.
    if (level <= -127 || gain == 0) return 0;
    const uint64_t factor = (uint64_t{1} << 40) / gain;
    return factor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(factor);
}

int32_t LNoiseReductionSource::TargetGain(int32_t d, int32_t t) {
    if (t == 0) return kUnity;  // no level: always open
    // d x t / 2^24 from the upper 20 and lower 12 bits of both.
    const int32_t dh = d >> 12, dl = d & 4095, th = t >> 12, tl = t & 4095;
    const int32_t v = LWrapAdd(LWrapAdd(LWrapMul(dh, th), LWrapMul(dl, th) >> 12), LWrapMul(tl, dh) >> 12);
    // Linear between the bounds: 512 gives 0, 1536 gives 2^23 (half), and 2560 gives exactly 2^24.
    if (v < 512) return 0;
    if (v > 2560) return kUnity;
    return v * 8192 - 4194304;  // opens 12 dB below the level, fully open about 2 dB above it
}

LNoiseReductionSource::LNoiseReductionSource(const LSoundSource& inner, const LNoiseBandLevels& levels)
    : LSoundSourceFilter(inner) {
    const int32_t rate = SampleRate();
    const double frequencies[kBands] = {50, 400, 1100, 2600};
    for (int b = 0; b < kBands; ++b) {
        m_coefficients[static_cast<size_t>(b)] = LOnePoleCoefficient(frequencies[b], rate);
        m_factors[static_cast<size_t>(b)] = ThresholdFactor(levels[static_cast<size_t>(b)]);
    }
    // 44100 Hz gives 1470-frame blocks and 48000 Hz gives 1600. Rates below 600 use 20 frames.
    m_block = rate < 600 ? 20 : std::min<int64_t>(rate / 30, 8192);
    m_attack = m_block;
    m_release = 2 * m_block;
    const size_t ch = Channels();
    // Each buffer holds one block of interleaved frames.
    const size_t n = static_cast<size_t>(m_block) * ch;
    for (int b = 0; b < kBands; ++b) {
        m_states[static_cast<size_t>(b)].assign(ch, 0);
        m_current[static_cast<size_t>(b)].assign(n, 0);
        m_next[static_cast<size_t>(b)].assign(n, 0);
    }
    m_input.assign(n, 0);
    // Reset reads the first two blocks from the inner source right away.
    if (Status() == kSourceOk) Reset();
}

void LNoiseReductionSource::ReadAndSplit(BandBuffers& bands) {
    const int ch = Channels();
    // Filter states carry over per channel from block to block, so the bands stay continuous
    // across block edges.
    m_inner->Read(m_input.data(), m_block);
    const int32_t c50 = m_coefficients[0], c400 = m_coefficients[1], c1100 = m_coefficients[2],
                  c2600 = m_coefficients[3];
    for (int c = 0; c < ch; ++c) {
        int32_t s0 = m_states[0][static_cast<size_t>(c)], s1 = m_states[1][static_cast<size_t>(c)];
        int32_t s2 = m_states[2][static_cast<size_t>(c)], s3 = m_states[3][static_cast<size_t>(c)];
        for (int64_t f = 0; f < m_block; ++f) {
            const size_t i = static_cast<size_t>(f * ch + c);
            const int32_t x = m_input[i];
            const int32_t x1 = LWrapSub(x, s0 / 256);  // below about 50 Hz is dropped
            s1 = LWrapAdd(s1, LWrapMul(LWrapSub(x1, s1 / 256), c400));
            const int32_t band0 = s1 / 256;
            // Each stage subtracts its low band before the next stage, so the four bands add back
            // up to x1.
            const int32_t x2 = LWrapSub(x1, band0);
            s2 = LWrapAdd(s2, LWrapMul(LWrapSub(x2, s2 / 256), c1100));
            const int32_t band1 = s2 / 256;
            const int32_t x3 = LWrapSub(x2, band1);
            s3 = LWrapAdd(s3, LWrapMul(LWrapSub(x3, s3 / 256), c2600));
            const int32_t band2 = s3 / 256;
            // Updated after x1 is formed, so the low cut uses the state from the previous sample.
            s0 = LWrapAdd(s0, LWrapMul(c50, x1));
            bands[0][i] = band0;
            bands[1][i] = band1;
            bands[2][i] = band2;
            bands[3][i] = LWrapSub(x3, band2);
        }
        m_states[0][static_cast<size_t>(c)] = s0;
        m_states[1][static_cast<size_t>(c)] = s1;
        m_states[2][static_cast<size_t>(c)] = s2;
        m_states[3][static_cast<size_t>(c)] = s3;
    }
}

void LNoiseReductionSource::Targets(const BandBuffers& bands, int32_t targets[kBands]) const {
    int32_t e[kBands];
    for (int b = 0; b < kBands; ++b)
        e[b] = LPeakAbsInt32(bands[static_cast<size_t>(b)].data(), m_block, Channels());
    // Each band's peak less what its neighbours leak into it.
    const int32_t d[kBands] = {
        LWrapSub(e[0], e[1] / 4),
        LWrapSub(LWrapSub(e[1], e[0] / 16), e[2] / 4),
        LWrapSub(LWrapSub(e[2], e[1] / 8), e[3] / 16),
        LWrapSub(e[3], e[2] / 8),
    };
    for (int b = 0; b < kBands; ++b)
        targets[b] = TargetGain(d[b], m_factors[static_cast<size_t>(b)]);
}

void LNoiseReductionSource::Reset() {
    for (auto& s : m_states)
        std::fill(s.begin(), s.end(), 0);
    ReadAndSplit(m_current);
    ReadAndSplit(m_next);
    int32_t targets[kBands];
    Targets(m_next, targets);
    for (int b = 0; b < kBands; ++b) {
        // Gains start at the targets of the block after the current one with no ramp, so the first
        // block plays at steady gains.
        m_gains[static_cast<size_t>(b)] = targets[b];
        m_increments[static_cast<size_t>(b)] = 0;
    }
    m_position = 0;
}

void LNoiseReductionSource::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    const int ch = Channels();
    if (Status() != kSourceOk) {
        std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
        return;
    }
    while (frames > 0) {
        if (m_position == m_block) {
            std::swap(m_current, m_next);
            ReadAndSplit(m_next);
            int32_t targets[kBands];
            Targets(m_next, targets);
            for (int b = 0; b < kBands; ++b) {
                const int64_t from = m_gains[static_cast<size_t>(b)];
                // Rises take one block, falls two (four for the lowest band). Unity falling over
                // 2940 frames steps by -5706 a frame and is about half-way down after one
                // 1470-frame block, when the next target replaces the slope.
                const int64_t length = targets[b] > from ? m_attack : (b == 0 ? 4 * m_block : m_release);
                m_increments[static_cast<size_t>(b)] = static_cast<int32_t>((targets[b] - from) / length);
            }
            m_position = 0;
        }
        // A request may end or begin mid-block, and the next call resumes at m_position.
        const int64_t n = std::min(m_block - m_position, frames);
        int32_t g0 = m_gains[0], g1 = m_gains[1], g2 = m_gains[2], g3 = m_gains[3];
        const int32_t i0 = m_increments[0], i1 = m_increments[1], i2 = m_increments[2], i3 = m_increments[3];
        const size_t start = static_cast<size_t>(m_position * ch);
        const int32_t* b0 = m_current[0].data() + start;
        const int32_t* b1 = m_current[1].data() + start;
        const int32_t* b2 = m_current[2].data() + start;
        const int32_t* b3 = m_current[3].data() + start;
        for (int64_t f = 0; f < n; ++f) {
            for (int c = 0; c < ch; ++c) {
                const int64_t i = f * ch + c;
                // With every gain at unity this is x1 again, up to Q24 rounding.
                samples[i] = LWrapAdd(LWrapAdd(LMulQ24(g0, b0[i]), LMulQ24(g1, b1[i])),
                                      LWrapAdd(LMulQ24(g2, b2[i]), LMulQ24(g3, b3[i])));
            }
            g0 += i0;
            g1 += i1;
            g2 += i2;
            g3 += i3;
        }
        // Saved so a read that stops mid-block continues the ramp.
        m_gains = {g0, g1, g2, g3};
        samples += n * ch;
        frames -= n;
        m_position += n;
    }
}

int64_t LNoiseReductionSource::GetPosition() {
    // Inner at 4410 with 1470-frame blocks and position 0 gives 1470.
    return m_inner->GetPosition() - 2 * m_block + m_position;
}

void LNoiseReductionSource::Seek(int64_t frame) {
    m_inner->Seek(frame);
    // Reset reads two blocks past the new point, so a seek costs two block reads.
    if (Status() == kSourceOk) Reset();
}
