// The Recipient Properties dialog: one typist recipient ("SendTo%d",
// dictation/sending/recipient_record.h) in three tabs: "Recipient" (name,
// confirmation, backup), "Send Method" (send_method_pages.h) and "Format"
// (file name, file format and codec, gain control, encipherment key). The
// same three pages run as the steps of the new-recipient wizard.
//
// Each page checks its values when the sheet or wizard asks to close with
// OK; a page that refuses keeps the dialog open, focuses the control and
// shows the message in a bubble beside it, and writes nothing. In the sheet
// a page that passes writes its keys at once and the record is saved on OK.
// The wizard writes nothing until Finish: then the recipient's old keys go,
// every page's keys and the record are written and the index is marked
// used; Cancel leaves the settings as they were. Secrets are written only
// obscured. Main thread only.
#pragma once

#include <cstdint>

class LWindow;

// Edits the used recipient at index over parent; true when confirmed.
bool LRunRecipientProperties(LWindow* parent, std::uint8_t index);
// Creates the recipient at the free index over parent; true when finished
// (the index is then used). On Cancel the caller frees the index again.
bool LRunNewRecipientWizard(LWindow* parent, std::uint8_t index);

// Control ids of the "Recipient" and "Format" tabs.
enum : std::int64_t {
    kRecipientNameId = 3002,
    kRecipientConfirmId = 3003,
    kRecipientBackupId = 3005,
    kRecipientBackupFolderId = 3007,
    kRecipientBackupBrowseId = 3008,

    kFormatFileNameId = 4002,
    kFormatDctId = 4005,
    kFormatWavId = 4006,
    kFormatMp3Id = 4007,
    kFormatCodecId = 4008,
    kFormatAgcId = 4010,
    kFormatEncryptId = 4014,
    kFormatKeyId = 4016,
    kFormatKeyAgainId = 4018,
};
