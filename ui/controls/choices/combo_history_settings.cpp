#include "ui/controls/choices/combo_history_settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/settings_file.h"
#include "foundation/settings_store.h"

namespace {

constexpr int kHistoryEntries = 9;
constexpr char kCountName[] = "Count";

std::string HistoryItemName(int number) {
    return "Item " + std::to_string(number);
}

std::string HistoryKey(const char* section, const std::string& name) {
    char key[kLSettingsKeySize];
    LSettingsMakeKey(key, section, name.c_str());
    return key;
}

// A count as the store reads integers: the number at the start of the text,
// the default when the text is missing or empty.
int HistoryCount(const LSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return 0;
    const long count = std::strtol(found->second.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(count, INT_MIN, INT_MAX - 1));
}

std::string HistoryValue(const LSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// The newest text goes to "Item 1" and each entry moves down one until the
// older copy of the same text is overwritten, the end of the list is passed
// ("Count" grows) or the ninth entry falls off.
bool PushHistory(LSettingsValues& values, const char* section, const std::string& text) {
    values[HistoryKey(section, HistoryItemName(0))] = text;
    const std::string countKey = HistoryKey(section, kCountName);
    const int count = HistoryCount(values, countKey);
    std::string previous = text;
    for (int i = 0;; ++i) {
        const std::string key = HistoryKey(section, HistoryItemName(i + 1));
        const std::string old = HistoryValue(values, key);
        values[key] = previous;
        if (old == previous || old == text) break;
        if (i >= count) {
            values[countKey] = std::to_string(count + 1);
            break;
        }
        if (i >= kHistoryEntries - 1) break;
        previous = old;
    }
    return true;
}

}  // namespace

LComboHistory LReadComboHistory(const char* section) {
    LComboHistory history;
    const int count = LSettingsReadInt(section, kCountName, 0);
    LStringLongTemplate<char> text;
    for (int i = 1; i <= count; ++i) {
        // A missing entry reads as "" and is no choice to offer.
        if (LSettingsReadLong(section, HistoryItemName(i).c_str(), "", text) && !text.IsEmpty())
            history.items.emplace_back(text.c_str());
    }
    LSettingsReadLong(section, HistoryItemName(0).c_str(), "", text);
    history.current = text.c_str();
    return history;
}

bool LPushComboHistory(const char* section, const std::string& text) {
    return LSettingsDomain::Main().Modify([&](LSettingsValues& values) { return PushHistory(values, section, text); });
}
