// Sample-rate conversion: a windowed-sinc polyphase filter in 32-bit integer
// arithmetic. LBuildResampleTable makes the coefficient table (Q16, L phases,
// input step M); LRateConverterSource pulls an inner source through it;
// LRateConverterEffect applies one converter, or two when the target is below
// a quarter of the input rate. The resampling sink of the format library
// uses the same table with 15 taps.
//
// A converter is a source like any other: one thread at a time. It holds one
// reference on its inner source and reads it at most 8192 frames at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/core/resample_kernels.h"
#include "audio/core/sound_effect.h"

struct LResampleTable {
    int32_t phases = 1;  // L
    int32_t step = 1;    // M: input frames per L output phases
    int32_t taps = 0;
    std::vector<int32_t> coefficients;  // L rows of taps values, Q16

    const int32_t* Row(int32_t phase) const { return coefficients.data() + static_cast<size_t>(phase) * taps; }
};

// Fills the table for input -> output rate. widerMargin lowers the cutoff a
// little further; approximate finds a ratio of at most 255 phases instead of
// the exact one.
void LBuildResampleTable(LResampleTable& table, int32_t inputRate, int32_t outputRate, int32_t taps, bool widerMargin,
                         bool approximate);

class LRateConverterSource : public LSoundSourceFilter {
public:
    static constexpr int32_t kTaps = 63;
    static constexpr int64_t kHistoryFrames = 32768;

    LRateConverterSource(const LSoundSource& inner, int32_t targetRate, bool widerMargin, bool approximate);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;
    bool GetInfo(int32_t code, int64_t* value) override;

    const LResampleTable& Table() const { return m_table; }

    // Runs the given kernel set from now on (the best one the machine has is
    // the default); false when the machine cannot run it. The output does not
    // depend on the set.
    bool UseKernels(LResampleKernelSet set);

private:
    void Refill();
    int32_t* Frame(int64_t index) { return m_history.data() + index * Channels(); }

    LResampleTable m_table;
    int64_t m_readPosition = 32;
    int64_t m_phase = 0;
    int64_t m_historyFrames = 0;
    std::vector<int32_t> m_history;
    std::vector<int32_t> m_rows;     // the table's rows padded to kResampleRowTaps, in stepping order
    std::vector<int32_t> m_advance;  // input frames from each row's frame to the next
    std::vector<int32_t> m_phaseOf;  // the phase of each row
    std::vector<int32_t> m_rowOf;    // where each phase's row is in m_rows
    int32_t m_period = 1;            // rows a schedule turns back after
    int32_t m_span = 1;              // rows a schedule has: the period and the batch's overhang
    // The 16-bit copy the SSE2 and AVX2 kernels multiply (resample_kernels.h):
    // the rows, from m_narrowRowsAt (64-byte aligned), when they all fit, and
    // the history of the current block in one plane per channel.
    std::vector<int16_t> m_narrowRows;
    std::vector<int16_t> m_narrowExcess;
    std::vector<int16_t> m_narrowHistory;
    size_t m_narrowRowsAt = 0;
    bool m_narrowRowsFit = false;
    bool m_narrowBlockFits = false;
    LResampleKernel m_kernel = nullptr;
    uint8_t m_blockShift = 0;
    uint8_t m_outputShift = 15;
    int32_t m_rounding = 1 << 14;
};

class LRateConverterEffect : public LSoundEffect {
public:
    explicit LRateConverterEffect(int32_t targetRate, bool approximate = false)
        : m_targetRate(targetRate),
          m_approximate(approximate) {}
    void Apply(LSoundSource& output, const LSoundSource& input) override;

private:
    int32_t m_targetRate;
    bool m_approximate;
};
