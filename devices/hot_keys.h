// The hot-key bindings as the settings keep them, section "Hotkey":
// "Enabled" (on unless it begins with '0') and below "Details" a "MaxID" and
// numbered entries "0" .. MaxID - 1 (some may be missing), each with a
// "Command" (an index of kLHotKeyCommandNames) and a "Key" (a key value:
// character in bits 0-15, 0x10000 Command, 0x20000 Shift, 0x40000 Caps Lock,
// 0x80000 Option, 0x100000 Control, a Mac virtual key code in bits 24-31;
// 0 or empty means no key).
//
// An entry's ordinal is its place among the existing entries in number order
// (0 for the first existing one), not its number: registrations and presses
// carry ordinals, and LHotKeyGetCommand turns one back into a command.
//
// Used by the main window, the hot-key registration and the Preferences page
// that edits the list. Main thread (the settings store itself is safe
// anywhere, but a walk is only consistent while nobody edits the list).
#pragma once

#include <cstdint>

#include "devices/hot_key_settings.h"

// The commands a hot key can run, by index; 0 is the list's prompt and is
// never stored.
inline constexpr int kLHotKeyCommandCount = 23;
extern const char* const kLHotKeyCommandNames[kLHotKeyCommandCount];

// Walks the existing entries in number order:
//   for (LHotKeyIterator it; it.Next();) use(it.Ordinal(), it.Command(), it.Key());
class LHotKeyIterator {
public:
    // Reads "MaxID" once, here.
    LHotKeyIterator();
    // Moves to the next number below MaxID whose entry exists; false when
    // none is left.
    bool Next();
    int Number() const { return m_number; }
    std::uint32_t Ordinal() const { return static_cast<std::uint32_t>(m_ordinal); }
    // The entry's "Command" (0 when missing or empty) and "Key" (0 likewise).
    int Command() const;
    std::uint32_t Key() const;
    const LSettingsKey& Entry() const { return m_entry; }

private:
    LSettingsKey m_details;
    int m_maxId = 0;
    int m_number = -1;
    int m_ordinal = -1;
    LSettingsKey m_entry;
};

// "Enabled" of "Hotkey": on unless the text begins with '0'.
bool LHotKeysEnabled();
// Writes "1" or "0"; false when the settings could not be written.
bool LHotKeysSetEnabled(bool enabled);

// The "Command" of the entry with the ordinal; 0 when there is none.
int LHotKeyGetCommand(std::uint32_t ordinal);
// Some entry's "Key" equals key.
bool LHotKeyIsKeyUsed(std::uint32_t key);
// Some entry has the command and a key that is not 0.
bool LHotKeyIsCommandAssigned(int command);
// The "Key" of the first entry with the command; 0 when none.
std::uint32_t LHotKeyGetKeyOfCommand(int command);
// The first number below "MaxID" that has no entry; when every one exists,
// the old MaxID (0 when missing), and "MaxID" becomes that number + 1. -1
// when "MaxID" had to be written and could not be.
int LHotKeyAllocateEntry();
