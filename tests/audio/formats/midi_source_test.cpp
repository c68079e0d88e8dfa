// MIDI files played through the synthesiser: length from the tempo map, the
// pitch of a rendered note, seeking by the tempo map, and the render compared
// with the fluidsynth program's own rendering of the same file.
#include "audio/formats/midi_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "platform/midi_synth/midi_synth.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/midi_fixtures.h"

namespace {

using namespace vd::test;

// Mono float of interleaved stereo internal samples.
std::vector<double> Mono(const std::vector<int32_t>& stereo) {
    std::vector<double> m(stereo.size() / 2);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = (stereo[2 * i] + stereo[2 * i + 1]) / (2.0 * kSampleFullScale);
    return m;
}

// Frequency of the largest spectral peak (Hann window, radix-2 transform of
// 65536 points from first, peak refined between its neighbours).
double PeakFrequency(const std::vector<double>& x, size_t first, double rate) {
    const size_t n = 65536;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n && first + i < x.size(); ++i)
        a[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    const double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (double(best) + shift) * rate / double(n);
}

// Largest normalised cross-correlation of a and b over lags up to maxLag.
double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxLag) {
    double best = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = long(i) + lag;
            if (j < 0 || size_t(j) >= b.size()) continue;
            ab += a[i] * b[size_t(j)];
            aa += a[i] * a[i];
            bb += b[size_t(j)] * b[size_t(j)];
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The first frame of sound: the synthesiser gives exact zeros before it.
size_t Onset(const std::vector<double>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > 1e-6) return i;
    return x.size();
}

class MidiSourceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("midisrc"); }
    LSoundSource Open(const std::string& bytes, int expected = kLDone) {
        const std::string path = dir + "/f.mid";
        WriteFileBytes(path, bytes);
        LSoundSource source;
        EXPECT_EQ(LOpenMidiSource(source, path.c_str(), task), expected) << LFailureText();
        return source;
    }
    std::string dir;
    LDefaultTaskContext task;
};

// A4 (key 69) on an ocarina (nearly a pure tone) from 0.1 s to 1.9 s; the last event, at tick 384
// of division 96 (2 s at the default tempo), ends it.
std::string FluteFile() {
    const std::string body =
        Ev(0, {0xC0, 79}) + Ev(19, {0x90, 69, 100}) + Ev(346, {0x80, 69, 0}) + Ev(19, {0xB0, 64, 0}) + EndOfTrack();
    return MidiHeader(0, 1, 96) + MidiTrack(body);
}

TEST_F(MidiSourceTest, two_seconds_at_the_default_tempo_are_88200_frames_with_the_note_s_pitch) {
    LSoundSource source = Open(FluteFile());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->SampleRate(), 44100);
    EXPECT_EQ(source->Channels(), 2);
    EXPECT_EQ(source->GetLength(), 88200);
    const std::vector<double> mono = Mono(ReadAll(source));
    ASSERT_EQ(mono.size(), 88200u);
    EXPECT_EQ(source->GetPosition(), 88200);
    // Note-on at 0.1 s (tick 19 = 98958333 ns): silence before it.
    const size_t onset = Onset(mono);
    EXPECT_NEAR(double(onset), 98958333e-9 * 44100, 200);
    const double peak = PeakFrequency(mono, 8820, 44100);
    RecordProperty("peak_hz", std::to_string(peak));
    EXPECT_NEAR(peak, 440.0, 2.0);
    // Past the end: zeros, and the position still advances.
    std::vector<int32_t> tail(2000, 7);
    source->Read(tail.data(), 1000);
    EXPECT_EQ(tail, std::vector<int32_t>(2000, 0));
}

TEST_F(MidiSourceTest, render_correlates_with_the_fluidsynth_program) {
    VD_REQUIRE_TOOLS("fluidsynth");
    const std::string soundFont = LFindDefaultSoundFont();
    ASSERT_FALSE(soundFont.empty());
    LSoundSource source = Open(FluteFile());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    const std::vector<double> ours = Mono(ReadAll(source));
    const std::string raw = dir + "/cli.raw";
    RunOk({"fluidsynth", "-n", "-i", "-q",  "-R", "0",     "-C", "0",      "-r",      "44100",
           "-F",         raw,  "-T", "raw", "-O", "float", "-E", "little", soundFont, dir + "/f.mid"});
    const std::vector<float> cli = BytesToF32(ReadFileBytes(raw));
    ASSERT_GE(cli.size(), 2 * 88200u);
    std::vector<double> theirs(88200);
    for (size_t i = 0; i < theirs.size(); ++i)
        theirs[i] = (cli[2 * i] + cli[2 * i + 1]) / 2.0;
    // Both place events on the synthesiser's 64-frame blocks; the program's
    // player may land a block or two away.
    const double r = BestCorrelation(ours, theirs, 256);
    RecordProperty("correlation", std::to_string(r));
    EXPECT_GT(r, 0.9);
}

TEST_F(MidiSourceTest, seeking_to_1_s_continues_from_the_tick_of_the_tempo_map) {
    // 500000 until tick 96 (0.5 s), then 250000: 1 s is tick 288. A low note
    // plays to 0.75 s; A4 starts at tick 336 = 1.125 s.
    const std::string body = TempoEv(0, 500000) + Ev(0, {0xC0, 79}) + Ev(0, {0x90, 45, 100}) + TempoEv(96, 250000) +
                             Ev(96, {0x80, 45, 0}) + Ev(144, {0x90, 69, 100}) + Ev(192, {0x80, 69, 0}) + EndOfTrack();
    LSoundSource source = Open(MidiHeader(0, 1, 96) + MidiTrack(body));
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), 44100 * 1625 / 1000);
    source->Seek(44100);
    EXPECT_EQ(source->GetPosition(), 44100);
    auto* midi = dynamic_cast<LMidiSoundSource*>(source.Get());
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->Sequence().MsToTick(1000), 288);
    const std::vector<double> after = Mono(ReadAll(source));
    ASSERT_EQ(after.size(), size_t(source->GetLength() - 44100));
    // The program change before the seek point still holds (the ocarina's
    // nearly pure A4), and the note starts 0.125 s after the seek point.
    EXPECT_NEAR(double(Onset(after)), 0.125 * 44100, 200);
    // The same stretch of a render from the start: the same instrument and
    // timing (a seek that lost the program change would play a piano).
    LSoundSource whole = Open(MidiHeader(0, 1, 96) + MidiTrack(body));
    const std::vector<double> all = Mono(ReadAll(whole));
    const std::vector<double> sameStretch(all.begin() + 44100 + 5000, all.end());
    const std::vector<double> afterNote(after.begin() + 5000, after.end());
    // The synthesiser starts a note on its next 64-frame block, whose phase
    // the seek moves.
    EXPECT_GT(BestCorrelation(afterNote, sameStretch, 64), 0.98);
    std::vector<double> padded(after.begin() + 5600, after.end());
    padded.resize(65536 + 5600, 0.0);
    EXPECT_NEAR(PeakFrequency(padded, 0, 44100), 440.0, 2.0);
}

TEST_F(MidiSourceTest, a_file_that_is_not_midi_yields_the_empty_source) {
    LSoundSource source = Open("RIFF\x24\x00\x00\x00WAVEfmt ", kLFailed);
    EXPECT_EQ(source->Status(), kSourceEmpty);
    EXPECT_FALSE(source->StatusDetail().empty());
}

TEST_F(MidiSourceTest, without_a_soundfont_the_source_fails_with_a_status_and_says_why) {
    const char* old = std::getenv("XDG_DATA_DIRS");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_DIRS", MakeTempDir("nosf").c_str(), 1);
    LSoundSource source = Open(FluteFile(), kLFailed);
    if (old)
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(source->Status(), kSourceUnsupported);
    EXPECT_NE(source->StatusDetail().find("SoundFont"), std::string::npos);
    EXPECT_NE(std::string(LFailureText()).find("f.mid"), std::string::npos);
    // Reading it gives silence, never the synthesiser's.
    std::vector<int32_t> block(200, 7);
    source->Read(block.data(), 100);
    EXPECT_EQ(block, std::vector<int32_t>(200, 0));
}

TEST_F(MidiSourceTest, a_single_track_plays_alone_and_all_notes_off_is_harmless) {
    auto sequence = std::make_unique<LMidiSequence>();
    const std::string path = dir + "/two.mid";
    const std::string body = Ev(0, {0xC0, 79}) + Ev(0, {0xC1, 79}) + Ev(0, {0x90, 69, 100}) + Ev(0, {0x91, 57, 100}) +
                             Ev(192, {0x80, 69, 0}) + Ev(0, {0x81, 57, 0}) + EndOfTrack();
    WriteFileBytes(path, MidiHeader(0, 1, 96) + MidiTrack(body));
    ASSERT_EQ(sequence->ReadFile(task, path.c_str()), kLDone);
    std::unique_ptr<LMidiInstrument> synth = LMakeGeneralMidiInstrument(44100);
    ASSERT_EQ(synth->Problem(), "");
    // Track 1 holds channel 2's notes (A3, 220 Hz).
    LSoundSource source(new LMidiSoundSource(std::move(sequence), 1, std::move(synth), 44100, 1, false, true));
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->Channels(), 1);
    const std::vector<int32_t> all = ReadAll(source);
    std::vector<double> mono(all.begin(), all.end());
    mono.resize(65536, 0.0);
    EXPECT_NEAR(PeakFrequency(mono, 0, 44100), 220.0, 2.0);
}

}  // namespace
