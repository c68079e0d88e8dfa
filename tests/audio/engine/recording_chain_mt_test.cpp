// The recording chain end to end on the test sound card (an ALSA "file" PCM
// over "null" fed by sox): capture unit, recorder, sound pipe, noise gate
// and a WAV file written by our writer and read back by sox.
#include "audio/engine/recording_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "audio/formats/wav_writer.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "foundation/signal_object.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

// Passes everything to the file and keeps a count the test thread may read.
class WatchSink : public LSoundSinkBase {
public:
    explicit WatchSink(const LSoundSink& inner)
        : LSoundSinkBase(inner->SampleRate(), inner->Channels()),
          m_inner(inner) {
        if (inner->Failed()) SetFailed(inner->Result().Text());
    }
    void Write(const int32_t* samples, int64_t frames) override {
        m_inner->Write(samples, frames);
        AddFramesWritten(frames);
        m_frames.store(m_inner->FramesWritten());
    }
    void Truncate(int64_t frames) override {
        m_inner->Truncate(frames);
        SetFramesWritten(m_inner->FramesWritten());
        m_frames.store(m_inner->FramesWritten());
    }
    std::atomic<int64_t> m_frames{0};

private:
    LSoundSink m_inner;
};

struct Events : LSoundRecorderNotify {
    void OnRecordStart(int64_t) override { log.push_back('S'), mainOnly &= LIsMainThread(); }
    void OnRecordWait(int64_t) override { log.push_back('W'), mainOnly &= LIsMainThread(); }
    void OnRecordStop(int64_t) override { log.push_back('X'), mainOnly &= LIsMainThread(); }
    void OnRecordTime(const LSoundTime* t, int64_t) override {
        times.push_back(*t);
        mainOnly &= LIsMainThread();
    }
    void OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* l, int64_t) override {
        levels.push_back(l->level[0]);
        mainOnly &= LIsMainThread();
    }
    void OnRecordError(int32_t, int64_t) override { log.push_back('E'); }
    std::string log;
    std::vector<LSoundTime> times;
    std::vector<int> levels;
    bool mainOnly = true;
};

class RecordingChain : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApp();
        device = &SetUpAlsaTestDevice();
        dir = MakeTempDir("rec");
        LSettingsWrite("Settings", "RecordDevice", "vdtest");
        LSettingsWrite("Settings", "VoiceActivateEnable", nullptr);
        LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "0");
    }

    // Records into a 16-bit WAV until the condition holds, then stops.
    std::string Record(uint32_t rate, uint8_t channels, const std::function<bool(int64_t, const Events&)>& until) {
        const std::string path = dir + "/take" + std::to_string(++take) + ".wav";
        auto* watch = new WatchSink(LCreateWavPcmSink(path.c_str(), rate, channels, 16));
        LSoundSink sink(watch);
        VDSoundRecorder engine;
        engine.listener = &events;
        EXPECT_TRUE(engine.StartRecording(sink)) << engine.Result().Text();
        EXPECT_EQ(engine.Mode() & kVDRecordModeTarget, kVDRecordModeTarget);
        EXPECT_EQ(LWaitForCondition([&] { return until(watch->m_frames.load(), events); }, 60000),
                  kRunLoopWaitCondition);
        EXPECT_TRUE(engine.ClearRecordMode()) << engine.Result().Text();
        EXPECT_EQ(engine.Mode(), 0);
        return path;
    }

    const AlsaTestDevice* device = nullptr;
    std::string dir;
    Events events;
    int take = 0;
};

// Mean and zero-crossing frequency of a stretch of mono samples.
void Measure(const std::vector<int32_t>& s, size_t from, size_t to, int rate, double* mean, double* frequency) {
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        sum += s[i];
        if (i > from && (s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    *mean = sum / static_cast<double>(to - from);
    *frequency = crossings / 2.0 / (static_cast<double>(to - from) / rate);
}

size_t LoudSamples(const std::vector<int32_t>& s, size_t from, size_t to, int32_t above) {
    size_t n = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        n += std::abs(s[i]) > above;
    return n;
}

TEST_F(RecordingChain, records_a_tone_into_a_44100_mono_file) {
    // -6 dBFS: level 6 on the recorder's scale (0 dB = a peak of 2^17).
    MakeAlsaInput({{"6", "sine", "1000", "vol", "0.5"}}, 44100, 1);
    const std::string path = Record(44100, 1, [](int64_t frames, const Events&) { return frames >= 88200; });
    EXPECT_EQ(Soxi("-r", path), "44100");
    EXPECT_EQ(Soxi("-c", path), "1");
    const std::vector<int32_t> s = SoxDecodeS32({path});
    ASSERT_GE(s.size(), 88200u);
    EXPECT_LT(s.size(), 44100u * 5);
    double mean = 0, frequency = 0;
    Measure(s, 4410, 88200, 44100, &mean, &frequency);
    EXPECT_NEAR(frequency, 1000.0, 2.0);
    EXPECT_LT(std::fabs(mean), 0.001 * 2147483648.0);
    // The amplitude came through at unity volume: about half of full scale.
    int32_t peak = 0;
    for (size_t i = 4410; i < 88200; ++i)
        peak = std::max(peak, std::abs(s[i]));
    EXPECT_NEAR(peak / 2147483648.0, 0.5, 0.02);

    // Every captured block arrived once, in order, up to the end: the file
    // follows in.raw sample by sample once the DC filter has settled (its
    // phase lead at 1 kHz moves a half-scale tone by under 0.5 % of full
    // scale; a lost or repeated block would differ by half of it).
    const std::vector<int32_t> in = BytesToS32(ReadFileBytes(device->inRaw));
    ASSERT_GE(in.size(), s.size());
    double worst = 0;
    for (size_t i = 4410; i < s.size(); ++i)
        worst = std::max(worst, std::fabs(double(s[i]) - double(in[i])));
    EXPECT_LT(worst / 2147483648.0, 0.005);

    // Levels and positions reached the listener, on the main thread.
    EXPECT_TRUE(events.mainOnly);
    ASSERT_GE(events.times.size(), 3u);
    EXPECT_TRUE(std::is_sorted(events.times.begin(), events.times.end()));
    EXPECT_EQ(events.levels.back(), 6);
    EXPECT_EQ(events.log.front(), 'S');
    EXPECT_EQ(events.log.back(), 'X');
}

TEST_F(RecordingChain, removes_a_dc_offset) {
    MakeAlsaInput({{"5", "sine", "1000", "vol", "0.3", "dcshift", "0.2"}}, 44100, 1);
    const std::string path = Record(44100, 1, [](int64_t frames, const Events&) { return frames >= 88200; });
    const std::vector<int32_t> s = SoxDecodeS32({path});
    ASSERT_GE(s.size(), 88200u);
    double mean = 0, frequency = 0;
    Measure(s, 44100, 88200, 44100, &mean, &frequency);
    EXPECT_LT(std::fabs(mean), 0.005 * 2147483648.0);
    EXPECT_NEAR(frequency, 1000.0, 2.0);
}

class VoiceActivation : public RecordingChain, public ::testing::WithParamInterface<bool> {};

TEST_P(VoiceActivation, keeps_the_tone_hang_time_and_450_ms) {
    const bool noiseReduction = GetParam();
    const int rate = noiseReduction ? 22050 : 44100;
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", noiseReduction ? "1" : "0");
    LSettingsWrite("Settings", "VoiceActivateEnable", "1");
    LSettingsWrite("Settings", "VoiceActivateLevel", "-30");
    // 2 s silence, 1 s of tone at level 6, 6 s of silence (and more, so the
    // test ends before in.raw does).
    MakeAlsaInput({{"2"}, {"1", "sine", "1000", "vol", "0.5"}, {"9"}}, rate, 1);
    const std::string path =
        Record(44100, 1, [](int64_t, const Events& e) { return e.log.find("WSW") != std::string::npos; });
    EXPECT_EQ(events.log, "WSWX");
    const std::vector<int32_t> s = SoxDecodeS32({path});
    const double seconds = s.size() / 44100.0;
    // The tone and the hang time are kept; nothing beyond half a block of
    // pre-roll, the hang time and the 450 ms after it.
    EXPECT_GE(seconds, 1.0 + 4.0);
    EXPECT_LE(seconds, 1.0 + 0.05 + 4.0 + 0.45 + 0.01);
    // The tone is there whole, at its start (within the pre-roll): a sine at
    // about half scale is above 1/64 of full scale for 1 - 2 asin(1/32)/pi
    // of its samples (the noise gate's band sum changes the amplitude a little).
    const size_t loud = LoudSamples(s, 0, s.size(), 1 << 25);
    EXPECT_NEAR(static_cast<double>(loud), 44100 * (1 - 2 * std::asin(1 / 32.0) / M_PI), 44100 * 0.01);
    size_t first = 0;
    while (first < s.size() && std::abs(s[first]) < (1 << 28))
        ++first;
    EXPECT_LE(first, 2205u + 64u);
    EXPECT_EQ(LoudSamples(s, first + 44100 + 4410, s.size(), 1 << 24), 0u);
}

INSTANTIATE_TEST_SUITE_P(NoiseReduction, VoiceActivation, ::testing::Values(false, true));

TEST_F(RecordingChain, noise_reduction_keeps_the_end_marker_whole) {
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", "1");
    // The unit opens the pipe's 22050 Hz; the marker is 0.5 s at 2500 Hz.
    MakeAlsaInput({{"3", "sine", "1000", "vol", "0.5"}, {"0.5", "sine", "2500", "vol", "0.5"}, {"6"}}, 22050, 1);
    const int64_t markerEnd = 44100 * 35 / 10;
    const std::string path = Record(44100, 1, [&](int64_t frames, const Events&) { return frames >= markerEnd; });
    const std::vector<int32_t> s = SoxDecodeS32({path});
    ASSERT_GE(static_cast<int64_t>(s.size()), markerEnd);
    double mean = 0, frequency = 0;
    Measure(s, 44100 * 3 + 441, static_cast<size_t>(markerEnd) - 441, 44100, &mean, &frequency);
    EXPECT_NEAR(frequency, 2500.0, 10.0);
    const size_t markerLoud = LoudSamples(s, 44100 * 3, static_cast<size_t>(markerEnd), 1 << 28);
    // A sine at half scale is above an eighth of full scale for
    // 1 - 2 asin(1/4)/pi of its samples.
    EXPECT_NEAR(static_cast<double>(markerLoud), 22050 * (1 - 2 * std::asin(0.25) / M_PI), 22050 * 0.03);
    Measure(s, 44100, 44100 * 2, 44100, &mean, &frequency);
    EXPECT_NEAR(frequency, 1000.0, 3.0);
}

TEST_F(RecordingChain, without_the_target_bit_it_records_into_nothing_and_says_nothing) {
    MakeAlsaInput({{"3", "sine", "1000", "vol", "0.5"}}, 44100, 1);
    VDSoundRecorder engine;
    engine.listener = &events;
    ASSERT_TRUE(engine.SetMode(1)) << engine.Result().Text();
    EXPECT_EQ(engine.Recorder().State(), kRecorderRecording);
    LWaitForCondition([] { return false; }, 600);
    EXPECT_TRUE(engine.SetMode(0));
    EXPECT_EQ(events.log, "");
    EXPECT_TRUE(events.times.empty());
}

TEST_F(RecordingChain, a_target_that_could_not_be_opened_is_a_failed_start) {
    for (const char* nr : {"0", "1"}) {
        LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", nr);
        VDSoundRecorder engine;
        LSoundSink sink = LCreateWavPcmSink((dir + "/no/such/folder/x.wav").c_str(), 44100, 1, 16);
        ASSERT_TRUE(sink->Failed());
        EXPECT_FALSE(engine.StartRecording(sink));
        EXPECT_NE(std::string(engine.Result().Text()).find("could not be opened"), std::string::npos)
            << engine.Result().Text();
        EXPECT_EQ(engine.Mode(), 0);
    }
}

TEST_F(RecordingChain, a_stored_device_that_is_gone_records_from_a_device_that_works) {
    LSettingsWrite("Settings", "RecordDevice", "plughw:CARD=Gone,DEV=0");
    MakeAlsaInput({{"4", "sine", "1000", "vol", "0.5"}}, 44100, 1);
    const std::string path = Record(44100, 1, [](int64_t frames, const Events&) { return frames >= 22050; });
    const std::vector<int32_t> s = SoxDecodeS32({path});
    ASSERT_GE(s.size(), 22050u);
    double mean = 0, frequency = 0;
    Measure(s, 4410, 22050, 44100, &mean, &frequency);
    EXPECT_NEAR(frequency, 1000.0, 3.0);
}

}  // namespace
