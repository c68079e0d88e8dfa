/*
 * Reads and writes the recipient list kept in the settings store: each entry's IsUsed flag, the
 * nSendTo count, the default index, and each entry's send method and list text. Indexes are
 * 0-based and become section names through LRecipientMakeKey. LRecipientAdd and LRecipientRemove
 * keep nSendTo and the default in step with the flags, and LRecipientIter walks the flags below
 * nSendTo.
 */
#include "dictation/recipient_access.h"

#include <cstdio>
#include <cstring>

#include "foundation/formatter.h"
#include "foundation/settings_store.h"

namespace {

constexpr const char* kIsUsed = "IsUsed";

// Copies at most max bytes of text, never ending inside a UTF-8 character.
void CutText(char* out /* 260 */, const char* text, size_t max) {
    // A cut steps back over UTF-8 continuation bytes (10xxxxxx): for "é" (C3 A9) with max 1,
    // text[1] is A9, so n drops to 0 and the output is empty rather than a lone lead byte.
    size_t n = std::strlen(text);
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

bool WriteInt(const char* section, const char* name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return LSettingsWrite(section, name, text);
}

}  // namespace

void LRecipientMakeKey(char* out, uint8_t index) {
    std::snprintf(out, kLRecipientKeySize, "SendTo%d", static_cast<int>(index) + 1);
}

LSendMethod LRecipientSendMethodFromStored(int32_t stored) {
    // Indexed by the stored value; stored 0 and 1 both read as e-mail, but e-mail is written back
    // as 1.
    static constexpr LSendMethod kTable[6] = {kLSendMethodEmail, kLSendMethodEmail,      kLSendMethodFolder,
                                              kLSendMethodFtp,   kLSendMethodRunCommand, kLSendMethodDelegate};
    if (stored < 0 || stored > 5) return kLSendMethodEmail;
    return kTable[stored];
}

int32_t LRecipientStoredSendMethod(uint32_t method) {
    // Indexed by the program's code, the inverse of the table above: hosted server (0) stores 5,
    // FTP (1) 3, e-mail (2) 1, folder (3) 2, run command (4) 4.
    static constexpr int32_t kTable[5] = {5, 3, 1, 2, 4};
    return method < 5 ? kTable[method] : -1;
}

LSendMethod LRecipientGetSendMethod(const char* recipientKey) {
    return LRecipientSendMethodFromStored(LSettingsReadInt(recipientKey, "SendMethod", 0));
}

bool LRecipientSetSendMethod(const char* recipientKey, uint32_t method) {
    const int32_t stored = LRecipientStoredSendMethod(method);
    if (stored < 0) return false;
    return WriteInt(recipientKey, "SendMethod", stored);
}

void LRecipientGetDescription(const char* recipientKey, char* text) {
    // Method, the key shown, the list text before it in brackets, and how
    // much of the value the text shows.
    struct Row {
        LSendMethod method;
        const char* key;
        const char* label;
        size_t cut;
    };
    static constexpr Row kRows[] = {
        {kLSendMethodFtp, "FtpServer", "Upload FTP", 244},
        {kLSendMethodFolder, "Folder", "Folder", 248},
        {kLSendMethodRunCommand, "RunCommand", "Run Command", 244},
        {kLSendMethodEmail, "EmailTo", "Email", 248},
    };
    const LSendMethod method = LRecipientGetSendMethod(recipientKey);
    // The hosted-server text stays when no row matches; the rows have distinct methods, so at most
    // one overwrites it. Each cut keeps the whole text in 260 bytes: "Upload FTP" is 10 bytes, "
    // ()" 3, the value 244 and the NUL 1, 258 in all.
    LFormatToBufferN(text, kLSettingsTextSize, "%s", "Vantrel Delegate");
    for (const Row& row : kRows) {
        if (row.method != method) continue;
        char value[kLSettingsTextSize];
        char cut[kLSettingsTextSize];
        LSettingsRead(recipientKey, row.key, "", value);
        CutText(cut, value, row.cut);
        LFormatToBufferN(text, kLSettingsTextSize, "%s (%s)", row.label, static_cast<const char*>(cut));
    }
}

bool LRecipientIsUsed(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    return LSettingsFlagOnWhenSet(key, kIsUsed);
}

uint8_t LRecipientCountUsed() {
    unsigned n = 0;
    // With 0 and 1 used, 2 free and 3 used, the count is 2.
    while (n < 255 && LRecipientIsUsed(static_cast<uint8_t>(n)))
        ++n;
    return static_cast<uint8_t>(n);
}

uint8_t LRecipientFindFree() {
    for (unsigned i = 0; i < 255; ++i)
        if (!LRecipientIsUsed(static_cast<uint8_t>(i))) return static_cast<uint8_t>(i);
    return kLRecipientNone;
}

uint8_t LRecipientScanCount() {
    return static_cast<uint8_t>(LSettingsReadInt("Settings", "nSendTo", 0) & 0xFF);
}

bool LRecipientAdd(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    bool ok = LSettingsWrite(key, kIsUsed, "1");
    // Each write stands before && ok so it runs even after an earlier failure. nSendTo only grows
    // here: adding index 5 with a count of 3 writes 6, while adding index 1 writes nothing.
    if (LRecipientScanCount() <= index) ok = WriteInt("Settings", "nSendTo", index + 1) && ok;
    if (LSettingsReadInt("Send", "Default", -1) == -1) ok = WriteInt("Send", "Default", index) && ok;
    return ok;
}

bool LRecipientRemove(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    bool ok = LSettingsWrite(key, kIsUsed, nullptr);
    const uint8_t oldCount = LRecipientScanCount();
    unsigned highest = 0;  // one more than the highest used index
    // Counts down from the old count to the first used index; with oldCount 4, index 3 removed, 2
    // free and 1 used, highest becomes 2, and it stays 0 when nothing is used.
    for (unsigned n = oldCount; n >= 1; --n) {
        if (LRecipientIsUsed(static_cast<uint8_t>(n - 1))) {
            highest = n;
            break;
        }
    }
    if (highest != oldCount) ok = WriteInt("Settings", "nSendTo", static_cast<int>(highest)) && ok;
    if (LSettingsReadInt("Send", "Default", -1) == index) {
        // The new default is the lowest used index below the old count, or -1 when none is left.
        int fallback = -1;
        for (unsigned i = 0; i < oldCount; ++i) {
            if (LRecipientIsUsed(static_cast<uint8_t>(i))) {
                fallback = static_cast<int>(i);
                break;
            }
        }
        ok = WriteInt("Send", "Default", fallback) && ok;
    }
    return ok;
}

uint8_t LRecipientGetDefault() {
    const int32_t stored = LSettingsReadInt("Send", "Default", -1);
    // The bound against kLRecipientNone keeps a stored value of 255 or more from being cast into
    // an index.
    if (stored >= 0 && stored < kLRecipientNone && LRecipientIsUsed(static_cast<uint8_t>(stored)))
        return static_cast<uint8_t>(stored);
    return kLRecipientNone;
}

void LRecipientIter::Next() {
    // A count of 0 ends the walk at once; after ++index passes 254, index becomes 255 and also
    // ends it.
    if (index >= count) {
        index = kLRecipientNone;
        return;
    }
    while (index < count && !LRecipientIsUsed(index))
        ++index;
    if (index >= count) index = kLRecipientNone;
}
