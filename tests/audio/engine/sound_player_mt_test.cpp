// The player end to end on the test sound card: a WAV made by sox plays
// into the "file" PCM's out.raw, which is compared with sox's own decode.
#include "audio/engine/sound_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "foundation/result.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

struct PlayLog : LSoundPlayerNotify {
    void OnPlayStart(int64_t) override { text += 'P', mainOnly &= LIsMainThread(); }
    void OnPlayStop(int64_t) override { text += 'X', mainOnly &= LIsMainThread(); }
    void OnPlayPosition(const LSoundTime* t, int64_t) override {
        positions.push_back(*t);
        mainOnly &= LIsMainThread();
    }
    void OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* l, int64_t) override {
        levels.push_back(*l);
        mainOnly &= LIsMainThread();
    }
    std::string text;
    std::vector<LSoundTime> positions;
    std::vector<LDBMultiChannel<LdB<signed char>>> levels;
    bool mainOnly = true;
};

class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApp();
        device = &SetUpAlsaTestDevice();
        LSettingsWrite("Settings", "PlayDevice", "Vantrel test device");
        dir = MakeTempDir("play");
        WriteFileBytes(device->outRaw, "");
    }
    // Plays the file to its end; out.raw as 32-bit samples.
    std::vector<int32_t> PlayToEnd(const std::string& path, int volume = 0) {
        LSoundPlayer player;
        player.listener = &log;
        player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
        player.BackEnd().SetVolume(volume);
        EXPECT_TRUE(player.Play(LOpenWavSource(path.c_str()))) << player.Result().Text();
        EXPECT_EQ(LWaitForCondition([&] { return log.text.find('X') != std::string::npos; }, 60000),
                  kRunLoopWaitCondition);
        return BytesToS32(ReadFileBytes(device->outRaw));
    }
    const AlsaTestDevice* device = nullptr;
    std::string dir;
    PlayLog log;
};

TEST_F(SoundPlayer, plays_a_16_bit_stereo_wav_unchanged_at_unity_gain) {
    const std::string path = dir + "/music.wav";
    RunOk({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "2", "sine", "440", "sine", "1234",
           "vol", "0.7"});
    const std::vector<int32_t> expected = SoxDecodeS32({path});
    const std::vector<int32_t> out = PlayToEnd(path);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(log.text, "PX");
    EXPECT_TRUE(log.mainOnly);
    ASSERT_GE(log.positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    EXPECT_EQ(log.positions.back(), 2000);
    // A 0.7-scale sine: mean square (0.7 x 2^19 >> 5)^2 / 2 = 10 log10(...) = 13 dB
    // relative to the meters' 8388626.
    ASSERT_FALSE(log.levels.empty());
    const auto& mid = log.levels[log.levels.size() / 2];
    EXPECT_EQ(mid.channelCount, 2);
    const double expectedLevel = 10 * std::log10(std::pow(0.7 * 524288 / 32, 2) / 2 / 8388626.0);
    EXPECT_NEAR(mid.level[0], expectedLevel, 1.0);
    EXPECT_NEAR(mid.level[1], expectedLevel, 1.0);
}

TEST_F(SoundPlayer, position_updates_follow_the_device_between_fills_of_the_ring) {
    // 5 s of stereo at 44100 Hz overfill the 3 s ring: for 2 s the feeder
    // tops it up only now and then, and the position has to come from what
    // the device has taken, not from the feeder's last fill.
    const std::string path = dir + "/long.wav";
    RunOk({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "5", "sine", "300", "vol", "0.5"});
    PlayToEnd(path);
    ASSERT_GE(log.positions.size(), 20u);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    size_t repeats = 0;
    for (size_t i = 1; i < log.positions.size(); ++i)
        repeats += log.positions[i] == log.positions[i - 1];
    EXPECT_LE(repeats, log.positions.size() / 10) << "updates that repeat the position before them";
    EXPECT_EQ(log.positions.back(), 5000);
}

TEST_F(SoundPlayer, position_and_levels_reach_the_listener_at_least_ten_times_a_second) {
    // The render side publishes levels every rate / 30 frames rounded up to
    // whole periods (rate / 40, at least 256 frames); the news of them must
    // not be further apart than a tenth of a second, nor closer than one
    // publication. The median gap between positions: a busy main thread may
    // take two posts as one now and then.
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{8000, 1}, Case{22050, 1}, Case{44100, 2}, Case{48000, 2}}) {
        SCOPED_TRACE(c.rate);
        log = PlayLog{};
        const std::string path = dir + "/news" + std::to_string(c.rate) + ".wav";
        RunOk({"sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", "16", path,
               "synth", "2", "sine", "500", "vol", "0.5"});
        PlayToEnd(path);
        ASSERT_GE(log.positions.size(), 10u);
        std::vector<LSoundTime> gaps;
        for (size_t i = 1; i + 1 < log.positions.size(); ++i)  // the last one is the end
            gaps.push_back(log.positions[i] - log.positions[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        const LSoundTime median = gaps[gaps.size() / 2];
        EXPECT_LE(median, 100);
        EXPECT_GE(median, 32);
        EXPECT_GE(log.levels.size() + 2, log.positions.size());
    }
}

TEST_F(SoundPlayer, a_player_keeps_its_device_open_between_sources_of_one_format) {
    // As the main window's player: the second source of the same format
    // plays on the device still open (its output follows the first in
    // out.raw); a source of another format opens the device again.
    const std::string first = dir + "/first.wav", second = dir + "/second.wav", other = dir + "/other.wav";
    RunOk(
        {"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", first, "synth", "0.5", "sine", "440", "vol", "0.5"});
    RunOk(
        {"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", second, "synth", "0.7", "sine", "880", "vol", "0.5"});
    RunOk({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", other, "synth", "0.4", "sine", "300", "vol", "0.5"});
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    const auto playToEnd = [&](const std::string& path) {
        log.text.clear();
        ASSERT_TRUE(player.Play(LOpenWavSource(path.c_str()))) << player.Result().Text();
        ASSERT_EQ(LWaitForCondition([&] { return log.text == "PX"; }, 60000), kRunLoopWaitCondition);
    };
    playToEnd(first);
    playToEnd(second);
    std::vector<int32_t> expected = SoxDecodeS32({first});
    const std::vector<int32_t> next = SoxDecodeS32({second});
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_TRUE(BytesToS32(ReadFileBytes(device->outRaw)) == expected);
    playToEnd(other);
    EXPECT_TRUE(BytesToS32(ReadFileBytes(device->outRaw)) == SoxDecodeS32({other}));
    EXPECT_EQ(player.BackEnd().SampleRate(), 8000);
}

TEST_F(SoundPlayer, playback_volume_scales_by_the_gain_table) {
    const std::string path = dir + "/tone.wav";
    RunOk({"sox", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "1", "sine", "1000", "vol", "0.5"});
    const std::vector<int32_t> source = SoxDecodeS32({path});
    const std::vector<int32_t> out = PlayToEnd(path, -6);
    ASSERT_EQ(out.size(), source.size());
    // -6 dB: 8408526 >> 15 = 256 of 512; (x << 4) x 256 >> 9, then << 12.
    for (size_t i = 0; i < out.size(); ++i) {
        const int32_t internal = (source[i] >> 16) << 4;
        ASSERT_EQ(out[i], ((internal * 256) >> 9) << 12) << i;
    }
}

TEST_F(SoundPlayer, seek_continues_from_the_new_position) {
    const std::string path = dir + "/ramp.wav";
    // 8 s: a different tone each second, so the place is easy to tell.
    RunOk(
        {"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "8", "sine", "100-3000", "vol", "0.5"});
    const std::vector<int32_t> source = SoxDecodeS32({path});
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    ASSERT_TRUE(player.Play(LOpenWavSource(path.c_str()))) << player.Result().Text();
    LWaitForCondition([] { return false; }, 300);
    player.Seek(5 * 8000);
    ASSERT_EQ(LWaitForCondition([&] { return log.text.find('X') != std::string::npos; }, 60000), kRunLoopWaitCondition);
    const std::vector<int32_t> out = BytesToS32(ReadFileBytes(device->outRaw));
    // The last 3 s of out.raw are the source from 5 s on.
    ASSERT_GE(out.size(), 3u * 8000);
    const size_t tail = 3 * 8000;
    EXPECT_TRUE(std::equal(out.end() - tail, out.end(), source.end() - tail));
    EXPECT_LT(out.size(), source.size());
}

TEST_F(SoundPlayer, a_wav_with_open_sizes_plays_to_its_end) {
    const std::string source = dir + "/src.wav", path = dir + "/open.wav";
    RunOk(
        {"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", source, "synth", "1.5", "sine", "700", "vol", "0.5"});
    // ffmpeg writing to a pipe cannot go back to fill in the sizes.
    std::string bytes;
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", source, "-f", "wav", "-"}, &bytes));
    WriteFileBytes(path, bytes);
    LSetWavGrowSettleTime(200);
    const std::vector<int32_t> expected = SoxDecodeS32({source});
    const std::vector<int32_t> out = PlayToEnd(path);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

TEST_F(SoundPlayer, a_wav_still_being_written_plays_until_the_writer_closes_it) {
    const std::string path = dir + "/growing.wav";
    LSoundSink writer = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
    ASSERT_FALSE(writer->Failed());
    std::vector<int32_t> block(800);
    int64_t written = 0;
    auto writeBlock = [&] {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int32_t>(std::lround(200000 * std::sin(2 * M_PI * 440 * (written + i) / 8000.0)));
        writer->Write(block.data(), static_cast<int64_t>(block.size()));
        written += static_cast<int64_t>(block.size());
    };
    writeBlock();
    LSoundPlayer player;
    player.listener = &log;
    player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    ASSERT_TRUE(player.Play(LOpenWavSource(path.c_str()))) << player.Result().Text();
    // The writer goes on (on this thread) for a second, pausing between blocks.
    for (int i = 0; i < 9; ++i) {
        LWaitForCondition([] { return false; }, 120);
        writeBlock();
    }
    EXPECT_EQ(log.text, "P");  // a pause of the writer is not the end
    writer.ResetToNull();      // closes the file
    ASSERT_EQ(LWaitForCondition([&] { return log.text.find('X') != std::string::npos; }, 60000), kRunLoopWaitCondition);
    const std::vector<int32_t> out = BytesToS32(ReadFileBytes(device->outRaw));
    EXPECT_EQ(out.size(), static_cast<size_t>(written));
    EXPECT_TRUE(out == SoxDecodeS32({path}));
}

TEST_F(SoundPlayer, an_unusable_source_is_refused_and_idle_calls_say_nothing) {
    LSoundPlayer player;
    player.listener = &log;
    EXPECT_FALSE(player.Play(LSoundSource()));
    EXPECT_EQ(player.Result().Code(), kLFailed);
    EXPECT_EQ(std::string(player.Result().Text()).rfind("The audio cannot be played (status ", 0), 0u)
        << player.Result().Text();
    EXPECT_STREQ(player.Result().Text(), LFailureText());  // the failure is also the thread's
    player.Seek(100);
    player.Stop();
    EXPECT_EQ(log.text, "");
    EXPECT_TRUE(log.positions.empty());
}

TEST_F(SoundPlayer, destroying_a_playing_player_stops_without_calling_the_listener) {
    const std::string path = dir + "/long.wav";
    RunOk({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "5", "sine", "300"});
    {
        LSoundPlayer player;
        player.listener = &log;
        player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
        ASSERT_TRUE(player.Play(LOpenWavSource(path.c_str()))) << player.Result().Text();
        LWaitForCondition([] { return false; }, 200);
    }
    LWaitForCondition([] { return false; }, 100);
    EXPECT_EQ(log.text, "P");
}

}  // namespace
