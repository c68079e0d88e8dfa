// Key values in the desktop's terms: the keysym a key value stands for, and
// the trigger text ("CTRL+SHIFT+r") a desktop's global shortcuts service
// reads. Shared by the X key grabs and the desktop portal client.
//
// A key value is the program's own: the character in bits 0-15 (upper case
// for letters), modifier bits 0x10000 Command (Ctrl here), 0x20000 Shift,
// 0x80000 Option (Alt), 0x100000 Control (Meta, the Super key), and in bits
// 24-31 the Mac virtual key code of a key without a character. Any thread
// (pure functions).
#pragma once

#include <cstdint>
#include <string>

namespace vd::hotkeys {

inline constexpr std::uint32_t kKeyCommandBit = 0x10000;
inline constexpr std::uint32_t kKeyShiftBit = 0x20000;
inline constexpr std::uint32_t kKeyOptionBit = 0x80000;
inline constexpr std::uint32_t kKeyControlBit = 0x100000;

// The keysym (X's and xkbcommon's numbering) of the key value's key without
// its modifiers; 0 when it names none.
std::uint32_t KeySymOfKeyValue(std::uint32_t keyValue);

// The shortcut trigger of the key value: modifiers CTRL, ALT, SHIFT and LOGO
// and the keysym's name, joined by '+', letters in lower case (Shift is a
// modifier of its own); "" when the key value names no key.
std::string TriggerOfKeyValue(std::uint32_t keyValue);

}  // namespace vd::hotkeys
