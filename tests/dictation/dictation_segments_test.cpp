/*
 * Tests the segment model of a dictation's audio, in which recordings go to segment files and the
 * timeline is a list of cuts, each a segment id with start and end frames. Recording in insert,
 * overwrite and append modes, region deletes and undo/redo are checked byte for byte against
 * references built with sox from the same raw tones. Each test starts with a 3 s sine recorded as
 * segment 0. Other tests cover which segment files are kept for undo, reader seeking and its file
 * reuse, the 10-byte on-disk cut layout, and the audio clipboard's copy of the cuts.
 */
#include "dictation/dictation_segments.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "dictation/segment_reader.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

constexpr int kRate = 22050;

// Raw 16-bit mono at 22050 Hz, as the segment files hold it.
std::vector<std::string> RawArgs(const std::string& path) {
    // Options that make sox read or write a headerless file as signed 16-bit mono at kRate.
    return {"-r", std::to_string(kRate), "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", path};
}

// Joins the inputs in order into out, applies any effects such as trim, and returns the bytes of
// out.
std::string Sox(std::vector<std::string> inputs, const std::string& out, std::vector<std::string> effects) {
    std::vector<std::string> argv{"sox"};
    for (const std::string& in : inputs)
        for (const std::string& a : RawArgs(in))
            argv.push_back(a);
    for (const std::string& a : RawArgs(out))
        argv.push_back(a);
    for (const std::string& e : effects)
        argv.push_back(e);
    const ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileBytes(out);
}

// Generates a raw tone of the given length, wave and frequency at volume 0.7 in the segment
// format.
std::string Synth(const std::string& folder, const char* name, const char* seconds, const char* wave,
                  const char* freq) {
    const std::string path = folder + "/" + name + ".raw";
    const ToolResult r = RunTool({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", "-e", "signed", "-t",
                                  "raw", path, "synth", seconds, wave, freq, "vol", "0.7"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// Writes 16-bit samples into a sink in the program's sample scale.
void WriteRaw(LSoundSink& sink, const std::string& bytes) {
    std::vector<int32_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int16_t s =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        samples[i] = static_cast<int32_t>(s) * 16;
    }
    sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
}

// Everything the reader delivers from its position, as 16-bit bytes.
std::string ReadAll(LSoundSourceBase& source, int64_t frames) {
    std::string out;
    // Reads in blocks of at most 997 frames, and turns each sample back into two little-endian
    // bytes.
    std::vector<int32_t> block(997);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(997, frames - done);
        source.Read(block.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            const int16_t s = static_cast<int16_t>(block[i] >> 4);
            out.push_back(static_cast<char>(s & 0xFF));
            out.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
        done += n;
    }
    return out;
}

std::string Timeline(const LDictation& d) {
    LSoundSource source;
    d.CreateSoundSource(source);
    // The source's length must equal the dictation's total, so a short or long read cannot pass
    // unseen.
    EXPECT_EQ(source->GetLength(), d.GetTotalSamples());
    return ReadAll(*source, source->GetLength());
}

class DictationSegments : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("sox");
        UseFreshDataFolder();
        tools = MakeTempDir("sox");
        a = Synth(tools, "a", "3", "sine", "440");
        b = Synth(tools, "b", "1", "square", "300");
        aBytes = ReadFileBytes(a);
        bBytes = ReadFileBytes(b);
        ASSERT_EQ(aBytes.size(), 3u * kRate * 2);
        d = std::make_unique<LDictation>();
        ASSERT_FALSE(d->IsEmpty());
        // Records the 3 s tone at 0 ms in append mode, giving the single cut to segment 0 that
        // every test starts from.
        Record(0, LDictation::kLRecordingAppend, aBytes, nullptr);
    }

    // InsertRecording returns the new cut and hands back a sink. The audio is written into the
    // sink after the call. The earlier cut list, when given, tells the dictation which segments an
    // undo step still needs.
    LDictationAudioCut* Record(LSoundTime ms, int mode, const std::string& bytes, const LDictationAudioCutList* other) {
        LSoundSink sink;
        LDictationAudioCut* cut = d->InsertRecording(sink, ms, mode, other);
        EXPECT_NE(cut, nullptr) << d->Result().Text();
        WriteRaw(sink, bytes);
        return cut;
    }

    // A recording with its undo record, as the main window makes it.
    void RecordWithUndo(LSoundTime ms, int mode, const std::string& bytes, const char* label) {
        // Copies the cuts before recording, so the undo step can restore them.
        LDictationAudioCutList before;
        before.Assign(d->cuts);
        Record(ms, mode, bytes, &before);
        ASSERT_TRUE(LDictationRecordAudioEdit(owner, label, *d, before));
    }

    std::string SegmentFile(uint16_t id) const {
        char folder[260], title[260], path[260];
        d->GetFolder(folder);
        d->GetFileTitle(title);
        // Builds the path of segment id from the record's folder and title, matching where the
        // dictation stores the segment.
        LDictationAudioCut::SegmentPath(path, folder, title, id);
        return path;
    }

    std::string tools, a, b, aBytes, bBytes;
    std::unique_ptr<LDictation> d;
    LDictationSavingUndoOwner owner;
};

TEST_F(DictationSegments, insert_at_one_and_a_half_seconds_matches_sox) {
    // 1500 ms at 22050 Hz is 33075 frames, so the first cut ends there and the tail cut starts
    // there.
    RecordWithUndo(1500, LDictation::kLRecordingInsert, bBytes, "Insert Recording");
    // The timeline was split at frame 33075.
    ASSERT_EQ(d->cuts.GetCount(), 3u);
    EXPECT_EQ(d->cuts.GetAt(0)->endFrame, 33075u);
    EXPECT_EQ(d->cuts.GetAt(1)->segmentId, 1);
    EXPECT_EQ(d->cuts.GetAt(2)->startFrame, 33075u);
    EXPECT_EQ(d->cuts.GetAt(2)->endFrame, kLCutToEnd);

    Sox({a}, tools + "/head.raw", {"trim", "0", "1.5"});
    Sox({a}, tools + "/tail.raw", {"trim", "1.5"});
    // The reference is a[0, 1.5 s) + b + a[1.5 s, 3 s), 4 s in all.
    const std::string reference = Sox({tools + "/head.raw", b, tools + "/tail.raw"}, tools + "/ref.raw", {});
    ASSERT_EQ(reference.size(), 4u * kRate * 2);
    EXPECT_TRUE(Timeline(*d) == reference);
    // And after a reload from the record file.
    LDictation again(d->recordPath);
    EXPECT_TRUE(Timeline(again) == reference);
    // Recording alone leaves the stored duration at 0.
    EXPECT_EQ(again.header.duration, 0u);  // duration is set by edits, not by recording

    d->undoHistory.Undo();
    EXPECT_TRUE(Timeline(*d) == aBytes);
    d->undoHistory.Redo();
    EXPECT_TRUE(Timeline(*d) == reference);
}

TEST_F(DictationSegments, delete_region_matches_sox_and_undo_restores_the_bytes) {
    // Deletes frames 11025 up to 27562. The duration becomes (66150 − 16537) / 22050 = 49613 /
    // 22050, which is 2 in integer division.
    ASSERT_TRUE(LDictationDeleteRegionWithUndo(owner, *d, 11025, 27562));
    Sox({a}, tools + "/head.raw", {"trim", "0", "11025s"});
    Sox({a}, tools + "/tail.raw", {"trim", "27562s"});
    const std::string reference = Sox({tools + "/head.raw", tools + "/tail.raw"}, tools + "/ref.raw", {});
    EXPECT_TRUE(Timeline(*d) == reference);
    EXPECT_EQ(d->header.duration, static_cast<uint32_t>((3 * kRate - 16537) / kRate));

    d->undoHistory.Undo();
    EXPECT_TRUE(Timeline(*d) == aBytes);
    // Undo also saves: a fresh load from the file has the original audio.
    EXPECT_TRUE(Timeline(LDictation(d->recordPath)) == aBytes);
    d->undoHistory.Redo();
    EXPECT_TRUE(Timeline(*d) == reference);
}

TEST_F(DictationSegments, delete_region_across_cuts_matches_sox) {
    LDictationAudioCutList before;
    before.Assign(d->cuts);
    Record(1500, LDictation::kLRecordingInsert, bBytes, &before);  // a[0,1.5) b a[1.5,3)
    // From inside the first cut to inside the last: removes 1.0 s .. 3.0 s.
    ASSERT_TRUE(d->DeleteRegion(22050, 66150));
    Sox({a}, tools + "/head.raw", {"trim", "0", "1"});
    Sox({a}, tools + "/tail.raw", {"trim", "2"});
    const std::string reference = Sox({tools + "/head.raw", tools + "/tail.raw"}, tools + "/ref.raw", {});
    EXPECT_TRUE(Timeline(*d) == reference);
    // A region that runs past the end removes everything after its start.
    ASSERT_TRUE(d->DeleteRegion(11025, 1000000));
    EXPECT_TRUE(Timeline(*d) == aBytes.substr(0, 11025 * 2));
}

TEST_F(DictationSegments, overwrite_then_undo_brings_the_overwritten_audio_back) {
    RecordWithUndo(1000, LDictation::kLRecordingOverwrite, bBytes, "Overwrite");
    Sox({a}, tools + "/head.raw", {"trim", "0", "1"});
    // Overwriting at 1 s gives a[0, 1 s) followed by b, with no part of a after 1 s left. Segment
    // 0 stays on disk for undo.
    const std::string reference = Sox({tools + "/head.raw", b}, tools + "/ref.raw", {});
    EXPECT_TRUE(Timeline(*d) == reference);
    EXPECT_TRUE(Exists(SegmentFile(0)));
    d->undoHistory.Undo();
    EXPECT_TRUE(Timeline(*d) == aBytes);
}

TEST_F(DictationSegments, overwrite_from_the_start_keeps_files_an_undo_step_needs) {
    RecordWithUndo(0, LDictation::kLRecordingOverwrite, bBytes, "Overwrite");
    // Overwriting from the start leaves one cut to segment 1, while segment 0's file stays for
    // undo.
    ASSERT_EQ(d->cuts.GetCount(), 1u);
    EXPECT_EQ(d->cuts.Head()->segmentId, 1);
    EXPECT_TRUE(Timeline(*d) == bBytes);
    EXPECT_TRUE(Exists(SegmentFile(0)));
    // A second overwrite keeps segment 1 too: the step's redo list names it.
    Record(0, LDictation::kLRecordingOverwrite, aBytes, nullptr);
    EXPECT_TRUE(Exists(SegmentFile(1)));
    EXPECT_TRUE(Timeline(*d) == aBytes);
    // Without undo records, an overwrite deletes what it replaced.
    d->undoHistory.Clear();
    const uint16_t current = d->cuts.Head()->segmentId;
    Record(0, LDictation::kLRecordingOverwrite, bBytes, nullptr);
    EXPECT_FALSE(Exists(SegmentFile(current)));
    EXPECT_TRUE(Timeline(*d) == bBytes);
}

TEST_F(DictationSegments, deleting_everything_leaves_no_cuts) {
    // A region whose end lies before its start is refused, and the cuts are unchanged.
    EXPECT_FALSE(d->DeleteRegion(10, 5));
    EXPECT_EQ(d->cuts.GetCount(), 1u);
    ASSERT_TRUE(d->DeleteRegion(0, d->GetTotalSamples()));
    EXPECT_EQ(d->cuts.GetCount(), 0u);
    EXPECT_EQ(d->header.duration, 0u);
    // Deleting the whole timeline leaves no cuts and a duration of 0, and the saved file has no
    // cuts either, while segment 0 stays for undo.
    EXPECT_TRUE(Exists(SegmentFile(0)));  // kept for undo
    EXPECT_EQ(LDictation(d->recordPath).cuts.GetCount(), 0u);
}

TEST_F(DictationSegments, reading_before_the_start_gives_silence_first) {
    LSoundSource source;
    d->CreateSoundSource(source);
    // Seeking to −30 gives 30 frames (60 bytes) of silence and then 70 frames (140 bytes) of a.
    // The position after 100 frames is −30 + 100 = 70.
    source->Seek(-30);
    const std::string got = ReadAll(*source, 100);
    EXPECT_EQ(got.substr(0, 60), std::string(60, '\0'));
    EXPECT_TRUE(got.substr(60) == aBytes.substr(0, 140));
    EXPECT_EQ(source->GetPosition(), 70);
}

TEST_F(DictationSegments, seeking_inside_the_open_cut_does_not_reopen_its_file) {
    LDictationSegmentReader reader(*d);
    ReadAll(reader, 5000);
    // Reading and seeking inside the one cut keeps the same open file, so OpenCount stays 1.
    // Seeking to frame 1000 gives bytes from offset 2000.
    EXPECT_EQ(reader.OpenCount(), 1u);
    reader.Seek(1000);
    EXPECT_TRUE(ReadAll(reader, 10) == aBytes.substr(2000, 20));
    reader.Seek(40000);
    EXPECT_TRUE(ReadAll(reader, 10) == aBytes.substr(80000, 20));
    EXPECT_EQ(reader.OpenCount(), 1u);
    // A seek past 66150 frames reads silence, and a later seek back reads audio again.
    reader.Seek(3 * kRate + 5);  // past the end: silence
    EXPECT_EQ(ReadAll(reader, 10), std::string(20, '\0'));
    reader.Seek(7);
    EXPECT_TRUE(ReadAll(reader, 10) == aBytes.substr(14, 20));
}

TEST_F(DictationSegments, a_cut_whose_file_is_missing_reads_as_nothing) {
    // A cut to segment 9, which has no file, adds no frames: the total stays 66150 and the audio
    // is unchanged.
    d->cuts.AppendCopy(9, 0, kLCutToEnd);
    EXPECT_EQ(d->GetTotalSamples(), 3 * kRate);
    EXPECT_TRUE(Timeline(*d) == aBytes);
}

TEST(DictationAudioCut, ten_byte_records_read_back_and_short_reads_fail) {
    const std::string path = MakeTempDir("cut") + "/cuts";
    FILE* f = fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    LDictationAudioCut cut;
    cut.segmentId = 0xBEEF;
    cut.startFrame = 0x01020304;
    cut.endFrame = kLCutToEnd;
    // A cut is 10 little-endian bytes: a 16-bit segment id, then the 32-bit start and end frames.
    // Five extra bytes follow it in the file.
    ASSERT_TRUE(cut.Write(fileno(f)));
    ASSERT_EQ(write(fileno(f), "12345", 5), 5);
    fclose(f);
    EXPECT_EQ(ReadFileBytes(path).substr(0, 10), std::string("\xEF\xBE\x04\x03\x02\x01\xFF\xFF\xFF\xFF", 10));
    const int fd = open(path.c_str(), O_RDONLY);
    LDictationAudioCut back;
    EXPECT_TRUE(back.Read(fd));
    EXPECT_EQ(back.segmentId, 0xBEEF);
    EXPECT_EQ(back.startFrame, 0x01020304u);
    EXPECT_EQ(back.endFrame, kLCutToEnd);
    // Only 5 bytes remain, fewer than a whole cut, so the second Read fails.
    EXPECT_FALSE(back.Read(fd));
    close(fd);
}

TEST_F(DictationSegments, clipboard_takes_a_copy_of_the_cuts) {
    LAudioClipboard clipboard;
    // The clipboard keeps its own copy of the cuts, so a later change to the dictation's cuts
    // leaves the clipboard's single cut as it was. Its source is left at length 0.
    LAudioClipboardSet(clipboard, d->cuts);
    EXPECT_TRUE(clipboard.cuts.SameAs(d->cuts));
    EXPECT_EQ(clipboard.source->GetLength(), 0);
    d->cuts.AppendCopy(3, 1, 2);
    EXPECT_EQ(clipboard.cuts.GetCount(), 1u);
}

}  // namespace
