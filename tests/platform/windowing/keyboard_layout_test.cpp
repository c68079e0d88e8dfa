// Keyboard layouts compiled by xkbcommon from the system's XKB data.
#include "platform/windowing/keyboard_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace vd::windowing;

bool Shifted(KeyLevel level)
{
    return level == KeyLevel::kShift || level == KeyLevel::kShiftAltGr;
}

bool AltGr(KeyLevel level)
{
    return level == KeyLevel::kAltGr || level == KeyLevel::kShiftAltGr;
}

TEST(KeyboardLayout, every_printable_ascii_character_round_trips_on_us)
{
    auto us = KeyboardLayout::Load("us");
    ASSERT_TRUE(us);
    for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
        KeyForCharacter found{};
        ASSERT_TRUE(us->Find(ch, found)) << static_cast<char>(ch);
        EXPECT_EQ(us->Translate(found.keyCode, Shifted(found.level), false, AltGr(found.level)), ch)
            << static_cast<char>(ch);
    }
}

TEST(KeyboardLayout, keys_type_what_their_layout_prints_on_them)
{
    auto us = KeyboardLayout::Load("us");
    auto de = KeyboardLayout::Load("de");
    ASSERT_TRUE(us && de);
    struct Case {
        const KeyboardLayout* layout;
        std::uint16_t key;
        bool shift, caps, altGr;
        char32_t expected;
    } cases[] = {
        {us.get(), 0x06, false, false, false, U'z'},  {de.get(), 0x06, false, false, false, U'y'},
        {de.get(), 0x10, false, false, false, U'z'},  {us.get(), 0x00, true, false, false, U'A'},
        {us.get(), 0x00, false, true, false, U'A'},   {us.get(), 0x13, true, false, false, U'@'},
        {de.get(), 0x0C, false, false, true, U'@'},   {de.get(), 0x29, false, false, false, U'ö'},
        {de.get(), 0x1B, false, false, false, U'ß'},  {us.get(), 0x2C, true, false, false, U'?'},
        {de.get(), 0x1A, true, false, false, U'/'},   {us.get(), 0x7A, false, false, false, 0},
        {us.get(), 0x35, false, false, false, 0x1B},  {us.get(), 0x200, false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.layout->Translate(c.key, c.shift, c.caps, c.altGr), c.expected)
            << c.layout->Name() << " key " << c.key;
    KeyForCharacter found{};
    ASSERT_TRUE(de->Find(U'@', found));
    EXPECT_EQ(found.keyCode, 0x0C);
    EXPECT_EQ(found.level, KeyLevel::kAltGr);
    EXPECT_FALSE(us->Find(U'ß', found));
}

TEST(KeyboardLayout, switching_the_current_layout_bumps_the_generation)
{
    std::uint32_t before = KeyboardLayoutGeneration();
    ASSERT_TRUE(SetCurrentKeyboardLayout("de"));
    EXPECT_EQ(CurrentKeyboardLayout()->Name(), "de");
    EXPECT_NE(KeyboardLayoutGeneration(), before);
    EXPECT_FALSE(SetCurrentKeyboardLayout("no-such-layout-xyz"));
    EXPECT_EQ(CurrentKeyboardLayout()->Name(), "de");
}

}  // namespace
