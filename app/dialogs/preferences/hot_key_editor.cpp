/*
 * Provides the modal "Change Hot-Key Command" dialog and the small "Press Key" dialog it opens,
 * plus the free checks that decide whether a key and command may be bound. The editor loads the
 * entry's key and command from an LHotKeyIterator walk, opens LHotKeyCaptureDialog from its Change
 * button to get a new key, and shows the key as shortcut text. On OK, CanOK runs
 * LHotKeyCheckBinding. A refusal becomes a bubble at the control concerned; an accepted binding is
 * written through LHotKeyWriteEntry. The capture dialog installs itself as its root view's key
 * handler and ends as OK on the first usable key.
 */
#include "app/dialogs/preferences/hot_key_editor.h"

#include <cstdio>
#include <string>

#include "app/dialogs/controllers/controller_help.h"
#include "app/dialogs/preferences/hot_key_settings.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "devices/hot_keys.h"
#include "foundation/result.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/shortcuts.h"

namespace {

// Bits of a key code word that hold modifiers; a word with none of them set counts as a bare key
// in LHotKeyCheckBinding.
constexpr std::uint32_t kHotKeyModifierBits = 0x00FF0000;
// Command given to the Change button in OnCreate; it equals kChangeKey's id, and OnCommand tests
// for it to open the capture dialog.
constexpr std::uint32_t kCommandChangeKey = 104;

const OpenGenData kHotKeyEditorTemplate = {520, 193, "Change Hot-Key Command", false, &LHotKeyEditor::Build};
const OpenGenData kHotKeyCaptureTemplate = {480, 87, "Press Key", false, &LHotKeyCaptureDialog::Build};

// The virtual-key part of a code word, shifted down by kKeyCodeShift and cut to 8 bits; zero when
// the word carries no virtual key.
std::uint8_t HotKeyVirtualKey(std::uint32_t key) {
    return static_cast<std::uint8_t>(key >> kKeyCodeShift);
}

// Matches only when the modifier bits equal modifiers exactly, so Command+Shift+A does not match
// the Command-only list. The word must also have no virtual key, and its character must be one of
// characters. Each char is compared as unsigned so bytes above 127 are not sign-extended.
bool HotKeyIsCommandWith(std::uint32_t key, std::uint32_t modifiers, const char* characters) {
    if ((key & kHotKeyModifierBits) != modifiers || HotKeyVirtualKey(key)) return false;
    const std::uint32_t character = key & kKeyCharacterMask;
    for (const char* c = characters; *c; ++c)
        if (character == static_cast<unsigned char>(*c)) return true;
    return false;
}

// The list is read as (key, flag) pairs: with {k1, f1, k2, f2, 0} the loop tests k1, then k2, and
// stops at the 0 key; flags are never read. Null means there is no list.
bool HotKeyIsForbidden(std::uint32_t key, const std::uint32_t* forbidden) {
    if (!forbidden) return false;
    for (const std::uint32_t* pair = forbidden; pair[0]; pair += 2)
        if (pair[0] == key) return true;
    return false;
}

}  // namespace

bool LHotKeyIsFunctionKey(std::uint32_t key) {
    // The virtual key codes of F1 .. F20.
    static constexpr std::uint8_t kFunctionKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                                     0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
    // Only a word with a virtual key and no character part can match; the table is then searched
    // linearly.
    const std::uint8_t code = HotKeyVirtualKey(key);
    if (!code || (key & kKeyCharacterMask)) return false;
    for (std::uint8_t functionKey : kFunctionKeys)
        if (code == functionKey) return true;
    return false;
}

// In LHotKeyCheckBinding bare Space is already refused for having no modifier, while bare F2
// passes that test as a function key and is refused here.
bool LHotKeyIsReserved(std::uint32_t key) {
    if (key == ' ' || key == kKeyEscape || key == LKeyWordForCode(0x78)) return true;
    // Only the Command bit is tested, so Command+Delete with any further modifiers is reserved
    // too.
    if (HotKeyVirtualKey(key) == kVirtualKeyDelete && (key & kKeyCommand)) return true;
    return HotKeyIsCommandWith(key, kKeyCommand, ",ACFGHMNOPQRSVWXZ") ||
           HotKeyIsCommandWith(key, kKeyCommand | kKeyShift, "/GSZ") ||
           HotKeyIsCommandWith(key, kKeyCommand | kKeyOption, "HM");
}

// The tests run in the order of LHotKeyRefusal and the first failure is returned. For example, a
// bare letter on an unused key gives kLHotKeyNoModifier before the command is looked at.
LHotKeyRefusal LHotKeyCheckBinding(std::uint32_t key, std::uint32_t previousKey, int command,
                                   const std::uint32_t* forbidden) {
    if (!key) return kLHotKeyNoKeyChosen;
    // The entry's own unchanged key does not count as in use, but the forbidden list applies even
    // to that key.
    if ((key != previousKey && LHotKeyIsKeyUsed(key)) || HotKeyIsForbidden(key, forbidden)) return kLHotKeyInUse;
    // A bare key would be taken from every program; function keys are meant
    // to be used alone.
    if (!(key & kHotKeyModifierBits) && !LHotKeyIsFunctionKey(key)) return kLHotKeyNoModifier;
    if (LHotKeyIsReserved(key)) return kLHotKeyReserved;
    // Command 0 is what CanOK passes when no row is selected; indices at or past the table's count
    // are refused as well.
    if (command <= 0 || command >= kLHotKeyCommandCount) return kLHotKeyNoCommand;
    // Re-saving an entry with its own key and command passes, since that command's key equals
    // previousKey.
    if (LHotKeyIsCommandAssigned(command) && LHotKeyGetKeyOfCommand(command) != previousKey)
        return kLHotKeyCommandTaken;
    return kLHotKeyAccepted;
}

// ---- "Press Key" ----------------------------------------------------------------------------

void LHotKeyCaptureDialog::Build(LWindow* window, int x, int y, int topLevel) {
    // Offsets are from x, y; with topLevel 0 only the prompt and the line are made, without a
    // Cancel button.
    LCreateStaticText(window, kPrompt, "Press a key or a key combination.", nullptr, x + 20, y + 14, 440, 21);
    LCreateSeparator(window, kLine, x + 20, y + 42, 440);
    if (!topLevel) return;
    LCreateCancelButton(window, x + 360, y + 54, 100);
}

bool LHotKeyCaptureDialog::Run(LWindow* parent) {
    // Cleared first so a key from an earlier run cannot count; a modal OK with no key still makes
    // Run return false.
    m_key = 0;
    return DoModalFromTemplate(parent ? parent->RootView() : nullptr, kHotKeyCaptureTemplate) && m_key != 0;
}

void LHotKeyCaptureDialog::OnCreate() {
    CenterOnParent();
    // Every key, Space and Return included, must reach the handler rather
    // than the button.
    if (QWidget* cancel = LGetControl(RootView(), kCommandCancel)) cancel->setFocusPolicy(Qt::NoFocus);
    // The handler is installed only when the root view is an LCocoaViewBase; the view takes strong
    // focus so key presses reach it rather than a child.
    if (auto* root = dynamic_cast<LCocoaViewBase*>(RootView())) {
        LKeyHandler::window = this;
        LKeyHandler::view = root;
        root->setKeyHandler(this);
        root->setFocusPolicy(Qt::StrongFocus);
        root->setFocus();
    }
}

void LHotKeyCaptureDialog::OnDestroy() {
    // Cleared only while this dialog is still the handler, so the view keeps no pointer to a
    // destroyed dialog and another handler set since is left alone.
    if (auto* root = dynamic_cast<LCocoaViewBase*>(RootView()); root && root->keyHandler() == this)
        root->setKeyHandler(nullptr);
    LDialog::OnDestroy();
}

bool LHotKeyCaptureDialog::OnKeyDown(std::uint32_t code, std::uint32_t /*state*/, std::uint32_t /*word*/) {
    // Returning false passes the key on; returning true swallows it.
    if (code == kKeyEscape) return false;  // on to the dialog, which cancels
    // Modifiers alone (they arrive as their own bit), Return and keys the
    // code word cannot hold are taken and ignored.
    if (!(code & ~kHotKeyModifierBits) || code == LKeyWordForCode(kVirtualKeyReturn)) return true;
    // The first other key ends the dialog as OK, and Run then sees a nonzero m_key.
    m_key = code;
    EndModal(kCommandOK);
    return true;
}

// ---- "Change Hot-Key Command" ------------------------------------------------------------------

void LHotKeyEditor::Build(LWindow* window, int x, int y, int topLevel) {
    // Offsets are from x, y; the OK and Cancel buttons exist only for a top-level build.
    LCreateGroupBox(window, kKeyGroup, "Hot-Key", x + 18, y + 12, 484, 58);
    LCreateStaticText(window, kKeyText, "", nullptr, x + 32, y + 38, 336, 21);
    LCreatePushButton(window, kChangeKey, "Change...", nullptr, x + 382, y + 34, 106, 28);
    LCreateGroupBox(window, kCommandGroup, "Command", x + 18, y + 78, 484, 62);
    LCreatePullDownList(window, kCommandList, x + 32, y + 104, 456, 24);
    if (!topLevel) return;
    LCreateOKButton(window, x + 402, y + 152, 100);
    LCreateCancelButton(window, x + 290, y + 152, 100);
}

bool LHotKeyEditor::Run(LWindow* parent) {
    return DoModalFromTemplate(parent ? parent->RootView() : nullptr, kHotKeyEditorTemplate);
}

void LHotKeyEditor::OnCreate() {
    // Names whose first character is empty are skipped, and each item's data is its index in the
    // table. The list's data is therefore the command number even where rows are missing.
    for (int index = 0; index < kLHotKeyCommandCount; ++index)
        if (kLHotKeyCommandNames[index][0])
            LPullDownListAddItemWithData(this, kCommandList, kLHotKeyCommandNames[index], index);
    int command = 0;
    if (m_entry >= 0) {
        // Every entry is visited with no early exit, so a later entry with the same number would
        // win. When m_entry is -1 or no entry matches, m_key stays 0 and the dialog reads as a new
        // hot-key.
        for (LHotKeyIterator it; it.Next();) {
            if (it.Number() != m_entry) continue;
            // m_previousKey lets LHotKeyCheckBinding accept the entry's own key and command when
            // they are kept.
            m_key = m_previousKey = it.Key();
            command = it.Command();
        }
    }
    LSetControlCommand(this, kChangeKey, kCommandChangeKey);
    if (!m_key) {
        SetTitle("Add New Hot-Key");
        LPullDownListSelectIndex(this, kCommandList, 0);
    } else {
        const int row = LPullDownListFindData(this, kCommandList, command);
        // A command with no list row, such as one whose name is empty, falls back to the first
        // row.
        LPullDownListSelectIndex(this, kCommandList, row < 0 ? 0 : row);
    }
    ShowKey();
    CenterOnParent();
}

void LHotKeyEditor::ShowKey() {
    if (!m_key) {
        LSetStaticText(this, kKeyText, "Click \"Change...\" to assign key");
        return;
    }
    // Filled by LGetShortcutText with the key's readable form; the LKey is given state 0.
    char text[260];
    LGetShortcutText(LKey{m_key, 0}, text);
    LSetStaticText(this, kKeyText, text);
}

void LHotKeyEditor::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kCommandChangeKey) {
        LHotKeyCaptureDialog capture;
        // A cancelled capture keeps the previous key and its text.
        if (capture.Run(this)) {
            m_key = capture.Key();
            ShowKey();
        }
        return;
    }
    LDialog::OnCommand(command, detail);
}

bool LHotKeyEditor::CanOK() {
    const int row = LPullDownListGetSelectedIndex(this, kCommandList);
    // With no selection the command is 0, which LHotKeyCheckBinding refuses as kLHotKeyNoCommand.
    const int command = row < 0 ? 0 : static_cast<int>(LPullDownListGetItemData(this, kCommandList, row));
    switch (LHotKeyCheckBinding(m_key, m_previousKey, command, m_forbidden)) {
    case kLHotKeyNoKeyChosen:
        return LRefuseAtControl(this, kChangeKey, "Please click here to assign the hot-key.", "Hot-key Required");
    case kLHotKeyInUse:
        return LRefuseAtControl(
            this, kChangeKey,
            "Sorry, the key you have chosen is already in use as a hot-key. Please choose another key.",
            "Key Already In Use");
    case kLHotKeyNoModifier:
        return LRefuseAtControl(this, kKeyText,
                                "Please add one or more modifier keys (Command, Option, Shift, and Control) or you "
                                "can use function keys e.g. F3, F4, F5 etc.",
                                "Key Has No Modifier");
    case kLHotKeyReserved:
        return LRefuseAtControl(this, kKeyText,
                                "Sorry, the key you have chosen can't be used as a hot-key. Please choose another key.",
                                "Key Is Reserved");
    case kLHotKeyNoCommand: return LRefuseAtControl(this, kCommandList, "Please select a command", "Command required");
    case kLHotKeyCommandTaken:
        return LRefuseAtControl(this, kCommandList,
                                "Sorry, the command you have chosen already has a hot-key associated with it. "
                                "Please choose another command.",
                                "Command Already Assigned A Key");
    case kLHotKeyAccepted: break;
    }
    // A new entry number is allocated only after every check has passed, so a refused OK never
    // takes one.
    const int entry = m_entry >= 0 ? m_entry : LHotKeyAllocateEntry();
    if (entry < 0 || !LHotKeyWriteEntry(entry, command, m_key))
        return LRefuseAtControl(this, kCommandOK, LFailureText(), "The hot-key could not be saved");
    // Kept so Entry() names the written entry, and a later OK rewrites that entry instead of
    // allocating another.
    m_entry = entry;
    return true;
}

void LHotKeyCaptureDialog::OnHelp() {
    LShowHelpTopic(RootView(), kLHotKeysHelpArticle);
}

void LHotKeyEditor::OnHelp() {
    LShowHelpTopic(RootView(), kLHotKeysHelpArticle);
}
