// The playback ring: capacity by channel count, wrapping, levels and the
// device conversion of the read-out.
#include "audio/engine/sample_ring.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/playback_unit.h"

namespace {

TEST(SampleRing, capacity_follows_the_channel_count) {
    LCARingBuffer ring;
    ring.Init(44100, 2, kPlaybackRingSamples);
    EXPECT_EQ(ring.FrameCapacity(), 131072);
    ring.SetChannels(1);
    EXPECT_EQ(ring.FrameCapacity(), 262144);
    EXPECT_EQ(ring.FreeSamples(), kPlaybackRingSamples - 1);  // one sample always stays free
}

TEST(SampleRing, the_room_signal_is_set_once_the_asked_room_is_free_and_only_when_asked) {
    LCARingBuffer ring;
    ring.Init(8000, 2, 64, 8);  // 31 frames of room
    std::vector<int32_t> samples(62, 7);
    ring.Put(samples.data(), 62);
    ring.Get(samples.data(), 40);  // nobody asked: nothing set
    EXPECT_FALSE(ring.RoomSignal().IsSet());
    ring.Put(samples.data(), 40);
    EXPECT_FALSE(ring.ArmRoomSignal(12));  // 0 frames free, 12 asked
    ring.Get(samples.data(), 22);          // 11 frames free
    EXPECT_FALSE(ring.RoomSignal().IsSet());
    ring.Get(samples.data(), 2);  // 12 frames free
    EXPECT_TRUE(ring.RoomSignal().IsSet());
    ring.Get(samples.data(), 2);          // the request was answered once
    EXPECT_TRUE(ring.ArmRoomSignal(12));  // room already: the armed signal is drained
    EXPECT_FALSE(ring.RoomSignal().IsSet());
}

TEST(SampleRing, wraps_and_reads_out_as_device_samples) {
    LCARingBuffer ring;
    ring.Init(8000, 1, 16, 4);
    std::vector<int32_t> in(10), out(10);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 10; ++i)
            in[static_cast<size_t>(i)] = (round * 10 + i) * 1000 - 20000;
        ring.Put(in.data(), 10);
        EXPECT_EQ(ring.UsedFrames(), 10);
        signed char levels[1];
        ring.ReadOut(out.data(), 10, 512, levels);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i)] * 4096);
        EXPECT_EQ(ring.UsedFrames(), 0);
    }
}

TEST(SampleRing, levels_of_square_wave_and_silence) {
    // Full-scale square wave: (2^19 >> 5)^2 = 2^28, 10 log10(2^28 / 8388626) = 15 dB.
    EXPECT_EQ(LMeanSquareToLevel(1 << 28), 15);
    EXPECT_EQ(LMeanSquareToLevel(0), static_cast<signed char>(129));
    LCARingBuffer ring;
    ring.Init(8000, 2, 64, 8);
    std::vector<int32_t> in = {524287, 0, -524288, 0, 524287, 0, -524288, 0};
    ring.Put(in.data(), in.size());
    std::vector<int32_t> out(in.size());
    signed char levels[2];
    ring.ReadOut(out.data(), 4, 512, levels);
    EXPECT_EQ(levels[0], 15);
    EXPECT_EQ(levels[1], static_cast<signed char>(129));
    EXPECT_EQ(out[0], 524287 * 4096);
}

}  // namespace
