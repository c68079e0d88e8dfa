/*
 * Builds, loads and checks the backup-audio options page on top of LOptionsDialog. BuildPage lays
 * out the destination radio buttons, the folder field with its browse button and the compression
 * pull-down. LoadPage fills these from the backup settings. UpdateControls keeps the folder field
 * and browse button enabled only while the folder choice is checked. CanOK runs on "Backup": it
 * asks about overwriting, refuses MP3 formats while the encoder is missing, then writes the
 * compression, destination and folder settings and refuses if any write failed. RestoreDefaults
 * resets the controls.
 */
#include "app/dialogs/dictation/backup_audio_dialog.h"

#include <cstdio>
#include <string>

#include "app/dialogs/dictation/backup_settings.h"
#include "dictation/backup_audio.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

int StoredCompression() {
    // A number here (saturating, the default when empty); the job takes the
    // text with atoi.
    const int stored = kLBackupCompression.ReadInt(kLBackupDefaultCompression);
    // Only indices 0 to 3 pass through; for example a stored 7 or -1 gives
    // kLBackupDefaultCompression, so the pull-down is never asked to select an out-of-range item.
    return stored >= 0 && stored <= 3 ? stored : kLBackupDefaultCompression;
}

// "Backup" or "Don't Backup"; the check box's state is kept whichever.
bool MayOverwriteEarlierBackups(LWindow* dialog) {
    // Once the user has hidden the question, consent is assumed without showing anything.
    if (kLBackupHideMessage.On()) return true;
    bool dontAsk = false;
    const int answer = LAskWithCheckBox(
        dialog->RootView(), "Any previous backups will be overwritten. Would you like to proceed?",
        "Files Will Be Overwritten", "Don't show this again.", dontAsk, "Backup", nullptr, "Don't Backup");
    kLBackupHideMessage.Write(dontAsk);
    // Only the first button counts as consent; "Don't Backup" or closing the box returns false and
    // CanOK refuses.
    return answer == kMessageBoxButton1;
}

}  // namespace

LBackupAudioDialog::LBackupAudioDialog()
    : LOptionsDialog("Backup Audio", 560, 245, 188, "audiofilebackup") {}

void LBackupAudioDialog::BuildPage() {
    LCreateGroupBox(this, kDestinationGroup, "Compress and Copy Selected Files to:", 20, 10, 520, 104);
    LCreateRadioButton(this, kDisc, "CD (using Vantrel Burn)", 36, 34, 480, 21);
    LCreateRadioButton(this, kFolderChoice, "A Shared Network or Local Folder", 36, 58, 480, 21);
    LCreateTextInput(this, kFolder, nullptr, 60, 83, 412);
    LCreatePushButton(this, kBrowse, "...", nullptr, 480, 81, 44, 26);
    LCreateGroupBox(this, kCompressionGroup, "Audio Compression", 20, 122, 520, 62);
    LCreateStaticText(this, kFormatLabel, "Format:", nullptr, 36, 150, 80, 21);
    LCreatePullDownList(this, kFormat, 120, 146, 300, 24);
    // Items are added in the order of kLBackupCompressionTexts, so an item's index is the very
    // number CanOK stores as the compression setting.
    for (const char* text : kLBackupCompressionTexts)
        LPullDownListAddItem(this, kFormat, text);
}

void LBackupAudioDialog::LoadPage() {
    LSetButtonText(this, kCommandOK, "Backup");
    const bool disc = kLBackupToDisc.On();
    // Exactly one radio button is selected from the stored disc flag; a false or unset flag picks
    // the folder choice.
    LSelectRadioButton(this, disc ? kDisc : kFolderChoice, true);
    char folder[kLSettingsTextSize];
    kLBackupFolder.Read(folder);
    LSetControlText(this, kFolder, folder);
    LPullDownListSelectIndex(this, kFormat, StoredCompression());
    // Runs after the radio button is set so the folder field's enabled state matches the loaded
    // destination.
    UpdateControls();
}

void LBackupAudioDialog::RestoreDefaults() {
    LSelectRadioButton(this, kFolderChoice, true);
    LSetControlText(this, kFolder, "");
    LPullDownListSelectIndex(this, kFormat, kLBackupDefaultCompression);
    // Unlike the controls, the hide-message flag is written immediately, so the overwrite question
    // returns even if the dialog is then cancelled.
    kLBackupHideMessage.Write(false);
    UpdateControls();
}

void LBackupAudioDialog::UpdateControls() {
    const bool toFolder = LIsButtonChecked(this, kFolderChoice);
    LEnableControl(this, kFolder, toFolder);
    LEnableControl(this, kBrowse, toFolder);
}

// Browse is handled entirely here and never reaches the base class; every other command goes to
// the base first.
void LBackupAudioDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kBrowse) {
        char folder[kLSettingsTextSize];
        LGetControlTextTrimmed(this, kFolder, folder);
        // An empty or all-blank folder field starts the panel in the user's Music folder instead.
        if (!folder[0]) LGetMusicFolder(folder);
        // The field changes only when the panel returns true, so cancelling the panel keeps the
        // typed text.
        if (LChooseFolderPanel(RootView(), folder, "Browse for Local or Network Folder", true, nullptr))
            LSetControlText(this, kFolder, folder);
        return;
    }
    LOptionsDialog::OnCommand(command, detail);
    // Only the two radio buttons change which controls apply, so only they re-run UpdateControls.
    if (command == kDisc || command == kFolderChoice) UpdateControls();
}

bool LBackupAudioDialog::CanOK() {
    // Clears any bubble left by an earlier refusal before this attempt can show a new one.
    HideBubbleTip(GetBubbleTip());
    if (!MayOverwriteEarlierBackups(this)) return false;
    const int compression = LPullDownListGetSelectedIndex(this, kFormat);
    // Formats 1 and 2 need the MP3 encoder; other indices are accepted without it.
    if ((compression == 1 || compression == 2) && !LBackupMp3EncoderFound()) {
        // Copied: the refusal moves the focus, which runs other code first.
        const std::string missing = LFailureText();
        return LRefuseAtControl(this, kFormat, missing.c_str());
    }
    const bool disc = LIsButtonChecked(this, kDisc);
    bool saved =
        kLBackupCompression.Write(std::to_string(compression >= 0 ? compression : kLBackupDefaultCompression).c_str());
    // The &= keeps every write running even after one fails, and remembers any failure for the
    // single refusal below.
    saved &= kLBackupToDisc.Write(disc);
    if (!disc) {
        char folder[kLSettingsTextSize];
        LGetControlTextTrimmed(this, kFolder, folder);
        // Trimming means a field of only spaces counts as empty and is refused with a message box
        // and focus on the field.
        if (!folder[0]) {
            LMessageBoxProgramTitle(this, "Invalid Folder Selected For Compression");
            LSetFocus(this, kFolder);
            return false;
        }
        saved &= kLBackupFolder.Write(folder);
    }
    // Any failed write refuses at the OK button with the failure text, keeping the dialog open.
    if (!saved) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The choices could not be saved");
    return true;
}

// The dialog lives on the stack for one modal run; the result is Run's.
bool LRunBackupAudioDialog(LWindow* parent) {
    LBackupAudioDialog dialog;
    return dialog.Run(parent);
}
