/*
 * Lists, adds, removes and opens a dictation's attachments in a modal dialog, and records each
 * change as an undo step. LAddAttachmentsFromPanel copies the attachment list, lets the user pick
 * files, adds the new ones within the count limit, and records an undo step from the copy only if
 * something was added. The dialog's Add goes through it and then rebuilds the list from the
 * dictation. Remove copies the list in the same way, removes the selected rows by path and records
 * one undo step.
 */
#include "app/dialogs/dictation/attachments_dialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "foundation/setting_value.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "foundation/child_process.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

constexpr const char* kUndoLabel = "Attach Files";
constexpr const char* kMessageTitle = "Dictation Attachment(s)";
// The list's only image; each row uses image index 0.
constexpr int kRowImage = 401;
constexpr int kAttachmentsDialogWidth = 600;
constexpr int kAttachmentsDialogHeight = 320;
constexpr int kButtonsHeight = 36;

// Two columns, ended by an empty entry.
const LVColDynamicGlobal kAttachmentColumns[] = {
    {"File Path", 40, 0, true},
    {"File Size (KB)", 15, 1, false},
    {},
};
const std::int32_t kAttachmentImages[] = {kRowImage, 0};

// Exact, case-sensitive comparison, so the same file under another spelling of its path counts as
// new.
bool IsAttached(const LDictation& dictation, const char* path) {
    for (const LDictationAttachment* a = dictation.attachments.Head(); a; a = a->next)
        if (std::strcmp(a->path, path) == 0) return true;
    return false;
}

}  // namespace

std::string LAttachmentSizeText(const char* path) {
    struct stat info = {};
    // A null path or a failed stat gives 0 KB; sizes round down, so a 1500-byte file shows 1 KB.
    const unsigned long kb = path && ::stat(path, &info) == 0 ? static_cast<unsigned long>(info.st_size) / 1024 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lu KB", kb);
    return text;
}

int LAddAttachmentsFromPanel(LWindow* parent, LDictationUndoOwner& owner, LDictation& dictation,
                             const LTextSetting& folderSetting) {
    LDictationAttachmentList before;
    // The list before any change, which the undo step keeps as the earlier state.
    before.Assign(dictation.attachments);
    char documents[260] = {};
    LGetDocumentsFolder(documents);
    char folder[kLSettingsTextSize] = {};
    // The setting's folder, or the documents folder when the setting gives none.
    folderSetting.ReadOr(documents, folder);
    LStringList paths;
    static const char kFilter[] = "All Files\0*.*\0\0";
    // Cancel adds nothing and leaves the setting unchanged.
    if (!LChooseFilesToOpen(parent ? parent->RootView() : nullptr, &paths, "Attach Files", folder, kFilter, "", nullptr,
                            nullptr))
        return 0;
    // Whatever the panel left in folder is saved for the next panel.
    folderSetting.Write(folder);
    int added = 0;
    for (const char* path : paths) {
        // A duplicate is reported and skipped; the other files still go on.
        if (IsAttached(dictation, path)) {
            const std::string text = std::string("Attachment already exists:\n\n") + path;
            LMessageBoxInfo(parent, text.c_str(), kMessageTitle);
            continue;
        }
        // At the limit the loop stops: this file and every later one stay out, with a single
        // warning.
        if (dictation.attachments.GetCount() >= kLMaxDictationAttachments) {
            const std::string text = "A dictation can carry at most 254 attachments. These files were not attached, "
                                     "beginning with:\n\n" +
                                     std::string(path);
            LMessageBoxWarning(parent, text.c_str(), kMessageTitle);
            break;
        }
        // A failed add shows the dictation's result text and goes on with the next file.
        if (!dictation.AddAttachment(path)) {
            const std::string text =
                "The file could not be attached:\n\n" + std::string(path) + "\n\n" + dictation.Result().Text();
            LMessageBoxWarning(parent, text.c_str(), kMessageTitle);
            continue;
        }
        ++added;
    }
    // No undo step when nothing was added.
    if (added) LDictationRecordAttachmentsEdit(owner, kUndoLabel, dictation, before);
    return added;
}

void LAttachmentsDialog::Build(LWindow* window, int x, int y, int topLevel) {
    LCreatePushButton(window, kAdd, "Add", nullptr, x + 8, y + 6, 90, 24);
    LCreatePushButton(window, kRemove, "Remove", nullptr, x + 104, y + 6, 90, 24);
    LCreatePushButton(window, kOpen, "Open", nullptr, x + 200, y + 6, 90, 24);
    LListStyle style;
    LCreateListView(window, kList, style, x, y + kButtonsHeight, kAttachmentsDialogWidth,
                    kAttachmentsDialogHeight - kButtonsHeight);
    (void)topLevel;
}

void LAttachmentsDialog::Run(LWindow* parent) {
    // The title is filled in after the initializer, from the dictation header's name.
    OpenGenData data = {kAttachmentsDialogWidth, kAttachmentsDialogHeight, "", true, &LAttachmentsDialog::Build};
    std::snprintf(data.title, sizeof data.title, "Attachment List of \"%s\"",
                  static_cast<const char*>(m_dictation.header.name));
    DoModalFromTemplate(parent ? parent->RootView() : nullptr, data);
}

void LAttachmentsDialog::OnCreate() {
    LListViewAttachManagerEntry(this, kList, kAttachmentColumns);
    LListViewSetImageList(this, kList, kAttachmentImages);
    LListViewSetSelectionCommand(this, kList, kCommandSelectionChanged);
    Fill();
    LListViewAdjustColumns(this, kList, kAttachmentColumns);
    CenterOnParent();
    UpdateControls();
}

void LAttachmentsDialog::Fill() {
    LListViewDeleteAllRows(this, kList);
    std::uint64_t index = 0;
    for (const LDictationAttachment* a = m_dictation.attachments.Head(); a; a = a->next) {
        // Row data is the position in the list; the size column is set afterwards.
        const int row = LListViewAddRow(this, kList, a->path, 0, index++);
        LListViewSetItemText(this, kList, row, 1, LAttachmentSizeText(a->path).c_str());
    }
    UpdateControls();
}

void LAttachmentsDialog::UpdateControls() {
    const int selected = LListViewGetSelectedCount(this, kList);
    // Remove takes any number of rows, Open exactly one.
    LEnableControl(this, kRemove, selected >= 1);
    LEnableControl(this, kOpen, selected == 1);
}

void LAttachmentsDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kAdd: return AddFiles();
    case kRemove: return RemoveSelected();
    case kOpen: return OpenSelected();
    default: break;
    }
    // Commands not handled above go to LDialog.
    LDialog::OnCommand(command, detail);
}

void LAttachmentsDialog::AddFiles() {
    LAddAttachmentsFromPanel(this, m_owner, m_dictation, kLAttachmentListFolder);
    Fill();
}

void LAttachmentsDialog::RemoveSelected() {
    if (LListViewGetSelectedCount(this, kList) < 1) return;
    LMessageBox box(RootView(), "Are you sure you want to remove the selected attachment(s)?",
                    "Vantrel Dictate Digital Dictation Software");
    box.SetStyle(kMessageBoxWarning);
    box.SetButtons("Remove", "Cancel", nullptr);
    // Only the first button, Remove, goes on.
    if (box.Run() != kMessageBoxButton1) return;
    LDictationAttachmentList before;
    before.Assign(m_dictation.attachments);
    // The first selected row is looked up again after each delete, since deleting moves the rows
    // below it up.
    for (int row = LListViewGetFirstSelectedRow(this, kList); row >= 0;
         row = LListViewGetFirstSelectedRow(this, kList)) {
        char path[260] = {};
        LListViewGetItemText(this, kList, row, 0, path);
        // Removal is by the row's path text, not by its row data.
        m_dictation.RemoveAttachment(path);
        LListViewDeleteRow(this, kList, row);
    }
    // One undo step for the whole removal.
    LDictationRecordAttachmentsEdit(m_owner, kUndoLabel, m_dictation, before);
    UpdateControls();
}

void LAttachmentsDialog::OpenSelected() {
    if (LListViewGetSelectedCount(this, kList) != 1) return;
    char path[260] = {};
    LListViewGetItemText(this, kList, LListViewGetFirstSelectedRow(this, kList), 0, path);
    // The file is handed to xdg-open as a detached process; a failed spawn shows LFailureText.
    if (!LSpawnDetached({"xdg-open", path})) LMessageBoxWarning(this, LFailureText(), "Open");
}

void LAttachmentsDialog::OnHelp() {
    LShowHelpTopic(RootView(), "attachment");
}
