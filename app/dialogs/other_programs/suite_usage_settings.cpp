/*
 * Adds to usage counters held in settings and keeps a count per program key, tab and task in
 * numbered subkeys under "SuiteUsage\Links".
 */
#include "app/dialogs/other_programs/suite_usage_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

void LSuiteAddUsage(const LInt64Setting& counter, long long amount) {
    // Reads the stored value, adds the amount and writes the sum back.
    counter.Write(counter.Read() + amount);
}

void LSuiteAddUsage(const LIntSetting& counter, int amount) {
    counter.Write(counter.Read() + amount);
}

void LSuiteCountLinkRecord(const char* key, const char* tab, const char* task) {
    const LSettingsKey links = LSettingsKey::ForPath("SuiteUsage\\Links");
    // Linear scan. A record that lacks any of "lk", "lt" or "lf" never matches.
    for (LSettingsKeyEnumerator record(links); record.IsValid(); record.Next()) {
        char k[kLSettingsTextSize], t[kLSettingsTextSize], f[kLSettingsTextSize], count[kLSettingsTextSize];
        if (!record.child.GetValueNoDefault("lk", k) || std::strcmp(k, key) != 0) continue;
        if (!record.child.GetValueNoDefault("lt", t) || std::strcmp(t, tab) != 0) continue;
        if (!record.child.GetValueNoDefault("lf", f) || std::strcmp(f, task) != 0) continue;
        record.child.GetValue("lc", "", count);
        // atoll reads an empty or non-numeric count as 0, so it becomes 1.
        record.child.SetValue("lc", std::to_string(std::atoll(count) + 1).c_str());
        return;
    }
    LSettingsKey record;
    // If no subkey can be created, the click goes uncounted.
    if (!LSettingsCreateNumberedSubkey(links, record)) return;
    record.SetValue("lk", key);
    record.SetValue("lt", tab);
    record.SetValue("lf", task);
    record.SetValue("lc", "1");
}
