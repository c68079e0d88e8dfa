/*
 * Checks that text converts from UTF-8 to UTF-16 and back without change, and that malformed UTF-8
 * or a null pointer yields no string. Reading back into a C buffer fails when the buffer is too
 * small or the UTF-16 holds an unpaired surrogate.
 */
#include "platform/text/platform_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PlatformString, valid_utf8_round_trips_through_utf16) {
    const char* texts[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC 5", "smile \xF0\x9F\x98\x80", "\xEF\xBB\xBFmark"};
    for (const char* t : texts) {
        const auto s = LPlatformString::CreateWithCString(t);
        ASSERT_NE(s, nullptr) << t;
        char back[64];
        ASSERT_TRUE(s->GetCString(back, sizeof back));
        EXPECT_STREQ(back, t);
    }
    // Outside the Basic Multilingual Plane the string holds a surrogate pair.
    const auto emoji = LPlatformString::CreateWithCString("\xF0\x9F\x98\x80");
    ASSERT_NE(emoji, nullptr);
    EXPECT_EQ(emoji->View(), std::u16string(u"\U0001F600"));
}

TEST(PlatformString, invalid_utf8_makes_nothing) {
    // Each of these inputs is malformed UTF-8, so both the C-string and the byte-count
    // constructors must return nullptr.
    const char* texts[] = {"\xC3\x28", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "ab\xE2\x82", "\xFF"};
    for (const char* t : texts) {
        EXPECT_EQ(LPlatformString::CreateWithCString(t), nullptr) << t;
        EXPECT_EQ(LPlatformString::CreateWithBytes(t, std::strlen(t)), nullptr) << t;
    }
    EXPECT_EQ(LPlatformString::CreateWithCString(nullptr), nullptr);
}

TEST(PlatformString, bytes_may_hold_a_nul) {
    const auto s = LPlatformString::CreateWithBytes("a\0b", 3);
    ASSERT_NE(s, nullptr);
    // The embedded NUL counts as a code unit, so three bytes give a length of 3.
    EXPECT_EQ(s->Length(), 3u);
}

TEST(PlatformString, reading_back_needs_room_and_whole_pairs) {
    const auto s = LPlatformString::CreateWithCString("caf\xC3\xA9");
    // The string is five bytes (three ASCII letters and two escape bytes) plus its NUL, so 5 is
    // one byte short and 6 is exactly enough.
    char small[5];
    EXPECT_FALSE(s->GetCString(small, sizeof small));
    // On failure the buffer is left holding an empty string.
    EXPECT_STREQ(small, "");
    char exact[6];
    EXPECT_TRUE(s->GetCString(exact, sizeof exact));

    // 0xD800 is a lead surrogate with no trail after it, so it cannot be written as UTF-8.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    const auto broken = LPlatformString::CreateWithCharacters(lone, 3);
    char out[16];
    EXPECT_FALSE(broken->GetCString(out, sizeof out));
}

}  // namespace
