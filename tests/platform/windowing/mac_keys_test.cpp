// Qt keys as Mac virtual key codes and modifier flags (Command is Ctrl,
// Control is Meta, Option is Alt).
#include "platform/windowing/mac_keys.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

using namespace vd::windowing;

// Key events need Qt's GUI application (their keyboard device).
QGuiApplication& App() {
    // argc and argv are static because QGuiApplication keeps references to them, so they must
    // outlive it.
    static int argc = 1;
    static char name[] = "vd-keys-test";
    static char* argv[] = {name, nullptr};
    // The application is never deleted and is made only once, however many tests call App.
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// keypad picks the keypad code for the same Qt key: Key_0 gives 0x1D on the main row but 0x52 on
// the keypad.
TEST(MacKeys, codes_follow_the_ansi_keyboard) {
    struct Case {
        int key;
        bool keypad;
        std::uint16_t code;
    } cases[] = {
        {Qt::Key_A, false, 0x00},
        {Qt::Key_Z, false, 0x06},
        {Qt::Key_X, false, 0x07},
        {Qt::Key_C, false, 0x08},
        {Qt::Key_V, false, 0x09},
        {Qt::Key_Q, false, 0x0C},
        {Qt::Key_1, false, 0x12},
        {Qt::Key_0, false, 0x1D},
        {Qt::Key_Return, false, 0x24},
        {Qt::Key_Tab, false, 0x30},
        {Qt::Key_Space, false, 0x31},
        {Qt::Key_Backspace, false, 0x33},
        {Qt::Key_Escape, false, 0x35},
        {Qt::Key_Delete, false, 0x75},
        {Qt::Key_F1, false, 0x7A},
        {Qt::Key_F5, false, 0x60},
        {Qt::Key_F12, false, 0x6F},
        {Qt::Key_Left, false, 0x7B},
        {Qt::Key_Right, false, 0x7C},
        {Qt::Key_Down, false, 0x7D},
        {Qt::Key_Up, false, 0x7E},
        {Qt::Key_Home, false, 0x73},
        {Qt::Key_PageDown, false, 0x79},
        {Qt::Key_Enter, true, 0x4C},
        {Qt::Key_0, true, 0x52},
        {Qt::Key_9, true, 0x5C},
        {Qt::Key_Plus, true, 0x45},
        {Qt::Key_Exclam, false, 0x12},
        {Qt::Key_unknown, false, kMacKeyUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacVirtualKeyCode(c.key, c.keypad), c.code) << std::hex << c.key;
}

TEST(MacKeys, modifiers_map_as_qt_does) {
    EXPECT_EQ(MacModifierFlags(Qt::ControlModifier), kMacCommandFlag);
    EXPECT_EQ(MacModifierFlags(Qt::MetaModifier), kMacControlFlag);
    EXPECT_EQ(MacModifierFlags(Qt::AltModifier), kMacOptionFlag);
    EXPECT_EQ(MacModifierFlags(Qt::ShiftModifier), kMacShiftFlag);
    // Flags combine by OR, so Ctrl with Shift holds both the Command and the Shift bits.
    EXPECT_EQ(MacModifierFlags(Qt::ControlModifier | Qt::ShiftModifier), 0x120000u);
    EXPECT_EQ(MacModifierFlags(Qt::NoModifier), 0u);
}

TEST(MacKeys, events_carry_code_flags_and_the_unmodified_character) {
    // QKeyEvent needs the application to exist first.
    App();
    // The event's text is not the letter, yet charactersIgnoringModifiers comes back as the
    // lowercase z that the key itself types.
    QKeyEvent commandZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "\x1a");
    LMacKeyEvent key = MacKeyEventFromQt(commandZ);
    EXPECT_EQ(key.keyCode, 0x06);
    EXPECT_EQ(key.modifierFlags, kMacCommandFlag);
    EXPECT_EQ(key.charactersIgnoringModifiers, U'z');
    // Shift is not ignored here: with Shift held the character is uppercase Z.
    QKeyEvent redo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z");
    EXPECT_EQ(MacKeyEventFromQt(redo).charactersIgnoringModifiers, U'Z');
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(MacKeyEventFromQt(escape).keyCode, kMacKeyEscape);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    // A function key carries the function flag even when no modifier is held.
    EXPECT_EQ(MacKeyEventFromQt(f2).modifierFlags, kMacFunctionFlag);
}

}  // namespace
