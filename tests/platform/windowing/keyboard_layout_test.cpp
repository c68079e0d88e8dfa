// Keyboard layouts compiled by xkbcommon from the system's XKB data.
#include "platform/windowing/keyboard_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/hotkeys/x_test_server.h"
#include "tests/support/test_support.h"

// Xlib last: its macros must not reach Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace vd::windowing;

// Maps a level that Find reports to the shift flag that Translate takes.
bool Shifted(KeyLevel level) {
    return level == KeyLevel::kShift || level == KeyLevel::kShiftAltGr;
}

// Maps a level to the AltGr flag that Translate takes.
bool AltGr(KeyLevel level) {
    return level == KeyLevel::kAltGr || level == KeyLevel::kShiftAltGr;
}

TEST(KeyboardLayout, every_printable_ascii_character_round_trips_on_us) {
    auto us = KeyboardLayout::Load("us");
    ASSERT_TRUE(us);
    // Covers 0x20 through 0x7E, the 95 printable ASCII characters. Each must be found on some key
    // and typed back by that key at the level Find reported, with Caps Lock off.
    for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
        KeyForCharacter found{};
        ASSERT_TRUE(us->Find(ch, found)) << static_cast<char>(ch);
        EXPECT_EQ(us->Translate(found.keyCode, Shifted(found.level), false, AltGr(found.level)), ch)
            << static_cast<char>(ch);
    }
}

// The key codes are the Mac virtual codes from the ANSI keyboard. So 0x06 types z on us but y on
// de, and de puts z on 0x10.
TEST(KeyboardLayout, keys_type_what_their_layout_prints_on_them) {
    auto us = KeyboardLayout::Load("us");
    auto de = KeyboardLayout::Load("de");
    ASSERT_TRUE(us && de);
    struct Case {
        const KeyboardLayout* layout;
        std::uint16_t key;
        bool shift, caps, altGr;
        char32_t expected;
    } cases[] = {
        {us.get(), 0x06, false, false, false, U'z'}, {de.get(), 0x06, false, false, false, U'y'},
        {de.get(), 0x10, false, false, false, U'z'}, {us.get(), 0x00, true, false, false, U'A'},
        {us.get(), 0x00, false, true, false, U'A'},  {us.get(), 0x13, true, false, false, U'@'},
        {de.get(), 0x0C, false, false, true, U'@'},  {de.get(), 0x29, false, false, false, U'ö'},
        {de.get(), 0x1B, false, false, false, U'ß'}, {us.get(), 0x2C, true, false, false, U'?'},
        {de.get(), 0x1A, true, false, false, U'/'},  {us.get(), 0x7A, false, false, false, 0},
        {us.get(), 0x35, false, false, false, 0x1B}, {us.get(), 0x200, false, false, false, 0},
    };
    // A key with nothing printable to type gives 0. Here that is F1 (0x7A) and a code past every
    // key (0x200). Escape (0x35) gives its control character 0x1B.
    for (const Case& c : cases)
        EXPECT_EQ(c.layout->Translate(c.key, c.shift, c.caps, c.altGr), c.expected)
            << c.layout->Name() << " key " << c.key;
    KeyForCharacter found{};
    // On de, @ is reached with AltGr on key 0x0C, the same key the table above translates with
    // altGr set.
    ASSERT_TRUE(de->Find(U'@', found));
    EXPECT_EQ(found.keyCode, 0x0C);
    EXPECT_EQ(found.level, KeyLevel::kAltGr);
    // When the layout has no key for the character, Find returns false.
    EXPECT_FALSE(us->Find(U'ß', found));
}

TEST(KeyboardLayout, switching_the_current_layout_bumps_the_generation) {
    // Only the change of the generation is checked, since earlier tests may already have switched
    // layouts.
    std::uint32_t before = KeyboardLayoutGeneration();
    ASSERT_TRUE(SetCurrentKeyboardLayout("de"));
    EXPECT_EQ(CurrentKeyboardLayout()->Name(), "de");
    EXPECT_NE(KeyboardLayoutGeneration(), before);
    // A name that does not load fails and keeps the layout that was current before.
    EXPECT_FALSE(SetCurrentKeyboardLayout("no-such-layout-xyz"));
    EXPECT_EQ(CurrentKeyboardLayout()->Name(), "de");
}

}  // namespace

namespace {

// The names as a desktop writes them: rules, model, layouts, variants, options.
void NameLayouts(const std::string& display, const std::string& names) {
    // The connection is separate from the one SystemKeyboardLayoutName opens.
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_TRUE(x);
    Atom property = XInternAtom(x, "_XKB_RULES_NAMES", False);
    XChangeProperty(x, DefaultRootWindow(x), property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(names.data()), static_cast<int>(names.size()));
    // Flushes the property change to the server before the connection closes, so the next query
    // sees it.
    XSync(x, False);
    XCloseDisplay(x);
}

TEST(KeyboardLayout, the_x_server_names_the_current_layout) {
    // Without Xvfb the test does not run.
    VD_REQUIRE_TOOLS("Xvfb");
    vd::test::XTestServer server;
    ASSERT_FALSE(server.Display().empty());
    // SystemKeyboardLayoutName reaches the server through DISPLAY.
    setenv("DISPLAY", server.Display().c_str(), 1);
    std::string layout, variant;
    ASSERT_TRUE(SystemKeyboardLayoutName(layout, variant));
    EXPECT_EQ(layout, "us");  // Xvfb's own default
    // The fields are separated by NULs. The first entry of the comma lists (de, nodeadkeys) is the
    // one expected back.
    static const char kNames[] = "evdev\0pc105\0de,us\0nodeadkeys,\0grp:alt_shift_toggle";
    // Passing sizeof minus one keeps the embedded NULs but drops the literal's own trailing one; a
    // plain C-string constructor would stop at the first NUL.
    NameLayouts(server.Display(), std::string(kNames, sizeof kNames - 1));
    ASSERT_TRUE(SystemKeyboardLayoutName(layout, variant));
    EXPECT_EQ(layout, "de");
    EXPECT_EQ(variant, "nodeadkeys");
    auto loaded = KeyboardLayout::Load(layout.c_str(), variant.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Translate(0x06, false, false), U'y');
    unsetenv("DISPLAY");
    // With no DISPLAY there is no server to ask, so the lookup fails.
    EXPECT_FALSE(SystemKeyboardLayoutName(layout, variant));
}

}  // namespace
