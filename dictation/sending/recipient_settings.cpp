/*
 * Maps a recipient's stored settings to and from the program's types: the send method through two
 * lookup tables, the send format, and whole LSendToRecipient records field by field. Every access
 * names a group made by LRecipientMakeKey and reaches the empty-section keys through At(section).
 * Secrets go through LRecipientReadSecret and LRecipientWriteSecret, which move a plain value to
 * its obscured name when it is first read. Save and DeleteSettings attempt every key and fold each
 * result into one flag.
 */
#include "dictation/sending/recipient_settings.h"

#include <cstdio>
#include <cstring>

void LRecipientMakeKey(char* out, uint8_t index) {
    // Index 0 gives "SendTo1" and 254 gives "SendTo255".
    std::snprintf(out, kLRecipientKeySize, "SendTo%d", static_cast<int>(index) + 1);
}

// ---- The send method and the send format -------------------------------------------

LSendMethod LRecipientSendMethodFromStored(int32_t stored) {
    // Indexed by the stored value; both 0 and 1 mean e-mail, so a stored 0, the key's default,
    // loads as e-mail.
    static constexpr LSendMethod kTable[6] = {kLSendMethodEmail, kLSendMethodEmail,      kLSendMethodFolder,
                                              kLSendMethodFtp,   kLSendMethodRunCommand, kLSendMethodDelegate};
    if (stored < 0 || stored > 5) return kLSendMethodEmail;
    return kTable[stored];
}

int32_t LRecipientStoredSendMethod(uint32_t method) {
    // Indexed by LSendMethod: e-mail (2) stores 1, which reads back as e-mail; the hosted server
    // (0) stores 5.
    static constexpr int32_t kTable[5] = {5, 3, 1, 2, 4};
    return method < 5 ? kTable[method] : -1;
}

LSendMethod LRecipientGetSendMethod(const char* recipientKey) {
    return LRecipientSendMethodFromStored(kLRecipientSendMethod.At(recipientKey).Read());
}

bool LRecipientSetSendMethod(const char* recipientKey, uint32_t method) {
    const int32_t stored = LRecipientStoredSendMethod(method);
    if (stored < 0) return false;
    return kLRecipientSendMethod.At(recipientKey).Write(stored);
}

LSendFormat LRecipientGetSendFormat(const char* recipientKey) {
    const int32_t stored = kLRecipientSendFileFormat.At(recipientKey).Read();
    // Only the stored numbers 1 and 2 are taken; any other, including a missing key read as its
    // default 0, becomes kDictation.
    if (stored == static_cast<int32_t>(LSendFormat::kWave)) return LSendFormat::kWave;
    if (stored == static_cast<int32_t>(LSendFormat::kMp3)) return LSendFormat::kMp3;
    return LSendFormat::kDictation;
}

bool LRecipientSetSendFormat(const char* recipientKey, LSendFormat format) {
    return kLRecipientSendFileFormat.At(recipientKey).Write(static_cast<int32_t>(format));
}

// ---- Secrets -------------------------------------------------------------------------

void LRecipientReadSecret(const LSecretSetting& secret, char* out) {
    LRecipientReadSecret(secret.section, secret.name, out);
}

void LRecipientReadSecret(const char* section, const char* name, char* out) {
    // Out holds an empty string before either read.
    out[0] = 0;
    char plain[kLSettingsTextSize];
    if (LSettingsRead(section, name, "", plain)) {
        // Written in the clear by an earlier version: keep it only obscured.
        // The plain value goes only once the obscured one is safely stored.
        if (LSettingsWriteObscured(section, name, plain)) LSettingsWrite(section, name, nullptr);
        // The copy includes the terminator; the local buffer is then zeroed so the plain value
        // does not linger on the stack.
        std::memcpy(out, plain, std::strlen(plain) + 1);
        std::memset(plain, 0, sizeof plain);
        return;
    }
    LSettingsReadObscured(section, name, "", out);
}

bool LRecipientWriteSecret(const LSecretSetting& secret, const char* value) {
    return LRecipientWriteSecret(secret.section, secret.name, value);
}

bool LRecipientWriteSecret(const char* section, const char* name, const char* value) {
    // A null value stores an empty secret. The plain name is removed only after the obscured write
    // has succeeded, and the call then answers with that removal's result.
    if (!LSettingsWriteObscured(section, name, value ? value : "")) return false;
    if (LSettingsExists(section, name)) return LSettingsWrite(section, name, nullptr);
    return true;
}

// ---- The record ------------------------------------------------------------------------

void LRecipientLoadDelegate(LSendToRecipient& r, const char* section) {
    kLDelegateAddress.At(section).Read(r.delegateAddress);
    // Reads with 99 as the default and keeps the low 16 bits: a stored 65635 gives 99.
    r.delegatePort = static_cast<uint16_t>(kLDelegatePort.At(section).Read(kLDefaultDelegatePort) & 0xFFFF);
    r.delegateSsl = kLDelegateTls.At(section).On() ? 1 : 0;
    kLDelegateEmail.At(section).Read(r.delegateEmail);
    LRecipientReadSecret(kLDelegatePassword.At(section), r.delegatePassword);
}

void LRecipientLoad(LSendToRecipient& r, const char* section) {
    r.sendMethod = LRecipientGetSendMethod(section);
    LRecipientLoadDelegate(r, section);
    kLFtpServer.At(section).Read(r.ftpServer);
    r.ftpSecure = kLFtpSecure.At(section).On() ? 1 : 0;
    // The flag's sense is turned over into the record: anonymous on gives logon type 0, off gives
    // 1 (user account).
    r.ftpLogonType = kLFtpAnonymous.At(section).On() ? 0 : 1;
    kLFtpUserName.At(section).Read(r.ftpUserName);
    LRecipientReadSecret(kLFtpPassword.At(section), r.ftpPassword);
    kLFtpDirectory.At(section).Read(r.ftpFolder);
    kLRecipientEmailTo.At(section).Read(r.emailTo);
    kLRecipientEmailSubject.At(section).Read(r.emailSubjectFormat);
    r.split = kLRecipientAutoSplit.At(section).On() ? 1 : 0;
    // Stored as a double and narrowed to float; the key's default is 1.5 MB.
    r.splitSizeMb = static_cast<float>(kLRecipientAutoSplitSize.At(section).Read());
    // The test address is the list-wide "Settings" value, not the group's, so every recipient
    // loads the same one.
    kLTestEmailAddress.Read(r.testEmailAddress);
    kLRecipientFolder.At(section).Read(r.folder);
    kLRecipientRunCommand.At(section).Read(r.commandLine);
    r.showConsole = kLRecipientRunCommandShowConsole.At(section).On() ? 1 : 0;
}

bool LRecipientSave(const LSendToRecipient& r, const char* section) {
    bool ok = true;
    // A send method outside 0..4 leaves the stored value as it was. Each write stands left of &&
    // ok, so every later key is still written after a failure.
    if (LRecipientStoredSendMethod(r.sendMethod) >= 0) ok = LRecipientSetSendMethod(section, r.sendMethod) && ok;
    ok = kLDelegateAddress.At(section).Write(r.delegateAddress) && ok;
    ok = kLDelegatePort.At(section).Write(r.delegatePort) && ok;
    ok = kLDelegateTls.At(section).Write(r.delegateSsl != 0) && ok;
    ok = kLDelegateEmail.At(section).Write(r.delegateEmail) && ok;
    ok = LRecipientWriteSecret(kLDelegatePassword.At(section), r.delegatePassword) && ok;
    ok = kLFtpServer.At(section).Write(r.ftpServer) && ok;
    ok = kLFtpSecure.At(section).Write(r.ftpSecure != 0) && ok;
    ok = kLFtpAnonymous.At(section).Write(r.ftpLogonType == 0) && ok;
    ok = kLFtpUserName.At(section).Write(r.ftpUserName) && ok;
    ok = LRecipientWriteSecret(kLFtpPassword.At(section), r.ftpPassword) && ok;
    ok = kLFtpDirectory.At(section).Write(r.ftpFolder) && ok;
    ok = kLRecipientEmailTo.At(section).Write(r.emailTo) && ok;
    ok = kLRecipientEmailSubject.At(section).Write(r.emailSubjectFormat) && ok;
    ok = kLRecipientAutoSplit.At(section).Write(r.split != 0) && ok;
    ok = kLRecipientAutoSplitSize.At(section).Write(static_cast<double>(r.splitSizeMb)) && ok;
    // Saving any recipient overwrites the shared test address.
    ok = kLTestEmailAddress.Write(r.testEmailAddress) && ok;
    ok = kLRecipientFolder.At(section).Write(r.folder) && ok;
    ok = kLRecipientRunCommand.At(section).Write(r.commandLine) && ok;
    ok = kLRecipientRunCommandShowConsole.At(section).Write(r.showConsole != 0) && ok;
    return ok;
}

bool LRecipientDeleteSettings(uint8_t index) {
    static constexpr LSettingKey kKeys[] = {kLRecipientName,
                                            kLRecipientSendMethod,
                                            kLDelegateAddress,
                                            kLDelegatePort,
                                            kLDelegateTls,
                                            kLDelegateEmail,
                                            kLDelegatePassword,
                                            kLRecipientEmailTo,
                                            kLRecipientEmailSubject,
                                            kLRecipientAutoSplit,
                                            kLRecipientAutoSplitSize,
                                            kLRecipientFolder,
                                            kLFtpSecure,
                                            kLFtpServer,
                                            kLFtpAnonymous,
                                            kLFtpUserName,
                                            kLFtpPassword,
                                            kLFtpDirectory,
                                            kLRecipientRunCommand,
                                            kLRecipientRunCommandShowConsole,
                                            kLRecipientConfirmSend,
                                            kLRecipientFileNameFormat,
                                            kLRecipientSendFileFormat,
                                            kLRecipientAgcOn,
                                            kLRecipientEncryptionKey,
                                            kLRecipientBackup,
                                            kLRecipientBackupFolder};
    if (index == kLRecipientNone) return false;
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    bool ok = true;
    for (const LSettingKey& key : kKeys)
        ok = LSettingKey{section, key.name}.Delete() && ok;
    return ok;
}
