// The four-band noise gate on sox-made noise and tones, and its gain
// arithmetic at the edges of its ranges.
#include "audio/engine/noise_gate.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "audio/core/gain_arithmetic.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

// Every test runs at 16 kHz unless it passes another rate.
constexpr int32_t kRate = 16000;

// Mono audio that sox makes from nothing (-n) with the given effects, decoded to internal samples.
std::vector<int32_t> Sox(const std::vector<std::string>& effects, int rate = kRate) {
    return SoxDecodeInternal({"-n", "-r", std::to_string(rate), "-c", "1"}, effects);
}

// Runs the input through the gate at a setting level and reads back as many frames as went in.
std::vector<int32_t> Gate(const std::vector<int32_t>& in, int level, int rate = kRate, int channels = 1) {
    LSoundSource out;
    LNoiseReductionEffect(LNoiseReductionLevelsFromSetting(level))
        .Apply(out, MakeSource(in, rate, static_cast<uint8_t>(channels)));
    return ReadAll(out, static_cast<int64_t>(in.size()) / channels);
}

}  // namespace

TEST(NoiseGate, noise_falls_and_a_tone_passes_at_the_default_level) {
    std::vector<int32_t> in = Sox({"synth", "1", "whitenoise", "gain", "-60"});
    const std::vector<int32_t> tone = Sox({"synth", "1", "sine", "1000", "gain", "-12"});
    ASSERT_EQ(in.size(), 16000u);
    in.insert(in.end(), tone.begin(), tone.end());
    const std::vector<int32_t> out = Gate(in, kNoiseReductionDefaultLevel);
    // N is one block at 16 kHz, 533 frames; the measuring windows leave out a few blocks at each
    // edge.
    const size_t N = kRate / 30;
    // The gate opens one block before the tone and settles within a few.
    const double noiseIn = RmsDb(in, 5 * N, kRate - 3 * N), noiseOut = RmsDb(out, 5 * N, kRate - 3 * N);
    const double toneIn = RmsDb(in, kRate + 3 * N, 2 * kRate - 3 * N),
                 toneOut = RmsDb(out, kRate + 3 * N, 2 * kRate - 3 * N);
    std::printf("noise %.1f -> %.1f dB, tone %.2f -> %.2f dB\n", noiseIn, noiseOut, toneIn, toneOut);
    // Noise must fall by over 20 dB while the tone stays within 1 dB.
    EXPECT_LT(noiseOut, noiseIn - 20) << "noise in " << noiseIn << " dB, out " << noiseOut << " dB";
    EXPECT_NEAR(toneOut, toneIn, 1.0);
}

TEST(NoiseGate, lowest_setting_leaves_every_band_open) {
    std::vector<int32_t> in = Sox({"synth", "1", "whitenoise", "gain", "-60"});
    const std::vector<int32_t> out = Gate(in, -127);
    const LNoiseBandLevels levels = LNoiseReductionLevelsFromSetting(-127);
    EXPECT_EQ(levels[1], kNoiseBandLevelNone);
    EXPECT_EQ(levels[2], kNoiseBandLevelNone);
    EXPECT_EQ(levels[3], kNoiseBandLevelNone);
    // At the lowest setting bands 1 to 3 get no level, and band 0 gets -124, three above the
    // setting.
    EXPECT_EQ(levels[0], -124);
    // Open bands sum back to the input (less what lies below 50 Hz).
    EXPECT_NEAR(RmsDb(out, 2000, 15000), RmsDb(in, 2000, 15000), 0.5);
    // Both no level and -127 give full gain, 0x1000000, even for a zero signal.
    for (int8_t level : {kNoiseBandLevelNone, int8_t{-127}})
        EXPECT_EQ(LNoiseReductionSource::TargetGain(0, LNoiseReductionSource::ThresholdFactor(level)), 0x1000000);
}

TEST(NoiseGate, levels_from_the_setting) {
    // Setting -25 gives the band offsets +3, 0, -3, 0; at 126 the first band stops at 127 rather
    // than 129.
    EXPECT_EQ(LNoiseReductionLevelsFromSetting(-25), (LNoiseBandLevels{-22, -25, -28, -25}));
    EXPECT_EQ(LNoiseReductionLevelsFromSetting(126), (LNoiseBandLevels{127, 126, 123, 126}));
    // Settings below -127 clamp to -127; at -125 the third band's offset would take it to -128,
    // and the test expects it to have no level.
    EXPECT_EQ(LNoiseReductionLevelsFromSetting(-300), LNoiseReductionLevelsFromSetting(-127));
    EXPECT_EQ(LNoiseReductionLevelsFromSetting(-125)[2], kNoiseBandLevelNone);
}

TEST(NoiseGate, threshold_factors_and_target_gains) {
    EXPECT_EQ(LNoiseReductionSource::ThresholdFactor(0), 65536);         // 2^40 / 2^24
    EXPECT_EQ(LNoiseReductionSource::ThresholdFactor(-126), INT32_MAX);  // 2^40 / 8 does not fit: saturates
    EXPECT_EQ(LNoiseReductionSource::ThresholdFactor(kNoiseBandLevelNone), 0);
    // With T = 4096, v = d >> 12.
    struct Row {
        int32_t d;
        int32_t gain;
    };
    // Gain is 0 up to v = 512, rises linearly to 0x1000000 at v = 2560 and stays there; at 1536,
    // halfway, it is 0x800000, and a negative d gives 0.
    for (const Row& r : {Row{511 * 4096, 0}, Row{512 * 4096, 0}, Row{1536 * 4096, 0x800000},
                         Row{2560 * 4096, 0x1000000}, Row{2561 * 4096, 0x1000000}, Row{-5000, 0}})
        EXPECT_EQ(LNoiseReductionSource::TargetGain(r.d, 4096), r.gain) << r.d;
}

TEST(NoiseGate, block_length_and_position_run_two_blocks_behind) {
    struct Row {
        int32_t rate;
        int64_t block;
    };
    // A block is rate / 30 frames (8000 gives 266, 48000 gives 1600), but never under 20 (500 Hz)
    // or over 8192 (1 MHz).
    for (const Row& r : {Row{8000, 266}, Row{44100, 1470}, Row{48000, 1600}, Row{500, 20}, Row{1000000, 8192}}) {
        LSoundSource input = MakeSource(std::vector<int32_t>(100000, 0), r.rate, 1);
        LNoiseReductionSource gate(input, LNoiseReductionLevelsFromSetting(-25));
        EXPECT_EQ(gate.BlockFrames(), r.block) << r.rate;
        // Building the gate reads two blocks ahead from its input, while its own position starts
        // at 0 and follows its reads and seeks.
        EXPECT_EQ(input->GetPosition(), 2 * r.block);
        EXPECT_EQ(gate.GetPosition(), 0);
        std::vector<int32_t> out(100);
        gate.Read(out.data(), 100);
        EXPECT_EQ(gate.GetPosition(), 100);
        gate.Seek(500);
        EXPECT_EQ(gate.GetPosition(), 500);
    }
}

TEST(NoiseGate, direct_current_dies_away_and_stereo_keeps_its_channels) {
    const std::vector<int32_t> dc(2 * 16000, 200000);
    const std::vector<int32_t> out = Gate(dc, -127, kRate, 2);
    // A constant 200000 on both channels dies away: from half a second on, every sample is under
    // 200.
    for (size_t i = 2 * 8000; i < out.size(); ++i)
        ASSERT_LT(std::abs(out[i]), 200) << i;

    std::vector<int32_t> stereo(2 * 16000, 0);
    const std::vector<int32_t> tone = Sox({"synth", "1", "sine", "1000", "gain", "-6"});
    for (size_t f = 0; f < 16000; ++f)
        stereo[2 * f] = tone[f];
    // The tone is on the left channel only; after gating, the right's total must stay under a
    // thousandth of the left's.
    const std::vector<int32_t> gated = Gate(stereo, -25, kRate, 2);
    double left = 0, right = 0;
    for (size_t f = 2000; f < 14000; ++f) {
        left += std::abs(gated[2 * f]);
        right += std::abs(gated[2 * f + 1]);
    }
    EXPECT_GT(left, 1000.0 * right);
}

TEST(NoiseGate, unusable_source_is_returned_as_it_is) {
    LSoundSource null;
    LSoundSource out;
    LNoiseReductionEffect(LNoiseReductionLevelsFromSetting(-25)).Apply(out, null);
    // The handles are compared by pointer, so the output is the very input handle.
    EXPECT_EQ(out.Get(), null.Get());
}

TEST(GainScaling, working_gain_of_512_is_unity_and_overflow_wraps) {
    std::vector<int32_t> v = {0, 1, -1, 524287, -524288, 0x3FFFFF, 3, 5, 7};
    std::vector<int32_t> same = v;
    // Gains are in units of 1/512: 512 leaves samples unchanged, 1024 doubles them, 256 halves
    // them.
    LScaleSamplesByGain(512, same.data(), same.size());
    EXPECT_EQ(same, v);
    std::vector<int32_t> twice = v;
    LScaleSamplesByGain(1024, twice.data(), twice.size());
    EXPECT_EQ(twice, (std::vector<int32_t>{0, 2, -2, 1048574, -1048576, -2, 6, 10, 14}));  // (2^22 - 1) x 1024 wraps
    std::vector<int32_t> half = {1000, -1000, 3, -3, 1};
    LScaleSamplesByGain(256, half.data(), half.size());
    EXPECT_EQ(half, (std::vector<int32_t>{500, -500, 1, -2, 0}));  // arithmetic shift rounds down
}

TEST(NoiseGate, opens_before_a_burst_so_its_first_block_passes_whole) {
    // Silence, then a tone from a block boundary on.
    const int64_t N = kRate / 30, onset = 10 * N;
    std::vector<int32_t> in(static_cast<size_t>(onset), 0);
    const std::vector<int32_t> tone = Sox({"synth", "0.5", "sine", "700", "gain", "-10"});
    in.insert(in.end(), tone.begin(), tone.end());
    const std::vector<int32_t> out = Gate(in, kNoiseReductionDefaultLevel);
    // The burst's first block must keep its level within 1 dB, which needs the gate open before
    // the burst arrives.
    EXPECT_NEAR(RmsDb(out, onset, onset + N), RmsDb(in, onset, onset + N), 1.0);
}
