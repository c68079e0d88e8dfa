// Recipients ("send to" entries): the numbered settings groups "SendTo1" ..
// "SendTo255". A dictation stores its recipient as a 0-based index (255 =
// none); group index + 1 belongs to it. These are the shared routines on the
// list: which entries are used, how many, the default, an entry's list text
// and its send method. The record with all its keys is recipient_record.h.
//
// List values: "SendTo%d"/"IsUsed" ("1" used; missing, empty or '0' free),
// "Settings"/"nSendTo" (one more than the highest used index) and
// "Send"/"Default" (the default recipient's index, -1 none).
//
// Any thread (the settings store is thread-safe); changes go to disk at once
// and answer false when a write failed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kLRecipientNone = 255;
inline constexpr size_t kLRecipientKeySize = 260;

// The program's own send-method codes.
enum LSendMethod : uint32_t {
    kLSendMethodDelegate = 0,  // the hosted dictation server
    kLSendMethodFtp = 1,
    kLSendMethodEmail = 2,
    kLSendMethodFolder = 3,
    kLSendMethodRunCommand = 4,
};

// "SendTo%d" with index + 1.
void LRecipientMakeKey(char* out /* kLRecipientKeySize */, uint8_t index);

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

// The list text: "Vantrel Delegate", "Upload FTP (%s)", "Folder (%s)",
// "Run Command (%s)" or "Email (%s)" (260-byte out).
void LRecipientGetDescription(const char* recipientKey, char* text);

bool LRecipientIsUsed(uint8_t index);
// The used entries counted from index 0 up to the first free one.
uint8_t LRecipientCountUsed();
// The first free index from 0 up; kLRecipientNone when all 255 are used.
uint8_t LRecipientFindFree();
// Marks the index used, raises "nSendTo" and makes it the default when there
// is none.
bool LRecipientAdd(uint8_t index);
// Frees the index, lowers "nSendTo" to one more than the highest used index
// and moves the default to the first used index (or -1) when it was this one.
bool LRecipientRemove(uint8_t index);

// The default recipient: "Send"/"Default" while it names a used recipient;
// kLRecipientNone for none (-1) and for a default left behind by a deleted
// recipient, which is never sent to. Reads only.
uint8_t LRecipientGetDefault();

// Walks the used indexes below count:
//   for (LRecipientIter it{0, count}; it.Next(), it.index != kLRecipientNone; ++it.index) use(it.index);
struct LRecipientIter {
    uint8_t index = 0;
    uint8_t count = 0;
    // Stays on a used index, else moves to the next used one below count, or
    // becomes kLRecipientNone.
    void Next();
};
// "Settings"/"nSendTo" as the iterator's count.
uint8_t LRecipientScanCount();
