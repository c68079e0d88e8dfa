/*
 * Maps a recipient's settings section to and from the in-memory LSendToRecipient record, deletes a
 * recipient's keys, and finds and reads its codec format files. Loading and saving go key by key
 * through the settings store, and passwords pass through LRecipientReadSecret and
 * LRecipientWriteSecret, so a plain value met on read is moved to the obscured key. Codec files
 * are read as little-endian WAVE format records into LCodecFormat, and
 * LDefaultRecipientCodecFormat gives the default.
 */
#include "dictation/recipient_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dictation/data_folders.h"
#include "foundation/byte_order.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"

namespace {

void ReadText(const char* section, const char* name, const char* fallback, char* out) {
    LSettingsRead(section, name, fallback, out);
}

bool WriteFlag(const char* section, const char* name, bool on) {
    return LSettingsWrite(section, name, on ? "1" : "0");
}

bool WriteLong(const char* section, const char* name, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return LSettingsWrite(section, name, text);
}

}  // namespace

// ---- Secrets -------------------------------------------------------------------------

void LRecipientReadSecret(const char* section, const char* name, char* out) {
    // out is empty before any read, so a key found in neither form gives "".
    out[0] = 0;
    char plain[kLSettingsTextSize];
    if (LSettingsRead(section, name, "", plain)) {
        // Written in the clear by an earlier version: keep it only obscured.
        // The plain value goes only once the obscured one is safely stored.
        if (LSettingsWriteObscured(section, name, plain)) LSettingsWrite(section, name, nullptr);
        std::memcpy(out, plain, std::strlen(plain) + 1);
        // Clears the stack copy of the secret once it has been copied to out.
        std::memset(plain, 0, sizeof plain);
        return;
    }
    LSettingsReadObscured(section, name, "", out);
}

bool LRecipientWriteSecret(const char* section, const char* name, const char* value) {
    // The obscured value is written first; when that fails, the plain value is left in place and
    // the call answers false, so the secret is never lost.
    if (!LSettingsWriteObscured(section, name, value ? value : "")) return false;
    if (LSettingsExists(section, name)) return LSettingsWrite(section, name, nullptr);
    return true;
}

// ---- The record ------------------------------------------------------------------------

void LRecipientLoadDelegate(LSendToRecipient& r, const char* section) {
    ReadText(section, "DelegateServerAddress", "", r.delegateAddress);
    // The default port is 99, and the mask keeps the low 16 bits of whatever is stored.
    r.delegatePort =
        static_cast<uint16_t>(LSettingsReadInt(section, "DelegateServerPort", kLDefaultDelegatePort) & 0xFFFF);
    r.delegateSsl = LSettingsFlagOnWhenSet(section, "DelegateServerSSLEnabled") ? 1 : 0;
    ReadText(section, "DelegateLoginEmail", "", r.delegateEmail);
    LRecipientReadSecret(section, "DelegateLoginPassword", r.delegatePassword);
}

void LRecipientLoad(LSendToRecipient& r, const char* section) {
    r.sendMethod = LRecipientGetSendMethod(section);
    LRecipientLoadDelegate(r, section);
    ReadText(section, "FtpServer", "", r.ftpServer);
    r.ftpSecure = LSettingsFlagOnWhenSet(section, "FtpSecure") ? 1 : 0;
    // The anonymous flag maps to logon type 0, and anything else to 1 (user account).
    r.ftpLogonType = LSettingsFlagOnWhenSet(section, "FtpAnonymous") ? 0 : 1;
    ReadText(section, "FtpUserName", "", r.ftpUserName);
    LRecipientReadSecret(section, "FtpPassword", r.ftpPassword);
    // A missing FTP directory reads as the root "/".
    ReadText(section, "FtpDirectory", "/", r.ftpFolder);
    ReadText(section, "EmailTo", "", r.emailTo);
    ReadText(section, "EmailSubjectFormatSend", kLDefaultEmailSubject, r.emailSubjectFormat);
    r.split = LSettingsFlagOnUnlessZero(section, "AutoSplit") ? 1 : 0;
    r.splitSizeMb = static_cast<float>(LSettingsReadFloat(section, "AutoSplitSize", 1.5));
    // The test address lives in the shared "Settings" section, not in the recipient's own group,
    // so every recipient reads the same value.
    ReadText("Settings", "TestEmailAddress", "", r.testEmailAddress);
    ReadText(section, "Folder", "", r.folder);
    ReadText(section, "RunCommand", "", r.commandLine);
    r.showConsole = LSettingsFlagOnWhenSet(section, "RunCommandShowConsole") ? 1 : 0;
}

bool LRecipientSave(const LSendToRecipient& r, const char* section) {
    bool ok = true;
    // A sendMethod outside 0..4 writes nothing, leaving the stored method as it was; every other
    // write stands before && ok so it runs even after a failure.
    if (LRecipientStoredSendMethod(r.sendMethod) >= 0) ok = LRecipientSetSendMethod(section, r.sendMethod) && ok;
    ok = LSettingsWrite(section, "DelegateServerAddress", r.delegateAddress) && ok;
    ok = WriteLong(section, "DelegateServerPort", r.delegatePort) && ok;
    ok = WriteFlag(section, "DelegateServerSSLEnabled", r.delegateSsl != 0) && ok;
    ok = LSettingsWrite(section, "DelegateLoginEmail", r.delegateEmail) && ok;
    ok = LRecipientWriteSecret(section, "DelegateLoginPassword", r.delegatePassword) && ok;
    ok = LSettingsWrite(section, "FtpServer", r.ftpServer) && ok;
    ok = WriteFlag(section, "FtpSecure", r.ftpSecure != 0) && ok;
    ok = WriteFlag(section, "FtpAnonymous", r.ftpLogonType == 0) && ok;
    ok = LSettingsWrite(section, "FtpUserName", r.ftpUserName) && ok;
    ok = LRecipientWriteSecret(section, "FtpPassword", r.ftpPassword) && ok;
    ok = LSettingsWrite(section, "FtpDirectory", r.ftpFolder) && ok;
    ok = LSettingsWrite(section, "EmailTo", r.emailTo) && ok;
    ok = LSettingsWrite(section, "EmailSubjectFormatSend", r.emailSubjectFormat) && ok;
    ok = WriteFlag(section, "AutoSplit", r.split != 0) && ok;
    char size[48];
    // Written with "%f", so 1.5 is stored as "1.500000".
    std::snprintf(size, sizeof size, "%f", static_cast<double>(r.splitSizeMb));
    ok = LSettingsWrite(section, "AutoSplitSize", size) && ok;
    // Saving any recipient overwrites the shared test address for all of them.
    ok = LSettingsWrite("Settings", "TestEmailAddress", r.testEmailAddress) && ok;
    ok = LSettingsWrite(section, "Folder", r.folder) && ok;
    ok = LSettingsWrite(section, "RunCommand", r.commandLine) && ok;
    ok = WriteFlag(section, "RunCommandShowConsole", r.showConsole != 0) && ok;
    return ok;
}

bool LRecipientDeleteSettings(uint8_t index) {
    // IsUsed is not in the list, so the entry stays marked used; LRecipientRemove frees it.
    static constexpr const char* kKeys[] = {"Name",
                                            "SendMethod",
                                            "DelegateServerAddress",
                                            "DelegateServerPort",
                                            "DelegateServerSSLEnabled",
                                            "DelegateLoginEmail",
                                            "DelegateLoginPassword",
                                            "EmailTo",
                                            "EmailSubjectFormatSend",
                                            "AutoSplit",
                                            "AutoSplitSize",
                                            "Folder",
                                            "FtpSecure",
                                            "FtpServer",
                                            "FtpAnonymous",
                                            "FtpUserName",
                                            "FtpPassword",
                                            "FtpDirectory",
                                            "RunCommand",
                                            "RunCommandShowConsole",
                                            "ConfirmSend",
                                            "FileNameFormat",
                                            "SendFileFormat",
                                            "AGCOn",
                                            "EncryptionKey",
                                            "Backup",
                                            "BackupFolder"};
    if (index == kLRecipientNone) return false;
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    bool ok = true;
    for (const char* key : kKeys)
        ok = LSettingsDelete(section, key) && ok;
    return ok;
}

// ---- Codec format files ---------------------------------------------------------------

LCodecFormat LDefaultRecipientCodecFormat() {
    LCodecFormat f;
    f.header = {49, 1, 22050, 4478, 65, 0, 2};
    // The 16-bit extra value goes in little-endian order: 320 & 0xFF is 64 and 320 >> 8 is 1.
    f.extra[0] = 320 & 0xFF;
    f.extra[1] = 320 >> 8;
    return f;
}

bool LRecipientCodecFilePath(char* out, const char* codecKey, uint8_t index) {
    char name[kLPathSize];
    // A codecKey of "X" with index 0 gives "X 1.wff". A return of sizeof name or more means the
    // name was cut short, so the path is refused rather than built from a partial name.
    const int n = std::snprintf(name, sizeof name, "%s %d.wff", codecKey, static_cast<int>(index) + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return false;
    return LPathJoin(out, LGetCurrentFolder(), name);
}

bool LReadCodecFile(const char* path, LCodecFormat* format) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    (void)LFlockWithTimeout(fd, LOCK_SH, 500);
    uint8_t bytes[kLCodecFileSize];
    size_t have = 0;
    // Retries reads that a signal interrupted and stops at end of file or on an error, with at
    // most 1028 bytes read.
    while (have < sizeof bytes) {
        const ssize_t r = ::read(fd, bytes + have, sizeof bytes - have);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    ::close(fd);
    // Fewer than 16 bytes cannot hold the header's fixed fields, so *format is left as it was.
    if (have < 16) return false;
    LCodecFormat f;
    // The header's fields sit at offsets 0, 2, 4, 8, 12 and 14; a 16- or 17-byte file has no
    // extra-size field, so it counts as 0.
    f.header = {LLe16(bytes),
                LLe16(bytes + 2),
                LLe32(bytes + 4),
                LLe32(bytes + 8),
                LLe16(bytes + 12),
                LLe16(bytes + 14),
                static_cast<uint16_t>(have >= 18 ? LLe16(bytes + 16) : 0)};
    // Copies every byte after the 18-byte header, at most 1010, which is exactly the size of
    // extra; a 20-byte file gives 2 extra bytes, and the rest stays zero.
    if (have > 18) std::memcpy(f.extra, bytes + 18, have - 18);
    *format = f;
    return true;
}
