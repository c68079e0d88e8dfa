// Background noise reduction: a four-band noise gate with one block of
// look-ahead that the dictation recording chain puts between the recorder
// and the file. The signal is split into four bands (below about 400 Hz,
// 400-1100, 1100-2600, above 2600; the part below about 50 Hz is removed
// for good); each band's peak per block (about 33 ms) is compared with that
// band's level, and the band fades in (over one block) or out (over two,
// four for the lowest band) as its peak rises above or falls below it. The
// output runs two blocks behind the input.
//
// All per-sample work is 32-bit integer arithmetic that wraps where it
// overflows (done on unsigned values, so the wrap is defined). A band whose
// level is "none" (the byte 129, i.e. -127 dB) has no threshold: its gate
// stays fully open.
//
// One thread at a time per source, like every source.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/core/sound_effect.h"

// The byte that marks a band without a level.
inline constexpr int8_t kNoiseBandLevelNone = static_cast<int8_t>(129);
// The default of the setting "BackgroundNoiseReductionLevel".
inline constexpr int kNoiseReductionDefaultLevel = -25;

using LNoiseBandLevels = std::array<int8_t, 4>;  // lowest band first, dB

// Band levels from the setting's level L (clamped to -127..127): L + 3, L,
// L - 3, L; a value at or below -127 becomes "none", above 127 becomes 127.
LNoiseBandLevels LNoiseReductionLevelsFromSetting(int level);

class LNoiseReductionEffect : public LSoundEffect {
public:
    explicit LNoiseReductionEffect(const LNoiseBandLevels& levels)
        : m_levels(levels) {}
    // A source with a non-zero status is returned as it is.
    void Apply(LSoundSource& output, const LSoundSource& input) override;
    void GetName(std::string& name) override;

private:
    LNoiseBandLevels m_levels;
};

class LNoiseReductionSource : public LSoundSourceFilter {
public:
    static constexpr int kBands = 4;

    LNoiseReductionSource(const LSoundSource& inner, const LNoiseBandLevels& levels);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    void Seek(int64_t frame) override;

    int64_t BlockFrames() const { return m_block; }
    // The threshold factor of a band level: 2^40 / its linear gain, at most
    // 2^31 - 1; 0 for "none" (no threshold, the gate stays open).
    static int32_t ThresholdFactor(int8_t level);
    // A band's target gain (Q24) from its corrected peak d and factor T.
    static int32_t TargetGain(int32_t correctedPeak, int32_t factor);

private:
    using BandBuffers = std::array<std::vector<int32_t>, kBands>;

    void Reset();
    void ReadAndSplit(BandBuffers& bands);
    void Targets(const BandBuffers& bands, int32_t targets[kBands]) const;

    std::array<int32_t, kBands> m_coefficients{};  // c50, c400, c1100, c2600
    std::array<int32_t, kBands> m_factors{};       // T0..T3
    int64_t m_block = 20;                          // N
    int64_t m_position = 0;                        // in the current block
    int64_t m_attack = 20, m_release = 40;
    std::array<std::vector<int32_t>, kBands> m_states;  // per channel
    BandBuffers m_current, m_next;
    std::vector<int32_t> m_input;
    std::array<int32_t, kBands> m_gains{};
    std::array<int32_t, kBands> m_increments{};
};
