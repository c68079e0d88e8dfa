// Skim playback over a ramp (each sample holds its frame number), so every
// window's content shows which input frames it played.
#include "audio/engine/skim_source.h"

#include <gtest/gtest.h>

#include "audio/core/peak_limiter.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

constexpr int32_t kRate = 8000;
constexpr int64_t kW = 88;  // window frames at 8000 Hz

LSoundSource Ramp(int64_t frames, int channels = 1) {
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] = static_cast<int32_t>(f * (c ? -1 : 1));
    return LSoundSource(new VectorSource(std::move(v), kRate, static_cast<uint8_t>(channels)));
}

struct SkimCase {
    const char* name;
    double startSpeed, endSpeed;
    int64_t rampMs;
    int64_t startFrame;
};

class SkimWindows : public ::testing::TestWithParam<SkimCase> {};

}  // namespace

// Window j (j >= 1) plays the stream that faded in during window j - 1 alone
// for half a window: input frames n(j-1) + W onward, where n moves by the
// hop at each window; then it crossfades into the stream starting at n(j).
TEST_P(SkimWindows, plays_the_windows_and_reports_the_positions_the_hops_give) {
    const SkimCase& sc = GetParam();
    LSoundSource ramp = Ramp(200000);
    ramp->Seek(sc.startFrame);
    auto* skim = new LSkimSource(ramp, sc.startSpeed, sc.endSpeed, sc.rampMs, false);
    LSoundSource source(skim);
    ASSERT_EQ(skim->WindowSamples(), kW);
    const bool backwards = sc.startSpeed < 0;
    int64_t n = sc.startFrame - (backwards ? kW : 0);  // window 0 starts here
    std::vector<int32_t> window(kW);
    source->Read(window.data(), kW);
    for (int64_t k = 0; k < kW / 2; ++k)
        ASSERT_EQ(window[static_cast<size_t>(k)], n + k);
    for (int j = 1; j < 300; ++j) {
        const int64_t hop = skim->Hop();
        const int64_t fadingOut = n + kW;
        n += hop;
        if (n + 2 * kW >= 200000) break;  // the ramp's end
        EXPECT_EQ(source->GetPosition(), backwards ? n - hop : fadingOut) << "before window " << j;
        source->Read(window.data(), kW);
        for (int64_t k = 0; k < kW / 2; ++k) {
            const int64_t expected = std::max<int64_t>(fadingOut + k, 0);
            ASSERT_EQ(window[static_cast<size_t>(k)], fadingOut + k < 0 ? 0 : expected) << "window " << j << " k " << k;
        }
        for (int64_t k = kW / 2; k < kW; ++k) {
            // Raised-cosine crossfade between the two streams (the split
            // product truncates by up to 3 per stream).
            const double w = (std::cos(M_PI * (k - kW / 2) / (kW - kW / 2)) * 0.5 + 0.5);
            const double x = std::max<int64_t>(fadingOut + k, 0), y = std::max<int64_t>(n + k, 0);
            ASSERT_NEAR(window[static_cast<size_t>(k)], w * x + (1 - w) * y, 6.0) << "window " << j << " k " << k;
        }
        if (n < -2 * kW) break;  // reached the start going backwards
    }
}

INSTANTIATE_TEST_SUITE_P(Skim, SkimWindows,
                         ::testing::Values(SkimCase{"forward_double", 2.0, 2.0, 0, 0},
                                           SkimCase{"forward_ramping", 1.0, 4.0, 300, 1000},
                                           SkimCase{"forward_jumps_past_the_buffer", 8.0, 8.0, 0, 0},
                                           SkimCase{"backward", -1.0, -1.0, 0, 30000},
                                           SkimCase{"backward_ramping", -1.0, -3.0, 200, 60000},
                                           SkimCase{"backward_jumps_past_the_buffer", -8.0, -8.0, 0, 150000},
                                           SkimCase{"backward_into_the_start", -2.0, -2.0, 0, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkimSource, window_length_and_hops_keep_whole_frames) {
    LSkimSource mono(LSoundSource(new VectorSource({}, 44100, 1)), 1.0, 1.0, 0, false);
    EXPECT_EQ(mono.WindowSamples(), 490);
    LSkimSource stereo(Ramp(1000, 2), 0.7, 0.7, 0, false);
    EXPECT_EQ(stereo.WindowSamples(), 2 * 88);
    EXPECT_EQ(stereo.Hop() % 2, 0);  // 0.7 x 176 = 123.2 -> 124, not an odd sample
}

TEST(SkimSource, stereo_channels_stay_in_place) {
    LSoundSource ramp = Ramp(100000, 2);
    LSoundSource source(new LSkimSource(ramp, 1.5, 1.5, 0, false));
    std::vector<int32_t> out(2 * 2000);
    source->Read(out.data(), 2000);
    for (size_t f = 0; f < 2000; ++f)
        ASSERT_LE(out[2 * f + 1], 0) << f;  // the right channel is the negated ramp
}

TEST(SkimSource, maps_positions_through_the_speed) {
    LSoundSource source(new LSkimSource(Ramp(80000), 2.0, 2.0, 0, true));
    EXPECT_EQ(source->GetLength(), 40000);
    source->Seek(1000);
    EXPECT_EQ(source->GetPosition(), 1000);
    std::vector<int32_t> out(kW);
    source->Read(out.data(), kW);
    EXPECT_EQ(out[0], 2000);

    LSoundSource back(new LSkimSource(Ramp(80000), -2.0, -2.0, 0, true));
    back->Seek(1000);
    EXPECT_EQ(back->GetPosition(), 1000 + kW / 2);  // the next window starts one window earlier in the input
}

TEST(SkimSource, translates_frames_in_flight_for_the_limiter_above_it) {
    LSoundSource skim(new LSkimSource(Ramp(200000), 2.0, 2.0, 0, false));
    int64_t f = -10 * kW;
    std::vector<int32_t> out(20 * kW);
    skim->Read(out.data(), 20 * kW);
    ASSERT_TRUE(skim->GetInfo(kSoundInfoTranslateFrames, &f));
    EXPECT_EQ(f, -20 * kW);  // ten windows at double speed moved twenty windows of input
    f = 5;
    ASSERT_TRUE(skim->GetInfo(kSoundInfoTranslateFrames, &f));
    EXPECT_EQ(f, 5);
    // Beyond the windows played, frames count at the start speed.
    LSoundSource fresh(new LSkimSource(Ramp(200000), 2.0, 2.0, 0, false));
    f = -100;
    ASSERT_TRUE(fresh->GetInfo(kSoundInfoTranslateFrames, &f));
    EXPECT_EQ(f, -200);

    // A limiter over the skim reports the position of what it hands out.
    auto* loud = new VectorSource(std::vector<int32_t>(200000, 1), kRate, 1, kPeakBoundUnknown);
    LSoundSource limited;
    LPeakLimiterEffect().Apply(limited, LSoundSource(new LSkimSource(LSoundSource(loud), 2.0, 2.0, 0, false)));
    std::vector<int32_t> buf(1000);
    limited->Read(buf.data(), 1000);
    EXPECT_NEAR(static_cast<double>(limited->GetPosition()), 2000.0, kW);
}
