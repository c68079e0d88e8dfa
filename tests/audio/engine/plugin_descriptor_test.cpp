// Plug-in descriptors: their settings keys and chunks, types read back, the
// look-up of installed LV2 plug-ins (checked against lilv's own lv2info),
// and equality.
#include "audio/engine/plugin_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "audio/core/sound_effect.h"
#include "audio/engine/plugin_effect.h"
#include "foundation/chunk_file.h"
#include "foundation/settings_store.h"
#include "tests/audio/engine/lv2_fixtures.h"

using namespace vd::test;

namespace {

// Takes char arrays of five, so only four-character literals plus their terminator fit; flags and
// mask default to zero, and the equality test varies them to show they are ignored.
LAudioUnitDescription Describe(const char (&type)[5], const char (&subtype)[5], const char (&maker)[5],
                               uint32_t flags = 0, uint32_t mask = 0) {
    LAudioUnitDescription d;
    d.type = LFourCC(type);
    d.subtype = LFourCC(subtype);
    d.manufacturer = LFourCC(maker);
    d.flags = flags;
    d.mask = mask;
    return d;
}

// Reads one key from the "Settings" section into a zeroed fixed-size buffer; an absent key comes
// back as "<missing>", so a key that was never written fails the comparisons below.
std::string SettingText(const char* name) {
    char out[kLSettingsTextSize] = {};
    LSettingsRead("Settings", name, "<missing>", out);
    return out;
}

// Saves a reference's chunks and loads them into a fresh reference.
LPluginRef ChunkRoundTrip(const LPluginRef& saved, const std::string& path) {
    // Truncates any earlier file at the path so the round trip reads only what this call wrote;
    // the one descriptor is used for both writing and reading.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    LChunkFileWriter writer;
    writer.Open(fd, 9, 1);
    saved.SaveChunks(writer);
    EXPECT_TRUE(writer.Close());
    ::lseek(fd, 0, SEEK_SET);
    LChunkFileReader reader;
    EXPECT_TRUE(reader.Open(fd, 9));
    LChunkCursor cursor(reader, reader.Root());
    LPluginRef loaded;
    loaded.LoadChunks(cursor);
    ::close(fd);
    return loaded;
}

class PluginDescriptor : public ::testing::Test {
protected:
    // Each test starts with the swh bundles on the LV2 path, even after an earlier test emptied
    // it.
    void SetUp() override { UseLv2Path(kSwhPath); }
};

}  // namespace

TEST_F(PluginDescriptor, settings_keys_hold_the_decimal_component_codes) {
    // Nothing is installed for this description, yet saving succeeds; the expected strings are the
    // three codes passed to Describe written in decimal, and the stored plug-in type 2 loads back
    // as kLPluginAudioUnit.
    LPluginRef ref = LPluginRef::ForDescription(Describe("aufx", "dely", "appl"));
    ASSERT_TRUE(ref->SaveToSettings("Effect1"));
    EXPECT_EQ(SettingText("Effect1PluginType"), "2");
    EXPECT_EQ(SettingText("Effect1Type"), "1635083896");
    EXPECT_EQ(SettingText("Effect1SubType"), "1684368505");
    EXPECT_EQ(SettingText("Effect1componentManufacturer"), "1634758764");

    LPluginRef loaded = LPluginRef::FromSettings("Effect1");
    ASSERT_EQ(loaded->Type(), uint32_t(kLPluginAudioUnit));
    EXPECT_TRUE(loaded->Equals(*ref));
    EXPECT_FALSE(loaded->IsFound());  // no such plug-in here
    // The URI key is written only beside the codes of a plug-in that was found, so this reference
    // leaves it absent.
    EXPECT_FALSE(LSettingsExists("Settings", "Effect1Lv2Uri"));

    // An installed plug-in is stored with its URI beside the codes.
    LPluginRef amp = LPluginRef::ForLv2Uri(kSwhAmp);
    ASSERT_TRUE(amp->SaveToSettings("Effect2"));
    EXPECT_EQ(SettingText("Effect2Lv2Uri"), kSwhAmp);
    LPluginRef ampLoaded = LPluginRef::FromSettings("Effect2");
    EXPECT_TRUE(ampLoaded->IsFound());
    EXPECT_TRUE(ampLoaded->Equals(*amp));
}

TEST_F(PluginDescriptor, a_stored_type_of_three_or_more_loads_as_undefined) {
    // Type 3, type 5 and 4294967295 (the largest uint32_t) all load as undefined, which has a
    // fixed name and makes no effect.
    for (const char* type : {"5", "3", "4294967295"}) {
        ASSERT_TRUE(LSettingsWrite("Settings", "OddPluginType", type));
        LPluginRef loaded = LPluginRef::FromSettings("Odd");
        EXPECT_EQ(loaded->Type(), uint32_t(kLPluginUndefined)) << type;
        EXPECT_STREQ(loaded->GetName(), "Undefined Plugin Type");
        EXPECT_EQ(loaded->CreateEffect(), nullptr);
    }
    // The same through the flat record: type 5, then a name.
    const uint8_t flat[] = {5, 0, 0, 0, 'X', 0};
    // A found LV2 reference is overwritten by the flat record: its first four bytes hold type 5,
    // then comes the NUL-terminated name "X", so all six bytes are used.
    LPluginRef ref = LPluginRef::ForLv2Uri(kSwhAmp);
    size_t used = 0;
    ASSERT_TRUE(ref.LoadFlat(flat, sizeof flat, used));
    EXPECT_EQ(used, sizeof flat);
    EXPECT_EQ(ref->Type(), uint32_t(kLPluginUndefined));
    // With no terminator after the name the record is rejected, even though type 2 is a defined
    // type.
    const uint8_t unterminated[] = {2, 0, 0, 0, 'X'};
    EXPECT_FALSE(ref.LoadFlat(unterminated, sizeof unterminated, used));
}

TEST_F(PluginDescriptor, a_plugin_that_is_not_installed_has_no_name_and_no_effect) {
    LPluginRef ref = LPluginRef::ForLv2Uri("urn:vantrel:test:absent");
    EXPECT_FALSE(ref->IsFound());
    EXPECT_STREQ(ref->GetName(), "");
    EXPECT_EQ(ref->CreateEffect(), nullptr);
}

TEST_F(PluginDescriptor, equal_by_type_subtype_and_maker_whatever_flags_masks_and_names) {
    LPluginRef a = LPluginRef::ForDescription(Describe("aufx", "dely", "appl", 1, 2));
    LPluginRef b = LPluginRef::ForDescription(Describe("aufx", "dely", "appl", 7, 9));
    b->SetName("Other: Name");
    LPluginRef c = LPluginRef::ForDescription(Describe("aufx", "dlay", "appl"));
    LPluginRef undefined(LMakePlugin(kLPluginUndefined));
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_FALSE(a->Differs(*b));
    EXPECT_FALSE(a->Equals(*c));
    EXPECT_FALSE(a->Equals(*undefined));
    // An undefined plug-in equals nothing, not even itself, whereas b matches a despite its
    // different flags, mask and name.
    EXPECT_FALSE(undefined->Equals(*undefined));
    EXPECT_FALSE(LPluginRef::ForLv2Uri(kSwhAmp)->Equals(*LPluginRef::ForLv2Uri(kSwhDelay)));
}

TEST_F(PluginDescriptor, chunks_round_trip_and_find_the_plugin_again) {
    const std::string dir = MakeTempDir("desc");
    LPluginRef amp = LPluginRef::ForLv2Uri(kSwhAmp);
    ASSERT_TRUE(amp->IsFound());
    EXPECT_STREQ(amp->GetName(), "Steve Harris: Simple amplifier");
    LPluginRef loaded = ChunkRoundTrip(amp, dir + "/amp.bin");
    EXPECT_TRUE(loaded->IsFound());
    EXPECT_TRUE(loaded->Equals(*amp));
    EXPECT_STREQ(loaded->GetName(), amp->GetName());

    // A description without a URI finds the plug-in it was made from.
    const auto& plugin = static_cast<const LAudioUnitPlugin&>(*amp);
    LPluginRef byDescription = LPluginRef::ForDescription(plugin.Description());
    EXPECT_TRUE(byDescription->IsFound());
    EXPECT_EQ(static_cast<const LAudioUnitPlugin&>(*byDescription).Lv2Uri(), kSwhAmp);

    // Not installed: the saved name and description come back unchanged.
    UseLv2Path("");
    LPluginRef absent = ChunkRoundTrip(amp, dir + "/absent.bin");
    EXPECT_FALSE(absent->IsFound());
    EXPECT_STREQ(absent->GetName(), "Steve Harris: Simple amplifier");
    EXPECT_TRUE(absent->Equals(*amp));
}

TEST_F(PluginDescriptor, plugin_list_shows_the_gain_plugin_with_the_ranges_lv2info_gives) {
    VD_REQUIRE_TOOLS("lv2info");
    // The tool runs against the same bundle directory the fixture set, so both read the same
    // plug-in description.
    setenv("LV2_PATH", kSwhPath, 1);
    const ToolResult info = RunTool({"lv2info", kSwhAmp});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // lv2info prints "Minimum:  -70.000000" and the like per port.
    auto field = [&](const std::string& name) {
        // Finds the first "Name:" in the output and parses the number after the colon; std::stof
        // skips the spaces lv2info puts before it.
        const size_t at = info.out.find(name + ":");
        EXPECT_NE(at, std::string::npos) << name;
        return std::stof(info.out.substr(at + name.size() + 1));
    };
    bool listed = false;
    // Every listed effect is cast to LAudioUnitPlugin; only the amp's entry is checked, and listed
    // shows it appeared at all.
    for (const LPluginRef& ref : LListEffectPlugins()) {
        const auto& plugin = static_cast<const LAudioUnitPlugin&>(*ref);
        if (plugin.Lv2Uri() != kSwhAmp) continue;
        listed = true;
        LAudioUnitEffect effect(ref);
        ASSERT_EQ(effect.GetParameterCount(), 1);
        const LLv2ControlPort* gain = effect.GetParameterInfo(0);
        EXPECT_EQ(gain->name, "Amps gain (dB)");
        EXPECT_EQ(gain->symbol, "gain");
        EXPECT_FLOAT_EQ(gain->minimum, field("Minimum"));
        EXPECT_FLOAT_EQ(gain->maximum, field("Maximum"));
        EXPECT_FLOAT_EQ(gain->defaultValue, field("Default"));
    }
    EXPECT_TRUE(listed);
}

TEST_F(PluginDescriptor, an_empty_plugin_path_lists_nothing) {
    // Both an empty path and an existing directory holding no bundles yield an empty list.
    UseLv2Path("");
    EXPECT_TRUE(LListEffectPlugins().empty());
    UseLv2Path(MakeTempDir("nolv2"));
    EXPECT_TRUE(LListEffectPlugins().empty());
}
