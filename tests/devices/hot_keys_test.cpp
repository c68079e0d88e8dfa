// The hot-key entries of the settings: ordinals count existing entries only,
// the queries read what the settings hold, and a new entry takes the first
// free number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/hot_keys.h"
#include "foundation/settings_store.h"

namespace {

struct Entry {
    const char* number;
    const char* command;  // null: not written
    const char* key;      // null: not written
};

// Replaces the whole list with these entries and MaxID.
void WriteEntries(const char* maxId, const std::vector<Entry>& entries) {
    // Deleting the whole section first keeps entries from an earlier case or test out of this one.
    // An ASSERT inside a void helper returns only from the helper, so the calling test keeps
    // running after a failed write.
    ASSERT_TRUE(LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection));
    const LSettingsKey details = LSettingsKey::ForPath(kLHotKeyDetailsPath);
    // A null maxId leaves MaxID unwritten; the allocation test uses this for its missing-setting
    // case.
    if (maxId) {
        ASSERT_TRUE(details.SetValue("MaxID", maxId));
    }
    for (const Entry& entry : entries) {
        // Each entry is a subsection of the details path named by its number text, so "3" is
        // written to the path plus "/3".
        const LSettingsKey key = LSettingsKey::ForPath((std::string(kLHotKeyDetailsPath) + "/" + entry.number).c_str());
        // Command always gets a value, which is empty text when the entry has no command, while
        // Key is written only when given.
        ASSERT_TRUE(key.SetValue("Command", entry.command ? entry.command : ""));
        if (entry.key) {
            ASSERT_TRUE(key.SetValue("Key", entry.key));
        }
    }
}

// Ordinals number the entries that exist below MaxID, in entry order. Here entry numbers 0, 2 and
// 3 get ordinals 0, 1 and 2, so an ordinal is not the entry number once there is a gap.
TEST(HotKeyEntries, ordinals_count_the_entries_that_exist) {
    // "1" is missing; "3" has no key but keeps its ordinal; "5" lies beyond MaxID.
    WriteEntries("5", {{"0", "3", "196690"}, {"2", "17", "1610612736"}, {"3", "4", nullptr}, {"5", "9", "1"}});
    struct Walked {
        int number;
        std::uint32_t ordinal;
        int command;
        std::uint32_t key;
        bool operator==(const Walked&) const = default;
    };
    std::vector<Walked> walked;
    // Next moves to the following existing entry and returns false after the last one, so the
    // first call already yields entry 0.
    for (LHotKeyIterator it; it.Next();)
        walked.push_back({it.Number(), it.Ordinal(), it.Command(), it.Key()});
    EXPECT_EQ(walked, (std::vector<Walked>{{0, 0, 3, 196690}, {2, 1, 17, 1610612736u}, {3, 2, 4, 0}}));

    struct Query {
        std::uint32_t ordinal;
        int command;
    };
    // Ordinal 1 is the second existing entry, number 2, with command 17. Ordinals 3 and 9 lie past
    // the last entry and read as command 0.
    for (const Query q : {Query{0, 3}, Query{1, 17}, Query{2, 4}, Query{3, 0}, Query{9, 0}})
        EXPECT_EQ(LHotKeyGetCommand(q.ordinal), q.command) << "ordinal " << q.ordinal;

    EXPECT_TRUE(LHotKeyIsKeyUsed(196690));
    EXPECT_FALSE(LHotKeyIsKeyUsed(1));  // only entry "5", beyond MaxID, has it
    EXPECT_TRUE(LHotKeyIsCommandAssigned(17));
    EXPECT_FALSE(LHotKeyIsCommandAssigned(4));  // assigned, but without a key
    EXPECT_EQ(LHotKeyGetKeyOfCommand(17), 1610612736u);
    // A command whose entry has no Key gives key 0, the same value the walk reports for that
    // entry.
    EXPECT_EQ(LHotKeyGetKeyOfCommand(4), 0u);
}

// MaxID bounds the entry numbers. A gap below it is reused and MaxID stays 3. With 0, 1 and 2 all
// taken, the new entry is 3 and MaxID becomes 4. A missing or empty MaxID gives entry 0 and MaxID
// 1.
TEST(HotKeyEntries, a_new_entry_takes_the_first_free_number) {
    struct Case {
        const char* maxId;
        std::vector<Entry> entries;
        int allocated;
        const char* maxIdAfter;
    };
    const Case cases[] = {
        {"3", {{"0", "3", "1"}, {"2", "4", "2"}}, 1, "3"},
        {"3", {{"0", "3", "1"}, {"1", "4", "2"}, {"2", "5", "3"}}, 3, "4"},
        {nullptr, {}, 0, "1"},
        {"", {}, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxId ? c.maxId : "(missing)");
        WriteEntries(c.maxId, c.entries);
        EXPECT_EQ(LHotKeyAllocateEntry(), c.allocated);
        char maxId[kLSettingsTextSize];
        // Empty text is the default, so a MaxID left unwritten would compare as empty rather than
        // as "1".
        LSettingsRead(kLHotKeyDetailsPath, "MaxID", "", maxId);
        EXPECT_STREQ(maxId, c.maxIdAfter);
    }
}

// Only the first character decides: "0x" disables like "0", while missing, empty, "1" and "yes"
// all enable.
TEST(HotKeyEntries, enabled_unless_the_text_begins_with_zero) {
    struct Case {
        const char* stored;
        bool enabled;
    };
    for (const Case c : {Case{nullptr, true}, Case{"", true}, Case{"1", true}, Case{"0", false}, Case{"0x", false},
                         Case{"yes", true}}) {
        // The null case is reported as "(missing)" in the failure message.
        ASSERT_TRUE(LSettingsWrite(kLHotKeySection, "Enabled", c.stored));
        EXPECT_EQ(LHotKeysEnabled(), c.enabled) << (c.stored ? c.stored : "(missing)");
    }
    // The setter writes the same Enabled value that the reader parses, so each call is checked by
    // reading it back.
    ASSERT_TRUE(LHotKeysSetEnabled(false));
    EXPECT_FALSE(LHotKeysEnabled());
    ASSERT_TRUE(LHotKeysSetEnabled(true));
    EXPECT_TRUE(LHotKeysEnabled());
}

}  // namespace
