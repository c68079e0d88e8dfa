// Keys in one portable form, the LKey code word, from the key event to the
// shortcut tables of the windows: the character the current keyboard layout
// gives a key, the text shown for a shortcut (Qt's form, "Ctrl+N"), the Qt
// key sequence of a menu item's shortcut. The look-up of a window's shortcut
// tables is in accelerators.h.
//
// The code word: bits 0-15 the character (letters upper case), 0x10000
// Command, 0x20000 Shift, 0x80000 Option, 0x100000 Control, and the
// virtual key code of a key named by its position (Delete 51, Escape 53,
// bits 24-31).
// On this platform Command is Ctrl, Control is Meta and Option is Alt (AltGr
// types a layout's Option characters). Caps Lock is a flag beside the word.
//
// Main thread only (the current layout is the main thread's).
#pragma once

#include <QKeySequence>

#include <cstddef>
#include <cstdint>

class QKeyEvent;

namespace vd::windowing {
class KeyboardLayout;
}

constexpr std::uint32_t kKeyCommand = 0x10000;
constexpr std::uint32_t kKeyShift = 0x20000;
constexpr std::uint32_t kKeyOption = 0x80000;
constexpr std::uint32_t kKeyControl = 0x100000;
constexpr std::uint32_t kKeyModifierMask = kKeyCommand | kKeyShift | kKeyOption | kKeyControl;
constexpr std::uint32_t kKeyCharacterMask = 0xFFFF;
// Bits 24-31: key codes reach 126 (the arrows), more than six bits hold.
constexpr std::uint32_t kKeyCodeMask = 0xFF000000;
constexpr int kKeyCodeShift = 24;

// Virtual key codes the shortcut tables name.
constexpr std::uint16_t kVirtualKeyReturn = 36;
constexpr std::uint16_t kVirtualKeyDelete = 51;
constexpr std::uint16_t kVirtualKeyEscape = 53;
constexpr std::uint16_t kVirtualKeyForwardDelete = 117;

constexpr std::uint32_t LKeyWordForCode(std::uint16_t virtualKey, std::uint32_t modifiers = 0) {
    return modifiers | (static_cast<std::uint32_t>(virtualKey) << kKeyCodeShift);
}
constexpr std::uint32_t kKeyDelete = LKeyWordForCode(kVirtualKeyDelete);                      // 0x33000000
constexpr std::uint32_t kKeyCommandDelete = LKeyWordForCode(kVirtualKeyDelete, kKeyCommand);  // 0x33010000
constexpr std::uint32_t kKeyEscape = LKeyWordForCode(kVirtualKeyEscape);                      // 0x35000000

struct LKey {
    std::uint32_t code = 0;
    std::uint8_t capsLock = 0;
};

// One entry of a window's shortcut table.
struct LKeyToCommandMap {
    LKey key;
    std::int32_t command;
};

// Carbon-style modifier state of LKeyCodeToChar.
constexpr std::uint32_t kCharShift = 0x200;
constexpr std::uint32_t kCharCapsLock = 0x400;
constexpr std::uint32_t kCharOption = 0x800;

// The current keyboard layout, null when none can be loaded.
const vd::windowing::KeyboardLayout* LGetKeyboardLayoutData();
// The character the key types with the given state (kChar... bits); 0
// without a layout or a character.
char32_t LKeyCodeToChar(std::uint16_t virtualKey, std::uint32_t modifierState);
// The first key that types the character (a letter's lower case is looked
// for first); kMacKeyUnknown when none does or there is no layout (never the
// A key's 0).
std::uint16_t LCharToKeyCode(char32_t character, const vd::windowing::KeyboardLayout* layout);
std::uint16_t LCharToKeyCodeForCurrentLayout(char32_t character);

// The character the key shows: a position key's character in the current
// layout with the word's Shift; a character key's own character, or the
// character its key types with Shift when Shift is part of the word.
char32_t LKeyCharacter(const LKey& key);
// LKeyCharacter upper-cased.
char32_t LNormalizeShortcutKey(const LKey& key);
// true when the key's character with Shift differs from it without ("/" and "?").
bool LShiftChangesKey(const LKey& key);

// The display text ("Ctrl+Shift+N", "Ctrl+?", "Esc"; "" for code 0; a key
// without a name is "Unknown") into a 260-byte buffer.
void LGetShortcutText(const LKey& key, char* text);
// The key sequence a menu item carries for the key (the key-equivalent form:
// a letter stands for itself, a character that Shift makes stands for Shift).
QKeySequence LKeyToKeySequence(const LKey& key);
// The code word of a key event (capsLock out: false, Qt does not report it);
// a key that gives nothing the word can hold answers 0.
std::uint32_t LKeyWordFromEvent(const QKeyEvent& event);
// The modifier bits of Qt's modifiers (Ctrl is Command, Meta is Control).
std::uint32_t LKeyModifiersFromQt(Qt::KeyboardModifiers modifiers);
// The code word of a key sequence's first key (the reverse of LKeyToKeySequence).
std::uint32_t LKeyWordFromKeySequence(const QKeySequence& sequence);
