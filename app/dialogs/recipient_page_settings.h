// A send-to recipient's settings as the program's windows show and edit
// them: the recipient properties sheet and its wizard, the Sending page's
// list, the archive's and the main window's recipient names. The keys live
// in the recipient's numbered section ("SendTo3", see
// dictation/recipient_access.h) and are read through At(section); they are
// declared once, with the sender's, in dictation/recipient_settings.h.
//
// Any thread, except LRecipientWrites (one sheet's run, main thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictation/dictation_settings.h"
#include "dictation/recipient_record.h"
#include "foundation/setting_value.h"

// ---- The keys of a recipient's section ----------------------------------------------------

// The keys are the recipient record's (dictation/recipient_settings.h). The
// properties sheet shows this name when the recipient has none.
inline constexpr const char* kLUntitledRecipientName = "Untitled Recipient";

// The recipient's name ("" when none is stored) in out (kLSettingsTextSize
// bytes).
void LRecipientPageReadName(const char* recipientSection, char* out);

// The keys the recipient pages write: at once in the sheet; in the wizard
// kept until Commit, so a cancelled wizard leaves the settings untouched. A
// later value of the same key replaces an earlier one. Secrets kept are
// wiped when they go.
class LRecipientWrites {
public:
    explicit LRecipientWrites(bool deferred)
        : m_deferred(deferred) {}
    ~LRecipientWrites();
    LRecipientWrites(const LRecipientWrites&) = delete;
    LRecipientWrites& operator=(const LRecipientWrites&) = delete;

    bool Write(const LTextSetting& key, const char* value) { return Write(key, value, false); }
    bool Write(const LIntSetting& key, std::int64_t value) { return Write(key, std::to_string(value).c_str(), false); }
    bool Write(const LFlagSetting& key, bool on) { return Write(key, on ? "1" : "0", false); }
    bool Write(const LSecretSetting& key, const char* value) { return Write(key, value, true); }
    // Applies the kept writes (deferred only); false when any failed.
    bool Commit();
    bool Deferred() const { return m_deferred; }

private:
    struct Entry {
        std::string section;
        std::string name;
        std::string value;
        bool secret;
    };
    bool Write(const LSettingKey& key, const char* value, bool secret);
    static bool Apply(const Entry& entry);

    bool m_deferred;
    std::vector<Entry> m_entries;
};
