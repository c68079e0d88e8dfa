// Keys in the program's own terms: Qt key events become the Mac virtual key
// codes and modifier flags the window layer and the shortcut tables use.
//
// Modifiers map as Qt's own convention does: Command is Ctrl, Control is
// Meta, Option is Alt. Flags use the classic modifier-flag layout (Shift
// 0x20000, Control 0x40000, Option 0x80000, Command 0x100000, numeric pad
// 0x200000, function keys 0x800000). Key codes are the positions of the ANSI
// keyboard (kVK_ANSI_A = 0 ...); a key with no such code maps to
// kMacKeyUnknown. Any thread (pure functions).
#pragma once

#include <cstdint>

class QKeyEvent;

namespace vd::windowing {

constexpr std::uint32_t kMacShiftFlag = 0x20000;
constexpr std::uint32_t kMacControlFlag = 0x40000;
constexpr std::uint32_t kMacOptionFlag = 0x80000;
constexpr std::uint32_t kMacCommandFlag = 0x100000;
constexpr std::uint32_t kMacNumericPadFlag = 0x200000;
constexpr std::uint32_t kMacFunctionFlag = 0x800000;
// The flags that count as modifiers in key-equivalent tests.
constexpr std::uint32_t kMacDeviceIndependentFlags = 0xFFFF0000;

constexpr std::uint16_t kMacKeyEscape = 0x35;
constexpr std::uint16_t kMacKeySpace = 0x31;
constexpr std::uint16_t kMacKeyReturn = 0x24;
constexpr std::uint16_t kMacKeyTab = 0x30;
constexpr std::uint16_t kMacKeyUnknown = 0xFFFF;

// key: a Qt::Key value; keypad: the key came from the numeric keypad.
std::uint16_t MacVirtualKeyCode(int key, bool keypad);
// The Qt::Key of a key code (the first key of the table that has it, so a
// shifted character's key gives its unshifted key); Qt::Key_unknown (0x01ffffff)
// for a code no key has. keypad: look in the numeric keypad's codes first.
int QtKeyForMacVirtualKey(std::uint16_t code, bool keypad = false);
// modifiers: a Qt::KeyboardModifiers value.
std::uint32_t MacModifierFlags(unsigned modifiers);

// A key event as the window layer sees it.
struct LMacKeyEvent {
    std::uint16_t keyCode = kMacKeyUnknown;
    std::uint32_t modifierFlags = 0;
    // The key's character ignoring every modifier but Shift (letters are
    // upper case only with Shift); 0 when the key has none.
    char32_t charactersIgnoringModifiers = 0;
};
LMacKeyEvent MacKeyEventFromQt(const QKeyEvent& event);

}  // namespace vd::windowing
