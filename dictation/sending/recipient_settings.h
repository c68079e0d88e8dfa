// The recipient record: the keys of one "SendTo%d" group, their defaults,
// the in-memory record LSendToRecipient that the Recipient Properties dialog
// edits, and the recipient list's own values.
//
// It lives with the dictation jobs rather than with the dialogs because the
// send job, the hosted-server jobs and the sendable-file builder read the
// same keys, secrets included, and the dictation library cannot use the
// application's dialog layer. A recipient's keys are declared with an empty
// section and read through At(recipientKey); the FTP and hosted-server keys
// are the network library's (net/ftp_settings.h, net/hosted_server_settings.h).
//
// Secrets: "DelegateLoginPassword", "FtpPassword" and "EncryptionKey" are
// stored only obscured, under the name with "__" in front (settings_store.h).
// A plain value left by an earlier version is read once, written back
// obscured and removed.
//
// Any thread; every write goes to the settings store at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/setting_value.h"
#include "net/ftp_settings.h"
#include "net/hosted_server_settings.h"

inline constexpr uint8_t kLRecipientNone = 255;
inline constexpr size_t kLRecipientKeySize = 260;

inline constexpr const char* kLDefaultEmailSubject = "Vantrel Dictate Digital Dictation Software Dictation: %filename%";
inline constexpr const char* kLDefaultFileNameFormat = "%userid%-%filenumber% %filename% by %username%";
inline constexpr uint16_t kLDefaultDelegatePort = 99;

// "SendTo%d" with index + 1.
void LRecipientMakeKey(char* out /* kLRecipientKeySize */, uint8_t index);

// ---- The send method and the send format -------------------------------------------

// The program's own send-method codes.
enum LSendMethod : uint32_t {
    kLSendMethodDelegate = 0,  // the hosted dictation server
    kLSendMethodFtp = 1,
    kLSendMethodEmail = 2,
    kLSendMethodFolder = 3,
    kLSendMethodRunCommand = 4,
};

// Stored "SendMethod" to the program's code: 0 and 1 e-mail, 2 folder, 3
// FTP, 4 run command, 5 hosted server; anything else (negative, 6 and up)
// e-mail.
LSendMethod LRecipientSendMethodFromStored(int32_t stored);
// The stored value for a code 0..4; -1 for any other code.
int32_t LRecipientStoredSendMethod(uint32_t method);
// The recipient's send method as the program's code.
LSendMethod LRecipientGetSendMethod(const char* recipientKey);
// Writes "SendMethod" for a code 0..4 and answers true; other codes write
// nothing and answer false.
bool LRecipientSetSendMethod(const char* recipientKey, uint32_t method);

// What a recipient is sent ("SendFileFormat"; the values are the stored
// numbers).
enum class LSendFormat : int32_t {
    kDictation = 0,  // the program's dictation container, with its record and notes
    kWave = 1,       // the sound alone, as a WAV file in the recipient's codec
    kMp3 = 2,        // the sound alone, as an MP3 file
};
// The stored format; any number but 1 and 2 reads as kDictation.
LSendFormat LRecipientGetSendFormat(const char* recipientKey);
bool LRecipientSetSendFormat(const char* recipientKey, LSendFormat format);
// The formats that carry the sound alone, without the dictation's record.
constexpr bool LSendFormatIsSoundOnly(LSendFormat format) {
    return format == LSendFormat::kWave || format == LSendFormat::kMp3;
}

// ---- The keys ----------------------------------------------------------------------

inline constexpr LTextSetting kLRecipientName{"", "Name"};
// "1" while the entry is used; missing, empty or '0' free.
inline constexpr LFlagSetting kLRecipientIsUsed{"", "IsUsed", LFlagSetting::kOnWhenSet};
inline constexpr LIntSetting kLRecipientSendMethod{"", "SendMethod", 0};
inline constexpr LIntSetting kLRecipientSendFileFormat{"", "SendFileFormat", 0};
inline constexpr LTextSetting kLRecipientEmailTo{"", "EmailTo"};
inline constexpr LTextSetting kLRecipientEmailSubject{"", "EmailSubjectFormatSend", kLDefaultEmailSubject};
inline constexpr LFlagSetting kLRecipientAutoSplit{"", "AutoSplit", LFlagSetting::kOnUnlessZero};
// Megabytes of a part of a split e-mail.
inline constexpr LFloatSetting kLRecipientAutoSplitSize{"", "AutoSplitSize", 1.5};
inline constexpr LTextSetting kLRecipientFolder{"", "Folder"};
inline constexpr LTextSetting kLRecipientRunCommand{"", "RunCommand"};
inline constexpr LFlagSetting kLRecipientRunCommandShowConsole{"", "RunCommandShowConsole", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLRecipientConfirmSend{"", "ConfirmSend", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLRecipientFileNameFormat{"", "FileNameFormat", kLDefaultFileNameFormat};
inline constexpr LFlagSetting kLRecipientAgcOn{"", "AGCOn", LFlagSetting::kOnUnlessZero};
inline constexpr LSecretSetting kLRecipientEncryptionKey{"", "EncryptionKey"};
inline constexpr LFlagSetting kLRecipientBackup{"", "Backup", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLRecipientBackupFolder{"", "BackupFolder"};
// The WAV codec file's PCM is written at the dictation's own rate ("1") or
// channel count ("1") instead of the file's.
inline constexpr LFlagSetting kLRecipientWavRateAuto{"", "SampleRateAuto", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLRecipientWavChannelsAuto{"", "ChansAuto", LFlagSetting::kOnWhenSet};
inline constexpr const char* kLRecipientWavRateAutoKey = kLRecipientWavRateAuto.name;
inline constexpr const char* kLRecipientWavChannelsAutoKey = kLRecipientWavChannelsAuto.name;

// The list's values: one more than the highest used index, the default
// recipient's index (-1 none), and the address of the e-mail test.
inline constexpr LIntSetting kLRecipientCount{"Settings", "nSendTo", 0};
inline constexpr LIntSetting kLDefaultRecipient{"Send", "Default", -1};
inline constexpr LTextSetting kLTestEmailAddress{"Settings", "TestEmailAddress"};

// ---- The record --------------------------------------------------------------------------

// The send-method fields of one recipient.
class LSendToRecipient {
public:
    LSendToRecipient() = default;
    virtual ~LSendToRecipient() = default;

    // Writes the default e-mail subject into a 260-byte buffer.
    virtual void GetDefaultSubject(char* out) = 0;

    uint32_t sendMethod = kLSendMethodEmail;
    char delegateAddress[260] = {};
    uint16_t delegatePort = kLDefaultDelegatePort;
    uint8_t delegateSsl = 0;
    char delegateEmail[260] = {};
    char delegatePassword[260] = {};
    char ftpServer[260] = {};
    uint8_t ftpSecure = 0;
    uint32_t ftpLogonType = 0;  // 0 anonymous, 1 user account
    char ftpUserName[260] = {};
    char ftpPassword[260] = {};
    char ftpFolder[260] = {};
    char emailTo[260] = {};
    char emailSubjectFormat[260] = {};
    uint8_t split = 0;
    float splitSizeMb = 0.0f;
    char testEmailAddress[260] = {};
    char folder[260] = {};
    char commandLine[260] = {};
    uint8_t showConsole = 0;
};

// Reads a secret: the obscured "__" value, or a plain value left by an
// earlier version, which is then stored obscured and removed. "" when none.
void LRecipientReadSecret(const LSecretSetting& secret, char* out /* 260 */);
void LRecipientReadSecret(const char* section, const char* name, char* out /* 260 */);
// Stores a secret obscured (and removes any plain value of the same name).
bool LRecipientWriteSecret(const LSecretSetting& secret, const char* value);
bool LRecipientWriteSecret(const char* section, const char* name, const char* value);

void LRecipientLoadDelegate(LSendToRecipient& record, const char* section);
void LRecipientLoad(LSendToRecipient& record, const char* section);
// False when a write failed.
bool LRecipientSave(const LSendToRecipient& record, const char* section);
// Deletes the recipient's own keys (and their obscured twins); "IsUsed",
// the list values and the codec files stay.
bool LRecipientDeleteSettings(uint8_t index);
