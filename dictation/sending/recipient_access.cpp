/*
 * Answers questions about the recipient list straight from the settings store. Each query builds
 * the group name with LRecipientMakeKey and reads that group's "IsUsed" flag. Add and Remove keep
 * the list's "nSendTo" and "Send"/"Default" values in step with those flags. No state is kept
 * here, so every call reads the store afresh, and LRecipientScanCount gives the bound that
 * Remove's search and the iterator use.
 */
#include "dictation/sending/recipient_access.h"

#include <cstdio>
#include <cstring>

#include "foundation/formatter.h"

namespace {

// Copies at most max bytes of text, never ending inside a UTF-8 character.
void CutText(char* out /* 260 */, const char* text, size_t max) {
    size_t n = std::strlen(text);
    if (n > max) {
        n = max;
        // When the text is too long, the cut moves back while the byte at the cut is a UTF-8
        // continuation byte (10xxxxxx), so the copy ends on a character boundary: for "ab" then
        // the bytes C3 A9 with max 3, the cut starts at 3 (A9), backs to 2 (C3, a lead byte) and
        // copies "ab".
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

void LRecipientGetDescription(const char* recipientKey, char* text) {
    // Method, the key shown, the list text before it in brackets, and how
    // much of the value the text shows.
    struct Row {
        LSendMethod method;
        const LTextSetting& key;
        const char* label;
        size_t cut;
    };
    static constexpr Row kRows[] = {
        {kLSendMethodFtp, kLFtpServer, "Upload FTP", 244},
        {kLSendMethodFolder, kLRecipientFolder, "Folder", 248},
        {kLSendMethodRunCommand, kLRecipientRunCommand, "Run Command", 244},
        {kLSendMethodEmail, kLRecipientEmailTo, "Email", 248},
    };
    const LSendMethod method = LRecipientGetSendMethod(recipientKey);
    // The base text stays for the hosted-server method, which has no row; a matching row
    // overwrites it with the label and the cut value.
    LFormatToBufferN(text, kLSettingsTextSize, "%s", "Vantrel Delegate");
    for (const Row& row : kRows) {
        if (row.method != method) continue;
        char value[kLSettingsTextSize];
        char cut[kLSettingsTextSize];
        row.key.At(recipientKey).Read(value);
        CutText(cut, value, row.cut);
        LFormatToBufferN(text, kLSettingsTextSize, "%s (%s)", row.label, static_cast<const char*>(cut));
    }
}

bool LRecipientIsUsed(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    return kLRecipientIsUsed.At(key).On();
}

uint8_t LRecipientCountUsed() {
    unsigned n = 0;
    // Stops at the first free index, so with 0, 1 and 3 used the answer is 2; 255 bounds the walk
    // because index 255 is kLRecipientNone.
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
    return static_cast<uint8_t>(kLRecipientCount.Read() & 0xFF);
}

bool LRecipientAdd(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    bool ok = kLRecipientIsUsed.At(key).Write(true);
    // Each write stands left of && ok so it runs even after an earlier failure. The count only
    // rises: adding index 2 to a count of 5 leaves 5.
    if (LRecipientScanCount() <= index) ok = kLRecipientCount.Write(index + 1) && ok;
    if (kLDefaultRecipient.Read() == -1) ok = kLDefaultRecipient.Write(index) && ok;
    return ok;
}

bool LRecipientRemove(uint8_t index) {
    if (index == kLRecipientNone) return false;
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    bool ok = kLRecipientIsUsed.At(key).Remove();
    const uint8_t oldCount = LRecipientScanCount();
    unsigned highest = 0;  // one more than the highest used index
    // Scans down from the old count for the highest index still used: with 0 and 3 used and a
    // count of 5, removing 3 finds index 0 and writes 1.
    for (unsigned n = oldCount; n >= 1; --n) {
        if (LRecipientIsUsed(static_cast<uint8_t>(n - 1))) {
            highest = n;
            break;
        }
    }
    if (highest != oldCount) ok = kLRecipientCount.Write(highest) && ok;
    if (kLDefaultRecipient.Read() == index) {
        int fallback = -1;
        for (unsigned i = 0; i < oldCount; ++i) {
            if (LRecipientIsUsed(static_cast<uint8_t>(i))) {
                fallback = static_cast<int>(i);
                break;
            }
        }
        ok = kLDefaultRecipient.Write(fallback) && ok;
    }
    return ok;
}

uint8_t LRecipientGetDefault() {
    const int32_t stored = kLDefaultRecipient.Read();
    // A stored default of 255 or above, or one naming a free entry, reads as none.
    if (stored >= 0 && stored < kLRecipientNone && LRecipientIsUsed(static_cast<uint8_t>(stored)))
        return static_cast<uint8_t>(stored);
    return kLRecipientNone;
}

void LRecipientIter::Next() {
    // With count 3 and only index 1 used, a start at 0 moves to 1; a start at 3 or above ends at
    // once.
    if (index >= count) {
        index = kLRecipientNone;
        return;
    }
    while (index < count && !LRecipientIsUsed(index))
        ++index;
    if (index >= count) index = kLRecipientNone;
}
