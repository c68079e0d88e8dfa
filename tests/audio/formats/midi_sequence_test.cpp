// The MIDI sequence against hand-made Standard MIDI Files: what it keeps,
// its tempo map (checked against python3-mido's playing times), the files
// it refuses, and the files it writes (read back by mido).
#include "audio/formats/midi_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/midi_fixtures.h"

namespace {

using namespace vd::test;

// Each test gets a fresh folder, task context and sequence. Read writes its bytes to in.mid in
// that folder, overwriting the previous file, and returns ReadFile's result code.
class MidiSequenceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("midi"); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
    int Read(const std::string& bytes) { return seq.ReadFile(task, Write("in.mid", bytes).c_str()); }
    std::string dir;
    LDefaultTaskContext task;
    LMidiSequence seq;
};

// An event's bytes as mido prints them.
std::string Hex(const LMidiEvent& e) {
    // The buffer holds six hex digits and the terminating zero. Events with two data bytes print
    // status, data1 and data2; others print status and data1. For example, a channel-1 note-on of
    // key 60 at velocity 90 prints "903c5a", and program 5 on channel 1 prints "c005".
    char hex[8];
    std::snprintf(hex, sizeof hex, LMidiDataBytes(e.status) == 2 ? "%02x%02x%02x" : "%02x%02x", e.status, e.data1,
                  e.data2);
    return hex;
}

// Two tempo changes, notes in two tracks, and a conductor track.
std::string TwoTempoFile(bool runningStatus) {
    // The conductor track carries the name "Score", tempo 250000 at tick 96, and tempo 1000000 at
    // tick 288 (96 + 192). It also carries a 3/4 time signature at tick 288, as the expected dump
    // of the written file shows.
    const std::string conductor = std::string("\x00\xFF\x03\x05", 4) + "Score" + TempoEv(96, 250000) +
                                  TempoEv(192, 1000000) + VarLen(0) + std::string("\xFF\x58\x04\x03\x02\x18\x08", 7) +
                                  EndOfTrack();
    std::string notes = std::string("\x00\xFF\x03\x05", 4) + "Piano" + Ev(0, {0x90, 60, 90});
    // With running status the later note events drop their 0x90 status byte; both forms must read
    // as the same events. The notes fall at these ticks: note-on 60 at 0, note-on 62 at 48, 60
    // released by velocity 0 at 96, 62 released at 192. The program change and pitch bend follow
    // at 292.
    notes += runningStatus ? Ev(48, {62, 91}) + Ev(48, {60, 0}) + Ev(96, {62, 0})
                           : Ev(48, {0x90, 62, 91}) + Ev(48, {0x90, 60, 0}) + Ev(96, {0x90, 62, 0});
    notes += Ev(100, {0xC0, 5}) + Ev(0, {0xE0, 0, 64}) + EndOfTrack();
    // Channel 10's drum note starts at tick 10 and is released at tick 310.
    const std::string drums = Ev(10, {0x99, 36, 120}) + Ev(300, {0x89, 36, 0}) + EndOfTrack();
    return MidiHeader(1, 3, 96) + MidiTrack(conductor) + MidiTrack(notes) + MidiTrack(drums);
}

TEST_F(MidiSequenceTest, tempo_map_of_the_edge_cases) {
    struct Case {
        // With no tempo entries, 192 ticks at 96 a quarter take 1000 ms, which is 500 ms a
        // quarter. With 250000 from tick 96 the same 192 ticks take 500 + 250 = 750 ms. With
        // 1000000 from tick 0 they take 1000 + 250 = 1250 ms.
        std::vector<LMidiTempo> tempos;
        int64_t tick;
        int64_t ms;
    } cases[] = {
        {{}, 192, 1000},
        {{{96, 250000}}, 192, 750},
        {{{96, 250000}}, 96, 500},
        {{{0, 1000000}, {96, 250000}}, 192, 1250},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        // Clear and SetDivision run on each pass, so no case inherits the previous case's state.
        seq.Clear();
        seq.SetDivision(96);
        // Tempos() returns a writable reference, so each case sets the map directly.
        seq.Tempos() = c.tempos;
        EXPECT_EQ(seq.TickToMs(c.tick), c.ms) << c.tick;
        // Each case must also convert back: MsToTick of the expected time gives the tick again.
        EXPECT_EQ(seq.MsToTick(c.ms), c.tick) << c.ms;
        EXPECT_EQ(LMidiTickToMicroseconds(c.tempos, 96, c.tick), c.ms * 1000);
    }
}

TEST_F(MidiSequenceTest, times_of_every_message_agree_with_mido_with_and_without_running_status) {
    VD_REQUIRE_PYTHON_MODULES("mido");
    for (bool running : {false, true}) {
        const std::string path = Write(running ? "running.mid" : "plain.mid", TwoTempoFile(running));
        ASSERT_EQ(seq.ReadFile(task, path.c_str()), kLDone) << LFailureText();
        const ToolResult mido = MidoDump(path);
        ASSERT_EQ(mido.exitCode, 0) << mido.err;
        const auto times = ParseKeyValueLines(mido.out)["time"];
        // Our channel events in playing order with their times.
        std::vector<std::pair<int64_t, std::string>> ours;
        // Events of all tracks are collected, each timed by TickToNs.
        for (const LMidiTrack& t : seq.Tracks())
            for (const LMidiEvent& e : t.events) {
                ours.emplace_back(seq.TickToNs(e.tick), Hex(e));
            }
        // The stable sort keeps track order among events of equal time. That must also be the
        // order in which mido merges them.
        std::stable_sort(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.first < b.first; });
        ASSERT_EQ(ours.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            // Each mido line starts with the time in seconds, which stod reads. After the space it
            // ends with the bytes in Hex's form.
            const double seconds = std::stod(times[i]);
            EXPECT_NEAR(ours[i].first / 1e9, seconds, 1e-6) << times[i];
            EXPECT_EQ(times[i].substr(times[i].find(' ') + 1), ours[i].second) << i;
        }
        ASSERT_EQ(seq.Tempos().size(), 2u);
        EXPECT_EQ(seq.Tempos()[1].tick, 288);
        // tick 288: 96 at 0.5 s/quarter, 192 at 0.25 s/quarter = 1 s.
        EXPECT_EQ(seq.TickToMs(288), 1000);
        // The 96 ticks past tick 288, at 1 s a quarter, add 1000 ms.
        EXPECT_EQ(seq.TickToMs(384), 2000);
        // Track 0 is the conductor, so the piano is track 1. The sequence name comes from the
        // conductor's track name.
        EXPECT_EQ(seq.Tracks()[1].name, "Piano");
        EXPECT_EQ(seq.Name(), "Score");
    }
}

TEST_F(MidiSequenceTest, tempo_entries_of_several_tracks_form_one_map_in_tick_order) {
    VD_REQUIRE_PYTHON_MODULES("mido");
    // Track 1 changes the tempo at tick 192, track 2 at tick 96.
    const std::string one = TempoEv(192, 1000000) + Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}) + EndOfTrack();
    const std::string two = TempoEv(96, 250000) + Ev(48, {0x91, 64, 100}) + EndOfTrack();
    const std::string path = Write("tempos.mid", MidiHeader(1, 2, 96) + MidiTrack(one) + MidiTrack(two));
    ASSERT_EQ(seq.ReadFile(task, path.c_str()), kLDone) << LFailureText();
    ASSERT_EQ(seq.Tempos().size(), 2u);
    // The map is in tick order, although track 2's entry is read after track 1's.
    EXPECT_EQ(seq.Tempos()[0].tick, 96);
    const ToolResult mido = MidoDump(path);
    ASSERT_EQ(mido.exitCode, 0) << mido.err;
    const auto times = ParseKeyValueLines(mido.out)["time"];
    // Note-on of channel 2 at tick 144, then channel 1's at 192 and 288.
    ASSERT_EQ(times.size(), 3u);
    // For tick 144 = 96 + 48: 500 ms up to tick 96, plus 48 ticks at 0.25 s a quarter (125 ms),
    // gives 0.625 s.
    const int64_t ticks[] = {144, 192, 288};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(seq.TickToNs(ticks[i]) / 1e9, std::stod(times[i]), 1e-6) << times[i];
    // A tempo of 0 would stop time for good; it is passed over.
    const std::string zero = TempoEv(96, 0) + Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}) + EndOfTrack();
    // The tempo-0 entry is dropped, so the default rate holds and 192 ticks take 1000 ms.
    ASSERT_EQ(Read(MidiHeader(0, 1, 96) + MidiTrack(zero)), kLDone);
    EXPECT_TRUE(seq.Tempos().empty());
    EXPECT_EQ(seq.TickToMs(192), 1000);
}

TEST_F(MidiSequenceTest, format_0_spreads_channels_1_and_10_over_ten_tracks) {
    const std::string body =
        Ev(0, {0x90, 60, 100}) + Ev(0, {0x99, 38, 100}) + Ev(96, {0x80, 60, 0}) + Ev(0, {0x89, 38, 0}) + EndOfTrack();
    ASSERT_EQ(Read(MidiHeader(0, 1, 96) + MidiTrack(body)), kLDone) << LFailureText();
    // A format 0 file is split by channel: channel 1 goes to track 0 and channel 10 to track 9,
    // each with its note-on and note-off. The tracks between them stay empty.
    ASSERT_EQ(seq.Tracks().size(), 10u);
    EXPECT_EQ(seq.Tracks()[0].events.size(), 2u);
    EXPECT_EQ(seq.Tracks()[9].events.size(), 2u);
    for (int t = 1; t <= 8; ++t)
        EXPECT_TRUE(seq.Tracks()[size_t(t)].events.empty()) << t;
    // GetLastTick is the tick of the last event, here the note-offs at 96.
    EXPECT_EQ(seq.GetLastTick(), 96);
}

TEST_F(MidiSequenceTest, refused_files_give_2_and_say_why) {
    const std::string track = MidiTrack(Ev(0, {0x90, 60, 100}) + EndOfTrack());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"SMPTE division", MidiHeader(0, 1, 0xE728) + track},
        {"format 2", MidiHeader(2, 1, 96) + track},
        {"division 0", MidiHeader(0, 1, 0) + track},
        {"not MIDI", "RIFF....WAVEfmt "},
        {"header length 8", "MThd" + Be32(8) + Be(0, 2) + Be(1, 2) + Be(96, 2) + Be(0, 2) + track},
        {"wrong chunk tag", MidiHeader(0, 1, 96) + "MTrx" + track.substr(4)},
        {"track past the end", MidiHeader(0, 1, 96) + "MTrk" + Be32(100) + Ev(0, {0x90, 60, 100})},
        {"missing second track", MidiHeader(1, 2, 96) + track},
        {"running status first", MidiHeader(0, 1, 96) + MidiTrack(Ev(0, {60, 100}) + EndOfTrack())},
        {"cut note", MidiHeader(0, 1, 96) + MidiTrack(Ev(0, {0x90, 60}))},
        {"endless delta", MidiHeader(0, 1, 96) + MidiTrack(std::string(6, '\xFF'))},
        {"meta past the end", MidiHeader(0, 1, 96) + MidiTrack(std::string("\x00\xFF\x03\x40", 4) + "ab")},
    };
    for (const Case& c : cases) {
        // The failure is cleared before each read, so the text checked belongs to this case and
        // not to an earlier one.
        LClearFailure();
        EXPECT_EQ(Read(c.bytes), kLFailed) << c.what;
        EXPECT_STRNE(LFailureText(), "") << c.what;
    }
    // A missing file fails too, and its name appears in the failure text.
    EXPECT_EQ(seq.ReadFile(task, (dir + "/absent.mid").c_str()), kLFailed);
    EXPECT_NE(std::string(LFailureText()).find("absent.mid"), std::string::npos);
}

TEST_F(MidiSequenceTest, cancelling_stops_the_read_with_1) {
    struct Cancelling : LDefaultTaskContext {
        // IsCancelled answers yes from its third call on. SetProgress keeps the last fraction
        // reported before the stop, which must lie strictly between 0 and 1.
        bool IsCancelled() override { return ++asked > 2; }
        void SetProgress(double f) override { last = f; }
        int asked = 0;
        double last = -1;
    } cancelling;
    EXPECT_EQ(seq.ReadFile(cancelling, Write("c.mid", TwoTempoFile(false)).c_str()), kLCancelled);
    EXPECT_GT(cancelling.last, 0.0);
    EXPECT_LT(cancelling.last, 1.0);
}

TEST_F(MidiSequenceTest, written_file_reads_back_in_mido_without_running_status_or_dropped_parts) {
    VD_REQUIRE_PYTHON_MODULES("mido");
    const std::string key = VarLen(0) + std::string("\xFF\x59\x02\x02\x00", 5);
    const std::string sysex = VarLen(0) + std::string("\xF0\x03\x7E\x7F\xF7", 5);
    std::string file = TwoTempoFile(true);
    // A key signature and a system-exclusive message in the drum track.
    const std::string extra = key + sysex;
    // substr(14) drops the 14-byte header (the tag, the length 6 and three 16-bit fields). A
    // header counting four tracks replaces it. The added fourth track holds the key signature, the
    // sysex and a controller 7 event at tick 5.
    file = MidiHeader(1, 4, 96) + file.substr(14) + MidiTrack(extra + Ev(5, {0xB0, 7, 100}) + EndOfTrack());
    ASSERT_EQ(Read(file), kLDone) << LFailureText();
    EXPECT_EQ(seq.KeySignatures().size(), 1u);
    const std::string out = dir + "/out.mid";
    ASSERT_TRUE(seq.WriteFile(out.c_str())) << LFailureText();

    const ToolResult mido = MidoDump(out);
    ASSERT_EQ(mido.exitCode, 0) << mido.err;
    auto lines = ParseKeyValueLines(mido.out);
    EXPECT_EQ(lines["format"], std::vector<std::string>{"1"});
    EXPECT_EQ(lines["division"], std::vector<std::string>{"96"});
    // Our tracks plus the conductor.
    EXPECT_EQ(lines["tracks"], std::vector<std::string>{std::to_string(seq.Tracks().size() + 1)});
    // Written track 0 is the conductor: the two tempos and the time signature, ending at tick 288.
    std::vector<std::string> expected = {
        "0 96 meta:set_tempo:tempo=250000",
        "0 288 meta:set_tempo:tempo=1000000",
        "0 288 meta:time_signature:clocks_per_click=24,denominator=4,notated_32nd_notes_per_beat=8,numerator=3",
        "0 288 meta:end_of_track:",
    };
    for (size_t t = 0; t < seq.Tracks().size(); ++t) {
        const LMidiTrack& track = seq.Tracks()[t];
        // Written tracks are numbered one past ours, because the conductor comes first.
        const std::string n = std::to_string(t + 1) + " ";
        // A name is written only when the track has one, at tick 0.
        if (!track.name.empty()) expected.push_back(n + "0 meta:track_name:name=" + track.name);
        // Each track ends at its last event's tick, or at 0 for a track with no events.
        int32_t last = 0;
        for (const LMidiEvent& e : track.events) {
            expected.push_back(n + std::to_string(e.tick) + " " + Hex(e));
            last = e.tick;
        }
        expected.push_back(n + std::to_string(last) + " meta:end_of_track:");
    }
    EXPECT_EQ(lines["msg"], expected);

    // Both note-ons of the piano keep their own status byte.
    const std::string bytes = ReadFileBytes(out);
    EXPECT_NE(bytes.find(std::string("\x00\x90\x3C\x5A\x30\x90\x3E\x5B", 8)), std::string::npos);

    // Read again: tempo map, time signatures and names stay; key signatures,
    // the sysex and the channel volume event stay as well as events.
    LMidiSequence again;
    ASSERT_EQ(again.ReadFile(task, out.c_str()), kLDone) << LFailureText();
    ASSERT_EQ(again.Tempos().size(), seq.Tempos().size());
    for (size_t i = 0; i < seq.Tempos().size(); ++i) {
        EXPECT_EQ(again.Tempos()[i].tick, seq.Tempos()[i].tick);
        EXPECT_EQ(again.Tempos()[i].microsecondsPerQuarter, seq.Tempos()[i].microsecondsPerQuarter);
    }
    ASSERT_EQ(again.TimeSignatures().size(), 1u);
    EXPECT_EQ(again.TimeSignatures()[0].numerator, 3);
    EXPECT_TRUE(again.KeySignatures().empty());
    // The conductor is now a track of its own ahead of the piano, so the piano moves from index 1
    // to index 2.
    EXPECT_EQ(again.Tracks()[2].name, "Piano");
}

TEST_F(MidiSequenceTest, a_gap_longer_than_a_delta_time_holds_is_written_in_steps) {
    VD_REQUIRE_PYTHON_MODULES("mido");
    // Channel 1's two notes are 2^29 + 3 ticks apart; only channel 2's
    // events lie between them, so its own track has the long gap.
    const std::string body = Ev(0, {0x90, 60, 100}) + Ev(0x0FFFFFFF, {0x91, 62, 100}) + Ev(0x0FFFFFFF, {0x81, 62, 0}) +
                             Ev(5, {0x80, 60, 0}) + EndOfTrack();
    ASSERT_EQ(Read(MidiHeader(0, 1, 96) + MidiTrack(body)), kLDone) << LFailureText();
    const std::string out = dir + "/gap.mid";
    ASSERT_TRUE(seq.WriteFile(out.c_str())) << LFailureText();
    const ToolResult mido = MidoDump(out);
    ASSERT_EQ(mido.exitCode, 0) << mido.err;
    const auto msgs = ParseKeyValueLines(mido.out)["msg"];
    // mido's track 1 is channel 1's track, and "803c00" is the release of key 60 in Hex's form.
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), "1 536870915 803c00"), msgs.end()) << mido.out;
    LMidiSequence again;
    ASSERT_EQ(again.ReadFile(task, out.c_str()), kLDone) << LFailureText();
    // Writing the gap in steps adds no events: channel 1's track still holds two.
    ASSERT_EQ(again.Tracks()[1].events.size(), 2u);
    EXPECT_EQ(again.Tracks()[1].events[1].tick, 536870915);
}

TEST_F(MidiSequenceTest, a_failed_write_leaves_no_file_behind) {
    ASSERT_EQ(Read(TwoTempoFile(false)), kLDone);
    // The target is a folder: the rename into place fails.
    const std::string target = dir + "/target.mid";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    WriteFileBytes(target + "/keep", "x");
    const auto before = FolderEntries(dir);
    LClearFailure();
    EXPECT_FALSE(seq.WriteFile(target.c_str()));
    EXPECT_STRNE(LFailureText(), "");
    // The folder's entries are unchanged, so no temporary file is left beside the target. The
    // target folder keeps only its own file.
    EXPECT_EQ(FolderEntries(dir), before);
    EXPECT_EQ(FolderEntries(target), std::set<std::string>{"keep"});
    // A target in a missing folder fails as well.
    EXPECT_FALSE(seq.WriteFile((dir + "/no/such/folder.mid").c_str()));
}

TEST_F(MidiSequenceTest, events_come_in_windows_in_tick_order) {
    ASSERT_EQ(Read(TwoTempoFile(false)), kLDone);
    LMidiEventRecord r[16];
    // 0..250 ms: the two first notes (tick 0 and tick 48 = 250 ms is outside).
    size_t n = seq.GetEvents(r, 16, 250);
    ASSERT_EQ(n, 2u);
    // value packs the status in the low byte, then data1, then data2: 0x90 | 60 << 8 | 90 << 16 =
    // 0x5A3C90.
    EXPECT_EQ(r[0].value, 0x5A3C90u);
    EXPECT_EQ(r[1].tick, 10);
    EXPECT_EQ(r[1].ms, 52);  // 10 ticks of 5208333 ns
    // The position moves to the window end when all records fit.
    EXPECT_EQ(seq.Position(), 250);
    // A full array leaves the rest for the next call.
    n = seq.GetEvents(r, 1, 1000);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0].ms, 250);
    EXPECT_EQ(seq.Position(), 250);
    // The record already given is not repeated: the first record now is the tempo change at tick
    // 96, 500 ms.
    n = seq.GetEvents(r, 16, 1000);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(r[0].kind, LMidiRecordKind::kTempo);
    EXPECT_EQ(r[0].value, 250000u);
    EXPECT_EQ(r[0].ms, 500);
    // Far past the end: the tempo in force at the window start, then one
    // empty record with the window end.
    seq.Seek(10000);
    n = seq.GetEvents(r, 16, 100);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0].kind, LMidiRecordKind::kTempo);
    EXPECT_EQ(r[0].value, 1000000u);
    EXPECT_EQ(r[0].ms, 10000);
    n = seq.GetEvents(r, 16, 100);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0].kind, LMidiRecordKind::kEmpty);
    EXPECT_EQ(r[0].ms, 10200);
}

// 750 ms is 500 ms up to tick 96 plus 96 ticks at 0.25 s a quarter, which gives tick 192. The
// piano's events fall at ticks 0, 48, 96 and 192, so its cursor moves to index 3, the first event
// at or after 192.
TEST_F(MidiSequenceTest, seek_moves_the_cursors_to_the_tick_of_the_time) {
    ASSERT_EQ(Read(TwoTempoFile(false)), kLDone);
    seq.Seek(750);                          // tick 192
    EXPECT_EQ(seq.Tracks()[1].cursor, 3u);  // the note-off at 192
    EXPECT_EQ(seq.TempoCursor(), 0u);       // 250000 from tick 96 is in force
    // A negative time clamps to 0 and rewinds the cursors.
    seq.Seek(-5);
    EXPECT_EQ(seq.Position(), 0);
    EXPECT_EQ(seq.Tracks()[1].cursor, 0u);
}

}  // namespace
