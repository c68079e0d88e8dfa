// Typed settings: each type writes the stored form the store's plain calls
// wrote, reads with the store's rules, and a numbered group's key moves to its
// section with At.
#include "foundation/setting_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/settings_file.h"

namespace {

// Reads the raw stored text through the same key builder the settings use, so the test sees the
// stored form rather than a typed reading; "<missing>" marks an absent key.
std::string Stored(const char* section, const char* name) {
    std::string value;
    char key[kLSettingsKeySize];
    LSettingsMakeKey(key, section, name);
    return LSettingsDomain::Main().Get(key, value) ? value : "<missing>";
}

constexpr LIntSetting kNumber{"TypedTest", "Number", 7};
constexpr LInt64Setting kBig{"TypedTest", "Big", 5};
constexpr LFloatSetting kSize{"TypedTest", "Size", 1.5};
// kOnUnlessZero and kOnWhenSet share one stored key and differ only in their reading rule: a
// missing value reads as on for the first and off for the second.
constexpr LFlagSetting kOnUnlessZero{"TypedTest", "Flag", LFlagSetting::kOnUnlessZero};
constexpr LFlagSetting kOnWhenSet{"TypedTest", "Flag", LFlagSetting::kOnWhenSet};
constexpr LTextSetting kText{"TypedTest", "Text", "fallback"};
constexpr LSecretSetting kSecret{"TypedTest", "Secret"};
// With no section, this key is only usable after At names one.
constexpr LTextSetting kNumbered{"", "Name"};

}  // namespace

TEST(SettingValue, writes_the_stored_forms_of_the_plain_calls) {
    ASSERT_TRUE(kNumber.Write(-42));
    EXPECT_EQ(Stored("TypedTest", "Number"), "-42");
    EXPECT_EQ(kNumber.Read(), -42);
    ASSERT_TRUE(kBig.Write(5000000000));
    EXPECT_EQ(Stored("TypedTest", "Big"), "5000000000");
    EXPECT_EQ(kBig.Read(), 5000000000);
    ASSERT_TRUE(kSize.Write(2.25));
    // Floats are stored with six decimals, so 2.25 becomes "2.250000".
    EXPECT_EQ(Stored("TypedTest", "Size"), "2.250000");
    EXPECT_DOUBLE_EQ(kSize.Read(), 2.25);
    ASSERT_TRUE(kOnWhenSet.Write(true));
    EXPECT_EQ(Stored("TypedTest", "Flag"), "1");
    ASSERT_TRUE(kSecret.Write("pw"));
    // The secret is stored only under the name with a "__" prefix, never under the plain name, and
    // Read still brings back the plain text.
    EXPECT_EQ(Stored("TypedTest", "Secret"), "<missing>");
    EXPECT_NE(Stored("TypedTest", "__Secret"), "<missing>");
    char text[kLSettingsTextSize];
    kSecret.Read(text);
    EXPECT_STREQ(text, "pw");
}

TEST(SettingValue, missing_and_empty_values_read_the_fallbacks_and_the_flag_readings) {
    // Each key is removed so that every Read below falls back, either to the setting's own default
    // or to one passed in, as with 9.
    for (const LSettingKey& key :
         {LSettingKey(kNumber), LSettingKey(kBig), LSettingKey(kSize), LSettingKey(kText), LSettingKey(kOnWhenSet)})
        key.Remove();
    EXPECT_EQ(kNumber.Read(), 7);
    EXPECT_EQ(kNumber.Read(9), 9);
    EXPECT_EQ(kBig.Read(), 5);
    EXPECT_DOUBLE_EQ(kSize.Read(), 1.5);
    EXPECT_EQ(kText.Value(), "fallback");
    EXPECT_TRUE(kOnUnlessZero.On());
    EXPECT_FALSE(kOnWhenSet.On());
    // An empty stored text counts as a value, not as a reason to fall back.
    ASSERT_TRUE(kText.Write(""));
    EXPECT_EQ(kText.Value(), "");
    // The value written through kOnWhenSet is read as off by kOnUnlessZero too, since both use the
    // same key.
    ASSERT_TRUE(kOnWhenSet.Write(false));
    EXPECT_FALSE(kOnUnlessZero.On());
}

TEST(SettingValue, remove_keeps_the_obscured_twin_and_delete_takes_both) {
    ASSERT_TRUE(LSettingsWrite("TypedTest", "Twin", "plain"));
    ASSERT_TRUE(LSettingsWriteObscured("TypedTest", "Twin", "secret"));
    const LTextSetting twin{"TypedTest", "Twin"};
    // Remove drops only the plain key and leaves the "__" twin; Delete drops both.
    ASSERT_TRUE(twin.Remove());
    EXPECT_EQ(Stored("TypedTest", "Twin"), "<missing>");
    EXPECT_NE(Stored("TypedTest", "__Twin"), "<missing>");
    ASSERT_TRUE(twin.Delete());
    EXPECT_EQ(Stored("TypedTest", "__Twin"), "<missing>");
}

TEST(SettingValue, a_numbered_group_key_reads_in_the_section_given_to_at) {
    ASSERT_TRUE(kNumbered.At("Group7").Write("seven"));
    EXPECT_EQ(Stored("Group7", "Name"), "seven");
    EXPECT_EQ(kNumbered.At("Group7").Value(), "seven");
    EXPECT_EQ(kNumbered.At("Group8").Value(), "");
}

TEST(SettingValue, a_reader_with_another_rule_names_its_reading) {
    struct Case {
        const char* stored;  // null: missing
        bool onUnlessZero;
        bool onWhenSet;
        bool onUnlessEmptyOrZeroText;
    };
    // "01" is off under both numeric rules but on under the text rule, which turns off only for
    // empty text and for "0".
    const Case cases[] = {
        {nullptr, true, false, false}, {"", true, false, false}, {"0", false, false, false},
        {"01", false, false, true},    {"1", true, true, true},  {"yes", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<missing>");
        ASSERT_TRUE(LSettingsWrite("TypedTest", "Flag", c.stored));
        // Both flags give the same three readings, so the named readers do not depend on the
        // setting's own rule.
        for (const LFlagSetting& flag : {kOnUnlessZero, kOnWhenSet}) {
            EXPECT_EQ(flag.OnUnlessZero(), c.onUnlessZero);
            EXPECT_EQ(flag.OnWhenSet(), c.onWhenSet);
            EXPECT_EQ(flag.OnUnlessEmptyOrZeroText(), c.onUnlessEmptyOrZeroText);
        }
    }
    // A text read as a number: saturating, the fallback given when empty.
    ASSERT_TRUE(kText.Write("12abc"));
    EXPECT_EQ(kText.ReadInt(3), 12);
    ASSERT_TRUE(kText.Write("99999999999"));
    // 99999999999 is beyond the 32-bit range, so it saturates to INT32_MAX.
    EXPECT_EQ(kText.ReadInt(3), INT32_MAX);
    ASSERT_TRUE(kText.Write(""));
    EXPECT_EQ(kText.ReadInt(3), 3);
}
