// The recorder on its own, on the test sound card: thresholds, the time
// limit, and voice activation on the louder of two channels.
#include "audio/engine/sound_recorder.h"

#include <gtest/gtest.h>

#include "foundation/result.h"
#include "foundation/run_loop_wait.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

// Records each notification as one letter, S for start, W for wait and X for stop, so a test can
// compare the whole call order as one string; only the start's cookie is kept.
struct Log : LSoundRecorderNotify {
    void OnRecordStart(int64_t cookie) override { text += 'S', lastCookie = cookie; }
    void OnRecordWait(int64_t) override { text += 'W'; }
    void OnRecordStop(int64_t) override { text += 'X'; }
    std::string text;
    int64_t lastCookie = 0;
};

// Counts the frames it is given and drops the samples, so a test can bound how much audio the
// recorder delivered.
struct StereoCountSink : LSoundSinkBase {
    StereoCountSink(uint32_t rate, uint8_t channels)
        : LSoundSinkBase(rate, channels) {}
    void Write(const int32_t*, int64_t frames) override { AddFramesWritten(frames); }
};

class SoundRecorder : public ::testing::Test {
protected:
    // CoreApp and the ALSA test device are set up first because the record device made next is
    // named on that device. Listener and cookie 77 are what every notification check here relies
    // on.
    void SetUp() override {
        CoreApp();
        SetUpAlsaTestDevice();
        recorder.BackEnd().recordDevice = LMakeRecordDevice("vdtest", 0);
        recorder.listener = &log;
        recorder.cookie = 77;
    }
    LSoundRecorder recorder;
    Log log;
};

struct ThresholdCase {
    signed char threshold;
    signed char silence;
};

class SilenceThreshold : public SoundRecorder, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(SilenceThreshold, is_four_db_below_the_threshold_or_none) {
    MakeAlsaInput({{"3"}}, 44100, 1);
    const LSoundTime limit = 0, hang = 4000;
    // Worked: -18 gives -22, four below. -125 would give -129, which a signed char cannot hold, so
    // the recorder reports kLdBNone for it as well as for kLdBNone itself.
    const signed char threshold = GetParam().threshold;
    ASSERT_TRUE(recorder.Start(LSoundSink(new StereoCountSink(44100, 1)), &limit, &threshold, &hang, 0))
        << recorder.Result().Text();
    EXPECT_EQ(recorder.SilenceThreshold(), GetParam().silence);
    // Mode 0 with a threshold makes the recorder wait for sound instead of starting, so only W and
    // then X reach the log.
    EXPECT_EQ(recorder.State(), kRecorderWaiting);
    recorder.Stop();
    EXPECT_EQ(log.text, "WX");
}

INSTANTIATE_TEST_SUITE_P(Levels, SilenceThreshold,
                         ::testing::Values(ThresholdCase{-18, -22}, ThresholdCase{-125, kLdBNone},
                                           ThresholdCase{kLdBNone, kLdBNone}));

TEST_F(SoundRecorder, time_limit_stops_the_recording) {
    MakeAlsaInput({{"5", "sine", "1000", "vol", "0.5"}}, 44100, 1);
    const LSoundTime limit = 500, hang = 4000;
    const signed char threshold = kLdBNone;
    LSoundSink sink(new StereoCountSink(44100, 1));
    // kRecordModeAtOnce starts without waiting, so the log opens with S instead of W, and limit
    // 500 must end the recording with no Stop call.
    ASSERT_TRUE(recorder.Start(sink, &limit, &threshold, &hang, kRecordModeAtOnce)) << recorder.Result().Text();
    // Waits up to 30000 for the stop notice, which only the time limit can send here.
    ASSERT_EQ(LWaitForCondition([&] { return log.text.find('X') != std::string::npos; }, 30000), kRunLoopWaitCondition);
    EXPECT_EQ(log.text, "SX");
    EXPECT_EQ(log.lastCookie, 77);
    EXPECT_EQ(recorder.State(), kRecorderIdle);
    // The sink must hold more than 22050 and fewer than 88200 frames: over half a second and under
    // two seconds at 44100 Hz.
    EXPECT_GT(sink->FramesWritten(), 44100 / 2);
    EXPECT_LT(sink->FramesWritten(), 44100 * 2);
}

TEST_F(SoundRecorder, a_loud_right_channel_starts_a_voice_activated_recording) {
    // Left silent, right a tone at level 6 on the recorder's scale.
    MakeAlsaInput({{"5", "sine", "1000", "vol", "0.5", "remix", "0", "1"}}, 44100, 2);
    const LSoundTime limit = 0, hang = 4000;
    const signed char threshold = -30;
    ASSERT_TRUE(recorder.Start(LSoundSink(new StereoCountSink(44100, 2)), &limit, &threshold, &hang, 0))
        << recorder.Result().Text();
    // The left channel is silent and could never pass -30, so reaching W then S shows the louder
    // channel decides the start.
    ASSERT_EQ(LWaitForCondition([&] { return log.text == "WS"; }, 30000), kRunLoopWaitCondition);
    recorder.Stop();
    EXPECT_EQ(log.text, "WSX");
}

TEST_F(SoundRecorder, a_failed_sink_does_not_start) {
    const LSoundTime limit = 0, hang = 4000;
    const signed char threshold = kLdBNone;
    // An empty LSoundSink gives Start nothing to write to: it returns false, stays idle and sends
    // no notification.
    EXPECT_FALSE(recorder.Start(LSoundSink(), &limit, &threshold, &hang, kRecordModeAtOnce));
    EXPECT_EQ(recorder.State(), kRecorderIdle);
    EXPECT_EQ(recorder.Result().Code(), kLFailed);
    // The recorder's result text must begin with this fixed prefix and also be the same text
    // LFailureText returns.
    EXPECT_EQ(
        std::string(recorder.Result().Text()).rfind("Cannot record: the recording's file could not be written", 0), 0u)
        << recorder.Result().Text();
    EXPECT_STREQ(recorder.Result().Text(), LFailureText());
    EXPECT_EQ(log.text, "");
}

}  // namespace
