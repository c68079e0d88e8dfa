// Automatic gain control on espeak-ng speech scaled by sox, and the level
// analysis it is built from.
#include "audio/engine/auto_gain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "audio/formats/wav_reader.h"
#include "foundation/result.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

namespace {

const char* kText =
    "The quarterly report is attached. Please type it up by Friday and send the draft back to me for review. "
    "Then file the letters from the insurance company under the March claims. Thank you.";

// espeak-ng's speech as a WAV file, scaled and padded by sox.
std::string Speech(const std::string& dir, const std::string& name, double gainDb, double padSeconds = 0) {
    const std::string raw = dir + "/speech.wav", out = dir + "/" + name + ".wav";
    if (!std::ifstream(raw).good()) RunOk({"espeak-ng", "-w", raw, kText});
    std::vector<std::string> argv = {"sox", "-D", raw, "-b", "16", out, "gain", SoxNumber(gainDb)};
    if (padSeconds > 0) {
        argv.push_back("pad");
        argv.push_back(SoxNumber(padSeconds));
        argv.push_back(SoxNumber(padSeconds));
    }
    RunOk(argv);
    return out;
}

struct AgcResult {
    int status = -1;
    std::string message;
    std::vector<int32_t> samples;
    int steps = 0;
};

// The job lives in its own block, so the sink's samples are taken only after the job has been
// destroyed.
AgcResult RunAgc(const LSoundSource& source, const LAgcParameters& parameters = {}) {
    auto [sink, view] = MakeSink(static_cast<uint32_t>(source->SampleRate()), source->Channels());
    AgcResult r;
    {
        LAgcJob job(source, sink, parameters);
        // Starting at -1 lets the first progress value be anything from -1 up; each later value
        // must be no smaller than the one before.
        double lastProgress = -1;
        while (job.Step()) {
            EXPECT_GE(job.Progress(), lastProgress);
            lastProgress = job.Progress();
            ++r.steps;
        }
        r.status = job.Status();
        r.message = job.Result().Text();
    }
    r.samples = view->m_samples;
    return r;
}

}  // namespace

TEST(AutoGain, speech_10_db_apart_comes_out_at_the_same_level_with_its_length) {
    VD_REQUIRE_TOOLS("espeak-ng", "sox");
    const std::string dir = MakeTempDir("agc");
    const std::string loud = Speech(dir, "loud", -3), quiet = Speech(dir, "quiet", -13);
    LSoundSource loudSource = LOpenWavSource(loud.c_str()), quietSource = LOpenWavSource(quiet.c_str());
    const int64_t length = loudSource->GetLength();
    // Over five seconds at 22050 frames a second, the rate this file assumes for espeak-ng's
    // output.
    ASSERT_GT(length, 22050 * 5);
    const std::vector<int32_t> loudIn = ReadAll(loudSource), quietIn = ReadAll(quietSource);
    // The -3 dB and -13 dB copies must differ by 10 dB at the input before the levelled outputs
    // are compared.
    ASSERT_NEAR(RmsDb(loudIn) - RmsDb(quietIn), 10.0, 0.1);
    // ReadAll left each source at its end; the job must read from frame 0.
    loudSource->Seek(0);
    quietSource->Seek(0);

    const AgcResult a = RunAgc(loudSource), b = RunAgc(quietSource);
    ASSERT_EQ(a.status, 0) << a.message;
    ASSERT_EQ(b.status, 0) << b.message;
    EXPECT_EQ(static_cast<int64_t>(a.samples.size()), length);
    EXPECT_EQ(static_cast<int64_t>(b.samples.size()), length);
    std::printf("levelled: loud %.2f dB, quiet %.2f dB\n", RmsDb(a.samples), RmsDb(b.samples));
    EXPECT_NEAR(RmsDb(a.samples), RmsDb(b.samples), 1.5)
        << "loud " << RmsDb(a.samples) << " quiet " << RmsDb(b.samples);
    // The quiet input needs the most gain, yet none of its samples may pass 0x7FFF0 in magnitude.
    for (int32_t x : b.samples)
        ASSERT_LE(std::abs(x), 0x7FFF0);
}

TEST(AutoGain, trims_a_quiet_start_and_fades_out_after_the_last_speech) {
    VD_REQUIRE_TOOLS("espeak-ng", "sox");
    const std::string dir = MakeTempDir("agc");
    // With one second of padding at 22050 Hz, the input's first sample above 2000 comes after
    // frame 22050; the output's must come before frame 5512.
    const std::string padded = Speech(dir, "padded", -6, 1.0);
    LSoundSource source = LOpenWavSource(padded.c_str());
    const std::vector<int32_t> in = ReadAll(source);
    source->Seek(0);
    const AgcResult r = RunAgc(source);
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.samples.size(), in.size());
    auto firstLoud = [](const std::vector<int32_t>& v) {
        return std::find_if(v.begin(), v.end(), [](int32_t x) { return std::abs(x) > 2000; }) - v.begin();
    };
    const int64_t rate = 22050;
    EXPECT_GT(firstLoud(in), rate);
    EXPECT_LT(firstLoud(r.samples), rate / 4);  // the quiet second moved out
    // The end after the last speech is silent.
    for (size_t i = r.samples.size() - rate; i < r.samples.size(); ++i)
        ASSERT_EQ(r.samples[i], 0) << i;
}

TEST(AutoGain, without_trimming_the_audio_stays_in_place) {
    VD_REQUIRE_TOOLS("espeak-ng", "sox");
    const std::string dir = MakeTempDir("agc");
    LSoundSource source = LOpenWavSource(Speech(dir, "padded", -6, 0.5).c_str());
    const std::vector<int32_t> in = ReadAll(source);
    source->Seek(0);
    LAgcParameters p;
    p.trimAndFade = false;
    const AgcResult r = RunAgc(source, p);
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.samples.size(), in.size());
    // Speech starts where it started; the gain never flips a sample's sign.
    const size_t start = 11025 + 2000;
    for (size_t i = start; i < start + 20000; ++i)
        ASSERT_GE(static_cast<int64_t>(r.samples[i]) * in[i], 0) << i;
    EXPECT_GT(RmsDb(r.samples, start, start + 20000), -60.0);
}

TEST(AutoGain, reports_failure_instead_of_handing_over_silence) {
    // A recording without audible sound would be trimmed to nothing.
    auto [sink, view] = MakeSink(8000, 1);
    {
        // 40000 samples of value 3 hold no audible sound, so the job fails with status 2 and
        // writes nothing to the sink.
        LAgcJob job(MakeSource(std::vector<int32_t>(40000, 3), 8000, 1), sink);
        while (job.Step()) {}
        EXPECT_EQ(job.Status(), 2);
        EXPECT_NE(std::string(job.Result().Text()).find("no audible sound"), std::string::npos) << job.Result().Text();
    }
    EXPECT_TRUE(view->m_samples.empty());

    // Ends that are not usable.
    LAgcJob noSource(LSoundSource(), sink);
    // A null source or a null sink makes the first Step return false with status 2.
    EXPECT_FALSE(noSource.Step());
    EXPECT_EQ(noSource.Status(), 2);
    LAgcJob noSink(MakeSource({1, 2, 3}, 8000, 1), LSoundSink());
    EXPECT_FALSE(noSink.Step());
    EXPECT_EQ(noSink.Status(), 2);

    // No caches folder for the temporary files.
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    // A folder under /proc/version cannot be made, because that path is a file.
    ASSERT_EQ(setenv("XDG_CACHE_HOME", "/proc/version/cannot", 1), 0);
    LAgcJob noFolder(MakeSource(std::vector<int32_t>(8000, 100000), 8000, 1), sink);
    // The variable is restored before the first Step, yet the message below still names the /proc
    // path: the folder is taken when the job is constructed.
    if (old)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    EXPECT_FALSE(noFolder.Step());
    EXPECT_EQ(noFolder.Status(), 2);
    EXPECT_NE(std::string(noFolder.Result().Text()).find("temporary file"), std::string::npos)
        << noFolder.Result().Text();
    const std::string noFolderText = noFolder.Result().Text();
    EXPECT_EQ(noFolderText.rfind("Cannot create a temporary file in \"/proc/version/cannot", 0), 0u) << noFolderText;
    EXPECT_NE(noFolderText.find("\": Not a directory"), std::string::npos) << noFolderText;
    EXPECT_EQ(noFolderText, LFailureText());  // the failure is also the thread's

    // A sink that fails while the levelled audio is written.
    auto [failing, failingView] = MakeSink(8000, 1);
    // The sink reports failure once 1000 frames are written; the job must pass on the sink's text
    // with status 2.
    failingView->failAfterFrames = 1000;
    std::vector<int32_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int32_t>(100000 * std::sin(i * 0.3));
    LAgcJob failingJob(MakeSource(tone, 8000, 1), failing);
    while (failingJob.Step()) {}
    EXPECT_EQ(failingJob.Status(), 2);
    EXPECT_NE(std::string(failingJob.Result().Text()).find("disk is full"), std::string::npos)
        << failingJob.Result().Text();
}

// 100 frames at 8000 Hz is 12.5 ms, so the whole recording is one block of 100 frames.
TEST(AutoGain, a_recording_shorter_than_20_ms_is_one_block) {
    std::vector<int32_t> tone(100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int32_t>(200000 * std::sin(i * 0.3));
    LAgcParameters noTrim;
    noTrim.trimAndFade = false;
    auto [sink, view] = MakeSink(8000, 1);
    LAgcJob job(MakeSource(tone, 8000, 1), sink, noTrim);
    EXPECT_EQ(job.BlockFrames(), 100);
    while (job.Step()) {}
    EXPECT_EQ(job.Status(), 0) << job.Result().Text();
    EXPECT_EQ(view->m_samples.size(), 100u);
    EXPECT_GT(RmsDb(view->m_samples), -40.0);

    // Faded in and out within its one block it would be silent: said so.
    auto [faded, fadedView] = MakeSink(8000, 1);
    LAgcJob fading(MakeSource(tone, 8000, 1), faded);
    while (fading.Step()) {}
    EXPECT_EQ(fading.Status(), 2);
    EXPECT_NE(std::string(fading.Result().Text()).find("silence"), std::string::npos) << fading.Result().Text();
}

// Levels go by tenths of a decade of mean square: 83886260 is ten times 8388626 and ten levels up;
// 268435456 / 8388626 is about 32, 10·log10(32) ≈ 15.05, giving 15; 1 gives 10·log10(1/8388626) ≈
// -69.2, giving -69.
TEST(LevelAnalysis, level_scale) {
    EXPECT_EQ(LLevelFromMeanSquare(8388626), 0);
    EXPECT_EQ(LLevelFromMeanSquare(83886260), 10);
    EXPECT_EQ(LLevelFromMeanSquare(268435456), 15);  // full scale
    EXPECT_EQ(LLevelFromMeanSquare(0), kLevelNone);
    EXPECT_EQ(LLevelFromMeanSquare(1), -69);
}

TEST(LevelAnalysis, speech_level_is_the_median_of_the_loud_part) {
    auto hist = [](std::initializer_list<std::pair<int, uint32_t>> counts) {
        // A histogram entry for level L is at index L + 128.
        LLevelHistogram h{};
        for (auto [level, n] : counts)
            h[static_cast<size_t>(level + 128)] = n;
        return h;
    };
    EXPECT_EQ(LSpeechLevelFromHistogram(hist({{-20, 100}})), -20);
    EXPECT_EQ(LSpeechLevelFromHistogram(hist({})), -127);
    // Pauses far below the speech do not pull the level down.
    EXPECT_EQ(LSpeechLevelFromHistogram(hist({{-70, 300}, {-24, 40}, {-20, 50}, {-16, 30}})), -20);
    EXPECT_EQ(LSpeechLevelFromHistogram(hist({{-127, 10}})), -127);
}

// Below level 0 the gain is about half the distance to 0, capped at 5 from -9 down; above 0 it
// turns negative, reaching -9 at 10 and -126 at 127.
TEST(LevelAnalysis, gain_curve_of_the_save_worker) {
    const LAgcGainCurve curve(-9, 2, -0.5);
    struct Row {
        int level, gain;
    };
    for (const Row& r : {Row{-60, 5}, Row{-10, 5}, Row{-9, 5}, Row{-4, 2}, Row{0, 0}, Row{1, -1}, Row{2, -1},
                         Row{10, -9}, Row{127, -126}})
        EXPECT_EQ(curve.Gain(r.level), r.gain) << r.level;
}

TEST(LevelAnalysis, tracker_follows_the_upper_quartile_within_its_limits) {
    // A steady level of 20 is tracked as 20, yet the smoothed value stays at 8 or 9; a steady -30
    // leaves it at -2 or -3.
    LLevelTracker rising(2, -8);
    for (int i = 0; i < 200; ++i)
        rising.Push(20);
    EXPECT_EQ(rising.Tracked(), 20);
    EXPECT_GE(rising.Smoothed(), 8);
    EXPECT_LE(rising.Smoothed(), 9);

    LLevelTracker falling(2, -8);
    for (int i = 0; i < 400; ++i)
        falling.Push(-30);
    EXPECT_LE(falling.Smoothed(), -2);
    EXPECT_GE(falling.Smoothed(), -3);

    // Thirteen loud entries among quiet ones set the tracked level.
    LLevelTracker quartile(2, -8);
    for (int i = 0; i < 37; ++i)
        quartile.Push(-10);
    for (int i = 0; i < 13; ++i)
        quartile.Push(static_cast<int8_t>(i));
    EXPECT_EQ(quartile.Tracked(), 0);
    quartile.PushEmpty();
    EXPECT_EQ(quartile.Tracked(), 0);
}
