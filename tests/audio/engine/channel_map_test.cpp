// Channel choice on a four-channel test sound card (channel_test_devices.h):
// a mono dictation plays into the chosen output channel of the device and
// nowhere else, sample for sample as sox decodes the file; a change of the
// channel alone while playing moves the sound without reopening the device;
// a recording from the chosen input channel takes that channel's tone.
#include "audio/engine/channel_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/sound_player.h"
#include "audio/engine/sound_recorder.h"
#include "audio/formats/wav_reader.h"
#include "foundation/run_loop_wait.h"
#include "tests/audio/engine/channel_test_devices.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

struct MapCase {
    int first, second, sourceChannels;
    int out0, out1, deviceChannels, storedSecond;
};

class ChannelMapRules : public ::testing::TestWithParam<MapCase> {};

// The second output channel equal to the first moves one down (to 1 from
// channel 0) and is stored back; a mono source uses the first alone.
TEST_P(ChannelMapRules, second_channel_follows_the_play_device_rules) {
    const MapCase c = GetParam();
    LSoundPlayDevice device{1, c.first, c.second};
    const LPlaybackChannelMap map = LMakePlaybackChannelMap(&device, c.sourceChannels);
    EXPECT_EQ(map.out[0], c.out0);
    if (c.sourceChannels >= 2) {
        EXPECT_EQ(map.out[1], c.out1);
    }
    EXPECT_EQ(map.deviceChannels, c.deviceChannels);
    EXPECT_EQ(device.secondChannel, c.storedSecond);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelMapRules,
                         ::testing::Values(MapCase{2, 2, 1, 2, 2, 3, 2}, MapCase{2, 2, 2, 2, 1, 3, 1},
                                           MapCase{0, 0, 2, 0, 1, 2, 1}, MapCase{3, 1, 2, 3, 1, 4, 1},
                                           MapCase{1, 0, 2, 1, 0, 2, 0}, MapCase{0, 1, 1, 0, 0, 1, 1}));

struct PlayLog : LSoundPlayerNotify {
    void OnPlayStop(int64_t) override { stopped = true; }
    bool stopped = false;
};

class FourChannelCard : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApp();
        devices = &SetUpChannelTestDevices();
        four = LGetPlayDeviceIndexByName("Vantrel four");
        ASSERT_GE(four, 1);
        dir = MakeTempDir("chan");
        tone = dir + "/tone.wav";
        RunOk(
            {"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", tone, "synth", "2", "sine", "700", "vol", "0.6"});
        source = SoxDecodeS32({tone});
    }
    // out4.raw split into its four channels.
    std::vector<std::vector<int32_t>> Output() const {
        const std::vector<int32_t> all = BytesToS32(ReadFileBytes(devices->out4));
        std::vector<std::vector<int32_t>> channels(4);
        for (size_t i = 0; i < all.size(); ++i)
            channels[i % 4].push_back(all[i]);
        return channels;
    }
    static bool Silent(const std::vector<int32_t>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](int32_t s) { return s == 0; });
    }
    const ChannelTestDevices* devices = nullptr;
    int four = 0;
    std::string dir, tone;
    std::vector<int32_t> source;
    PlayLog log;
};

TEST_F(FourChannelCard, mono_dictation_lands_in_the_first_output_channel_alone) {
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LSoundPlayDevice{four, 2, 3});
    ASSERT_TRUE(player.Play(LOpenWavSource(tone.c_str()))) << player.Result().Text();
    ASSERT_EQ(LWaitForCondition([&] { return log.stopped; }, 60000), kRunLoopWaitCondition);
    const auto out = Output();
    ASSERT_EQ(out[2].size(), source.size());
    EXPECT_TRUE(out[2] == source);
    EXPECT_TRUE(Silent(out[0]));
    EXPECT_TRUE(Silent(out[1]));
    EXPECT_TRUE(Silent(out[3]));
}

TEST_F(FourChannelCard, changing_only_the_channel_moves_the_sound_without_reopening) {
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LSoundPlayDevice{four, 2, 3});
    ASSERT_TRUE(player.Play(LOpenWavSource(tone.c_str()))) << player.Result().Text();
    ASSERT_EQ(LWaitForCondition([&] { return player.BackEnd().Position() > 6000; }, 30000), kRunLoopWaitCondition);
    player.BackEnd().SetPlayDevice(LSoundPlayDevice{four, 1, 3});
    ASSERT_EQ(LWaitForCondition([&] { return log.stopped; }, 60000), kRunLoopWaitCondition);
    // Reopening the file PCM would have emptied out4.raw: all of the tone is
    // there, first in channel 2, then from some frame on in channel 1.
    const auto out = Output();
    ASSERT_EQ(out[2].size(), source.size());
    size_t moved = 0;
    while (moved < source.size() && out[1][moved] == 0)
        ++moved;
    EXPECT_GT(moved, 4000u);
    EXPECT_LT(moved, source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const bool before = i < moved;
        ASSERT_EQ(before ? out[2][i] : out[1][i], source[i]) << i;
        ASSERT_EQ(before ? out[1][i] : out[2][i], 0) << i;
    }
    EXPECT_TRUE(Silent(out[0]));
    EXPECT_TRUE(Silent(out[3]));
}

// Each channel of the capture file holds its own tone; the recording of a
// chosen channel has that channel's tone as its spectral peak.
TEST_F(FourChannelCard, recording_takes_the_chosen_input_channel) {
    const std::vector<int> tones = {300, 500, 1000, 2000};
    MakeFourToneInput(tones, 16000, 3);
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        LSoundRecordDevice device = LMakeRecordDevice("vdfour", channel);
        ASSERT_EQ(device.channel, channel);
        EXPECT_NEAR(RecordPeakFrequency(device, 16000), tones[static_cast<size_t>(channel)], 10.0);
    }
}

}  // namespace
