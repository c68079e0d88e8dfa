/*
 * Reads and edits the hot-key entries kept below "Hotkey/Details" in the settings. LHotKeyIterator
 * is the only way the entries are walked: it reads "MaxID" once and then tests each number below
 * it, counting the entries that exist to give their ordinals. Every lookup function here builds a
 * fresh iterator, so each call sees the settings as they are at that moment. LHotKeyAllocateEntry
 * only chooses a number, raising "MaxID" when it must; it does not create the entry.
 */
#include "devices/hot_keys.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Index 0 is the prompt shown in the list; the command numbers kept in the settings index the
// later names.
const char* const kLHotKeyCommandNames[kLHotKeyCommandCount] = {
    "[Select a command]",
    "Restore Vantrel Dictate Digital Dictation Software",
    "Minimize Vantrel Dictate Digital Dictation Software",
    "Record",
    "Play",
    "Go to start",
    "Go to end",
    "Rewind",
    "Fast Forward",
    "Create New Dictation",
    "Send Dictation",
    "Send High Priority",
    "Record Overwrite",
    "Record Insert",
    "Record at End",
    "Step Back 5s",
    "Step Forward 5s",
    "Stop",
    "Hide Vantrel Dictate Digital Dictation Software",
    "Close Vantrel Dictate Digital Dictation Software",
    "Change priority",
    "Previous Dictation",
    "Next Dictation",
};

namespace {

// A decimal number at the start of a value; 0 for an empty or missing one.
std::int64_t HotKeyReadNumber(const LSettingsKey& key, const char* name) {
    // strtoll stops at the first character that is not a digit and gives 0 when there is none, so
    // text that is not a number also reads as 0.
    char text[kLSettingsTextSize];
    if (!key.GetValueNoDefault(name, text)) return 0;
    return std::strtoll(text, nullptr, 10);
}

void HotKeyNumberText(int number, char (&text)[16]) {
    std::snprintf(text, sizeof text, "%d", number);
}

int HotKeyReadMaxId(const LSettingsKey& details) {
    const std::int64_t maxId = HotKeyReadNumber(details, kLHotKeyMaxIdValue);
    // A damaged value must not make a walk of billions of look-ups.
    if (maxId < 0) return 0;
    // The result always lies in 0 .. 100000; for example, "-5" gives 0 and "250000" gives 100000.
    return maxId > 100000 ? 100000 : static_cast<int>(maxId);
}

}  // namespace

LHotKeyIterator::LHotKeyIterator()
    : m_details(LSettingsKey::ForPath(kLHotKeyDetailsPath)),
      m_maxId(HotKeyReadMaxId(m_details)) {}

bool LHotKeyIterator::Next() {
    // m_number starts at -1, so the first test is for entry "0". Example: MaxID 3 with entries "0"
    // and "2": the first call gives number 0, ordinal 0; the second skips 1 and gives number 2,
    // ordinal 1; the third returns false.
    while (m_number + 1 < m_maxId) {
        ++m_number;
        char name[16];
        HotKeyNumberText(m_number, name);
        if (!m_details.HasSubkey(name)) continue;
        ++m_ordinal;
        m_entry = LSettingsKey::ForPath((std::string(m_details.path) + name).c_str());
        return true;
    }
    // Parking m_number at MaxID makes every later call return false without looking anything up
    // again.
    m_number = m_maxId;
    return false;
}

int LHotKeyIterator::Command() const {
    return static_cast<int>(HotKeyReadNumber(m_entry, kLHotKeyCommandValue));
}

std::uint32_t LHotKeyIterator::Key() const {
    return static_cast<std::uint32_t>(HotKeyReadNumber(m_entry, kLHotKeyKeyValue));
}

bool LHotKeysEnabled() {
    return kLHotKeysEnabled.On();
}

bool LHotKeysSetEnabled(bool enabled) {
    return kLHotKeysEnabled.Write(enabled);
}

int LHotKeyGetCommand(std::uint32_t ordinal) {
    // Each call walks the list from the start, so the cost grows with the number of entries.
    for (LHotKeyIterator it; it.Next();)
        if (it.Ordinal() == ordinal) return it.Command();
    return 0;
}

bool LHotKeyIsKeyUsed(std::uint32_t key) {
    for (LHotKeyIterator it; it.Next();)
        if (it.Key() == key) return true;
    return false;
}

bool LHotKeyIsCommandAssigned(int command) {
    // Unlike LHotKeyGetKeyOfCommand, an entry whose key is 0 does not count here.
    for (LHotKeyIterator it; it.Next();)
        if (it.Command() == command && it.Key() != 0) return true;
    return false;
}

std::uint32_t LHotKeyGetKeyOfCommand(int command) {
    for (LHotKeyIterator it; it.Next();)
        if (it.Command() == command) return it.Key();
    return 0;
}

int LHotKeyAllocateEntry() {
    const LSettingsKey details = LSettingsKey::ForPath(kLHotKeyDetailsPath);
    const int maxId = HotKeyReadMaxId(details);
    for (int number = 0; number < maxId; ++number) {
        char name[16];
        HotKeyNumberText(number, name);
        if (!details.HasSubkey(name)) return number;
    }
    char next[16];
    HotKeyNumberText(maxId + 1, next);
    // Example: MaxID 3 with entries 0, 1 and 2 all present: "4" is written and 3 is returned. A
    // missing MaxID gives 0 and writes "1".
    return details.SetValue(kLHotKeyMaxIdValue, next) ? maxId : -1;
}
