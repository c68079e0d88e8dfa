/*
 * Asks modally for the key of an encrypted dictation. Build lays out the message, a read-only
 * sender-id field and a password field for the key, and adds Decrypt and Cancel buttons only when
 * building a top-level window. Run clears any earlier key and shows the template. OnCreate fills
 * in the dictation name and sender id and routes key edits to kCommandKeyChanged, which re-runs
 * UpdateControls. CanOK copies the typed key into m_key, which Key() returns to the caller.
 */
#include "app/dialogs/dictation/decryption_key_dialog.h"

#include <cstdio>

#include "app/dialogs/preferences/options_dialog.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_window.h"

namespace {

// A 480 by 256 window titled "Encrypted Dictation" whose controls come from Build.
const OpenGenData kDecryptionKeyTemplate = {480, 256, "Encrypted Dictation", false, &LDecryptionKeyDialog::Build};

}  // namespace

void LDecryptionKeyDialog::Build(LWindow* window, int x, int y, int topLevel) {
    LCreateStaticText(window, kMessage, "", nullptr, x + 18, y + 14, 444, 89);
    LCreateGroupBox(window, kGroup, "User encryption key", x + 18, y + 115, 444, 94);
    LCreateStaticText(window, kSenderIdLabel, "Sender ID:", nullptr, x + 30, y + 143, 202, 21);
    LTextInputStyle readOnly;
    readOnly.readOnly = true;
    LCreateTextInput(window, kSenderId, &readOnly, x + 240, y + 141, 208);
    LCreateStaticText(window, kKeyLabel, "Decryption key:", nullptr, x + 30, y + 175, 202, 21);
    LTextInputStyle password;
    password.password = true;
    LCreateTextInput(window, kKey, &password, x + 240, y + 173, 208);
    // With topLevel zero only the fields are created; no OK or Cancel buttons are added.
    if (!topLevel) return;
    LCreateOKButtonWithText(window, x + 362, y + 219, 100, "Decrypt");
    LCreateCancelButton(window, x + 248, y + 219, 100);
}

bool LDecryptionKeyDialog::Run(LWindow* parent) {
    // Cleared first so a cancelled run leaves Key() empty rather than holding the previous key.
    m_key.clear();
    return DoModalFromTemplate(parent ? parent->RootView() : nullptr, kDecryptionKeyTemplate);
}

void LDecryptionKeyDialog::OnCreate() {
    const std::string text = "The dictation '" + m_name + "' is encrypted. A key is required to decrypt it.";
    LSetStaticText(this, kMessage, text.c_str());
    // 16 bytes hold any 32-bit unsigned value in decimal (at most 10 digits plus the terminator).
    char id[16];
    std::snprintf(id, sizeof id, "%u", static_cast<unsigned>(m_senderId));
    LSetControlText(this, kSenderId, id);
    // Every edit of the key field sends kCommandKeyChanged, which keeps the Decrypt button's state
    // current.
    LSetControlCommand(this, kKey, kCommandKeyChanged);
    CenterOnParent();
    LSetFocus(this, kKey);
    UpdateControls();
}

void LDecryptionKeyDialog::UpdateControls() {
    LEnableControl(this, kCommandOK, LGetControlTextLength(this, kKey) > 0);
}

void LDecryptionKeyDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    // The key-changed command is consumed here and never reaches LDialog.
    if (command == kCommandKeyChanged) return UpdateControls();
    LDialog::OnCommand(command, detail);
}

bool LDecryptionKeyDialog::CanOK() {
    char key[kMaxKeyLength + 1];
    // The buffer holds kMaxKeyLength bytes plus the terminator, bounding how much of the typed key
    // is read.
    LGetControlTextN(this, kKey, key, sizeof key);
    // An empty key refuses with a bubble at the field and leaves m_key untouched.
    if (!key[0]) return LRefuseAtControl(this, kKey, "Invalid encryption key");
    m_key = key;
    return true;
}

void LDecryptionKeyDialog::OnHelp() {
    LShowHelpTopic(RootView(), "concepts_encrypt");
}
