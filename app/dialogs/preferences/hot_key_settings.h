// The hot-key table's entries as the Hot-Keys page edits them: numbered
// subsections of "Hotkey/Details" (devices/hot_keys.h), each with "Command"
// (the command number) and "Key" (the key code), both decimal.
//
// Any thread.
#pragma once

#include <cstdint>

// Writes entry's command and key; false (LFailureText() says why) when
// the store could not.
bool LHotKeyWriteEntry(int entry, int command, std::uint32_t key);
// Removes the entry; false when there was none or it could not be removed.
bool LHotKeyDeleteEntry(int entry);
