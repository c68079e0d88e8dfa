/*
 * Writes and removes hot-key entries as numbered subsections under kLHotKeyDetailsPath, storing
 * command and key as decimal text.
 */
#include "app/dialogs/preferences/hot_key_settings.h"

#include <string>

#include "devices/hot_keys.h"
#include "foundation/settings_store.h"

bool LHotKeyWriteEntry(int entry, int command, std::uint32_t key) {
    // For example, entry 3 gives the path kLHotKeyDetailsPath followed by "/3".
    const std::string path = std::string(kLHotKeyDetailsPath) + "/" + std::to_string(entry);
    const LSettingsKey details = LSettingsKey::ForPath(path.c_str());
    return details.SetValue("Command", std::to_string(command).c_str()) &&
           details.SetValue("Key", std::to_string(key).c_str());
}

bool LHotKeyDeleteEntry(int entry) {
    // Removes the entry's subsection by the same decimal name that LHotKeyWriteEntry uses.
    return LSettingsKey::ForPath(kLHotKeyDetailsPath).DeleteSubkey(std::to_string(entry).c_str());
}
