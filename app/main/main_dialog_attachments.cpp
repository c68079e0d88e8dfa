// MainDialog: attaching files to the selected dictation and the attachment
// list dialog.
#include "app/dialogs/attachments_dialog.h"
#include "app/dialogs/folder_settings.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_undo_owner.h"

// Nothing happens without a selected dictation. Playback or recording is stopped first. The list
// row is redrawn only when the panel reports more than zero attachments added, so a cancelled
// panel leaves the row alone.
void MainDialog::AddAttachments() {
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    StopTransport();
    if (LAddAttachmentsFromPanel(this, LGetMainWindowUndoOwner(), *dictation, kLAttachFolder) > 0)
        RefreshDictationRow(dictation);
}

void MainDialog::ShowAttachmentList() {
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    StopTransport();
    LAttachmentsDialog dialog(*dictation, LGetMainWindowUndoOwner());
    dialog.Run(this);
    // The row is redrawn after every run of the dialog, because no count of changes comes back
    // from it.
    RefreshDictationRow(dictation);
}
