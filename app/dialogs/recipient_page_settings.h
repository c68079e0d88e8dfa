// A send-to recipient's settings as the program's windows show and edit
// them: the recipient properties sheet and its wizard, the Sending page's
// list, the archive's and the main window's recipient names. The keys live
// in the recipient's numbered section ("SendTo3", see
// dictation/recipient_access.h) and are read through At(section); the
// sender reads the same group through dictation/recipient_record.h.
//
// Any thread, except LRecipientWrites (one sheet's run, main thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictation/recipient_record.h"
#include "foundation/setting_value.h"

// ---- The keys of a recipient's section ----------------------------------------------------

inline constexpr LTextSetting kLRecipientPageName{"", "Name", "Untitled Recipient"};
// Ask before each send.
inline constexpr LFlagSetting kLRecipientPageConfirmSend{"", "ConfirmSend", LFlagSetting::kOnWhenSet};
// Copy each sent dictation to the backup folder (default: the user's
// Documents, known at run time).
inline constexpr LFlagSetting kLRecipientPageBackup{"", "Backup", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLRecipientPageBackupFolder{"", "BackupFolder"};
inline constexpr LTextSetting kLRecipientPageFileNameFormat{"", "FileNameFormat", kLDefaultFileNameFormat};
// The file format sent: 0 the program's own, 1 Wave, 2 MP3.
inline constexpr LIntSetting kLRecipientPageSendFileFormat{"", "SendFileFormat", 0};
// Automatic gain control, on unless turned off.
inline constexpr LFlagSetting kLRecipientPageAgcOn{"", "AGCOn", LFlagSetting::kOnUnlessZero};
// Stored obscured through LRecipientReadSecret / LRecipientWriteSecret.
inline constexpr LSecretSetting kLRecipientPageEncryptionKey{"", "EncryptionKey"};
// The Wave format follows the source's rate / channels (copied from the
// Wave options dialog's choice).
inline constexpr LFlagSetting kLRecipientPageWavRateAuto{"", kLRecipientWavRateAutoKey, LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLRecipientPageWavChannelsAuto{"", kLRecipientWavChannelsAutoKey,
                                                             LFlagSetting::kOnWhenSet};
// Whether any recipient encrypts (section "Settings").
inline constexpr LFlagSetting kLEncryptionEnabled{"Settings", "EncryptionEnabled", LFlagSetting::kOnWhenSet};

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
