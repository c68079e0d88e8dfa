/*
 * Text goes into an LCFStringHolder and comes back out through LCFStringToStringLong or the
 * bounded LCFStringToUtf8 copy. Valid UTF-8 returns byte for byte. Invalid UTF-8 is cut just
 * before its first bad sequence. An empty holder clears whatever the output held, and a bounded
 * copy stops at a character boundary.
 */
#include "foundation/string_bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a std::string so EXPECT_EQ compares the text rather than pointers.
std::string RoundTrip(const char* text) {
    LCFStringHolder holder;
    holder.SetUtf8(text);
    LStringLong out;
    LCFStringToStringLong(holder, out);
    return out.c_str();
}

TEST(StringBridge, utf8_survives_the_platform_string) {
    for (const char* t : {"", "plain",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e",
                          "\xE2\x82\xAC", "\xF0\x9F\x98\x80 ok"})
        EXPECT_EQ(RoundTrip(t), t);
}

// Text that is not UTF-8 keeps what comes before its first bad sequence.
TEST(StringBridge, invalid_utf8_keeps_the_valid_start) {
    struct Case {
        const char* in;
        const char* kept;
    };
    // Each input is cut before its first malformed sequence. C3 is followed by 28, which is not a
    // continuation byte; FF never starts a character; ED A0 80 would encode a surrogate; C0 AF is
    // an overlong form. The complete é before it is kept.
    for (const Case c : {Case{"ab\xC3\x28z", "ab"}, Case{"\xFFrest", ""}, Case{"x\xED\xA0\x80", "x"},
                         Case{"caf\xC3\xA9\xC0\xAF", "caf\xC3\xA9"}}) {
        LCFStringHolder holder(c.in);
        // The holder counts as non-empty even when the conversion keeps nothing, as with the input
        // that starts with FF.
        EXPECT_FALSE(holder.IsEmpty());
        LStringLong out;
        LCFStringToStringLong(holder, out);
        EXPECT_STREQ(out.c_str(), c.kept) << c.in;
    }
}

TEST(StringBridge, empty_holders_give_empty_text) {
    LCFStringHolder holder;
    EXPECT_TRUE(holder.IsEmpty());
    holder.SetUtf8(nullptr);
    EXPECT_TRUE(holder.IsEmpty());
    LStringLong out("old");
    LCFStringToStringLong(holder, out);
    EXPECT_STREQ(out.c_str(), "");
    char buffer[8] = "old";
    // For an empty holder the bounded copy returns 0 and leaves only a terminator in the buffer.
    EXPECT_EQ(LCFStringToUtf8(holder, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(StringBridge, bounded_copy_never_splits_a_character) {
    // 'a' takes one byte, é two and € three, so the text is six bytes.
    LCFStringHolder holder("a\xC3\xA9\xE2\x82\xAC");
    char out[4];
    // A 4-byte buffer leaves 3 bytes for text after the terminator, so 'a' and é fit exactly and €
    // is dropped whole. The return counts the 3 bytes copied.
    EXPECT_EQ(LCFStringToUtf8(holder, out, sizeof out), 3u);
    EXPECT_STREQ(out, "a\xC3\xA9");
    char three[3];
    // With 2 bytes for text, 'a' plus é would need 3, so only 'a' is kept rather than half of é.
    EXPECT_EQ(LCFStringToUtf8(holder, three, sizeof three), 1u);
    EXPECT_STREQ(three, "a");
    // SetUtf8 replaces the earlier text instead of appending to it.
    holder.SetUtf8("replaced");
    char whole[16];
    LCFStringToUtf8(holder, whole, sizeof whole);
    EXPECT_STREQ(whole, "replaced");
}

}  // namespace
