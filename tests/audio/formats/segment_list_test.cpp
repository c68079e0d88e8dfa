// Segment lists over known ramps: insert, split, delete and seek give the
// samples and positions the edits describe; the sequence of sources plays
// its entries and gaps in order.
#include "audio/formats/segment_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "audio/formats/block_store.h"
#include "audio/formats/segment_source.h"
#include "audio/formats/source_sequence.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// A ramp of frames samples starting at first (mono).
std::vector<int32_t> Ramp(int32_t first, int frames) {
    std::vector<int32_t> v(static_cast<size_t>(frames));
    // iota makes each sample equal first plus its offset, so any output value shows which frame of
    // which ramp it came from.
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<int32_t> Zeros(int frames) {
    return std::vector<int32_t>(static_cast<size_t>(frames), 0);
}

std::vector<int32_t> Cat(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SegmentListTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempDir("store");
        ASSERT_TRUE(LAudioStore::Get().SetFolder(folder.c_str()));
    }
    // Every test must release all its lists and sources; a block still referenced at the end fails
    // the test here even if its own checks passed.
    void TearDown() override { EXPECT_TRUE(std::filesystem::is_empty(folder)) << "blocks left behind"; }

    // A list of one block holding a ramp.
    static void MakeRamp(LAudioSegmentList& list, int32_t first, int frames) {
        LDefaultTaskContext task;
        LSoundSource source(new LMemorySource(Ramp(first, frames), 8000, 1));
        // SetFromSource copies the 8000 Hz mono ramp into the store as one block, and 0 means
        // success. The ASSERT only returns from MakeRamp, not from the calling test.
        ASSERT_EQ(LAudioSegmentList::SetFromSource(task, list, source), 0);
    }
    static std::vector<int32_t> Play(const LAudioSegmentList& list) {
        LSoundSource source = LCreateSegmentListSource(list);
        return ReadAll(source);
    }
    static std::vector<std::pair<int64_t, int64_t>> Layout(const LAudioSegmentList& list) {
        std::vector<std::pair<int64_t, int64_t>> layout;  // (start or -1 for silence, length)
        for (const LAudioSegment* s = list.segments; s; s = s->next)
            layout.push_back({s->blockId == kAudioBlockSilence ? -1 : s->start, s->length});
        return layout;
    }
    std::string folder;
};

using Layout_t = std::vector<std::pair<int64_t, int64_t>>;

TEST_F(SegmentListTest, insert_cases_give_the_expected_segments_and_samples) {
    struct Case {
        int64_t position;
        Layout_t layout;
        std::vector<int32_t> samples;
    };
    // Each case inserts the 10-frame ramp into the 1000-frame ramp. At 300 the ramp splits into
    // 0..299 and a segment starting at block offset 300 for 700 frames. At 1100, a 100-frame
    // silent gap is added first. At -50, the insert goes first, followed by 50 frames of silence.
    const Case cases[] = {
        {0, {{0, 10}, {0, 1000}}, Cat({Ramp(5000, 10), Ramp(0, 1000)})},
        {300, {{0, 300}, {0, 10}, {300, 700}}, Cat({Ramp(0, 300), Ramp(5000, 10), Ramp(300, 700)})},
        {1000, {{0, 1000}, {0, 10}}, Cat({Ramp(0, 1000), Ramp(5000, 10)})},
        {1100, {{0, 1000}, {-1, 100}, {0, 10}}, Cat({Ramp(0, 1000), Zeros(100), Ramp(5000, 10)})},
        {-50, {{0, 10}, {-1, 50}, {0, 1000}}, Cat({Ramp(5000, 10), Zeros(50), Ramp(0, 1000)})},
    };
    for (const Case& c : cases) {
        LAudioSegmentList list, other;
        MakeRamp(list, 0, 1000);
        MakeRamp(other, 5000, 10);
        list.InsertAt(c.position, other);
        EXPECT_EQ(Layout(list), c.layout) << "at " << c.position;
        EXPECT_EQ(Play(list), c.samples) << "at " << c.position;
        // The inserted list keeps its own single segment, so InsertAt copies from it rather than
        // taking its segments.
        EXPECT_EQ(other.SegmentCount(), 1);
    }
}

TEST_F(SegmentListTest, inserting_into_an_empty_list_and_into_itself) {
    LAudioSegmentList list, empty;
    MakeRamp(list, 0, 100);
    empty.InsertAt(20, list);
    // Inserting past the end of an empty list pads the first 20 frames with silence.
    EXPECT_EQ(Play(empty), Cat({Zeros(20), Ramp(0, 100)}));
    list.InsertAt(50, list);
    // Inserting a list into itself uses its contents from before the call: 0..49, then the whole
    // 0..99, then 50..99.
    EXPECT_EQ(Play(list), Cat({Ramp(0, 50), Ramp(0, 100), Ramp(50, 50)}));
}

TEST_F(SegmentListTest, delete_cuts_and_drops_segments) {
    LAudioSegmentList list, other;
    MakeRamp(list, 0, 1000);
    MakeRamp(other, 5000, 10);
    list.InsertAt(300, other);  // 0..299, 5000..5009, 300..999
    list.DeleteRange(295, 20);  // drops 295..299, the insert, 300..304
    // The surviving tail starts at block offset 305, so its length is 1000 - 305 = 695.
    EXPECT_EQ(Layout(list), (Layout_t{{0, 295}, {305, 695}}));
    EXPECT_EQ(Play(list), Cat({Ramp(0, 295), Ramp(305, 695)}));
    // Only positions 0..4 exist in the range -5..4, so five frames go. The next call clamps to the
    // end and keeps 900 frames: 290 + 610.
    list.DeleteRange(-5, 10);
    list.DeleteRange(900, 100000);
    EXPECT_EQ(Play(list), Cat({Ramp(5, 290), Ramp(305, 610)}));
}

TEST_F(SegmentListTest, segment_source_seeks_and_reports_positions) {
    LAudioSegmentList list, other;
    MakeRamp(list, 0, 1000);
    MakeRamp(other, 5000, 10);
    list.InsertAt(300, other);
    LSoundSource source = LCreateSegmentListSource(list);
    EXPECT_EQ(source->GetLength(), 1010);
    int32_t buffer[20];
    // Positions 300..309 hold 5000..5009, so 305 is 5005. A read of 10 crosses into the third
    // segment at block offset 300.
    source->Seek(305);
    EXPECT_EQ(source->GetPosition(), 305);
    source->Read(buffer, 10);
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 10), Cat({Ramp(5005, 5), Ramp(300, 5)}));
    EXPECT_EQ(source->GetPosition(), 315);
    source->Seek(315);  // already there
    source->Read(buffer, 1);
    // Position 315 is 5 frames into the third segment, which is block value 305.
    EXPECT_EQ(buffer[0], 305);
    source->Seek(2);  // backwards: starts over from the first segment
    source->Read(buffer, 3);
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 3), Ramp(2, 3));
    source->Seek(1005);  // past the end reads zeros
    source->Read(buffer, 10);
    // The list is 1010 frames long, so from 1005 only 5 frames remain (995..999) before zeros.
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 10), Cat({Ramp(995, 5), Zeros(5)}));
}

TEST_F(SegmentListTest, the_source_keeps_its_blocks_while_the_list_changes) {
    LAudioSegmentList list;
    MakeRamp(list, 0, 100);
    LSoundSource source = LCreateSegmentListSource(list);
    list.ClearSegments();
    // The source was created before the clear and keeps its own references to the blocks, so it
    // still plays the whole ramp.
    EXPECT_EQ(ReadAll(source), Ramp(0, 100));
}

TEST_F(SegmentListTest, half_gain_and_block_source_before_its_start) {
    LAudioSegmentList list;
    MakeRamp(list, -500, 1000);
    list.segments->gain = 1 << 23;
    std::vector<int32_t> expected = Ramp(-500, 1000);
    for (int32_t& v : expected)
        v = (256 * v) >> 9;
    EXPECT_EQ(Play(list), expected);

    LSoundSourceBlock block(list.segments->blockId, 8000, 1, kSegmentGainUnity);
    block.Seek(-10);
    EXPECT_EQ(block.GetPosition(), -10);
    int32_t buffer[12];
    block.Read(buffer, 12);
    // A block source seeked 10 frames before its start gives 10 zeros, then the block's first two
    // samples, -500 and -499.
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 12), Cat({Zeros(10), Ramp(-500, 2)}));
}

TEST_F(SegmentListTest, a_segment_longer_than_its_block_reads_silence_past_it) {
    LAudioSegmentList list;
    MakeRamp(list, 1, 100);
    // The segment claims 150 frames over a 100-frame block, so the last 50 frames play as silence.
    list.segments->length = 150;
    EXPECT_EQ(Play(list), Cat({Ramp(1, 100), Zeros(50)}));
}

TEST_F(SegmentListTest, empty_list_source_is_empty) {
    LAudioSegmentList list;
    LSoundSource source = LCreateSegmentListSource(list);
    EXPECT_EQ(source->Status(), kSourceEmpty);
    EXPECT_EQ(source->GetLength(), 0);
}

TEST_F(SegmentListTest, copy_takes_its_own_references) {
    LAudioSegmentList copy;
    {
        LAudioSegmentList list;
        MakeRamp(list, 0, 10);
        std::strcpy(list.name, "take one");
        list.flag = 1;
        copy.Copy(list);
    }
    EXPECT_EQ(Play(copy), Ramp(0, 10));
    EXPECT_STREQ(copy.name, "take one");
    // The original list is destroyed inside the braces, yet the copy still plays, so the copy
    // holds its own block references. The name is copied, but flag comes back 0.
    EXPECT_EQ(copy.flag, 0);
}

TEST(SourceSequenceTest, plays_sources_and_gaps_in_order) {
    LSoundSourceList list;
    list.Append(LSoundSource(new LMemorySource(Ramp(1, 100), 8000, 1)));
    list.AppendGap(10);
    list.Append(LSoundSource(new LMemorySource(Ramp(1000, 50), 8000, 1)));
    LSoundSource sequence(new LSoundSourceSequence(list, 8000, 1, 0x7FFF0));
    // Clearing the list after building the sequence shows the sequence keeps its own entries.
    list.Clear();
    // 230 = 100 + 80 + 50. AppendGap(10) produced 80 frames of silence at 8000 Hz, so its argument
    // is not a frame count.
    EXPECT_EQ(sequence->GetLength(), 230);
    EXPECT_EQ(ReadAll(sequence), Cat({Ramp(1, 100), Zeros(80), Ramp(1000, 50)}));
    EXPECT_EQ(sequence->GetPosition(), 230);

    // Position 170 lies inside the gap, which covers 100..179, so 10 zeros come before the second
    // ramp.
    sequence->Seek(170);
    EXPECT_EQ(sequence->GetLength(), 230);
    EXPECT_EQ(ReadAll(sequence, 20), Cat({Zeros(10), Ramp(1000, 10)}));
    sequence->Seek(300);
    EXPECT_EQ(ReadAll(sequence, 5), Zeros(5));
    sequence->Seek(-3);
    EXPECT_EQ(ReadAll(sequence, 5), Cat({Zeros(3), Ramp(1, 2)}));
}

TEST(SourceSequenceTest, entries_are_adapted_to_the_sequence_format) {
    LSoundSourceList list;
    list.Append(LSoundSource(new LMemorySource({10, 20, -3, 0}, 8000, 2)));
    LSoundSource sequence(new LSoundSourceSequence(list, 8000, 1, 0x7FFF0));
    // Stereo frames (10, 20) and (-3, 0) mix to mono by integer averaging that truncates toward
    // zero: 15 and -1.
    EXPECT_EQ(ReadAll(sequence), (std::vector<int32_t>{15, -1}));
}

}  // namespace
