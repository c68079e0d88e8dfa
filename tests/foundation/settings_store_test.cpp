// The settings store's calls: key forming, typed reads, deletion, key trees
// with marker keys, and obscured passwords (checked against Python's
// cryptography package).
#include "foundation/settings_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

namespace {

// The default passed is also "<missing>", so a missing key gives the same text whether the read
// returns false or copies the default.
std::string Read(const char* section, const char* name) {
    char out[kLSettingsTextSize];
    return LSettingsRead(section, name, "<missing>", out) ? out : "<missing>";
}

// Collects the names in the order the enumerator visits them.
std::vector<std::string> Subkeys(const char* path) {
    std::vector<std::string> names;
    for (LSettingsKeyEnumerator e(LSettingsKey::ForPath(path)); e.IsValid(); e.Next())
        names.push_back(e.child.name);
    return names;
}

std::string SettingsFileText() {
    return vd::test::ReadFileBytes(LSettingsDomain::Main().FilePath());
}

}  // namespace

// A trailing slash on the section is not doubled, a backslash is kept as it is, and an empty
// section still gives the leading slash.
TEST(SettingsStore, keys_join_section_and_name_with_one_slash) {
    struct Case {
        const char* section;
        const char* name;
        const char* key;
    } cases[] = {
        {"Settings", "Runs", "Settings/Runs"},
        {"SendTo1/", "Method", "SendTo1/Method"},
        {"SuiteUsage\\Links", "x", "SuiteUsage\\Links/x"},
        {"", "x", "/x"},
    };
    for (const Case& c : cases) {
        char key[kLSettingsKeySize];
        LSettingsMakeKey(key, c.section, c.name);
        EXPECT_STREQ(key, c.key);
    }
}

// "Name" and "name" are stored as separate keys, and LSettingsExists matches the section's case
// exactly.
TEST(SettingsStore, values_round_trip_and_keep_their_case) {
    EXPECT_EQ(Read("RoundTrip", "Missing"), "<missing>");
    ASSERT_TRUE(LSettingsWrite("RoundTrip", "Name", "Value with = and \\ and \xC3\xA9"));
    ASSERT_TRUE(LSettingsWrite("RoundTrip", "name", "other"));
    EXPECT_EQ(Read("RoundTrip", "Name"), "Value with = and \\ and \xC3\xA9");
    EXPECT_EQ(Read("RoundTrip", "name"), "other");
    EXPECT_TRUE(LSettingsExists("RoundTrip", "Name"));
    EXPECT_FALSE(LSettingsExists("ROUNDTRIP", "Name"));
    EXPECT_TRUE(LSettingsKeyExists(kLSettingsCurrentUser, "RoundTrip/Name"));

    // A long value is stored whole; the 260-byte read cuts it on a character
    // boundary, the long read gives it whole.
    std::string longValue(300, 'x');
    // Puts a two-byte character at positions 258 and 259. The 260-byte read holds at most 259
    // characters plus the NUL. Keeping 259 would split the character, so the read drops both bytes
    // and gives 258 x's.
    longValue.replace(258, 2, "\xC3\xA9");
    ASSERT_TRUE(LSettingsWrite("RoundTrip", "Long", longValue.c_str()));
    EXPECT_EQ(Read("RoundTrip", "Long"), std::string(258, 'x'));
    LStringLongTemplate<char> whole;
    EXPECT_TRUE(LSettingsReadLong("RoundTrip", "Long", "", whole));
    EXPECT_EQ(std::string(whole.View()), longValue);

    // Writing a null value deletes the setting.
    ASSERT_TRUE(LSettingsWrite("RoundTrip", "Name", nullptr));
    EXPECT_FALSE(LSettingsExists("RoundTrip", "Name"));
}

TEST(SettingsStore, typed_reads) {
    struct Case {
        const char* stored;  // null: not stored
        int32_t asInt;
        int64_t asInt64;
        double asFloat;
    } cases[] = {
        {nullptr, -7, -7, -7.5},
        {"", -7, -7, -7.5},
        {"abc", 0, 0, 0.0},
        {"12abc", 12, 12, 12.0},
        {" 42", 42, 42, 42.0},
        {"-3", -3, -3, -3.0},
        {"2.75", 2, 2, 2.75},
        {"+1.5e3", 1, 1, 1500.0},
        {"99999999999", INT32_MAX, 99999999999LL, 99999999999.0},
        {"-9223372036854775808", INT32_MIN, -9223372036854775807LL, -9223372036854775808.0},
    };
    for (const Case& c : cases) {
        // Every case reuses the same key. Deleting it for the null case makes sure the previous
        // case's value is gone.
        if (c.stored)
            ASSERT_TRUE(LSettingsWrite("Typed", "V", c.stored));
        else
            ASSERT_TRUE(LSettingsDelete("Typed", "V"));
        EXPECT_EQ(LSettingsReadInt("Typed", "V", -7), c.asInt) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(LSettingsReadInt64("Typed", "V", -7), c.asInt64) << (c.stored ? c.stored : "missing");
        EXPECT_DOUBLE_EQ(LSettingsReadFloat("Typed", "V", -7.5), c.asFloat) << (c.stored ? c.stored : "missing");
    }
}

TEST(SettingsStore, deleting_a_setting_deletes_its_obscured_twin) {
    ASSERT_TRUE(LSettingsWrite("Mail", "Password", "plain"));
    ASSERT_TRUE(LSettingsWriteObscured("Mail", "Password", "secret"));
    // The obscured text lives under the name with a "__" prefix.
    ASSERT_TRUE(LSettingsExists("Mail", "__Password"));
    ASSERT_TRUE(LSettingsDelete("Mail", "Password"));
    EXPECT_FALSE(LSettingsExists("Mail", "Password"));
    EXPECT_FALSE(LSettingsExists("Mail", "__Password"));
}

// "Tree/a", "TREE/b/c" and "tree/" match regardless of case. "Treex/a" survives because the whole
// component must match, and "Other/Tree/a" survives because only keys starting with the path
// count.
TEST(SettingsStore, tree_deletion_is_case_insensitive_and_stops_at_the_path) {
    for (const char* key : {"Tree/a", "TREE/b/c", "tree/", "Treex/a", "Other/Tree/a"})
        ASSERT_TRUE(LSettingsDomain::Main().Set(key, "1"));
    ASSERT_TRUE(LSettingsDeleteTree(kLSettingsCurrentUser, "tree"));
    for (const char* gone : {"Tree/a", "TREE/b/c", "tree/"})
        EXPECT_FALSE(LSettingsKeyExists(kLSettingsCurrentUser, gone)) << gone;
    for (const char* kept : {"Treex/a", "Other/Tree/a"})
        EXPECT_TRUE(LSettingsKeyExists(kLSettingsCurrentUser, kept)) << kept;
}

// "Enum/A/x" and "Enum/a/y" give one subkey, shown as "A" in these results. The marker "Enum/c/"
// counts as subkey c. "Enumerated/z" is not below "Enum/".
TEST(SettingsStore, enumeration_visits_direct_subkeys_once_in_case_insensitive_order) {
    ASSERT_TRUE(LSettingsDomain::Main().Set("Enum/b", "value"));
    ASSERT_TRUE(LSettingsDomain::Main().Set("Enum/A/x", "deeper"));
    ASSERT_TRUE(LSettingsDomain::Main().Set("Enum/a/y", "same subkey, other case"));
    ASSERT_TRUE(LSettingsDomain::Main().Set("Enum/c/", "c"));
    ASSERT_TRUE(LSettingsDomain::Main().Set("Enumerated/z", "not below Enum/"));
    EXPECT_EQ(Subkeys("Enum"), (std::vector<std::string>{"A", "b", "c"}));

    // A path with a trailing slash names the same key, and child.path carries the full path with
    // its slash.
    LSettingsKeyEnumerator e(LSettingsKey::ForPath("Enum/"));
    ASSERT_TRUE(e.IsValid());
    EXPECT_STREQ(e.child.path, "Enum/A/");
    EXPECT_TRUE(Subkeys("NoSuchSection").empty());
}

TEST(SettingsStore, key_values_write_the_markers_of_every_level) {
    const LSettingsKey key = LSettingsKey::ForPath("Dev/Pedal/Model");
    EXPECT_STREQ(key.name, "Model");
    EXPECT_STREQ(key.path, "Dev/Pedal/Model/");
    ASSERT_TRUE(key.SetValue("Buttons", "3"));
    // SetValue wrote a marker at each level: the key "Dev/" holds "Dev", "Dev/Pedal/" holds
    // "Pedal", and so on. Read with an empty name reaches the marker because the section's
    // trailing slash is not doubled.
    EXPECT_EQ(Read("Dev", ""), "Dev");
    EXPECT_EQ(Read("Dev/Pedal/", ""), "Pedal");
    EXPECT_EQ(Read("Dev/Pedal/Model/", ""), "Model");
    char out[kLSettingsTextSize];
    EXPECT_TRUE(key.GetValue("Buttons", "", out));
    EXPECT_STREQ(out, "3");
    // On a missing value the output is cleared to empty rather than left as it was.
    EXPECT_FALSE(key.GetValueNoDefault("Missing", out));
    EXPECT_STREQ(out, "");

    const LSettingsKey pedal = LSettingsKey::ForPath("Dev/Pedal");
    // HasSubkey matches the subkey name regardless of case.
    EXPECT_TRUE(pedal.HasSubkey("model"));
    EXPECT_FALSE(LSettingsKey::ForPath("Dev").HasSubkey("Model"));  // deeper keys alone do not count
    ASSERT_TRUE(pedal.DeleteSubkey("Model"));
    EXPECT_FALSE(pedal.HasSubkey("Model"));
    // Deleting the subkey keeps the parent's own marker.
    EXPECT_TRUE(LSettingsKeyExists(kLSettingsCurrentUser, "Dev/Pedal/"));

    char last[kLSettingsTextSize];
    // A trailing slash is ignored when taking the last component.
    LSettingsLastComponent("a/b/", last);
    EXPECT_STREQ(last, "b");
}

TEST(SettingsStore, numbered_subkeys_take_the_first_free_number) {
    const LSettingsKey list = LSettingsKey::ForPath("Recipients");
    // Markers for 1 and 3 leave 2 as the first free number. After 2 is taken, the next is 4.
    ASSERT_TRUE(LSettingsWriteAncestorMarkers(kLSettingsCurrentUser, "Recipients/1/"));
    ASSERT_TRUE(LSettingsWriteAncestorMarkers(kLSettingsCurrentUser, "Recipients/3/"));
    LSettingsKey child;
    ASSERT_TRUE(LSettingsCreateNumberedSubkey(list, child));
    EXPECT_STREQ(child.name, "2");
    EXPECT_STREQ(child.path, "Recipients/2/");
    EXPECT_TRUE(LSettingsKeyExists(kLSettingsCurrentUser, "Recipients/2/"));
    ASSERT_TRUE(LSettingsCreateNumberedSubkey(list, child));
    EXPECT_STREQ(child.name, "4");
    EXPECT_EQ(Subkeys("Recipients"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(SettingsStore, obscured_values_are_never_stored_in_clear) {
    const char* password = "S3cret-Pa55word";
    ASSERT_TRUE(LSettingsWriteObscured("Ftp", "Password", password));
    // The clear text appears nowhere in the file, and no key under the plain name is written.
    EXPECT_EQ(SettingsFileText().find(password), std::string::npos);
    EXPECT_FALSE(LSettingsExists("Ftp", "Password"));
    char out[kLSettingsTextSize];
    EXPECT_TRUE(LSettingsReadObscured("Ftp", "Password", "unused", out));
    EXPECT_STREQ(out, password);

    // The stored text deciphers with an independent Blowfish (halves read
    // little-endian) under the built-in pass phrase.
    LStringLongTemplate<char> stored;
    ASSERT_TRUE(LSettingsReadLong("Ftp", "__Password", "", stored));
    // The stored text is base64. swap reverses each 4-byte group so the library's Blowfish sees
    // the halves in its byte order, then swaps the result back. ECB decryption is used, and the
    // text is cut at the first NUL.
    const auto python =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import base64, sys, warnings\n"
                           "warnings.simplefilter('ignore')\n"
                           "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                           "data = base64.b64decode(sys.stdin.read())\n"
                           "swap = lambda b: b''.join(b[i:i + 4][::-1] for i in range(0, len(b), 4))\n"
                           "d = Cipher(algorithms.Blowfish(b'mintleafgarden482'), modes.ECB()).decryptor()\n"
                           "sys.stdout.write(swap(d.update(swap(data)) + d.finalize()).split(b'\\0')[0].decode())\n"},
                          std::string(stored.View()));
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, password);
}

TEST(SettingsStore, obscured_values_fill_whole_blocks) {
    struct Case {
        std::string value;
        size_t storedChars;
    } cases[] = {
        {"7 chars", 12},                       // one 8-byte block
        {"8 chars!", 24},                      // the NUL needs a second block
        {std::string(250, 'p'), 344 + 2 * 4},  // 256 bytes: four full lines and CR LFs
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LSettingsWriteObscured("Blocks", "Password", c.value.c_str()));
        LStringLongTemplate<char> stored;
        ASSERT_TRUE(LSettingsReadLong("Blocks", "__Password", "", stored));
        EXPECT_EQ(stored.Length(), c.storedChars) << c.value;
        char out[kLSettingsTextSize];
        ASSERT_TRUE(LSettingsReadObscured("Blocks", "Password", "", out));
        EXPECT_EQ(std::string(out), c.value);
    }
}

// An empty value stores empty text, which reads back as true with empty output. A missing one
// gives false and also empty output, not the fallback.
TEST(SettingsStore, an_empty_obscured_value_reads_as_empty) {
    ASSERT_TRUE(LSettingsWriteObscured("Empty", "Password", ""));
    EXPECT_EQ(Read("Empty", "__Password"), "");
    char out[kLSettingsTextSize] = "junk";
    EXPECT_TRUE(LSettingsReadObscured("Empty", "Password", "fallback", out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(LSettingsReadObscured("Empty", "Missing", "fallback", out));
    EXPECT_STREQ(out, "");

    // Damaged stored text gives some text, never a fault.
    ASSERT_TRUE(LSettingsWrite("Empty", "__Damaged", "abc"));
    EXPECT_TRUE(LSettingsReadObscured("Empty", "Damaged", "", out));
}

// Another program's settings go to a file named from a fixed prefix and the lowercased program
// name. The main settings file is left untouched.
TEST(SettingsStore, sibling_programs_get_their_own_file) {
    ASSERT_TRUE(LSettingsWriteForProgram(kLSettingsCurrentUser, "SiblingApp", "Settings", "Installed", "1"));
    ASSERT_TRUE(LSettingsWriteDigitForProgram("SiblingApp", "Settings", "Level", 4));
    const std::string folder = LSettingsConfigFolder();
    const std::string text = vd::test::ReadFileBytes(folder + "/com.korvanesoftware.siblingapp");
    EXPECT_NE(text.find("Settings/Installed=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Settings/Level=4\n"), std::string::npos) << text;
    EXPECT_FALSE(LSettingsExists("Settings", "Level"));

    // A name with ".." and an empty name are both refused, each with its own failure text.
    EXPECT_FALSE(LSettingsWriteForProgram(kLSettingsCurrentUser, "../escape", "S", "N", "1"));
    EXPECT_STREQ(LFailureText(), "\"com.korvanesoftware.../escape\" cannot name a settings file.");
    EXPECT_FALSE(LSettingsWriteForProgram(kLSettingsCurrentUser, "", "S", "N", "1"));
    EXPECT_STREQ(LFailureText(), "A program without a name has no settings.");
}
