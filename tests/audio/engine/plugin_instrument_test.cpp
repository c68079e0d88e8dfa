// Instrument plug-ins on a real LV2 instrument from Debian (mda-lv2's MDA
// Piano): listed and described as music devices as lilv's lv2info names
// them, MIDI notes played through them heard at each note's pitch and
// nothing before the first note, parameters heard as they move, effect
// settings with and without the plug-in; a MIDI file opened by type plays
// through the instrument the settings name, and through the General MIDI
// synthesiser when none is named or it is gone.
#include "audio/engine/plugin_instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/plugin_effect.h"
#include "audio/formats/open_by_type.h"
#include "foundation/chunk_file.h"
#include "foundation/settings_store.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/engine/instrument_fixtures.h"
#include "tests/audio/engine/lv2_fixtures.h"
#include "tests/audio/midi_fixtures.h"

using namespace vd::test;

namespace {

constexpr const char* kPiano = kMdaPiano;

int32_t PeakOf(const std::vector<int32_t>& samples, size_t from, size_t to) {
    int32_t peak = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// The first "Name:" and "Author:" lilv's own lv2info gives for the plug-in.
std::pair<std::string, std::string> Lv2InfoNameAndAuthor(const char* uri) {
    const ToolResult r = RunTool({"lv2info", uri});
    auto field = [&](const std::string& label) {
        const size_t at = r.out.find(label);
        if (at == std::string::npos) return std::string();
        const size_t begin = r.out.find_first_not_of(" \t", at + label.size());
        return r.out.substr(begin, r.out.find('\n', begin) - begin);
    };
    return {field("Name:"), field("Author:")};
}

class PluginInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        UseLv2Path(kSwhPath);
        VD_REQUIRE_PRESENT(MissingMdaPiano());
        m_dir = MakeTempDir("instrument");
    }
    void TearDown() override {
        LSettingsDelete("Settings", "MidiInstrumentPluginType");
        LSetMidiInstrumentMaker(nullptr);
    }
    // A format 0 file: each key held for half a second, one after another
    // after half a second of nothing (division 96 at 120 beats a minute).
    std::unique_ptr<LMidiSequence> Notes(const std::vector<int>& keys, std::string* path = nullptr) {
        std::string body = Ev(0, {0xC0, 0});
        uint32_t delta = 96;
        for (int key : keys) {
            body += Ev(delta, {0x90, key, 100}) + Ev(96, {0x80, key, 0});
            delta = 0;
        }
        body += Ev(96, {0xB0, 7, 100}) + EndOfTrack();
        const std::string file = m_dir + "/notes.mid";
        EXPECT_TRUE(WriteFileBytes(file, MidiHeader(0, 1, 96) + MidiTrack(body)));
        if (path) *path = file;
        auto sequence = std::make_unique<LMidiSequence>();
        LDefaultTaskContext task;
        EXPECT_EQ(sequence->ReadFile(task, file.c_str()), kLDone);
        return sequence;
    }
    std::string m_dir;
};

}  // namespace

TEST_F(PluginInstrument, debian_instruments_are_listed_as_music_devices_and_not_as_effects) {
    VD_REQUIRE_TOOLS("lv2info");
    const std::vector<LPluginRef> instruments = LListInstrumentPlugins();
    const LPluginRef* piano = nullptr;
    for (const LPluginRef& p : instruments) {
        const auto& plugin = static_cast<const LAudioUnitPlugin&>(*p);
        EXPECT_TRUE(plugin.IsMusicDevice()) << plugin.Lv2Uri();
        EXPECT_EQ(plugin.Description().type, LFourCC("aumu"));
        if (plugin.Lv2Uri() == kPiano) piano = &p;
    }
    ASSERT_NE(piano, nullptr);
    EXPECT_TRUE((*piano)->IsFound());
    const auto [name, author] = Lv2InfoNameAndAuthor(kPiano);
    EXPECT_EQ(std::string((*piano)->GetName()), author + ": " + name);
    for (const LPluginRef& effect : LListEffectPlugins())
        EXPECT_FALSE(effect->IsMusicDevice()) << effect->GetName();

    // The host over it: a music device whose parameters are its control
    // inputs; an instrument takes no audio, so applying it changes nothing.
    LAudioUnitEffect host(*piano);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_TRUE(host.IsMusicDevice());
    EXPECT_EQ(host.OutputElements(), 2u);
    EXPECT_EQ(host.GetParameterName(0), "Envelope Decay");
    const LSoundSource tone = LMakeNullSource(kSourceOk, "");
    LSoundSource applied;
    host.Apply(applied, tone);
    EXPECT_EQ(applied.Get(), tone.Get());
    // An effect plug-in is no instrument.
    LAudioUnitEffect amp(LPluginRef::ForLv2Uri(kSwhAmp));
    ASSERT_TRUE(amp.IsOpen());
    LSoundSource none = amp.MakeMidiSource(Notes({69}));
    EXPECT_EQ(none->Status(), kSourceUnsupported);
    EXPECT_EQ(none->StatusDetail(), "The plug-in is not an instrument");
}

TEST_F(PluginInstrument, an_instrument_that_needs_what_the_host_lacks_is_not_offered_and_says_so) {
    // An instrument that asks for the worker feature, beside the piano.
    const std::string bundle = m_dir + "/lv2/needy.lv2";
    std::filesystem::create_directories(bundle);
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    ASSERT_TRUE(WriteFileBytes(bundle + "/manifest.ttl", prefixes + "<urn:vantrel:test:needy> a lv2:Plugin ;\n"
                                                                    "  lv2:binary <needy.so> ;\n"
                                                                    "  rdfs:seeAlso <needy.ttl> .\n"));
    ASSERT_TRUE(WriteFileBytes(bundle + "/needy.ttl",
                               prefixes +
                                   "<urn:vantrel:test:needy> a lv2:Plugin , lv2:InstrumentPlugin ;\n"
                                   "  lv2:requiredFeature <http://lv2plug.in/ns/ext/worker#schedule> ;\n"
                                   "  lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ;\n"
                                   "    atom:supports midi:MidiEvent ; lv2:index 0 ; lv2:symbol \"in\" ;\n"
                                   "    lv2:name \"In\" ] , [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ;\n"
                                   "    lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n"));
    UseLv2Path(std::string(kSwhPath) + ":" + m_dir + "/lv2");
    LLv2PluginInfo info;
    ASSERT_TRUE(LLv2FindPlugin("urn:vantrel:test:needy", info));
    EXPECT_TRUE(info.instrument);
    EXPECT_EQ(info.midiInputs, 1u);
    EXPECT_FALSE(info.hostable);
    bool piano = false;
    for (const LPluginRef& p : LListInstrumentPlugins()) {
        EXPECT_NE(static_cast<const LAudioUnitPlugin&>(*p).Lv2Uri(), "urn:vantrel:test:needy");
        piano |= static_cast<const LAudioUnitPlugin&>(*p).Lv2Uri() == kPiano;
    }
    EXPECT_TRUE(piano);
    LAudioUnitEffect needy(LPluginRef::ForLv2Uri("urn:vantrel:test:needy"));
    EXPECT_TRUE(needy.IsMusicDevice());
    LSoundSource source = needy.MakeMidiSource(Notes({69}));
    EXPECT_EQ(source->Status(), kSourceUnsupported);
    EXPECT_EQ(source->StatusDetail(),
              "The plug-in needs a port or feature this program cannot supply \"urn:vantrel:test:needy\"");
}

TEST_F(PluginInstrument, notes_sound_at_their_pitch_after_a_silent_start) {
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    ASSERT_TRUE(piano.IsOpen());
    for (int key : {45, 57, 69, 72, 84}) {
        SCOPED_TRACE(key);
        LSoundSource source = piano.MakeMidiSource(Notes({key}));
        ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
        EXPECT_EQ(source->Channels(), 2);
        EXPECT_EQ(source->GetLength(), 66150);  // the last event at 1.5 s
        const std::vector<int32_t> all = ReadAll(source);
        // Nothing before the note at 0.5 s; the note well above the noise.
        EXPECT_EQ(PeakOf(all, 0, 2 * 22050), 0);
        EXPECT_GT(PeakOf(all, 2 * 22050, 2 * 44100), kSampleFullScale / 20);
        double ratio = 0;
        EXPECT_EQ(HeardKey(all, 2, 22050, 22050, key, 44100, &ratio), key);
        EXPECT_GT(ratio, 20.0);
    }
    // Two notes in turn: each half second holds its own pitch.
    LSoundSource tune = piano.MakeMidiSource(Notes({69, 76}));
    const std::vector<int32_t> both = ReadAll(tune);
    EXPECT_EQ(HeardKey(both, 2, 22050, 22050, 69, 44100), 69);
    EXPECT_EQ(HeardKey(both, 2, 44100 + 2205, 22050 - 2205, 76, 44100), 76);
}

TEST_F(PluginInstrument, a_burst_larger_than_one_slice_holds_loses_no_message) {
    // 3000 controller messages, then the note, all at 0.5 s: the note-on
    // comes after what one event sequence can take.
    std::string body = Ev(0, {0xC0, 0}) + Ev(96, {0xB0, 1, 0});
    for (int i = 1; i < 3000; ++i)
        body += Ev(0, {0xB0, 1, i % 128});
    body += Ev(0, {0x90, 69, 100}) + Ev(96, {0x80, 69, 0}) + Ev(96, {0xB0, 7, 100}) + EndOfTrack();
    const std::string file = m_dir + "/burst.mid";
    ASSERT_TRUE(WriteFileBytes(file, MidiHeader(0, 1, 96) + MidiTrack(body)));
    auto sequence = std::make_unique<LMidiSequence>();
    LDefaultTaskContext task;
    ASSERT_EQ(sequence->ReadFile(task, file.c_str()), kLDone);
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    const std::vector<int32_t> all = ReadAll(piano.MakeMidiSource(std::move(sequence)));
    EXPECT_EQ(PeakOf(all, 0, 2 * 22050), 0);
    EXPECT_GT(PeakOf(all, 2 * 22050, 2 * 44100), kSampleFullScale / 20);
    EXPECT_EQ(HeardKey(all, 2, 22050 + 8192, 22050 - 8192, 69, 44100), 69);
}

TEST_F(PluginInstrument, a_seek_back_starts_the_instrument_afresh) {
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    LSoundSource source = piano.MakeMidiSource(Notes({60, 64, 67}));
    const std::vector<int32_t> first = ReadAll(source);
    source->Seek(0);
    EXPECT_EQ(ReadAll(source), first);
}

TEST_F(PluginInstrument, parameters_move_the_sound_as_it_plays) {
    // At its shortest "Envelope Decay" lets the held note die away sooner.
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    ASSERT_EQ(piano.GetParameterName(0), "Envelope Decay");
    LSoundSource source = piano.MakeMidiSource(Notes({69}));
    const std::vector<int32_t> held = ReadAll(source);
    piano.SetParameterValue(0, piano.GetParameterInfo(0)->minimum);
    source->Seek(0);
    const std::vector<int32_t> decayed = ReadAll(source);
    // The last 0.3 s of the half-second note; its first 0.1 s keeps its pitch.
    const double heldTail = PowerAt(held, 2, 30870, 13230, 440, 44100);
    const double decayedTail = PowerAt(decayed, 2, 30870, 13230, 440, 44100);
    EXPECT_LT(decayedTail, heldTail / 3);
    EXPECT_EQ(HeardKey(decayed, 2, 22050, 4410, 69, 44100), 69);
}

TEST_F(PluginInstrument, saved_settings_bring_back_the_instrument_and_its_parameters) {
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    piano.SetParameterValue(0, 0.25f);
    SaveEffectSettings(piano, m_dir + "/piano.chunks");
    LAudioUnitEffect loaded{LPluginRef()};
    LoadEffectSettings(loaded, m_dir + "/piano.chunks");
    ASSERT_TRUE(loaded.IsOpen());
    EXPECT_TRUE(loaded.IsMusicDevice());
    EXPECT_FLOAT_EQ(loaded.GetParameterValue(0), 0.25f);
    EXPECT_EQ(ReadAll(loaded.MakeMidiSource(Notes({69}))), ReadAll(piano.MakeMidiSource(Notes({69}))));

    // Where it is not installed the host cannot play, says why, and keeps
    // the settings for a later run.
    UseLv2Path(MakeTempDir("nothing"));
    LAudioUnitEffect missing{LPluginRef()};
    LoadEffectSettings(missing, m_dir + "/piano.chunks");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.IsMusicDevice());
    LSoundSource silent = missing.MakeMidiSource(Notes({69}));
    EXPECT_EQ(silent->Status(), kSourceUnsupported);
    EXPECT_EQ(silent->StatusDetail(), "The instrument plug-in is not installed");
    SaveEffectSettings(missing, m_dir + "/again.chunks");
    EXPECT_EQ(ReadFileBytes(m_dir + "/again.chunks"), ReadFileBytes(m_dir + "/piano.chunks"));
}

TEST_F(PluginInstrument, midi_files_play_through_the_instrument_the_settings_name) {
    std::string path;
    Notes({69}, &path);
    auto openByType = [&] {
        uint8_t ask = 1;
        LOpenFileContext context(&ask, nullptr);
        LSoundSource opened;
        EXPECT_EQ(LOpenSoundFileByType(opened, path.c_str(), context, false, ""), kOpenSoundFileOk)
            << context.LastMessage();
        return ReadAll(opened);
    };
    const std::vector<int32_t> synthesiser = openByType();
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kPiano));
    const std::vector<int32_t> direct = ReadAll(piano.MakeMidiSource(Notes({69})));

    LInstallMidiInstruments();
    EXPECT_EQ(openByType(), synthesiser);  // none named yet
    ASSERT_TRUE(LWriteMidiInstrumentSetting(LPluginRef::ForLv2Uri(kPiano)));
    char type[kLSettingsTextSize] = {};
    LSettingsRead("Settings", "MidiInstrumentType", "", type);
    EXPECT_EQ(std::string(type), std::to_string(LFourCC("aumu")));
    const LPluginRef named = LReadMidiInstrumentSetting();
    EXPECT_TRUE(named->IsFound());
    EXPECT_TRUE(named->Equals(*LPluginRef::ForLv2Uri(kPiano)));
    const std::vector<int32_t> played = openByType();
    EXPECT_EQ(played, direct);
    EXPECT_NE(played, synthesiser);

    // Gone from the system: the file still plays, with the synthesiser.
    UseLv2Path(MakeTempDir("nothing"));
    EXPECT_EQ(openByType(), synthesiser);
    UseLv2Path(kSwhPath);
    ASSERT_TRUE(LWriteMidiInstrumentSetting(LPluginRef()));
    EXPECT_EQ(openByType(), synthesiser);
}
