// Recipients ("send to" entries): the numbered settings groups "SendTo1" ..
// "SendTo255". A dictation stores its recipient as a 0-based index (255 =
// none); group index + 1 belongs to it. These are the shared routines on the
// list: which entries are used, how many, the default and an entry's list
// text. The record with all its keys is recipient_settings.h.
//
// List values: "SendTo%d"/"IsUsed" ("1" used; missing, empty or '0' free),
// "Settings"/"nSendTo" (one more than the highest used index) and
// "Send"/"Default" (the default recipient's index, -1 none).
//
// Any thread (the settings store is thread-safe); changes go to disk at once
// and answer false when a write failed.
#pragma once

#include <cstdint>

#include "dictation/sending/recipient_settings.h"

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
