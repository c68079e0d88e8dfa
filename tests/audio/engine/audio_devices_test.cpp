// Device lists, device settings and the capture unit's set-up, on the test
// sound card (an ALSA configuration of our own; no hardware).
#include "audio/engine/audio_devices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/core/sound_sink.h"
#include "audio/engine/capture_unit.h"
#include "foundation/settings_store.h"
#include "platform/alsa/alsa_pcm.h"
#include "tests/audio/engine/alsa_test_device.h"

namespace {

using namespace vd::test;

class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override { SetUpAlsaTestDevice(); }
};

// The count LListInputDevices returns must match the list it fills; the lookups below go by ALSA
// name ("vdtest", "vdplain") while LGetRecordDeviceName gives the hint description.
TEST_F(AudioDevices, input_list_names_devices_by_description_and_stores_alsa_names) {
    LAudioDeviceList list;
    const int count = LListInputDevices(&list);
    EXPECT_EQ(count, static_cast<int>(list.size()));
    const int test = LFindRecordDeviceByName("vdtest");
    ASSERT_GE(test, 0);
    EXPECT_EQ(LGetRecordDeviceName(test), "Vantrel test device");
    // A device without a description is shown by its name; "null" is no device.
    const int plain = LFindRecordDeviceByName("vdplain");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(LGetRecordDeviceName(plain), "vdplain");
    EXPECT_EQ(LFindRecordDeviceByName("null"), -1);
    // Unlike the play-device lookup by description below, which ignores case.
    EXPECT_EQ(LFindRecordDeviceByName("VDTEST"), -1);  // exact comparison
}

TEST_F(AudioDevices, output_list_has_the_default_first) {
    EXPECT_EQ(LGetPlayDeviceName(0), "Default Playback Device");
    // Index 0 is the default entry, so the play count is one more than the listed output devices.
    EXPECT_EQ(LGetPlayDeviceCount(), static_cast<int>(LListOutputDevices().size()) + 1);
    const int n = LGetPlayDeviceIndexByName("vantrel TEST device");  // ignoring case
    ASSERT_GE(n, 1);
    EXPECT_EQ(LGetPlayDeviceAlsaName(n), "vdtest");
    EXPECT_EQ(LGetPlayDeviceAlsaName(0), "default");
    EXPECT_EQ(LGetPlayDeviceIndexByName("Default Playback Device"), 0);
    // An unknown description falls back to index 0, the default, instead of returning -1.
    EXPECT_EQ(LGetPlayDeviceIndexByName("no such device"), 0);
    // The stored text "[Default Sound Out]" reads back as index 0; a stored description reads back
    // as that device's index.
    LSettingsWrite("Settings", "PlayDevice", "[Default Sound Out]");
    EXPECT_EQ(LReadPlayDeviceSetting().index, 0);
    LSettingsWrite("Settings", "PlayDevice", "Vantrel test device");
    EXPECT_EQ(LReadPlayDeviceSetting().index, n);
}

// Ids name a device whatever its place in the list; the default device
// (index 0) is the listed "default" when ALSA lists one.
TEST_F(AudioDevices, play_device_ids_and_indexes_round_trip) {
    // Each listed device, indexes 1 to list.size(), must have a positive id that maps back to the
    // same index.
    const LAudioDeviceList list = LListOutputDevices();
    for (int n = 1; n <= static_cast<int>(list.size()); ++n) {
        const int64_t id = LGetPlayDeviceId(n);
        EXPECT_GT(id, 0);
        EXPECT_EQ(LGetPlayDeviceIndexById(id), n);
    }
    // One past the last index has no id (-1); id -1 resolves to the default, index 0.
    EXPECT_EQ(LGetPlayDeviceId(static_cast<int>(list.size()) + 1), -1);
    EXPECT_EQ(LGetPlayDeviceIndexById(-1), 0);
    const int64_t fallback = LGetPlayDeviceId(0);
    const int index = LGetPlayDeviceIndexById(fallback);
    // If index 0's id resolves to index 0 the comparison is "default" with itself; otherwise the
    // index it resolves to must be the listed device whose ALSA name is "default".
    EXPECT_EQ(index == 0 ? std::string("default") : LGetPlayDeviceAlsaName(index), "default");
}

// The test card's two capture channels are named from 1, while their channel field counts from 0.
TEST_F(AudioDevices, stereo_device_offers_numbered_channels) {
    const int test = LFindRecordDeviceByName("vdtest");
    const std::vector<LAudioChannelEntry> channels = LListInputChannels(test);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, "Channel 1");
    EXPECT_EQ(channels[1].name, "Channel 2");
    EXPECT_EQ(channels[1].channel, 1u);
}

TEST_F(AudioDevices, record_device_setting_round_trips_and_a_lost_device_resolves_to_default) {
    // Channel 1 gives multiChannel 0, channel 0 gives multiChannel 1, and channel 7, beyond the
    // two channels, is stored as channel 0.
    LSoundRecordDevice device = LMakeRecordDevice("vdtest", 1);
    EXPECT_EQ(device.index, LFindRecordDeviceByName("vdtest"));
    EXPECT_EQ(device.channel, 1);
    EXPECT_EQ(device.multiChannel, 0);
    EXPECT_EQ(LMakeRecordDevice("vdtest", 0).multiChannel, 1);
    EXPECT_EQ(LMakeRecordDevice("vdtest", 7).channel, 0);  // no such channel
    // The setting is kept as two texts, the ALSA name and the channel number, and reads back to
    // the same index and channel.
    ASSERT_TRUE(LWriteRecordDeviceSetting(device));
    char stored[kLSettingsTextSize];
    LSettingsRead("Settings", "RecordDevice", "", stored);
    EXPECT_STREQ(stored, "vdtest");
    LSettingsRead("Settings", "RecordDeviceChannel", "", stored);
    EXPECT_STREQ(stored, "1");
    const LSoundRecordDevice back = LReadRecordDeviceSetting();
    EXPECT_EQ(back.index, device.index);
    EXPECT_EQ(back.channel, 1);

    // A stored name the list does not hold reads back as index -1 with channel 0, and the
    // candidates still begin with "default".
    LSettingsWrite("Settings", "RecordDevice", "plughw:CARD=Gone,DEV=0");
    const LSoundRecordDevice lost = LResolveRecordDevice(LReadRecordDeviceSetting());
    EXPECT_EQ(lost.index, -1);
    EXPECT_EQ(lost.channel, 0);
    // The default device is tried first, then every input device.
    const std::vector<std::string> candidates = LRecordDeviceCandidates(lost);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "default");
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), "vdtest"), candidates.end());
}

// Volumes for channel 0 and channel 1 of one device are kept apart: 200 is clamped to 127, -6 is
// kept as it is, and an unset device reads 0.
TEST_F(AudioDevices, remembered_volume_is_per_device_and_channel_and_clamped) {
    const LSoundRecordDevice a = LMakeRecordDevice("vdtest", 0), b = LMakeRecordDevice("vdtest", 1);
    EXPECT_EQ(LGetRecordDeviceVolume(a), 0);
    LSetRecordDeviceVolume(a, 200);
    LSetRecordDeviceVolume(b, -6);
    EXPECT_EQ(LGetRecordDeviceVolume(a), 127);
    EXPECT_EQ(LGetRecordDeviceVolume(b), -6);
    LSetRecordDeviceVolume(a, 0);
    EXPECT_EQ(LGetRecordDeviceVolume(a), 0);
}

TEST_F(AudioDevices, db_to_gain_follows_the_db_table) {
    EXPECT_EQ(LdBToGain(0), 16777216);
    EXPECT_EQ(LdBToGain(-127), 0);
    // 16777216 >> 16 is 256, so shifting -6 dB's gain by 15 only checks that it is about half of 0
    // dB's gain, not its low bits.
    EXPECT_EQ(LdBToGain(-6) >> 15, 256);  // about half: (8408526 >> 15)
    EXPECT_EQ(LdBToGain(6), 33474947);
}

struct SliceCase {
    uint32_t rate;
    int64_t frames;
    uint32_t slots;
};

// Each case opens the capture unit on "vdtest" with a one-channel sink at the case's rate.
class CaptureSlices : public AudioDevices, public ::testing::WithParamInterface<SliceCase> {};

// A slice of a tenth of a second (512..8192 frames), a ring of four seconds.
TEST_P(CaptureSlices, slice_and_ring_follow_the_rate) {
    const SliceCase c = GetParam();
    LSoundRecLLCA unit;
    unit.recordDevice = LMakeRecordDevice("vdtest", 0);
    LSoundSink sink(new LCountingSink);
    struct RateSink : LSoundSinkBase {
        explicit RateSink(uint32_t r)
            : LSoundSinkBase(r, 1) {}
        void Write(const int32_t*, int64_t frames) override { AddFramesWritten(frames); }
    };
    sink = LSoundSink(new RateSink(c.rate));
    ASSERT_TRUE(unit.Open(sink)) << unit.Result().Text();
    EXPECT_EQ(unit.CaptureRate(), static_cast<int>(c.rate));
    EXPECT_EQ(unit.FramesPerSlice(), c.frames);
    EXPECT_EQ(unit.BufferCount(), c.slots);
    unit.Close();
}

// 44100 and 8000 Hz give a tenth of a second and 40 slices; at 192000 Hz a tenth (19200) is capped
// at 8192 frames and 4 s is 768000 / 8192 = 93.75, rounded up to 94; at 4000 Hz 400 is raised to
// 512 and 16000 / 512 = 31.25 becomes 32.
INSTANTIATE_TEST_SUITE_P(Rates, CaptureSlices,
                         ::testing::Values(SliceCase{44100, 4410, 40}, SliceCase{8000, 800, 40},
                                           SliceCase{192000, 8192, 94}, SliceCase{4000, 512, 32}));

}  // namespace
