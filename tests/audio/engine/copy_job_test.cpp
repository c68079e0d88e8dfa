// Copy jobs between real WAV files (fixtures by sox and ffmpeg, results read
// back by sox) and in-memory sources for the job's own edges.
#include "audio/core/copy_job.h"

#include <gtest/gtest.h>

#include "audio/core/peak_limiter.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

// Decodes any file sox reads to native 16-bit samples through stdout; a trailing odd byte is
// dropped.
std::vector<int16_t> SoxDecodeS16(const std::string& path) {
    std::string out;
    RunOk({"sox", "-D", path, "-t", "s16", "-"}, &out);
    std::vector<int16_t> v(out.size() / 2);
    std::memcpy(v.data(), out.data(), v.size() * 2);
    return v;
}

// Runs one plain copy job and returns its code (these tests see 0 done, 1 cancelled, 2 failed);
// message, when given, gets the failure text.
int Copy(LTaskContext& task, const LSoundSource& source, const LSoundSink& sink, std::string* message = nullptr) {
    LPRSourceToSink job;
    job.source = source;
    job.sink = sink;
    const int result = LPRSourceToSink::Run(task, job);
    if (message) *message = job.failure.Text();
    return result;
}

}  // namespace

TEST(CopyJob, float_with_peaks_above_full_scale_copies_to_16_bit_without_clipping) {
    VD_REQUIRE_TOOLS("ffmpeg");  // sox cannot write a float file above full scale
    const std::string dir = MakeTempDir("copy");
    const std::string loud = dir + "/plus6db.wav", out = dir + "/out16.wav";
    // sox cannot hold samples above full scale; ffmpeg's float path can.
    ASSERT_TRUE(
        RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
               "aevalsrc='if(between(t,1,1.1),2,0.25)*sin(2*PI*440*t)':s=44100:d=2.2", "-c:a", "pcm_f32le", loud}));
    std::string floats;
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", loud, "-f", "f32le", "-"}, &floats));
    const std::vector<float> in = BytesToF32(floats);
    // 2.2 s at 44100 Hz is 97020 samples.
    ASSERT_EQ(in.size(), 97020u);

    LSoundSource source = LOpenWavSource(loud.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    LDefaultTaskContext task;
    ASSERT_EQ(Copy(task, source, LCreateWavPcmSink(out.c_str(), 44100, 1, 16)), 0);

    const std::vector<int16_t> got = SoxDecodeS16(out);
    ASSERT_EQ(got.size(), in.size());
    // B is taken as 44100 / 35 = 1260 frames; the loud stretch runs from 1 s to 1.1 s, frames
    // 44100 to 48510.
    const int64_t B = 44100 / 35, loudFrom = 44100, loudTo = 48510;
    int clippedWithoutLimiter = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // The product is never negative, so no sample changes sign, and -32768 never appears.
        ASSERT_GE(static_cast<double>(got[i]) * in[i], 0.0) << "sign changed at " << i;
        ASSERT_GT(got[i], -32768) << i;
        // What a plain conversion would give: the float scaled by 2^19, then +8 and >>4 rounds to
        // 16 bits; 0.25 gives 131072, then 131080 >> 4 = 8192.
        const int64_t unlimited = (static_cast<int64_t>(std::trunc(in[i] * 524288.0f)) + 8) >> 4;
        if (std::abs(unlimited) > 32767) ++clippedWithoutLimiter;
        const int64_t block = static_cast<int64_t>(i) / B;
        // Blocks up to 32 and from 41 on lie at least three blocks away from the loud stretch (35
        // to 38), and there the output must equal the plain conversion exactly.
        if (block + 3 <= loudFrom / B || block >= (loudTo - 1) / B + 3) {
            ASSERT_EQ(got[i], unlimited) << "block " << block << " sample " << i;
        }
    }
    // Over 1000 samples would have gone beyond 16 bits without limiting, so the loud stretch
    // really exercises the limiter.
    EXPECT_GT(clippedWithoutLimiter, 1000);
}

TEST(CopyJob, cancelled_after_its_first_round_returns_1_and_leaves_a_readable_wav) {
    const std::string dir = MakeTempDir("cancel");
    const std::string in = dir + "/in.wav", out = dir + "/out.wav";
    ASSERT_TRUE(RunOk({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", in, "synth", "30", "sine", "300"}));
    RecordingTaskContext task;
    task.cancelOnProgressCall = 2;  // the first call is the start's 0
    std::string message;
    // A cancel returns 1, and the output keeps what was copied so far as a readable WAV.
    EXPECT_EQ(Copy(task, LOpenWavSource(in.c_str()), LCreateWavPcmSink(out.c_str(), 8000, 1, 16), &message), 1);
    EXPECT_EQ(Soxi("-s", out), "81920");  // ten pieces of 8192 frames
    const std::vector<int16_t> a = SoxDecodeS16(in), b = SoxDecodeS16(out);
    ASSERT_EQ(b.size(), 81920u);
    // What was copied is exactly the start of the input.
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
    ASSERT_GE(task.status.size(), 2u);
    // With no title set, the first status reads Process Audio; each status line carries a number
    // before the colon.
    EXPECT_EQ(task.status[0], "0:Process Audio");
    EXPECT_EQ(task.status[1], "1:Please wait...");
}

TEST(CopyJob, adapts_rate_and_channels_to_the_sink) {
    const std::string dir = MakeTempDir("adapt");
    const std::string in = dir + "/in.wav", out = dir + "/out.wav";
    ASSERT_TRUE(RunOk({"sox", "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", in, "synth", "1", "sine", "300"}));
    LDefaultTaskContext task;
    // One second of 48 kHz stereo becomes 16 kHz mono; its length may differ by a couple of frames
    // after resampling.
    EXPECT_EQ(Copy(task, LOpenWavSource(in.c_str()), LCreateWavPcmSink(out.c_str(), 16000, 1, 16)), 0);
    EXPECT_EQ(Soxi("-r", out), "16000");
    EXPECT_EQ(Soxi("-c", out), "1");
    EXPECT_NEAR(std::stod(Soxi("-s", out)), 16000, 2);
}

TEST(CopyJob, empty_source_failed_ends_and_a_failing_sink) {
    RecordingTaskContext task;
    auto [sink, view] = MakeSink(8000, 1);
    // An empty source returns 0, reports a single progress of 0 and writes nothing.
    EXPECT_EQ(Copy(task, MakeSource({}, 8000, 1), sink), 0);
    EXPECT_EQ(task.progress, std::vector<double>{0.0});
    EXPECT_TRUE(view->m_samples.empty());

    std::string message;
    // A null source or a null sink fails with 2, and the message says which side.
    EXPECT_EQ(Copy(task, LSoundSource(), sink, &message), 2);
    EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
    EXPECT_EQ(Copy(task, MakeSource({1, 2}, 8000, 1), LSoundSink(), &message), 2);
    EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;

    auto [failing, failingView] = MakeSink(8000, 1);
    // The sink fails after three pieces of 8192 frames; the 100000-frame source needs more, so the
    // copy reaches that failure.
    failingView->failAfterFrames = 8192 * 3;
    EXPECT_EQ(Copy(task, MakeSource(std::vector<int32_t>(100000, 5), 8000, 1), failing, &message), 2);
    EXPECT_NE(message.find("disk is full"), std::string::npos) << message;
    EXPECT_EQ(failingView->FramesWritten(), 8192 * 3);  // what was written stays

    RecordingTaskContext cancelled;
    cancelled.cancelled = true;
    // A context that is already cancelled makes the job return 1.
    EXPECT_EQ(Copy(cancelled, MakeSource({1}, 8000, 1), sink), 1);
}

TEST(CopyJob, crossfades_with_its_partner_over_a_tenth_of_a_second) {
    LDefaultTaskContext task;
    auto [sink, view] = MakeSink(8000, 1);
    LPRSourceToSink job;
    job.source = MakeSource(std::vector<int32_t>(8000, 1000), 8000, 1);
    job.crossfadePartner = MakeSource(std::vector<int32_t>(8000, -2000), 8000, 1);
    job.crossfade = true;
    job.sink = sink;
    ASSERT_EQ(LPRSourceToSink::Run(task, job), 0);
    const auto& out = view->m_samples;
    ASSERT_EQ(out.size(), 8000u);
    // N = min(8000 / 10, 8000 / 10) = 800 frames at each end.
    EXPECT_EQ(out[0], -2000);
    // Midway through the fade-in both weights are 0.5: -1000 + 500 = -500.
    EXPECT_EQ(out[400], static_cast<int32_t>(std::trunc(-2000.0f * 0.5f + 1000.0f * 0.5f)));
    EXPECT_EQ(out[800], 1000);
    EXPECT_EQ(out[7199], 1000);
    EXPECT_EQ(out[7200], 1000);
    EXPECT_EQ(out[7600], static_cast<int32_t>(std::trunc(1000.0f * 0.5f - 2000.0f * 0.5f)));
    // By the last frame the partner has almost taken over again, since the fade-out runs over
    // frames 7200 to 7999.
    EXPECT_LT(out[7999], -1900);
}

TEST(CopyJobStreaming, limits_a_growing_float_source_without_losing_its_start) {
    // A growing source above full scale gets the limiter; its look-ahead must
    // wait for the audio instead of reading zeros in its place.
    auto* source = new VectorSource(std::vector<int32_t>(100, 1000), 44100, 1, kPeakBoundFloat32);
    source->SetGrowing(true);
    int waits = 0;
    // Each wait appends 441 more frames (10 ms) of value 1000 + waits, and the 20th wait ends
    // growth, so 19 appends follow the first 100 frames.
    source->onWait = [&](VectorSource& s) {
        if (++waits < 20)
            s.Append(std::vector<int32_t>(441, 1000 + waits));
        else
            s.SetGrowing(false);
    };
    auto [sink, view] = MakeSink(44100, 1);
    LPRSourceToSinkStreaming job;
    job.source = LSoundSource(source);
    job.sink = sink;
    job.expectedDurationMs = 200;
    RecordingTaskContext task;
    ASSERT_EQ(LPRSourceToSinkStreaming::Run(task, job), 0);
    EXPECT_EQ(task.notifications, std::vector<int>{5});
    ASSERT_EQ(view->m_samples.size(), 100u + 19 * 441);
    EXPECT_EQ(view->m_samples[0], 1000);
    EXPECT_EQ(view->m_samples[99], 1000);
    EXPECT_EQ(view->m_samples[100], 1001);
    EXPECT_EQ(view->m_samples.back(), 1019);
    ASSERT_FALSE(task.progress.empty());
    // Progress is measured against expectedDurationMs: 8479 frames are about 192 ms of the 200
    // expected, about 0.96.
    EXPECT_NEAR(task.progress.back(), (100.0 + 19 * 441) / 44.1 / 200, 0.01);
}

TEST(CopyJobStreaming, cancel_and_failures) {
    auto* source = new VectorSource({}, 8000, 1);
    source->SetGrowing(true);
    RecordingTaskContext task;
    // The first wait on the empty growing source cancels, so Run returns 1.
    source->onWait = [&](VectorSource&) { task.cancelled = true; };
    LPRSourceToSinkStreaming job;
    job.source = LSoundSource(source);
    job.sink = MakeSink(8000, 1).handle;
    EXPECT_EQ(LPRSourceToSinkStreaming::Run(task, job), 1);

    LPRSourceToSinkStreaming failed;
    // A job with no source and no sink fails with 2 and a message.
    EXPECT_EQ(LPRSourceToSinkStreaming::Run(task, failed), 2);
    EXPECT_TRUE(failed.failure.HasText());
}
