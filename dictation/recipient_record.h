// The recipient record: the keys of one "SendTo%d" group, their defaults,
// the in-memory record LSendToRecipient that the Recipient Properties
// dialog edits, and the recipient's codec format files.
//
// It lives with the dictation jobs rather than with the dialogs because the
// send job, the hosted-server jobs and the sendable-file builder read the
// same keys, secrets included, and the dictation library cannot use the
// application's dialog layer.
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

#include "audio/formats/wav_reader.h"
#include "dictation/recipient_access.h"

inline constexpr const char* kLDefaultEmailSubject = "Vantrel Dictate Digital Dictation Software Dictation: %filename%";
inline constexpr const char* kLDefaultFileNameFormat = "%userid%-%filenumber% %filename% by %username%";
inline constexpr uint16_t kLDefaultDelegatePort = 99;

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
void LRecipientReadSecret(const char* section, const char* name, char* out /* 260 */);
// Stores a secret obscured (and removes any plain value of the same name).
bool LRecipientWriteSecret(const char* section, const char* name, const char* value);

void LRecipientLoadDelegate(LSendToRecipient& record, const char* section);
void LRecipientLoad(LSendToRecipient& record, const char* section);
// False when a write failed.
bool LRecipientSave(const LSendToRecipient& record, const char* section);
// Deletes the recipient's own keys (and their obscured twins); "IsUsed",
// the list values and the codec files stay.
bool LRecipientDeleteSettings(uint8_t index);

// ---- Codec format files ----------------------------------------------------------

// A WAVE format record as the codec files hold it: the 18-byte header and
// codec bytes, 1028 bytes in all.
inline constexpr size_t kLCodecFileSize = 1028;
// Keys of a recipient's section: its WAV codec file's PCM is written at the
// dictation's own rate ("1") or channel count ("1") instead of the file's.
inline constexpr const char* kLRecipientWavRateAutoKey = "SampleRateAuto";
inline constexpr const char* kLRecipientWavChannelsAutoKey = "ChansAuto";

struct LCodecFormat {
    LWaveFormatHeader header;  // tag, channels, rate, byte rate, block align, bits, extra size
    uint8_t extra[kLCodecFileSize - 18] = {};
};

// GSM 06.10, mono, 22050 Hz, 4478 bytes per second, block align 65, 0 bits,
// 2 extra bytes holding 320 samples per block.
LCodecFormat LDefaultRecipientCodecFormat();
// The file "<codecKey> <index + 1>.wff" in the Current folder (260-byte out);
// false when the path does not fit.
bool LRecipientCodecFilePath(char* out, const char* codecKey, uint8_t index);
// Reads up to 1028 bytes of the file (shared lock, 500 ms). True when the
// file held a whole format header (16 bytes or more; the extra size counts
// as 0 when it is missing); otherwise *format keeps what it held.
bool LReadCodecFile(const char* path, LCodecFormat* format);
