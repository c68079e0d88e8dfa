// Sink adapters and block measures against sox-made signals.
#include "audio/core/sink_adapters.h"

#include <gtest/gtest.h>

#include "audio/core/block_measures.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

// A sox sine as internal samples, mono.
std::vector<int32_t> SoxSine(int rate, double seconds, int frequency, double gainDb) {
    // SoxDecodeInternal gets the sox input arguments and the effect arguments separately. Here the
    // input is sox's null file at the given rate with one channel, so a call yields rate × seconds
    // samples, for example 8000 for 1.0 s at 8000 Hz.
    return SoxDecodeInternal(
        {"-n", "-r", std::to_string(rate), "-c", "1"},
        {"synth", SoxNumber(seconds), "sine", std::to_string(frequency), "gain", SoxNumber(gainDb)});
}

}  // namespace

TEST(SinkChannelAdapter, two_to_one_of_opposite_channels_gives_zeros) {
    const std::string dir = MakeTempDir("adapt");
    // Writes a 0.5 s mono 440 Hz sine as a 32-bit signed WAV, with -D turning off sox's dither so
    // the decoded values are deterministic.
    ASSERT_TRUE(RunOk({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "32", "-e", "signed", dir + "/s.wav", "synth",
                       "0.5", "sine", "440", "gain", "-3"}));
    // The remix "1 1i" puts the tone in the left channel and its inverse in the right. Each frame
    // is therefore (x, -x), and 4000 frames give the 8000 interleaved values asserted next.
    const std::vector<int32_t> stereo = SoxDecodeInternal({dir + "/s.wav"}, {"remix", "1", "1i"});
    ASSERT_EQ(stereo.size(), 8000u);
    ASSERT_NE(stereo[3], 0);
    ASSERT_EQ(stereo[2], -stereo[3]);

    // MakeSink returns the target handle and a view that records what reaches it.
    auto [target, mono] = MakeSink(8000, 1);
    LSoundSink sink = LCreateChannelAdapterSink(target, 2);
    ASSERT_NE(sink.Get(), target.Get());
    EXPECT_EQ(sink->Channels(), 2);
    EXPECT_EQ(sink->SampleRate(), 8000u);
    // Averaging x and -x gives 0 in every output frame, and FramesWritten counts the 4000 input
    // frames, not the 8000 values.
    sink->Write(stereo.data(), 4000);
    EXPECT_EQ(sink->FramesWritten(), 4000);
    ASSERT_EQ(mono->m_samples.size(), 4000u);
    for (int32_t x : mono->m_samples)
        ASSERT_EQ(x, 0);
}

// Each row gives the input count, the output count, one input frame and the expected output. For
// example, {7, 2} averages to 9 / 2 = 4, and {4, 4, 4, -1} sums to 11, and 11 / 4 truncates to 2.
TEST(SinkChannelAdapter, maps_channels_as_each_variant_defines) {
    struct Row {
        uint8_t in, out;
        std::vector<int32_t> frame, expected;
    };
    const Row rows[] = {
        {2, 1, {3, -4}, {0}},  // (3 - 4) / 2 truncated toward zero
        {2, 1, {7, 2}, {4}},
        {1, 2, {9}, {9, 9}},
        {4, 2, {1, 2, 3, 4}, {1, 2}},
        {2, 6, {5, 6}, {5, 6, 5, 5, 5, 5}},
        {1, 6, {8}, {8, 8, 8, 8, 8, 8}},
        {4, 1, {4, 4, 4, -1}, {2}},
    };
    for (const Row& r : rows) {
        auto [target, view] = MakeSink(8000, r.out);
        LSoundSink sink = LCreateChannelAdapterSink(target, r.in);
        ASSERT_FALSE(sink->Failed());
        sink->Write(r.frame.data(), 1);
        // Casting the uint8_t counts to int makes the failure message print them as numbers, not
        // as characters.
        EXPECT_EQ(view->m_samples, r.expected) << int(r.in) << " -> " << int(r.out);
    }
}

TEST(SinkChannelAdapter, same_count_returns_the_sink_and_truncate_reaches_the_target) {
    auto [target, view] = MakeSink(8000, 1);
    // An adapter whose input count equals the target's channel count is not created; the target
    // handle comes back unchanged.
    EXPECT_EQ(LCreateChannelAdapterSink(target, 1).Get(), target.Get());
    LSoundSink sink = LCreateChannelAdapterSink(target, 2);
    // 200 values are 100 stereo frames. The adapter keeps the frame count, so Truncate(40) reaches
    // the target as 40 frames.
    std::vector<int32_t> frames(200, 100);
    sink->Write(frames.data(), 100);
    sink->Truncate(40);
    EXPECT_EQ(view->truncations, std::vector<int64_t>{40});
    EXPECT_EQ(sink->FramesWritten(), 40);
}

TEST(ResampleSoundSink, same_rate_returns_the_sink) {
    auto [target, view] = MakeSink(44100, 1);
    // With equal rates no resampler is made and the target itself is returned.
    EXPECT_EQ(LCreateResampleSink(target, 44100).Get(), target.Get());
}

TEST(ResampleSoundSink, follows_sox_for_a_tone_and_keeps_the_duration) {
    // 8000 -> 44100 (L = 441, M = 80): a 1 kHz tone keeps its level and
    // shape; compared with sox's own resampling of the same tone.
    const std::vector<int32_t> tone = SoxSine(8000, 1.0, 1000, -6);
    ASSERT_EQ(tone.size(), 8000u);
    // The reference is the same tone synthesized directly at 44100 Hz, so its length and level are
    // what the resampled output should match.
    const std::vector<int32_t> reference = SoxSine(44100, 1.0, 1000, -6);
    auto [target, view] = MakeSink(44100, 1);
    {
        LSoundSink sink = LCreateResampleSink(target, 8000);
        auto* resampler = dynamic_cast<LResampleSoundSink*>(sink.Get());
        ASSERT_NE(resampler, nullptr);
        // 44100 / 8000 reduces by their common factor 100 to 441 / 80; phases holds L and step
        // holds M.
        EXPECT_EQ(resampler->Table().phases, 441);
        EXPECT_EQ(resampler->Table().step, 80);
        for (size_t i = 0; i < tone.size(); i += 1000)
            sink->Write(tone.data() + i, 1000);
        EXPECT_EQ(sink->FramesWritten(), 8000);
    }  // the last reference flushes the filter
    const auto& out = view->m_samples;
    // The output should be about 8000 × 441 / 80 = 44100 frames, allowing 60 frames of slack for
    // the filter's edges.
    EXPECT_NEAR(static_cast<double>(out.size()), 44100.0, 60.0);
    // The filter delays by 7 input frames (38.6 output frames); compare the
    // steady part after aligning by the best lag.
    double best = 1e9;
    // Lags 30 to 49 bracket the 38.6-frame filter delay. The window from 2000 to 40000 skips the
    // start-up transient, and its highest index, 40049, stays inside the roughly 44100 output
    // frames.
    for (int lag = 30; lag < 50; ++lag) {
        double err = 0, ref = 0;
        for (size_t i = 2000; i < 40000; ++i) {
            const double d = static_cast<double>(out[i + lag]) - reference[i];
            err += d * d;
            ref += static_cast<double>(reference[i]) * reference[i];
        }
        // err / ref is the residual's energy relative to the reference, so -30 dB means less than
        // 1/1000 of it.
        best = std::min(best, 10 * std::log10(err / ref));
    }
    EXPECT_LT(best, -30.0) << "difference from sox's resampling, dB";
    EXPECT_NEAR(RmsDb(out, 2000, 40000), RmsDb(reference, 2000, 40000), 0.5);
}

TEST(ResampleSoundSink, truncate_cuts_the_target_at_the_converted_frame_and_restarts) {
    auto [target, view] = MakeSink(44100, 1);
    LSoundSink sink = LCreateResampleSink(target, 22050);
    // 4000 input frames at 22050 Hz feed a 44100 Hz target, so L = 2 and M = 1.
    std::vector<int32_t> block(4000, 1000);
    sink->Write(block.data(), 4000);
    sink->Truncate(1000);
    ASSERT_EQ(view->truncations.size(), 1u);
    EXPECT_EQ(view->truncations[0], 2000);  // 1000 x L / M with L = 2, M = 1
    EXPECT_EQ(sink->FramesWritten(), 1000);
    EXPECT_EQ(view->FramesWritten(), 2000);
    // After truncation the count restarts from the cut point, so 100 more frames give 1000 + 100 =
    // 1100.
    sink->Write(block.data(), 100);
    EXPECT_EQ(sink->FramesWritten(), 1100);
}

TEST(ResampleSoundSink, starts_its_count_from_what_the_target_already_holds) {
    auto [target, view] = MakeSink(48000, 1);
    std::vector<int32_t> block(48000, 0);
    // One second already sits in the target. The resample sink reports it in its own input rate,
    // 48000 × 44100 / 48000 = 44100 frames.
    target->Write(block.data(), 48000);
    LSoundSink sink = LCreateResampleSink(target, 44100);
    EXPECT_EQ(sink->FramesWritten(), 44100);
}

TEST(SpeedSoundSink, double_speed_writes_about_twice_the_frames) {
    auto [target, view] = MakeSink(44100, 1);
    LSoundSink sink = target;
    // LCreateSpeedSink replaces the handle in place, and the wrapped sink keeps reporting the
    // target's rate and channel count.
    LCreateSpeedSink(200, sink);
    EXPECT_EQ(sink->SampleRate(), 44100u);
    EXPECT_EQ(sink->Channels(), 1);
    const std::vector<int32_t> tone = SoxSine(44100, 1.0, 300, -6);
    for (size_t i = 0; i < tone.size(); i += 4410)
        sink->Write(tone.data() + i, 4410);
    EXPECT_EQ(sink->FramesWritten(), 44100);
    // Releasing the last handle finishes the chain so its tail reaches the target before the
    // target's count is read.
    sink = LSoundSink();  // finish
    EXPECT_NEAR(static_cast<double>(view->FramesWritten()), 88200.0, 20.0);
}

TEST(SpeedSoundSink, unchanged_at_100_percent_and_22050_for_low_rate_targets) {
    auto [target, view] = MakeSink(8000, 1);
    LSoundSink sink = target;
    LCreateSpeedSink(100, sink);
    EXPECT_EQ(sink.Get(), target.Get());
    // A percentage of 0, like 100, leaves the handle untouched.
    LCreateSpeedSink(0, sink);
    EXPECT_EQ(sink.Get(), target.Get());
    LCreateSpeedSink(50, sink);
    // At 50 percent on an 8000 Hz target, the wrapping sink takes 22050 Hz input.
    EXPECT_EQ(sink->SampleRate(), 22050u);
}

TEST(AdaptSoundSink, builds_a_chain_that_takes_the_device_format) {
    // Device at 48000 Hz stereo, file at 16000 Hz mono.
    auto [target, view] = MakeSink(16000, 1);
    LSoundSink sink = target;
    // LAdaptSoundSink wraps the handle so that writers see the device's 48000 Hz stereo while the
    // 16000 Hz mono file receives the data.
    LAdaptSoundSink(48000, 2, sink);
    EXPECT_EQ(sink->SampleRate(), 48000u);
    EXPECT_EQ(sink->Channels(), 2);
    std::vector<int32_t> frames(2 * 48000, 0);
    sink->Write(frames.data(), 48000);
    sink = LSoundSink();
    // One second at 48000 Hz becomes one second at 16000 Hz, about 16000 frames once the chain is
    // flushed.
    EXPECT_NEAR(static_cast<double>(view->FramesWritten()), 16000.0, 10.0);

    auto [same, sameView] = MakeSink(44100, 2);
    LSoundSink unchanged = same;
    LAdaptSoundSink(44100, 2, unchanged);
    EXPECT_EQ(unchanged.Get(), same.Get());
}

TEST(BlockMeasures, mean_square_and_peak_follow_their_definitions) {
    std::vector<int32_t> full(1000, 524288);
    // With 524288 = 2^19, the shifted value is 2^19 >> 5 = 2^14, and its square is 2^28 =
    // 268435456. Zero frames give 0 rather than a division by zero.
    EXPECT_EQ(LMeanSquare(full.data(), 1000), 268435456);
    EXPECT_EQ(LMeanSquare(full.data(), 0), 0);
    // A sox tone: the mean of (x >> 5)^2 computed independently.
    const std::vector<int32_t> tone = SoxSine(8000, 0.1, 440, -3);
    double sum = 0;
    for (int32_t x : tone)
        sum += std::pow(std::floor(x / 32.0), 2);
    // The sum is kept in units of 2^13, so the mean is exact to 8192 / n.
    EXPECT_NEAR(LMeanSquare(tone.data(), static_cast<int64_t>(tone.size())), sum / tone.size(),
                8192.0 / tone.size() + 1);

    const std::vector<int32_t> stereo = {5, -9, -7, 2, 3, 4};
    // Channel 0 holds 5, -7 and 3, so its peak is 7; channel 1 holds -9, 2 and 4, so its peak is
    // 9.
    EXPECT_EQ(LChannelPeak(0, stereo.data(), 3, 2), 7);
    EXPECT_EQ(LChannelPeak(1, stereo.data(), 3, 2), 9);
    const std::vector<int32_t> negative = {-5, -3};
    EXPECT_EQ(LChannelPeak(0, negative.data(), 2, 1), 5);
    const std::vector<int32_t> interleaved = {65536, 0, -65536, 1000000, 65536, 0};
    // Channel 0 takes 65536, -65536 and 65536. Each shifts to ±2048, whose square is 4194304, and
    // the 1000000 in channel 1 is ignored.
    EXPECT_EQ(LChannelMeanSquare(0, interleaved.data(), 3, 2), 4194304);
}

TEST(SinkAdapters, a_failing_target_shows_through_every_adapter) {
    auto [target, view] = MakeSink(16000, 1);
    // The target fails once 100 frames have reached it. The chain built below is channel adapter,
    // resampler and speed, so the failure must pass through all three.
    view->failAfterFrames = 100;
    LSoundSink sink = target;
    LAdaptSoundSink(48000, 2, sink);
    LCreateSpeedSink(150, sink);
    ASSERT_FALSE(sink->Failed());
    std::vector<int32_t> frames(2 * 8192, 1000);
    sink->Write(frames.data(), 8192);
    EXPECT_TRUE(sink->Failed());
    // The target's Result text must arrive unchanged at the outermost sink.
    EXPECT_STREQ(sink->Result().Text(), "the test's disk is full");

    // An adapter built over a null sink reports failure at once.
    EXPECT_TRUE(LCreateChannelAdapterSink(LSoundSink(), 2)->Failed());
}
