/*
 * Options page for loading audio files from a dock folder: it builds the controls, fills them from
 * the kLDock settings, then validates and writes them on OK. LoadPage sets m_hasLastDate, and
 * UpdateControls, RestoreDefaults and CanOK all depend on it, so LoadPage must run first.
 * Auto-send cannot stay checked without a default recipient.
 */
#include "app/dialogs/preferences/folder_auto_load_options.h"

#include <sys/stat.h>

#include <cstdio>

#include "foundation/result.h"
#include "foundation/setting_value.h"
#include "app/dialogs/dock_settings.h"
#include "dictation/data_folders.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/date_time.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/cocoa_window.h"

namespace {

using Page = LAutoLoadOptionsDialog;

constexpr const char* kAutoSendRefusal = "You must create a recipient for the Auto Send feature to work";

bool IsFolder(const char* path) {
    struct stat info {};
    // An empty path is rejected before stat. stat follows symbolic links, so a link to a folder
    // passes.
    return path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool LHasDefaultRecipient() {
    return LRecipientGetDefault() != kLRecipientNone;
}

LAutoLoadOptionsDialog::LAutoLoadOptionsDialog()
    : LOptionsDialog("Dock (Audio File Transfer)", 640, 253, 214, "dock") {}

void LAutoLoadOptionsDialog::BuildPage() {
    LCreateGroupBox(this, kGroup, "Load audio files from folder", 20, 10, 600, 200);
    LCreateTextInput(this, kFolder, nullptr, 36, 38, 470);
    LCreatePushButton(this, kBrowse, "Browse...", nullptr, 512, 36, 96, 26);
    LCreateCheckBox(this, kRecursive, "Load files from sub-folders", 36, 72, 570, 21);
    LCreateCheckBox(this, kDeleteFiles, "Delete files after loading", 36, 98, 570, 21);
    LCreateCheckBox(this, kOnlyNewFiles, "Only load files newer than those previously loaded", 36, 124, 570, 21);
    LCreateStaticText(this, kModifiedLabel, "Modified since:", nullptr, 60, 150, 130, 21);
    LCreateStaticText(this, kModifiedTime, "N/A", nullptr, 196, 150, 400, 21);
    LCreateCheckBox(this, kAutoSend, "Automatically send files to default recipient after loading", 36, 176, 570, 21);
}

void LAutoLoadOptionsDialog::LoadPage() {
    char folder[260];
    char documents[260];
    LGetDocumentsFolder(documents);
    // The Documents folder is both the default and the fallback when the stored folder is empty.
    kLDockFolder.ReadOr(documents, folder);
    LSetControlText(this, kFolder, folder[0] ? folder : documents);
    LSetCheck(this, kRecursive, kLDockRecursive.On());
    LSetCheck(this, kDeleteFiles, kLDockDeleteFiles.On());

    const std::int64_t lastDate = kLDockLastDate.Read();
    // A stored date below 1 means nothing has been loaded yet; the time then shows "N/A".
    m_hasLastDate = lastDate >= 1;
    // Room for the date, a space, the time and the terminator.
    char shown[2 * kLDateTimeTextSize + 2] = "N/A";
    if (m_hasLastDate) {
        char date[kLDateTimeTextSize];
        char time[kLDateTimeTextSize];
        LTimeToDateTimeText(lastDate, date, time);
        // If the conversion gives no date text, "N/A" stays.
        if (date[0]) std::snprintf(shown, sizeof shown, "%s %s", date, time);
    }
    LSetStaticText(this, kModifiedTime, shown);
    // Without a last date the box is unchecked, and UpdateControls also disables it.
    LSetCheck(this, kOnlyNewFiles, m_hasLastDate && kLDockOnlyNewFiles.On());
    // Auto-send shows checked only while a default recipient exists, whatever is stored.
    LSetCheck(this, kAutoSend, LHasDefaultRecipient() && kLDockAutoSend.On());
    UpdateControls();
}

void LAutoLoadOptionsDialog::RestoreDefaults() {
    char documents[260];
    LGetDocumentsFolder(documents);
    LSetControlText(this, kFolder, documents);
    LSetCheck(this, kRecursive, true);
    LSetCheck(this, kDeleteFiles, false);
    // "Only newer" defaults to on only when it can be enabled. Nothing is written until OK.
    LSetCheck(this, kOnlyNewFiles, m_hasLastDate);
    LSetCheck(this, kAutoSend, false);
    UpdateControls();
}

void LAutoLoadOptionsDialog::UpdateControls() {
    LEnableControl(this, kOnlyNewFiles, m_hasLastDate);
    const bool onlyNew = LIsButtonChecked(this, kOnlyNewFiles);
    // The "modified since" label and time are enabled only while the box is checked.
    LEnableControl(this, kModifiedLabel, onlyNew);
    LEnableControl(this, kModifiedTime, onlyNew);
}

void LAutoLoadOptionsDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kBrowse) {
        char folder[260];
        LGetControlText(this, kFolder, folder);
        // The panel starts at the field's current text, and the field changes only when a folder
        // is chosen.
        if (LChooseFolderPanel(RootView(), folder, "Locate folder to load files from...", false, nullptr))
            LSetControlText(this, kFolder, folder);
        return;
    }
    // Checking auto-send without a recipient is undone at once; the base class never sees that
    // command.
    if (command == kAutoSend && LIsButtonChecked(this, kAutoSend) && !LHasDefaultRecipient()) {
        LSetCheck(this, kAutoSend, false);
        LRefuseAtControl(this, kAutoSend, kAutoSendRefusal);
        return;
    }
    LOptionsDialog::OnCommand(command, detail);
}

bool LAutoLoadOptionsDialog::CanOK() {
    char folder[260];
    LGetControlTextTrimmed(this, kFolder, folder);
    if (folder[0] == '\0')
        return LRefuseAtControl(this, kFolder, "Please select the folder you want to dock files from.");
    if (!IsFolder(folder))
        return LRefuseAtControl(this, kFolder, "This folder does not exist, please select a valid folder");
    // Folders holding the program's own files are refused as well.
    if (LIsInProgramFolders(folder))
        return LRefuseAtControl(this, kFolder,
                                "This folder holds Vantrel Dictate's own files, please select another folder");
    bool saved = kLDockFolder.Write(folder);
    // `&=` still evaluates its right side, so every write is attempted even after one fails.
    saved &= kLDockRecursive.Write(LIsButtonChecked(this, kRecursive));
    saved &= kLDockDeleteFiles.Write(LIsButtonChecked(this, kDeleteFiles));
    // A disabled "newer files" box (nothing loaded yet) keeps the stored choice.
    if (m_hasLastDate) saved &= kLDockOnlyNewFiles.Write(LIsButtonChecked(this, kOnlyNewFiles));
    saved &= kLDockAutoSend.Write(LIsButtonChecked(this, kAutoSend));
    // Any failed write keeps the dialog open and shows the failure text at the OK button.
    if (!saved) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The options could not be saved");
    return true;
}

bool LRunAutoLoadOptionsDialog(LWindow* parent) {
    // The dialog lives only for this call; the result is Run's OK outcome.
    LAutoLoadOptionsDialog dialog;
    return dialog.Run(parent);
}
