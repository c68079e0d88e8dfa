/*
 * Builds a Q16 windowed-sinc polyphase table and converts an inner source's frames to another rate
 * through it. The constructor stores the rows in the order successive output frames use them, with
 * the input step after each, plus a 16-bit copy when the rows fit. Refill moves input into a
 * history buffer block by block, keeping a 63-frame overlap and scaling each block to 16-bit
 * range. Read hands runs of frames to the kernel, refilling whenever the read position reaches the
 * history's end.
 */
#include "audio/core/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "audio/core/sample_convert.h"

namespace {

// Modified Bessel function of order 0, seven terms of its series.
long double BesselI0(long double x) {
    long double sum = 1.0L, term = 1.0L;
    const long double half = x / 2.0L;
    for (int k = 1; k <= 6; ++k) {
        term *= (half / k) * (half / k);
        sum += term;
    }
    return sum;
}

}  // namespace

void LBuildResampleTable(LResampleTable& table, int32_t inputRate, int32_t outputRate, int32_t taps, bool widerMargin,
                         bool approximate) {
    inputRate = std::max(inputRate, 1);
    outputRate = std::max(outputRate, 1);
    int64_t L = 1, M = 1;
    // In the exact case L is outputRate / gcd(inputRate mod outputRate, outputRate) and M/L is the
    // exact rate ratio: 44100 to 48000 gives L 160, M 147, and 96000 to 48000 gives r 0, L 1, M 2.
    if (!approximate) {
        const int64_t r = inputRate % outputRate;
        if (r != 0) {
            L = 2;
            while ((L * r) % outputRate != 0)
                ++L;  // ends by outputRate at the latest
        }
        M = static_cast<int64_t>(inputRate) * L / outputRate;
    } else {
        // best starts at the ratio itself, only a strictly smaller error replaces it, and an error
        // under 1e-5 stops the search. For 44100 to 48000 this again gives L 160, because no
        // smaller denominator comes that close to 147/160.
        const double ratio = static_cast<double>(inputRate) / outputRate;
        double best = ratio;
        int64_t bestU = 1;
        for (int u = 1; u <= 255; ++u) {
            const double err =
                std::fabs(ratio - static_cast<double>(static_cast<int64_t>(std::llround(ratio * u)) % 65536) / u);
            if (err < best) {
                best = err;
                bestU = u;
                if (err < 0.00001) break;
            }
        }
        L = bestU;
        M = std::llround(ratio * static_cast<double>(L));
    }
    table.phases = static_cast<int32_t>(L);
    table.step = static_cast<int32_t>(std::max<int64_t>(M, 1));
    table.taps = taps;

    long double fc, beta;
    // fc is the cutoff relative to the input's half rate. When downsampling it sits a margin below
    // the output's: 48000 to 44100 gives 0.91875 - 0.046875 = 0.871875. beta shapes the Kaiser
    // window formed with BesselI0.
    if (outputRate > inputRate) {
        fc = 0.975L;
        beta = 5.6L;
    } else {
        fc = static_cast<long double>(outputRate) / inputRate - (widerMargin ? 0.09375L : 0.046875L);
        beta = 4.538L;
    }
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double i0Beta = BesselI0(beta);
    const int32_t halfTaps = taps >> 1;
    const long double half = halfTaps + 1;
    table.coefficients.assign(static_cast<size_t>(L) * taps, 0);
    for (int64_t p = 0; p < L; ++p) {
        int32_t* row = table.coefficients.data() + p * taps;
        for (int32_t j = -halfTaps, col = 0; j <= halfTaps && col < taps; ++j, ++col) {
            // Phase p delays the sinc by p/L of an input frame. t is 0 only at phase 0's centre
            // column, where sinc and window are both 1, giving for example floor(0.975*65536 +
            // 0.5) = 63898.
            const long double t = j - static_cast<long double>(p) / L;
            long double c;
            if (t == 0) {
                c = std::floor(fc * 65536.0L + 0.5L);
            } else {
                const long double x = pi * fc * t;
                const long double w = 1.0L - (t * t) / (half * half);
                c = fc * 65536.0L / i0Beta * std::sin(x) / x * BesselI0(beta * std::sqrt(std::max(w, 0.0L)));
                c = std::round(c);  // half away from zero
            }
            row[col] = static_cast<int32_t>(c);
        }
    }
}

// ---- LRateConverterSource

LRateConverterSource::LRateConverterSource(const LSoundSource& inner, int32_t targetRate, bool widerMargin,
                                           bool approximate)
    : LSoundSourceFilter(inner, targetRate, inner->Channels(),
                         inner->PeakBound() <= 0x100000 ? inner->PeakBound() * 2 : inner->PeakBound()) {
    LBuildResampleTable(m_table, inner->SampleRate(), SampleRate(), kTaps, widerMargin, approximate);
    // The padded row's zero tap reads the frame after a window, which is
    // still inside the history: a window starts below m_historyFrames.
    m_history.assign(static_cast<size_t>((kHistoryFrames + kTaps) * Channels()), 0);
    // The rows are stored in the order the output frames use them (each
    // frame steps the phase by M mod L), so the kernels read them one after
    // another instead of jumping across a table larger than the cache. Each
    // cycle of phases is repeated up to a period a batch fits in, and the
    // first rows again after it, so a batch never turns back (resample_kernels.h).
    const int32_t L = m_table.phases, part = m_table.step % L, whole = m_table.step / L;
    // Each output frame moves the phase by part and the input by whole, plus one when the phase
    // passes L. cycle counts the phases that one start reaches. L 160, M 147 gives cycle 160,
    // period 160 and span 163. L 1, M 2 gives cycle 1, period 4 so that a batch fits, and span 7.
    const int32_t cycle = L / std::gcd(part, L);
    m_period = cycle * ((kResampleBatchRows + cycle - 1) / cycle);
    m_span = m_period + kResampleBatchRows - 1;
    const size_t slots = static_cast<size_t>(L / cycle) * static_cast<size_t>(m_span);
    m_rows.assign(slots * kResampleRowTaps, 0);
    m_advance.assign(slots, 0);
    m_phaseOf.assign(slots, 0);
    m_rowOf.assign(static_cast<size_t>(L), -1);
    int32_t base = 0;
    for (int32_t start = 0; start < L; ++start) {
        if (m_rowOf[static_cast<size_t>(start)] >= 0) continue;
        // Rows past the first cycle repeat earlier phases. The advance takes the carry on wrap: p
        // 20 plus part 147 reaches 167 of L 160, so the advance is whole + 1 and the next phase is
        // 7.
        for (int32_t j = 0, p = start; j < m_span; ++j, p = (p + part) % L) {
            const size_t row = static_cast<size_t>(base + j);
            if (j < cycle) m_rowOf[static_cast<size_t>(p)] = base + j;
            std::copy_n(m_table.Row(p), kTaps, m_rows.data() + row * kResampleRowTaps);
            m_phaseOf[row] = p;
            m_advance[row] = whole + (p + part >= L ? 1 : 0);
        }
        base += m_span;
    }
    m_narrowRows.assign(m_rows.size() + 32, 0);
    // This counts the elements up to the next 64-byte boundary: a buffer starting 48 bytes past
    // one skips 8 values. The 32 spare values keep the shifted rows inside the buffer.
    m_narrowRowsAt = (64 - reinterpret_cast<uintptr_t>(m_narrowRows.data()) % 64) % 64 / sizeof(int16_t);
    m_narrowExcess.assign(slots * kResampleExcessTaps, 0);
    m_narrowRowsFit = LNarrowResampleRows(m_rows.data(), static_cast<int64_t>(slots),
                                          m_narrowRows.data() + m_narrowRowsAt, m_narrowExcess.data());
    if (m_narrowRowsFit) m_narrowHistory.assign(static_cast<size_t>((kHistoryFrames + kTaps) * Channels()), 0);
    m_kernel = LGetResampleKernel(Channels(), LBestResampleKernelSet());
}

bool LRateConverterSource::UseKernels(LResampleKernelSet set) {
    LResampleKernel kernel = LGetResampleKernel(Channels(), set);
    if (!kernel) return false;
    m_kernel = kernel;
    return true;
}

void LRateConverterSource::Refill() {
    const int ch = Channels();
    // When fewer than 257 frames of room are left, the 63-frame tail that later windows still read
    // moves to the front. The read position moves back with it, so it still names the same frame.
    if (m_historyFrames > kHistoryFrames - 257) {
        // Keep the last 63 frames as the overlap of the next block.
        std::memmove(Frame(0), Frame(m_historyFrames), static_cast<size_t>(kTaps * ch) * sizeof(int32_t));
        m_readPosition -= m_historyFrames;
        m_historyFrames = 0;
    }
    int32_t* overlap = Frame(m_historyFrames);
    // The overlap still carries the last block's shift. Undoing it, unsigned so that negative
    // values shift with defined results, lets the whole block take one new shift below; the bits
    // rounded off earlier stay lost.
    if (m_blockShift > 0) {
        for (int64_t i = 0; i < kTaps * ch; ++i)
            overlap[i] = static_cast<int32_t>(static_cast<uint32_t>(overlap[i]) << m_blockShift);
    }
    // A growing source is read only up to its reported length, or 64 frames when it reports none
    // left.
    int64_t room = kHistoryFrames - m_historyFrames;
    if (m_inner->IsGrowing()) {
        const int64_t left = m_inner->GetLength() - m_inner->GetPosition();
        room = std::min(room, left > 0 ? left : 64);
    }
    const int64_t n = std::min<int64_t>(room, kMaxReadFrames);
    m_inner->Read(Frame(m_historyFrames + kTaps), n);

    const int64_t count = (kTaps + n) * ch;
    const int32_t peak = LPeakAbsInt32(overlap, kTaps + n, ch);
    // s is the least shift, at most 16, that brings the peak to 32767 or below: a peak of 524287
    // gives s 4, and a peak of 40000 gives s 1.
    int s = 0;
    while (s < 16 && (peak >> s) > 32767)
        ++s;
    m_blockShift = static_cast<uint8_t>(s);
    if (s > 0) {
        // (x + 2^(s-1)) >> s without the 64 bits the sum needs: the bit below
        // the cut rounds up. 32-bit lanes vectorise.
        for (int64_t i = 0; i < count; ++i)
            overlap[i] = (overlap[i] >> s) + ((overlap[i] >> (s - 1)) & 1);
    }
    if (m_narrowRowsFit)
        m_narrowBlockFits = LNarrowResampleHistory(overlap, kTaps + n, ch, m_narrowHistory.data() + m_historyFrames,
                                                   kHistoryFrames + kTaps);
    // Samples lose s bits and the Q16 products lose one more in FinishSample's halving, so a shift
    // of 15 - s restores the scale: s 4 gives shift 11 and rounding 1024. At s 16 the shift stops
    // at 0, leaving half scale, which doubleOutput makes up.
    m_outputShift = static_cast<uint8_t>(15 - std::min(s, 15));
    m_rounding = (1 << m_outputShift) >> 1;
    m_historyFrames += n;
}

void LRateConverterSource::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    if (frames <= 0) return;
    if (!m_kernel || Status() != kSourceOk) {  // only mono and stereo are converted
        std::memset(samples, 0, static_cast<size_t>(frames * ch) * sizeof(int32_t));
        return;
    }
    const int64_t L = m_table.phases;
    LResampleRun run;
    run.rows = m_rows.data();
    run.advance = m_advance.data();
    run.period = m_period;
    m_readPosition += m_phase / L;
    m_phase %= L;
    run.row = m_rowOf[static_cast<size_t>(m_phase)];
    // rowEnd is the start of the row's block plus the period. With span 7 and period 4, row 0
    // gives 4, where stepping turns back to row 0.
    run.rowEnd = run.row / m_span * m_span + m_period;
    for (int64_t f = 0; f < frames;) {
        // The kernel stops when window starts run out, so each pass refills first. The run's
        // history fields are then set again, because a refill can move the history and change its
        // scaling.
        while (m_historyFrames <= m_readPosition)
            Refill();
        run.history = m_history.data();
        run.historyFrames = m_historyFrames;
        run.readPosition = m_readPosition;
        run.rounding = static_cast<uint32_t>(m_rounding);
        run.outputShift = m_outputShift;
        run.doubleOutput = m_blockShift > 15;  // samples beyond 2^30: outside the design, kept in scale
        const bool narrow = m_narrowRowsFit && m_narrowBlockFits;
        run.narrowHistory = narrow ? m_narrowHistory.data() : nullptr;
        run.narrowStride = kHistoryFrames + kTaps;
        run.narrowRows = narrow ? m_narrowRows.data() + m_narrowRowsAt : nullptr;
        run.narrowExcess = narrow ? m_narrowExcess.data() : nullptr;
        f += m_kernel(run, samples + f * ch, frames - f);
        m_readPosition = run.readPosition;
        m_phase = m_phaseOf[static_cast<size_t>(run.row)];
    }
}

int64_t LRateConverterSource::GetPosition() {
    const int64_t L = m_table.phases, M = m_table.step;
    const int64_t v = m_inner->GetPosition() - 32 - m_historyFrames + m_readPosition;
    // These are the floor quotient and remainder, so r is in [0, M). With L 160, M 147 and phase
    // 0, v 294 gives 320, and v -1 gives q -1 and r 146, so the result is -160 + 158 = -2.
    const int64_t q = v >= 0 ? v / M : -((-v + M - 1) / M);
    const int64_t r = v - q * M;
    return q * L + (r * L + m_phase) / M;
}

int64_t LRateConverterSource::GetLength() {
    const int64_t L = m_table.phases, M = m_table.step;
    const bool growing = m_inner->IsGrowing();
    int64_t n = m_inner->GetLength() - (growing ? 33 : 0);
    if (n < 0) n = 0;
    // This is n*L/M computed without forming n*L: n 1000, M 147 and L 160 give 960 + 118*160/147 =
    // 960 + 128 = 1088.
    return (n / M) * L + (n % M) * L / M - (growing ? 1 : 0);
}

void LRateConverterSource::Seek(int64_t p) {
    const int64_t L = m_table.phases, M = m_table.step;
    if (p < 0) p = 0;
    // f is floor(p*M/L) and the phase is its remainder: p 321 with L 160, M 147 gives f 294 and
    // phase 147, as 321*147 = 294*160 + 147.
    const int64_t f = (p % L) * M / L + (p / L) * M;
    m_phase = ((p % L) * M) % L;
    m_inner->Seek(f - 31);
    // Thirty-two zero frames followed by 31 read frames form the 63-frame overlap. With
    // m_historyFrames at 0 the next Read refills at once, and the zero shift keeps Refill from
    // rescaling that overlap.
    std::memset(Frame(0), 0, static_cast<size_t>(32 * Channels()) * sizeof(int32_t));
    m_inner->Read(Frame(32), 31);
    m_readPosition = 32;
    m_historyFrames = 0;
    m_blockShift = 0;
    m_outputShift = 15;
    m_rounding = 1 << 14;
}

bool LRateConverterSource::GetInfo(int32_t code, int64_t* value) {
    if (!value) return false;
    return m_inner->GetInfo(code, value);
}

// ---- effect

void LRateConverterEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    if (input->Status() != kSourceOk || input->SampleRate() == m_targetRate) {
        output = input;
        return;
    }
    // For example, 192000 to 44100 runs 192000 to 88200 and then 88200 to 44100, since 44100 is
    // below 48000.
    if (m_targetRate < (input->SampleRate() >> 2)) {
        // A steep drop goes in two stages so each filter's band edge stays wide.
        LSoundSource first(new LRateConverterSource(input, m_targetRate * 2, false, m_approximate));
        output = LSoundSource(new LRateConverterSource(first, m_targetRate, false, m_approximate));
        return;
    }
    output = LSoundSource(new LRateConverterSource(input, m_targetRate, false, m_approximate));
}
