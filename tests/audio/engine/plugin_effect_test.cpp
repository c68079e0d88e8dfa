// The plug-in effect host on real LV2 plug-ins (swh-lv2): gain against sox and
// lilv's own lv2apply, saved settings with and without the plug-in, user
// presets and their folders, and factory presets from a preset bundle.
#include "audio/engine/plugin_effect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/formats/wav_reader.h"
#include "tests/audio/engine/lv2_fixtures.h"

using namespace vd::test;

namespace {

// One 16-bit step in internal samples (full scale 2^19).
constexpr double kSixteenBitStep = 16.0;

// Builds the presets root from XDG_DATA_HOME, which the test environment is expected to set; the
// folder expectations below are relative to it.
std::string PresetBase() {
    return std::string(getenv("XDG_DATA_HOME")) + "/Audio/Presets";
}

// Sizes must match first; then the largest absolute sample difference may be at most 16, one
// 16-bit step, since 2^19 / 2^15 = 16 internal units.
void ExpectWithinOneStep(const std::vector<int32_t>& ours, const std::vector<int32_t>& theirs, const char* tool) {
    ASSERT_EQ(ours.size(), theirs.size()) << tool;
    int32_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, kSixteenBitStep) << tool;
}

// Each test gets the swh bundles on the LV2 path and a fresh temporary directory for tones,
// outputs and settings files.
class PluginEffect : public ::testing::Test {
protected:
    void SetUp() override {
        UseLv2Path(kSwhPath);
        m_dir = MakeTempDir("fx");
    }
    // Returns a new reference on each call; each test builds its own host from it.
    LPluginRef Amp() { return LPluginRef::ForLv2Uri(kSwhAmp); }
    std::string m_dir;
};

}  // namespace

TEST_F(PluginEffect, minus_six_db_equals_sox_vol_and_lv2apply) {
    VD_REQUIRE_TOOLS("sox", "lv2apply");
    // The gain is set once, and the same host then processes both the mono and the stereo tone.
    LAudioUnitEffect effect(Amp());
    ASSERT_TRUE(effect.IsOpen());
    effect.SetParameterValue(0, -6.0f);
    // A stereo tone runs the mono plug-in once per channel; one second is
    // more than five slices in a single Read.
    for (int channels : {1, 2}) {
        const std::string tone = m_dir + "/tone" + std::to_string(channels) + ".wav";
        const std::string soxOut = m_dir + "/sox" + std::to_string(channels) + ".wav";
        // A one-second two-sine tone at volume 0.8 in 16-bit WAV, 44100 frames per channel.
        ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", std::to_string(channels), tone, "synth", "1",
                           "sine", "440", "sine", "1000", "vol", "0.8"})
                      .exitCode,
                  0);
        // -D turns off sox's dither, so the reference is a plain -6 dB scaling with no added
        // noise.
        ASSERT_EQ(RunTool({"sox", "-D", tone, soxOut, "vol", "-6dB"}).exitCode, 0);
        LSoundSource processed;
        effect.Apply(processed, LOpenWavSource(tone.c_str()));
        // The status shows whether the plug-in ran; the detail text explains a failure.
        ASSERT_EQ(processed->Status(), kSourceOk) << processed->StatusDetail();
        const std::vector<int32_t> ours = ReadWhole(processed);
        ExpectWithinOneStep(ours, ReadWhole(LOpenWavSource(soxOut.c_str())), "sox");
        // lv2apply is compared only on the mono tone, with the same port symbol, value and
        // plug-in.
        if (channels == 1) {
            const std::string lv2Out = m_dir + "/lv2apply.wav";
            const ToolResult run = RunTool({"lv2apply", "-i", tone, "-o", lv2Out, "-c", "gain", "-6", kSwhAmp});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ExpectWithinOneStep(ours, ReadWhole(LOpenWavSource(lv2Out.c_str())), "lv2apply");
        }
    }
}

TEST_F(PluginEffect, fraction_parameters_span_the_port_range) {
    LAudioUnitEffect effect(Amp());
    // The fraction maps linearly over the port range -70 to 70 dB: -70 + 0.25 × 140 = -35.
    effect.SetParameterFraction(0, 0.25f);
    EXPECT_FLOAT_EQ(effect.GetParameterValue(0), -35.0f);
    effect.SetParameterValue(0, 500.0f);  // clamped to the port's maximum
    EXPECT_FLOAT_EQ(effect.GetParameterValue(0), 70.0f);
    std::string name;
    effect.GetName(name);
    EXPECT_EQ(name, "Steve Harris: Simple amplifier");
    // The amp has one audio input, so a stereo source needs one run per channel.
    EXPECT_EQ(effect.InputElements(), 1u);
    EXPECT_EQ(effect.GetParameterName(0), "Amps gain (dB)");
}

TEST_F(PluginEffect, settings_come_back_and_survive_a_missing_plugin_byte_for_byte) {
    LAudioUnitEffect saved(Amp());
    saved.SetParameterValue(0, -6.0f);
    saved.SetFlag(1);
    // The saved file holds the plug-in's description, its parameter values and the flag, so a host
    // built from an empty reference can find and open the plug-in again.
    SaveEffectSettings(saved, m_dir + "/a.bin");

    LAudioUnitEffect loaded{LPluginRef()};
    LoadEffectSettings(loaded, m_dir + "/a.bin");
    ASSERT_TRUE(loaded.IsOpen());
    EXPECT_FLOAT_EQ(loaded.GetParameterValue(0), -6.0f);
    EXPECT_EQ(loaded.Flag(), 1);
    // No preset was chosen, so the current preset index reads -1.
    EXPECT_EQ(loaded.GetCurrentPreset(), -1);

    // With nothing on the LV2 path the same file loads into a closed host: no name, no parameters,
    // no presets.
    UseLv2Path("");
    LAudioUnitEffect absent{LPluginRef()};
    LoadEffectSettings(absent, m_dir + "/a.bin");
    EXPECT_FALSE(absent.IsOpen());
    std::string name;
    absent.GetName(name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(absent.GetParameterCount(), 0);
    EXPECT_EQ(absent.GetPresetCount(), 0);
    const LSoundSource input = LMakeNullSource(kSourceOk);
    LSoundSource output;
    // A closed host gives back the input source itself as the output.
    absent.Apply(output, input);
    EXPECT_EQ(output.Get(), input.Get());  // the effect is empty
    SaveEffectSettings(absent, m_dir + "/b.bin");
    // Saving the unopened host reproduces the first file exactly, so a later run with the plug-in
    // installed loses none of the settings.
    EXPECT_EQ(ReadFileBytes(m_dir + "/b.bin"), ReadFileBytes(m_dir + "/a.bin"));
}

TEST_F(PluginEffect, preset_names_follow_the_prompt_rules) {
    // Each case gives the name, the expected check and the text left in cleaned; 27 characters
    // pass and 28 are too long, '/', ':', '*' and '?' are removed, and empty, all-space or
    // too-long names are left as given.
    struct Case {
        const char* name;
        LPresetNameCheck check;
        const char* cleaned;
    } cases[] = {
        {"Soft", kPresetNameOk, "Soft"},
        {"a/b", kPresetNameInvalidCharacters, "ab"},
        {"x:y*z?", kPresetNameInvalidCharacters, "xyz"},
        {"", kPresetNameEmpty, ""},
        {"   ", kPresetNameEmpty, "   "},
        {"123456789012345678901234567", kPresetNameOk, "123456789012345678901234567"},
        {"1234567890123456789012345678", kPresetNameTooLong, "1234567890123456789012345678"},
    };
    for (const Case& c : cases) {
        std::string cleaned;
        EXPECT_EQ(LCheckPresetName(c.name, cleaned), c.check) << c.name;
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
    }
}

TEST_F(PluginEffect, presets_save_list_apply_and_delete) {
    LAudioUnitEffect amp(Amp());
    std::string folder;
    // The folder comes from the name "Steve Harris: Simple amplifier", split at the colon into a
    // maker folder and a plug-in folder under the presets root.
    ASSERT_TRUE(amp.GetPresetsFolder(folder));
    EXPECT_EQ(folder, PresetBase() + "/Steve Harris/Simple amplifier");

    amp.SetParameterValue(0, 6.0f);
    EXPECT_TRUE(amp.SavePresetFile("Loud"));
    // A repeated name, a 28-character name, a name with a path and an empty name all fail; only
    // "Loud" and the 27-character name are written.
    EXPECT_FALSE(amp.SavePresetFile("Loud"));  // an existing name is refused
    EXPECT_TRUE(amp.SavePresetFile("123456789012345678901234567"));
    EXPECT_FALSE(amp.SavePresetFile("1234567890123456789012345678"));
    EXPECT_FALSE(amp.SavePresetFile("../Escape"));
    EXPECT_FALSE(amp.SavePresetFile(""));
    // The file is an XML property list other tools read.
    VD_REQUIRE_TOOLS("xmllint");
    // xmllint --noout only checks that the file parses as XML, returning 0 when it does.
    EXPECT_EQ(RunTool({"xmllint", "--noout", folder + "/Loud.aupreset"}).exitCode, 0);

    // Another plug-in's preset in this folder is neither listed nor applied.
    LAudioUnitEffect delay(LPluginRef::ForLv2Uri(kSwhDelay));
    ASSERT_TRUE(delay.IsOpen());
    ASSERT_TRUE(delay.SavePresetFile("Echo"));
    std::string delayFolder;
    ASSERT_TRUE(delay.GetPresetsFolder(delayFolder));
    // A delay preset copied into the amp's folder shows that listing checks each file's plug-in,
    // not only its folder.
    std::filesystem::copy_file(delayFolder + "/Echo.aupreset", folder + "/Echo.aupreset");

    std::vector<LAudioUnitPresetRef> presets;
    // Only the amp's two presets are listed, the 27-character name before "Loud".
    ASSERT_EQ(amp.EnumeratePresets(presets), 2u);
    EXPECT_EQ(presets[0]->name, "123456789012345678901234567");
    EXPECT_EQ(presets[1]->name, "Loud");

    std::vector<LAudioUnitPresetRef> delayPresets;
    ASSERT_EQ(delay.EnumeratePresets(delayPresets), 1u);
    EXPECT_FALSE(amp.ApplyPreset(delayPresets[0]));

    // Resetting to 0 first shows that the 6 dB read back came from the preset.
    amp.SetParameterValue(0, 0.0f);
    ASSERT_TRUE(amp.ApplyPreset(presets[1]));
    EXPECT_FLOAT_EQ(amp.GetParameterValue(0), 6.0f);
    EXPECT_EQ(amp.CurrentPreset()->name, "Loud");  // unchanged values keep the name
    // Moving the parameter away from the preset's value clears the current preset's name.
    amp.SetParameterValue(0, 1.0f);
    EXPECT_EQ(amp.CurrentPreset()->name, "");

    EXPECT_TRUE(amp.DeletePresetFile("Loud"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Loud.aupreset"));
    // Deleting a name that has no file still reports success.
    EXPECT_TRUE(amp.DeletePresetFile("Never Saved"));
    // Only the 27-character preset is left; the copied delay preset is still not counted.
    EXPECT_EQ(amp.EnumeratePresets(presets), 1u);
}

// A preset file is the user's to edit or copy from anywhere: its values
// reach the plug-in within the port's range (-70 to 70 dB), as a knob's do,
// and the render matches sox's gain by the clamped amount.
TEST_F(PluginEffect, preset_file_values_are_clamped_to_the_port_range) {
    VD_REQUIRE_TOOLS("sox");
    // The tone is quiet enough to stay below full scale even at +70 dB: 0.0002 × 10^(70/20) ≈
    // 0.63, so the sox comparison is not spoiled by clipping.
    const std::string tone = m_dir + "/quiet.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", tone, "synth", "0.2", "sine", "440", "vol",
                       "0.0002"})
                  .exitCode,
              0);
    // stored is written into the preset file, applied is the value expected after clamping to the
    // port's range, and soxGain is the matching sox volume.
    struct Case {
        const char* stored;
        float applied;
        const char* soxGain;
    } cases[] = {
        {"1e30", 70.0f, "70dB"},
        {"-1e30", -70.0f, "-70dB"},
        {"3.4e38", 70.0f, "70dB"},
        {"12", 12.0f, "12dB"},
    };
    LAudioUnitEffect amp(Amp());
    ASSERT_TRUE(amp.IsOpen());
    std::string folder;
    ASSERT_TRUE(amp.GetPresetsFolder(folder));
    amp.SetParameterValue(0, 6.0f);
    ASSERT_TRUE(amp.SavePresetFile("Edited"));
    const std::string saved = ReadFileBytes(folder + "/Edited.aupreset");
    // The preset stores the 6 dB gain as this text; each case replaces it in a fresh copy of the
    // saved file.
    const size_t at = saved.find("<real>6</real>");
    ASSERT_NE(at, std::string::npos) << saved;
    for (const Case& c : cases) {
        std::string edited = saved;
        edited.replace(at, std::strlen("<real>6</real>"), std::string("<real>") + c.stored + "</real>");
        ASSERT_TRUE(WriteFileBytes(folder + "/Edited.aupreset", edited));
        std::vector<LAudioUnitPresetRef> presets;
        // The folder is listed again after each rewrite so the preset applied is the edited one.
        amp.EnumeratePresets(presets);
        const auto found = std::find_if(presets.begin(), presets.end(), [](auto& p) { return p->name == "Edited"; });
        ASSERT_NE(found, presets.end());
        // Zero first, so a gain left unchanged by the apply would show up in the comparison.
        amp.SetParameterValue(0, 0.0f);
        ASSERT_TRUE(amp.ApplyPreset(*found)) << c.stored;
        EXPECT_FLOAT_EQ(amp.GetParameterValue(0), c.applied) << c.stored;

        const std::string soxOut = m_dir + "/sox.wav";
        ASSERT_EQ(RunTool({"sox", "-D", tone, soxOut, "vol", c.soxGain}).exitCode, 0);
        LSoundSource processed;
        amp.Apply(processed, LOpenWavSource(tone.c_str()));
        ExpectWithinOneStep(ReadWhole(processed), ReadWhole(LOpenWavSource(soxOut.c_str())), c.stored);
    }
}

TEST_F(PluginEffect, preset_folders_stay_inside_the_presets_folder) {
    const std::string base = PresetBase();
    // A name with no colon, or nothing after it, gives the base folder; path pieces are dropped
    // from each part, so "../Evil: ../Amp" becomes Evil/Amp, and a part left empty also falls back
    // to the base.
    struct Case {
        const char* component;
        std::string folder;
    } cases[] = {
        {"Acme: Big Delay", base + "/Acme/Big Delay"},
        {"Acme:Big Delay", base + "/Acme/Big Delay"},
        {"No Maker Here", base},
        {"Acme:", base},
        {"../../..: ../../x", base},
        {"../Evil: ../Amp", base + "/Evil/Amp"},
        {"a/../../b: ..", base},
        {"..: ..", base},
    };
    for (const Case& c : cases) {
        std::string folder;
        ASSERT_TRUE(LPresetsFolderFor(c.component, folder)) << c.component;
        EXPECT_EQ(folder, c.folder) << c.component;
        // std::filesystem::canonical needs the folder to exist, so this also shows the call
        // created it; rfind at position 0 tests that the resolved path starts with the resolved
        // base.
        const std::string real = std::filesystem::canonical(folder).string();
        EXPECT_EQ(real.rfind(std::filesystem::canonical(base).string(), 0), 0u) << c.component;
    }
    // Only the base folder's own tree was made.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(getenv("XDG_DATA_HOME"))))
        EXPECT_EQ(entry.path().filename(), "Audio");
}

TEST_F(PluginEffect, factory_presets_come_from_lv2_preset_bundles) {
    const std::string bundle = m_dir + "/lv2/quiet.lv2";
    std::filesystem::create_directories(bundle);
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    // The manifest names a preset for the amp and points at quiet.ttl, which labels it "Quiet" and
    // sets the port with symbol "gain" to -12.
    ASSERT_TRUE(WriteFileBytes(bundle + "/manifest.ttl", prefixes +
                                                             "<urn:vantrel:test:quiet> a pset:Preset ;\n"
                                                             "  lv2:appliesTo <" +
                                                             kSwhAmp +
                                                             "> ;\n"
                                                             "  rdfs:seeAlso <quiet.ttl> .\n"));
    ASSERT_TRUE(WriteFileBytes(bundle + "/quiet.ttl", prefixes +
                                                          "<urn:vantrel:test:quiet> a pset:Preset ;\n"
                                                          "  lv2:appliesTo <" +
                                                          kSwhAmp +
                                                          "> ;\n"
                                                          "  rdfs:label \"Quiet\" ;\n"
                                                          "  lv2:port [ lv2:symbol \"gain\" ; pset:value -12.0 ] .\n"));
    // The two directories are joined with a colon so both the swh bundles and the new preset
    // bundle are searched.
    UseLv2Path(std::string(kSwhPath) + ":" + m_dir + "/lv2");
    LAudioUnitEffect amp(Amp());
    // The bundle's preset is the only factory preset; an index past the end gives an empty name.
    ASSERT_EQ(amp.GetPresetCount(), 1);
    std::string name;
    amp.GetPresetName(0, name);
    EXPECT_EQ(name, "Quiet");
    amp.GetPresetName(1, name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(amp.GetCurrentPreset(), -1);
    // Before a selection the index is -1; SelectPreset sets the gain and makes 0 the current
    // index.
    amp.SelectPreset(0);
    EXPECT_FLOAT_EQ(amp.GetParameterValue(0), -12.0f);
    EXPECT_EQ(amp.GetCurrentPreset(), 0);
    EXPECT_EQ(amp.CurrentPreset()->name, "Quiet");

    // Saving with a factory preset selected stores its index and name, which the load restores
    // along with the gain.
    SaveEffectSettings(amp, m_dir + "/q.bin");
    LAudioUnitEffect loaded{LPluginRef()};
    LoadEffectSettings(loaded, m_dir + "/q.bin");
    EXPECT_EQ(loaded.GetCurrentPreset(), 0);
    EXPECT_EQ(loaded.PresetName(), "Quiet");
    EXPECT_FLOAT_EQ(loaded.GetParameterValue(0), -12.0f);
    // A moved parameter leaves the preset, and a reload keeps the move.
    loaded.SetParameterValue(0, -3.0f);
    EXPECT_EQ(loaded.GetCurrentPreset(), -1);
    SaveEffectSettings(loaded, m_dir + "/r.bin");
    LAudioUnitEffect again{LPluginRef()};
    LoadEffectSettings(again, m_dir + "/r.bin");
    EXPECT_FLOAT_EQ(again.GetParameterValue(0), -3.0f);
}

TEST_F(PluginEffect, a_seek_clears_the_plugins_delay_line) {
    VD_REQUIRE_TOOLS("sox");
    const std::string tone = m_dir + "/tone.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", tone, "synth", "1", "sine", "300"}).exitCode,
              0);
    LAudioUnitEffect delay(LPluginRef::ForLv2Uri("http://plugin.org.uk/swh-plugins/delay_n"));
    ASSERT_TRUE(delay.IsOpen());
    ASSERT_EQ(delay.GetParameterName(1), "Delay Time (s)");
    // The delay time is parameter 1, after the name check above confirms it.
    delay.SetParameterValue(1, 0.1f);  // 800 frames at 8000 Hz
    LSoundSource processed;
    delay.Apply(processed, LOpenWavSource(tone.c_str()));
    // Ten blocks of 400 frames read 4000 frames, half a second, five times the delay.
    std::vector<int32_t> first(4000), again(4000);
    // Blocks of 400 frames, as the player asks for them.
    for (size_t at = 0; at < 4000; at += 400)
        processed->Read(first.data() + at, 400);
    processed->Seek(0);
    // Seeking to 0 must reset both the position and the plug-in's own state.
    EXPECT_EQ(processed->GetPosition(), 0);
    for (size_t at = 0; at < 4000; at += 400)
        processed->Read(again.data() + at, 400);
    // After the first slice the line delays by 800 frames; a Seek that left
    // the end of the first read in the line would change the start of the
    // second.
    EXPECT_EQ(first, again);
    std::vector<int32_t> input(4000);
    LOpenWavSource(tone.c_str())->Read(input.data(), 4000);
    // From frame 2000, every 97th output sample must equal the input sample 800 frames earlier.
    for (int i = 2000; i < 4000; i += 97)
        EXPECT_EQ(again[size_t(i)], input[size_t(i - 800)]) << i;
}

TEST_F(PluginEffect, settings_load_in_sequence_from_a_cursor) {
    LAudioUnitEffect saved(Amp());
    saved.SetParameterValue(0, -9.0f);
    SaveEffectSettings(saved, m_dir + "/s.bin");
    // The same file read from its description chunk on, one chunk each.
    const int fd = ::open((m_dir + "/s.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LChunkFileReader reader;
    ASSERT_TRUE(reader.Open(fd, 77));
    LChunkCursor cursor(reader, reader.Root());
    // Skips the chunks before the description chunk; LoadSettingsSequence then reads from the
    // description chunk on.
    while (cursor.Valid() && cursor.Current().id != kAudioUnitDescriptionChunkId)
        cursor.Next();
    LAudioUnitEffect loaded{LPluginRef()};
    loaded.LoadSettingsSequence(cursor);
    ::close(fd);
    // The amp found again, the -9 dB read back and no preset selected show the sequence loaded in
    // full.
    ASSERT_TRUE(loaded.IsOpen());
    EXPECT_FLOAT_EQ(loaded.GetParameterValue(0), -9.0f);
    EXPECT_EQ(loaded.GetCurrentPreset(), -1);
}
