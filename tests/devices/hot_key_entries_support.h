// Shared by the hot-key registration tests: the "Hotkey" entries as the
// settings keep them, and a listener that notes each command it gets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "devices/hot_keys.h"
#include "devices/hot_keys_registration.h"
#include "foundation/settings_store.h"

namespace vd::test {

inline constexpr std::uint32_t kHotKeyCtrlShiftR = 0x10000 | 0x20000 | 'R';
inline constexpr std::uint32_t kHotKeyCtrlK = 0x10000 | 'K';
inline constexpr std::uint32_t kHotKeyCtrlAltT = 0x10000 | 0x80000 | 'T';

class HotKeyCommandLog : public LHotKeyCommandListener {
public:
    void OnHotKeyCommand(int command, bool pressed) override { commands.push_back({command, pressed}); }
    std::vector<std::pair<int, bool>> commands;
};

inline LSettingsKey HotKeyEntry(int entry) {
    return LSettingsKey::ForPath((std::string(kLHotKeyDetailsPath) + "/" + std::to_string(entry)).c_str());
}

// Writes the entry (a key of 0 as no key) and raises "MaxID" to reach it.
inline void WriteHotKeyEntry(int entry, int command, std::uint32_t key) {
    const LSettingsKey details = LSettingsKey::ForPath(kLHotKeyDetailsPath);
    char maxId[kLSettingsTextSize] = "0";
    details.GetValueNoDefault("MaxID", maxId);
    if (entry >= std::atoi(maxId)) {
        ASSERT_TRUE(details.SetValue("MaxID", std::to_string(entry + 1).c_str()));
    }
    ASSERT_TRUE(HotKeyEntry(entry).SetValue("Command", std::to_string(command).c_str()));
    ASSERT_TRUE(HotKeyEntry(entry).SetValue("Key", key ? std::to_string(key).c_str() : ""));
}

// Entries "0" (Record, Ctrl+Shift+R), "2" (Stop, Ctrl+K), "3" (Play, no key)
// and "4" (Next Dictation, Ctrl+Alt+T); "1" is missing.
inline void WriteSampleHotKeyEntries() {
    ASSERT_TRUE(LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection));
    WriteHotKeyEntry(0, 3, kHotKeyCtrlShiftR);
    WriteHotKeyEntry(2, 17, kHotKeyCtrlK);
    WriteHotKeyEntry(3, 4, 0);
    WriteHotKeyEntry(4, 22, kHotKeyCtrlAltT);
}

}  // namespace vd::test
