/*
 * Tests the growth rules of LStringLong and the argv-style array kept by LStringList. Each way of
 * adding text (Append, AppendBytes, AppendChar, Format) is checked against exact capacities. Made
 * builds a starting string at a known capacity with Assign followed by Reserve. Other tests check
 * that copies are exact and independent, that a string can append itself, and that LStringList
 * keeps a null entry after the last string through growth and Clear.
 */
#include "foundation/growable_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A string with exactly this text and capacity, made through the public rules:
// Assign gives capacity length + 1, Reserve raises it.
LStringLong Made(const std::string& text, std::uint64_t capacity) {
    LStringLong s;
    s.Assign(text.c_str());
    s.Reserve(capacity);
    EXPECT_EQ(s.Capacity(), capacity);
    return s;
}

TEST(GrowableString, zero_filled_string_reads_empty) {
    // A default string has no block at all, yet c_str still reads as an empty string.
    const LStringLong s;
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Data(), nullptr);
}

TEST(GrowableString, append_reserves_length_plus_room_plus_old_capacity) {
    LStringLong s = Made(std::string(255, 'x'), 260);
    s.Append("0123456789");
    EXPECT_EQ(s.Capacity(), 526u);  // max(255 + 10 + 1 + 260, 260)
    EXPECT_EQ(s.Length(), 265u);
    EXPECT_EQ(s.View(), std::string(255, 'x') + "0123456789");

    LStringLong empty;
    empty.Append("ab");
    EXPECT_EQ(empty.Capacity(), 260u);  // the floor
    EXPECT_STREQ(empty.c_str(), "ab");
}

TEST(GrowableString, append_bytes_grows_by_four_then_doubles) {
    struct Case {
        std::uint64_t add;
        std::uint64_t capacity;
    };
    // Starting from "abcdef" at capacity 10: adding 5 gives 11 bytes, more than 10, so the
    // capacity grows four times to 40. Adding 35 gives 41, more than 40, so it doubles again to
    // 80. Adding 3 gives 9, which fits, so it stays 10.
    for (const Case c : {Case{5, 40}, Case{35, 80}, Case{3, 10}}) {
        LStringLong s = Made("abcdef", 10);
        const std::string extra(c.add, 'z');
        s.AppendBytes(extra.data(), extra.size());
        s.Terminate();
        EXPECT_EQ(s.Capacity(), c.capacity) << c.add;
        EXPECT_EQ(s.View(), "abcdef" + extra);
    }
}

TEST(GrowableString, append_char_keeps_a_byte_free_for_the_terminator) {
    LStringLong s = Made("abc", 4);
    // "abcd" has length 4, equal to the capacity of 4, so the capacity is multiplied by 4 to reach
    // 16.
    s.AppendChar('d');  // length reaches capacity: x4
    EXPECT_EQ(s.Capacity(), 16u);
    s.Terminate();
    EXPECT_STREQ(s.c_str(), "abcd");
}

// The growth rules start from the capacity; one that is still 0 must grow
// anyway instead of writing through a null block.
TEST(GrowableString, appending_to_a_string_without_storage_grows) {
    LStringLong a;
    a.AppendChar('q');
    a.Terminate();
    EXPECT_STREQ(a.c_str(), "q");
    EXPECT_GE(a.Capacity(), 2u);

    LStringLong b;
    b.AppendBytes("hello", 5);
    b.Terminate();
    EXPECT_STREQ(b.c_str(), "hello");
    EXPECT_GT(b.Capacity(), 5u);

    LStringLong c;
    const std::string big(1000, 'k');
    c.AppendBytes(big.data(), big.size());
    c.Terminate();
    EXPECT_EQ(c.View(), big);

    // 5000 single appends go through repeated growth, and the length must stay below the capacity
    // each time so the terminator fits.
    LStringLong d;
    for (int i = 0; i < 5000; ++i)
        d.AppendChar(static_cast<char>('a' + i % 26));
    d.Terminate();
    EXPECT_EQ(d.Length(), 5000u);
    EXPECT_LT(d.Length(), d.Capacity());
}

TEST(GrowableString, append_char_min_260_terminates) {
    LStringLong s;
    // AppendCharMin260 reserves at least 260 bytes and terminates the text itself, without a
    // separate Terminate.
    s.AppendCharMin260('x');
    EXPECT_EQ(s.Capacity(), 260u);
    EXPECT_STREQ(s.c_str(), "x");
}

TEST(GrowableString, assign_makes_an_exact_block) {
    LStringLong s;
    // Assign gives an exact block: the empty text gets capacity 1, for its terminator alone.
    s.Assign("");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 1u);
    s.Assign("hello");
    EXPECT_EQ(s.Capacity(), 6u);
    // Assigning a text that lies inside the string itself.
    s.Assign(s.c_str() + 2);
    EXPECT_STREQ(s.c_str(), "llo");
}

TEST(GrowableString, copies_are_exact_and_independent) {
    LStringLong none;
    // Copying a string that has no block gives a copy that has no block either.
    const LStringLong copyOfNone(none);
    EXPECT_EQ(copyOfNone.Capacity(), 0u);

    LStringLong s = Made("text", 300);
    LStringLong copy(s);
    // A copy gets length + 1 = 5 bytes, not the source's capacity of 300.
    EXPECT_EQ(copy.Capacity(), 5u);
    EXPECT_STREQ(copy.c_str(), "text");
    s.Append("more");
    EXPECT_STREQ(copy.c_str(), "text");
}

TEST(GrowableString, appending_itself_is_safe) {
    LStringLong s = Made("abc", 4);
    // At capacity 4 the string must grow in the middle of appending itself, so the source block
    // changes during the append.
    s.AppendString(s);
    EXPECT_STREQ(s.c_str(), "abcabc");
    s.Append(s.c_str() + 1);
    EXPECT_STREQ(s.c_str(), "abcabcbcabc");
    LStringLong t = Made("xy", 3);
    t.AppendBytes(t.Data(), 2);
    t.Terminate();
    EXPECT_STREQ(t.c_str(), "xyxy");
}

TEST(GrowableString, trims_only_leading_blanks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only spaces are removed, and only at the front: tabs and trailing spaces stay.
    for (const Case c : {Case{"   a b ", "a b "}, Case{"\tx", "\tx"}, Case{"   ", ""}, Case{"", ""}}) {
        LStringLong s(c.in);
        s.TrimLeadingSpaces();
        EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
        EXPECT_EQ(s.Length(), std::strlen(c.out));
    }
}

TEST(GrowableString, format_reserves_260_then_grows_by_the_char_rule) {
    LStringLong s;
    s.Format("%d", 7);
    // Format starts by reserving 260 bytes, which holds "7" as it is.
    EXPECT_EQ(s.Capacity(), 260u);
    EXPECT_STREQ(s.c_str(), "7");

    const std::string text(300, 'm');
    LStringLong t;
    t.Format("%s", text.c_str());
    // 300 characters overflow 260 bytes, and the per-character rule multiplies by four: 260 × 4 =
    // 1040.
    EXPECT_EQ(t.Capacity(), 1040u);
    EXPECT_EQ(t.View(), text);

    t.FormatAppend("-%s-", "end");
    EXPECT_EQ(t.View(), text + "-end-");
}

TEST(StringList, array_grows_in_steps_of_eight_times) {
    struct Case {
        int adds;
        std::uint64_t entries;
    };
    // The array holds Capacity strings plus the null end entry. 1 add gives 8 slots, and each time
    // the slots run out they grow eight times: 8 adds give 64 and 64 adds give 512.
    for (const Case c : {Case{1, 8}, Case{8, 64}, Case{64, 512}}) {
        LStringList list;
        for (int i = 0; i < c.adds; ++i)
            list.Add(std::to_string(i).c_str());
        EXPECT_EQ(list.Capacity() + 1, c.entries) << c.adds;
        EXPECT_EQ(list.Count(), static_cast<std::uint64_t>(c.adds));
        EXPECT_EQ(list.Argv()[c.adds], nullptr);
        EXPECT_STREQ(list[static_cast<std::uint64_t>(c.adds - 1)], std::to_string(c.adds - 1).c_str());
    }
}

TEST(StringList, clear_keeps_the_end_marker) {
    LStringList list;
    EXPECT_EQ(list.Argv()[0], nullptr);
    list.Add("a");
    // A null string is stored as an empty string (list[1] reads ""). AddNew returns a zero-filled
    // block of the size asked for.
    list.Add(nullptr);
    char* block = list.AddNew(16);
    EXPECT_EQ(block[0], 0);
    EXPECT_STREQ(list[1], "");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Argv()[0], nullptr);
    list.Add("again");
    EXPECT_STREQ(list.Argv()[0], "again");
}

TEST(StringList, copies_own_their_strings) {
    LStringList list;
    list.Add("one");
    list.Add("two");
    // The copy owns its own strings, so clearing the source leaves them readable.
    LStringList copy(list);
    list.Clear();
    ASSERT_EQ(copy.Count(), 2u);
    std::string joined;
    for (const char* s : copy)
        joined += s;
    EXPECT_EQ(joined, "onetwo");
}

}  // namespace
