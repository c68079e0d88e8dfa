/*
 * Builds the Preferences page that switches system-wide hot keys on and lists every stored
 * binding. OnCreate reads the enabled flag and the unavailable reason, attaches the list manager
 * and sorter, then fills the list. Each row's data is its entry number, which EditEntry and
 * DeleteSelected read back, and the list is rebuilt after each saved edit or deletion.
 * UpdateControls derives every enable state from availability, the check box and the selection
 * count. Only the check box waits for CanOK.
 */
#include "app/dialogs/preferences/hot_key_options_page.h"

#include <string>

#include "app/dialogs/controllers/controller_help.h"
#include "app/dialogs/preferences/hot_key_editor.h"
#include "app/dialogs/preferences/hot_key_settings.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/preferences/preferences_pages.h"
#include "devices/hot_keys.h"
#include "devices/hot_keys_registration.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/message_box.h"
#include "ui/window/shortcuts.h"

namespace {

const OpenGenData kHotKeyPageTemplate = {kLPrefsPageWidth, 360, "Hot-Keys", false, &LHotKeyOptionsPage::Build};

}  // namespace

const OpenGenData& LHotKeyOptionsPage::Template() {
    return kHotKeyPageTemplate;
}

void LHotKeyOptionsPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    // The frame as wide as the other pages' frames; the list fills it, the
    // buttons stand at its right. The line under the check box says why no
    // hot keys can be set, when none can.
    const int left = x + kLPrefsGroupX;
    // The buttons are placed leftwards from right, each 106 wide with 7 between: Delete at
    // right-106, Change at right-219 and Add at right-332.
    const int right = left + kLPrefsGroupWidth - 14;
    LCreateCheckBox(window, kEnabled, "Enable system-wide hot-keys", left, y + 14, 520, 21);
    LCreateStaticText(window, kUnavailable, "", nullptr, left, y + 40, kLPrefsGroupWidth, 20);
    LCreateGroupBox(window, kGroup, "Key assignment", left, y + 64, kLPrefsGroupWidth, 280);
    LListStyle style;
    LCreateListView(window, kList, style, left + 14, y + 90, right - left - 14, 200);
    LCreatePushButton(window, kAdd, "Add...", nullptr, right - 332, y + 302, 106, 28);
    LCreatePushButton(window, kChange, "Change...", nullptr, right - 219, y + 302, 106, 28);
    LCreatePushButton(window, kDelete, "Delete...", nullptr, right - 106, y + 302, 106, 28);
}

void LHotKeyOptionsPage::OnCreate() {
    LSetCheck(this, kEnabled, LHotKeysEnabled());
    const std::string unavailable = LHotKeysUnavailableReason();
    // An empty reason means hot keys can be set; otherwise the reason shows under the check box
    // and UpdateControls disables everything.
    m_available = unavailable.empty();
    LSetControlText(this, kUnavailable, unavailable.c_str());
    LShowControl(this, kUnavailable, !m_available);
    // Widths in characters: about a third of the view for the key, the
    // command takes the rest.
    static const LVColDynamicGlobal columns[] = {{"Key", 20, 0, false}, {"Command", 30, 0, true}, {}};
    // The empty last element ends the column array.
    LListViewAttachManagerEntry(this, kList, columns);
    LListViewSetDoubleClickCommand(this, kList, kCommandDoubleClick);
    LListViewSetSelectionCommand(this, kList, kCommandSelection);
    // Attached before FillList so the first fill is already sorted.
    m_sorter.Attach(this, kList);
    FillList();
}

void LHotKeyOptionsPage::OnDestroy() {
    // The list manager is detached before the base class tears the page down.
    LListViewDetachManager(this, kList);
    LPropertyPage::OnDestroy();
}

void LHotKeyOptionsPage::OnSetActive() {
    LListViewResizeColumns(this, kList, 2, 1, 40);
}

void LHotKeyOptionsPage::FillList() {
    LListViewDeleteAllRows(this, kList);
    for (LHotKeyIterator it; it.Next();) {
        char text[260];
        LGetShortcutText(LKey{it.Key(), 0}, text);
        // The row data is the entry number, not the row index, so sorting does not break EditEntry
        // or DeleteSelected.
        const int row = LListViewAddRow(this, kList, text, -1, static_cast<std::uint64_t>(it.Number()));
        const int command = it.Command();
        // Commands out of range or without a name leave the Command cell empty.
        if (command > 0 && command < kLHotKeyCommandCount && kLHotKeyCommandNames[command][0])
            LListViewSetItemText(this, kList, row, 1, kLHotKeyCommandNames[command]);
    }
    LListViewResizeColumns(this, kList, 2, 1, 40);
    m_sorter.Sort();
    // Called last because rebuilding the rows drops the selection that Change and Delete depend
    // on.
    UpdateControls();
}

void LHotKeyOptionsPage::UpdateControls() {
    // The check box is enabled only when hot keys are available. Change needs exactly one selected
    // row, while Delete needs at least one.
    const bool enabled = m_available && LIsButtonChecked(this, kEnabled);
    const int selected = LListViewGetSelectedCount(this, kList);
    LEnableControl(this, kEnabled, m_available);
    for (std::int64_t id : {kGroup, kList, kAdd})
        LEnableControl(this, id, enabled);
    LEnableControl(this, kChange, enabled && selected == 1);
    LEnableControl(this, kDelete, enabled && selected >= 1);
}

void LHotKeyOptionsPage::EditEntry(int entry) {
    LHotKeyEditor editor(entry);
    // The list is rebuilt only when the editor saved; no forbidden list is passed.
    if (editor.Run(this)) FillList();
}

void LHotKeyOptionsPage::DeleteSelected() {
    LMessageBox box(RootView(), "Delete the selected hot-key(s)?", "Delete Hot-Key(s)");
    box.SetStyle(kMessageBoxWarning);
    box.SetButtons("Delete", "Cancel", nullptr);
    if (box.Run() != kMessageBoxButton1) return;
    bool deleted = false;
    // Rows stay in place until FillList runs, so indices stay valid while entries are deleted one
    // by one.
    for (int row = 0, rows = LListViewGetRowCount(this, kList); row < rows; ++row) {
        if (!LListViewIsRowSelected(this, kList, row)) continue;
        // The call comes before "|| deleted" so it runs for every selected row even after an
        // earlier success.
        deleted = LHotKeyDeleteEntry(static_cast<int>(LListViewGetRowData(this, kList, row))) || deleted;
    }
    if (deleted) FillList();
}

void LHotKeyOptionsPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kEnabled:
    case kCommandSelection: return UpdateControls();
    case kAdd: return EditEntry(-1);
    case kChange:
    case kCommandDoubleClick: {
        // A double click arrives even while Change is disabled, so availability and the check box
        // are tested again here.
        if (!m_available || !LIsButtonChecked(this, kEnabled)) return;
        const int row = LListViewGetFirstSelectedRow(this, kList);
        if (row >= 0) EditEntry(static_cast<int>(LListViewGetRowData(this, kList, row)));
        return;
    }
    case kDelete: return DeleteSelected();
    default: LPropertyPage::OnCommand(command, detail);
    }
}

bool LHotKeyOptionsPage::CanOK() {
    // The desktop's own keyboard shortcuts have no switch this program could
    // read or flip (the state reads as unknown), so only our setting changes.
    LHotKeysSetEnabled(LIsButtonChecked(this, kEnabled));
    return true;
}

void LHotKeyOptionsPage::OnHelp() {
    LShowHelpTopic(RootView(), kLHotKeysHelpArticle);
}
