/*
 * Reads a recipient's stored name and collects the recipient pages' setting writes.
 * LRecipientWrites either applies each write at once or keeps it as an entry until Commit. A kept
 * entry for the same section and key is replaced in place. Kept values are zero-filled when
 * replaced and when the object goes.
 */
#include "app/dialogs/recipient_page_settings.h"

#include <algorithm>

void LRecipientPageReadName(const char* recipientSection, char* out) {
    kLRecipientName.At(recipientSection).Read(out);
}

LRecipientWrites::~LRecipientWrites() {
    // Zero-fills each kept value before its string frees the memory, so deferred secrets do not
    // stay behind in freed memory.
    for (Entry& entry : m_entries)
        std::fill(entry.value.begin(), entry.value.end(), '\0');
}

bool LRecipientWrites::Write(const LSettingKey& key, const char* value, bool secret) {
    // Immediate mode keeps nothing and returns the write's own result.
    if (!m_deferred) return Apply({key.section, key.name, value, secret});
    for (Entry& entry : m_entries)
        if (entry.section == key.section && entry.name == key.name) {
            // The old value is wiped before the new entry takes its slot, so the kept write order
            // stays as first written.
            std::fill(entry.value.begin(), entry.value.end(), '\0');
            entry = {key.section, key.name, value, secret};
            return true;
        }
    m_entries.push_back({key.section, key.name, value, secret});
    return true;
}

bool LRecipientWrites::Commit() {
    bool ok = true;
    for (const Entry& entry : m_entries)
        ok = Apply(entry) && ok;
    return ok;
}

bool LRecipientWrites::Apply(const Entry& entry) {
    // Secret entries go through the secret writer, the rest through the plain settings store.
    if (entry.secret) return LRecipientWriteSecret(entry.section.c_str(), entry.name.c_str(), entry.value.c_str());
    return LSettingsWrite(entry.section.c_str(), entry.name.c_str(), entry.value.c_str());
}
