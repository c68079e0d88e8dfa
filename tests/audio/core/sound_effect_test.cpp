// Effects: names, saved settings, the crossfade and the channel converters.
#include "audio/core/sound_effect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "audio/core/channel_converter.h"
#include "audio/core/crossfade.h"
#include "foundation/chunk_file.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// A minimal effect that passes its input through, so that the base class's defaults and settings
// handling can be tested on their own.
class PlainEffect : public LSoundEffect {
public:
    void Apply(LSoundSource& output, const LSoundSource& input) override { output = input; }
};

// Saves an effect's settings into a chunk file and loads them into another.
void RoundTrip(LSoundEffect& saved, LSoundEffect& loaded, const std::string& path, bool withFlagChunk = true) {
    // O_TRUNC empties the file on each call, so every file holds only one round trip.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    LChunkFileWriter writer;
    // The reader below opens the same descriptor with the same 77, so both sides agree on the
    // file's header.
    ASSERT_TRUE(writer.Open(fd, 77, 1));
    // An unknown chunk comes first, so LoadSettings must skip chunks it does not handle.
    writer.WriteU32Chunk(0x10, 1234);  // a chunk the effect does not know
    if (withFlagChunk) saved.SaveSettings(writer);
    ASSERT_TRUE(writer.Close());
    // The writer and reader share one descriptor, so it is rewound before reading what was just
    // written.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    LChunkFileReader reader;
    ASSERT_TRUE(reader.Open(fd, 77));
    LChunkCursor cursor(reader, reader.Root());
    loaded.LoadSettings(cursor);
    EXPECT_TRUE(reader.Close());
    ::close(fd);
}

}  // namespace

TEST(SoundEffect, unnamed_by_default_and_default_results) {
    PlainEffect e;
    std::string name;
    e.GetName(name);
    EXPECT_EQ(name, "Unnamed Effect");
    EXPECT_EQ(e.GetPresetCount(), 0);
    EXPECT_EQ(e.GetCurrentPreset(), -1);
    EXPECT_EQ(e.Reserved14(), 1);
    EXPECT_TRUE(e.Reserved7());
}

TEST(SoundEffect, settings_round_trip_through_a_chunk_file) {
    const std::string dir = MakeTempDir("fx");
    PlainEffect saved, loaded;
    saved.SetFlag(5);
    RoundTrip(saved, loaded, dir + "/a.bin");
    EXPECT_EQ(loaded.Flag(), 1);  // stored as a byte, loaded as "not zero"
    saved.SetFlag(0);
    // loaded is set to 1 first, so loading the saved 0 is seen as a change.
    loaded.SetFlag(1);
    RoundTrip(saved, loaded, dir + "/b.bin");
    EXPECT_EQ(loaded.Flag(), 0);
    loaded.SetFlag(1);
    RoundTrip(saved, loaded, dir + "/c.bin", false);  // no 0x2000 chunk: unchanged
    EXPECT_EQ(loaded.Flag(), 1);
}

TEST(SoundEffect, filter_source_passes_queries_and_reports_unusable_input) {
    LSoundSource bad;  // status 1
    LSoundSource out;
    // A crossfade applied to unusable input, even with a null partner, yields an output whose
    // status reports that input.
    LCrossfadeEffect(10, LSoundSource()).Apply(out, bad);
    EXPECT_EQ(out->Status(), kSourceInputNotUsable);
}

TEST(Crossfade, fades_between_partner_and_input_as_specified) {
    const int64_t N = 4;
    // The partner counts down from -1000, so each partner frame is distinct and a wrong index
    // shows up in the comparison.
    std::vector<int32_t> a(12, 1000), b(12, -1000);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = -1000 - static_cast<int32_t>(i);
    LSoundSource input(new LMemorySource(a, 8000, 1)), partner(new LMemorySource(b, 8000, 1));
    LSoundSource out;
    LCrossfadeEffect(N, partner).Apply(out, input);
    EXPECT_EQ(out->GetLength(), 12);
    // 14 frames are requested against a length of 12, so the last two stay zero; reads past the
    // end add nothing.
    std::vector<int32_t> got(14);
    out->Read(got.data(), 5);  // crosses from the start zone into the middle
    out->Read(got.data() + 5, 9);
    std::vector<int32_t> expect(14, 0);
    for (int i = 0; i < 4; ++i) {
        const float in = static_cast<float>(i) / 4.0f, outRamp = 1.0f - in;
        // For example, frame 1 gives -1001 × 0.75 + 1000 × 0.25 = -500.75, which truncates to
        // -500.
        expect[i] = static_cast<int32_t>(std::trunc(static_cast<float>(b[i]) * outRamp + 1000.0f * in));
    }
    for (int i = 4; i < 8; ++i)
        expect[i] = 1000;
    // The end zone mixes the partner's last N frames in.
    for (int j = 0; j < 4; ++j) {
        const float in = static_cast<float>(j) / 4.0f, outRamp = 1.0f - in;
        // For example, frame 9 gives 1000 × 0.75 + (-1009) × 0.25 = 497.75, which truncates to
        // 497.
        expect[8 + j] = static_cast<int32_t>(std::trunc(1000.0f * outRamp + static_cast<float>(b[8 + j]) * in));
    }
    EXPECT_EQ(got, expect);
}

TEST(ChannelConverter, stereo_to_mono_truncates_toward_zero_and_mono_to_stereo_copies) {
    LSoundSource st(new LMemorySource({-3, 0, 5, 2, 7, 8}, 8000, 2));
    LAdaptSoundSource(8000, 1, st);
    EXPECT_EQ(st->Channels(), 1);
    // The frames (-3, 0), (5, 2) and (7, 8) sum to -3, 7 and 15; halving with truncation toward
    // zero gives -1, 3 and 7.
    EXPECT_EQ(ReadAll(st), (std::vector<int32_t>{-1, 3, 7}));

    LSoundSource mono(new LMemorySource({1, -2}, 8000, 1));
    LAdaptSoundSource(8000, 2, mono);
    EXPECT_EQ(ReadAll(mono), (std::vector<int32_t>{1, 1, -2, -2}));

    LSoundSource three(new LMemorySource({1, 2, 3}, 8000, 3));
    LSoundSource same;
    LChannelConverterEffect(1).Apply(same, three);
    // With 3 channels in and 1 out, Apply hands back the input object itself.
    EXPECT_EQ(same.Get(), three.Get());  // no converter for that combination
}

TEST(ChannelConverter, stereo_join_takes_left_and_right) {
    LSoundSource left(new LMemorySource({1, 2, 3}, 8000, 1));
    LSoundSource right(new LMemorySource({10, 20, 30, 40, 50, 60}, 8000, 2));
    LSoundSource joined(new LStereoJoinSource(left, right));
    EXPECT_EQ(joined->Channels(), 2);
    EXPECT_EQ(joined->GetLength(), 3);
    // The right column averages the stereo source's frames, (10 + 20) / 2 = 15, then 35 and 55.
    // The length is 3 frames, matching both inputs.
    EXPECT_EQ(ReadAll(joined), (std::vector<int32_t>{1, 15, 2, 35, 3, 55}));
    joined->Seek(1);
    // After seeking to frame 1, the next frame is (2, 35).
    EXPECT_EQ(ReadAll(joined, 1), (std::vector<int32_t>{2, 35}));
    LSoundSource bad(new LStereoJoinSource(LSoundSource(), LSoundSource()));
    // Null left and right inputs make the join report unusable input.
    EXPECT_EQ(bad->Status(), kSourceInputNotUsable);
}
