// The peak limiter over in-memory sources: where it inserts itself, its
// block lengths and gains, the look-ahead accounting of its position, and
// that it holds loud passages within the level while passing the rest.
#include "audio/core/peak_limiter.h"

#include <gtest/gtest.h>

#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

// Applies the effect with out as the destination and returns whatever the effect put there.
LSoundSource Limited(const LSoundSource& input, int32_t level = kPeakLimiterLevel16Bit) {
    LSoundSource out;
    LPeakLimiterEffect(level).Apply(out, input);
    return out;
}

}  // namespace

TEST(PeakLimiter, inserts_itself_only_above_the_level) {
    LSoundSource pcm = MakeSource({1, 2, 3}, 44100, 1, kPeakBoundPcm);
    LSoundSource same = Limited(pcm);
    // Below the level the effect hands back the input itself. The reference count of 2 is pcm plus
    // same.
    EXPECT_EQ(same.Get(), pcm.Get());
    EXPECT_EQ(pcm->RefCount(), 2);

    LSoundSource floaty = MakeSource({1, 2, 3}, 44100, 1, kPeakBoundFloat32);
    LSoundSource limited = Limited(floaty);
    EXPECT_NE(limited.Get(), floaty.Get());
    // The limiter reports the limit level as its own peak bound.
    EXPECT_EQ(limited->PeakBound(), static_cast<uint32_t>(kPeakLimiterLevel16Bit));
}

TEST(PeakLimiter, block_length_follows_the_rate_and_growth) {
    struct Row {
        int32_t rate;
        bool growing;
        int64_t block;
    };
    // Expected block lengths: 1260 frames at 44100 Hz, halved to 630 when the source is growing,
    // 228 at 8000 Hz, 16 at 500 Hz, and 8192 at a million Hz.
    for (const Row& r : {Row{44100, false, 1260}, Row{44100, true, 630}, Row{8000, false, 228}, Row{500, false, 16},
                         Row{1000000, false, 8192}}) {
        // The raw pointer is wrapped in an LSoundSource at once.
        auto* source = new VectorSource({}, r.rate, 1, kPeakBoundUnknown);
        source->SetGrowing(r.growing);
        LPeakLimiterSource limiter(LSoundSource(source), kPeakLimiterLevel16Bit);
        EXPECT_EQ(limiter.BlockFrames(), r.block) << r.rate << (r.growing ? " growing" : "");
    }
}

TEST(PeakLimiter, block_gain_is_level_over_peak) {
    // Gains are fixed point with 1 << 24 as unity. A peak at or below the level gives unity, a
    // peak of twice the level gives just under half (1 << 23), and even an INT32_MAX peak gives a
    // non-negative gain.
    EXPECT_EQ(LPeakLimiterSource::BlockGain(0x7FFF0, 0x7FFF0), 0x1000000);
    EXPECT_EQ(LPeakLimiterSource::BlockGain(0x7FFF0, 1000), 0x1000000);
    const int32_t half = LPeakLimiterSource::BlockGain(0x7FFF0, 2 * 0x7FFF0);
    EXPECT_LT(half, 1 << 23);
    EXPECT_GT(half, (1 << 23) - 1024);
    EXPECT_GE(LPeakLimiterSource::BlockGain(0x7FFF0, INT32_MAX), 0);
}

TEST(PeakLimiter, position_and_read_ahead_after_a_seek) {
    std::vector<int32_t> ramp(44100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int32_t>(i);
    // Each ramp sample equals its frame index, so any output sample shows which input frame it
    // came from.
    LSoundSource limited = Limited(MakeSource(ramp, 44100, 1, kPeakBoundUnknown));
    int64_t ahead = -1;
    ASSERT_TRUE(limited->GetInfo(kSoundInfoFramesReadAhead, &ahead));
    EXPECT_EQ(ahead, 0);  // nothing buffered yet
    EXPECT_EQ(limited->GetPosition(), 0);
    limited->Seek(1000);
    ASSERT_TRUE(limited->GetInfo(kSoundInfoFramesReadAhead, &ahead));
    // After the seek, three blocks of 1260 frames are buffered ahead of the reported position.
    EXPECT_EQ(ahead, 3 * 1260);
    EXPECT_EQ(limited->GetPosition(), 1000);
    std::vector<int32_t> out(500);
    limited->Read(out.data(), 500);
    EXPECT_EQ(limited->GetPosition(), 1500);
    // Output samples 1000 and 1499 are the ramp values themselves: the ramp is below the level, so
    // the limiter passes it unchanged.
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[499], 1499);
    EXPECT_EQ(limited->GetLength(), 44100);
}

TEST(PeakLimiter, holds_a_burst_within_the_level_and_passes_distant_blocks_exactly) {
    // Stereo noise-like signal at -12 dBFS with a burst at twice full scale.
    const int64_t frames = 44100, B = 1260;
    std::vector<int32_t> in(static_cast<size_t>(frames * 2));
    uint32_t seed = 12345;
    for (auto& x : in) {
        seed = seed * 1664525u + 1013904223u;
        // The LCG values lie in [-131072, 131072), a quarter of the 2^19 internal full scale
        // (about -12 dBFS). The burst multiplies them by 8, up to 1048576, which is twice full
        // scale.
        x = static_cast<int32_t>((seed >> 8) % 262144) - 131072;
    }
    // The burst runs from frame 300 of block 20 to frame 100 of block 21.
    const int64_t burstFrom = 20 * B + 300, burstTo = 21 * B + 100;
    for (int64_t f = burstFrom; f < burstTo; ++f) {
        in[static_cast<size_t>(2 * f)] *= 8;
        // The right channel is negated as well as scaled, so the sign check covers both
        // directions.
        in[static_cast<size_t>(2 * f + 1)] *= -8;
    }
    LSoundSource limited = Limited(MakeSource(in, 44100, 2, kPeakBoundUnknown));
    const std::vector<int32_t> out = ReadAll(limited, frames);
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            const size_t i = static_cast<size_t>(2 * f + c);
            ASSERT_LE(std::abs(out[i]), kPeakLimiterLevel16Bit) << f;
            ASSERT_GE(static_cast<int64_t>(out[i]) * in[i], 0) << "sign changed at " << f;
            const int64_t block = f / B;
            // Only blocks 17 and below, and 24 and above, must come out bit for bit. Blocks 18 to
            // 23, within reach of the burst, may be reduced.
            if (block <= 20 - 3 || block >= 21 + 3) {
                ASSERT_EQ(out[i], in[i]) << "block " << block << " frame " << f;
            }
        }
    }
    // The burst itself is brought down to about the level.
    int32_t peak = 0;
    for (int64_t f = burstFrom; f < burstTo; ++f)
        peak = std::max(peak, std::abs(out[static_cast<size_t>(2 * f)]));
    // The burst's peak must stay above 0.9 of the level, so the burst is held near the level
    // rather than over-attenuated.
    EXPECT_GT(peak, kPeakLimiterLevel16Bit * 0.9);
}

TEST(PeakLimiter, waits_for_a_growing_source_before_its_first_fill) {
    auto* source = new VectorSource(std::vector<int32_t>(100, 7), 44100, 1, kPeakBoundUnknown);
    source->SetGrowing(true);
    LSoundSource limited = Limited(LSoundSource(source));
    // Before the source grows, nothing is readable past the position.
    limited->Seek(0);
    EXPECT_LT(limited->GetLength() - limited->GetPosition(), 1);  // nothing readable yet
    source->Append(std::vector<int32_t>(5000, 9));
    ASSERT_GE(limited->GetLength() - limited->GetPosition(), 100);
    std::vector<int32_t> out(200);
    limited->Read(out.data(), 200);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[99], 7);
    // Frames 100 and on are the appended 9s. Zeros here would mean the limiter filled its buffer
    // before the data arrived.
    EXPECT_EQ(out[100], 9);  // real audio, not zeros read too early
}
