/*
 * Builds the controller command map. The "Commands" page lists one row per button, with the button
 * index as the row data and the command key in a hidden column. It polls the device's held mask
 * every 100 ms into the "Pressed" column. The "Change Command" dialog and Reset write the device's
 * command map directly and then refill the rows. The page's CanOK copies each row's hidden key
 * back, and LRunControllerCommandMap shows the page on a clone through the shared clone sheet.
 */
#include "app/dialogs/controllers/controller_command_map.h"

#include <string>

#include "app/dialogs/controllers/controller_clone_sheet.h"
#include "app/dialogs/controllers/controller_help.h"
#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_window.h"

namespace {

constexpr char kNoAction[] = "No action";
constexpr int kCommandMapTimer = 2;
constexpr int kCommandMapTickMs = 100;

const OpenGenData kChangeCommandTemplate = {560, 143, "Change Command", false, &LControllerChangeCommandDialog::Build};
const OpenGenData kCommandMapTemplate = {640, 438, "Commands", false, &LControllerCommandMapPage::Build};

// The label a command list shows for a row of the table.
std::string ControllerCommandLabel(const LInpDevCommand& command) {
    // Tap-lock commands get " *", matching the note shown under the lists.
    return std::string(command.label) + (command.tapLock ? " *" : "");
}

// The command map entry of a button ("" past the map's end).
std::string& ControllerCommandKey(LInpDevDevice& device, std::uint64_t button) {
    std::vector<std::string>& map = device.CommandMap();
    // The map grows so the index is valid, with new entries empty. Example: size 2, button 4
    // resizes to 5. The caller can then assign through the returned reference, which the dialog's
    // and page's CanOK do.
    if (map.size() <= button) map.resize(button + 1);
    return map[button];
}

}  // namespace

// ---- "Change Command" -------------------------------------------------------------------------

void LControllerChangeCommandDialog::Build(LWindow* window, int x, int y, int topLevel) {
    LCreateStaticText(window, kButtonLabel, "Select a Button / Pedal:", nullptr, x + 20, y + 16, 180, 21);
    LCreatePullDownList(window, kButtonList, x + 206, y + 13, 334, 24);
    LCreateStaticText(window, kCommandLabel, "Select a Command:", nullptr, x + 20, y + 50, 180, 21);
    LCreatePullDownList(window, kCommandList, x + 206, y + 47, 334, 24);
    LCreateStaticText(window, kNote, kLControllerTapLockNote, nullptr, x + 20, y + 80, 520, 17);
    LCreateSeparator(window, kLine, x + 20, y + 101, 520);
    // Without a top-level window no OK/Cancel buttons are made, and the layout ends at the
    // separator.
    if (!topLevel) return;
    LCreateOKButton(window, x + 440, y + 109, 100);
    LCreateCancelButton(window, x + 328, y + 109, 100);
}

bool LControllerChangeCommandDialog::Run(LWindow* parent) {
    return DoModalFromTemplate(parent ? parent->RootView() : nullptr, kChangeCommandTemplate);
}

void LControllerChangeCommandDialog::OnCreate() {
    const std::uint64_t buttons = m_device.GetButtonCount();
    for (std::uint64_t b = 0; b < buttons; ++b)
        LPullDownListAddItem(this, kButtonList, m_device.GetButtonName(b).c_str());
    // "No action" takes list index 0, so each command table row sits at its table index + 1; the
    // loop stops at the row with a null key.
    LPullDownListAddItem(this, kCommandList, kNoAction);
    for (const LInpDevCommand* row = LInpDevCommandTable; row->key; ++row)
        LPullDownListAddItem(this, kCommandList, ControllerCommandLabel(*row).c_str());
    // A button index outside the device's range falls back to the first button.
    if (m_button < 0 || static_cast<std::uint64_t>(m_button) >= buttons) m_button = 0;
    LPullDownListSelectIndex(this, kButtonList, m_button);
    // Picking another button sends kButtonList, which OnCommand answers by showing that button's
    // command.
    LPullDownListSetSelectionCommand(this, kButtonList, static_cast<std::uint32_t>(kButtonList));
    ShowCommandOfButton();
    CenterOnParent();
}

void LControllerChangeCommandDialog::ShowCommandOfButton() {
    const int button = LPullDownListGetSelectedIndex(this, kButtonList);
    const LInpDevCommand* command =
        button < 0 ? nullptr
                   : LInpDevFindCommand(LInpDevCommandTable,
                                        ControllerCommandKey(m_device, static_cast<std::uint64_t>(button)).c_str());
    // A key not found in the table, including an empty one, selects "No action". Example: the
    // table's third row gives index 2 + 1 = 3.
    LPullDownListSelectIndex(this, kCommandList, command ? static_cast<int>(command - LInpDevCommandTable) + 1 : 0);
}

void LControllerChangeCommandDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kButtonList) return ShowCommandOfButton();
    LDialog::OnCommand(command, detail);
}

bool LControllerChangeCommandDialog::CanOK() {
    const int button = LPullDownListGetSelectedIndex(this, kButtonList);
    if (button < 0) return true;
    const int index = LPullDownListGetSelectedIndex(this, kCommandList);
    ControllerCommandKey(m_device, static_cast<std::uint64_t>(button)) =
        index > 0 ? LInpDevCommandTable[index - 1].key : "";
    return true;
}

// ---- "Commands" -------------------------------------------------------------------------------

LControllerCommandMapPage::LControllerCommandMapPage(std::unique_ptr<LInpDevDevice>* device, bool wizardMode)
    : m_device(device),
      m_wizardMode(wizardMode) {
    SetOwner(this);
}

LControllerCommandMapPage::~LControllerCommandMapPage() {
    KillAllTimers();
}

const OpenGenData& LControllerCommandMapPage::Template() {
    return kCommandMapTemplate;
}

void LControllerCommandMapPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    LListStyle style;
    LCreateListView(window, kList, style, x + 18, y + 14, 604, 340);
    LCreateStaticText(window, kNote, kLControllerTapLockNote, nullptr, x + 18, y + 364, 604, 17);
    LCreatePushButton(window, kChange, "Change a Command", nullptr, x + 238, y + 394, 180, 28);
    LCreatePushButton(window, kReset, "Reset to default commands", nullptr, x + 426, y + 394, 196, 28);
}

void LControllerCommandMapPage::OnCreate() {
    // The columns are button, command, pressed and key, and the empty entry ends the list. The key
    // column is hidden and holds the value CanOK writes back.
    static const LVColDynamicGlobal columns[] = {
        {"Button / Pedal", 20, 0, false}, {"Command", 28, 0, true}, {"Pressed", 9, 0, false}, {"Key", 1, 0, false}, {}};
    LListViewAttachManagerEntry(this, kList, columns);
    LListViewShowColumn(this, kList, kColumnKey, false);
    if (LInpDevDevice* device = Device()) {
        const std::uint64_t buttons = device->GetButtonCount();
        for (std::uint64_t b = 0; b < buttons; ++b)
            LListViewAddRow(this, kList, device->GetButtonName(b).c_str(), -1, b);
        FillCommands();
        // The device is opened while the page is up, and OnDestroy closes it.
        device->Open(true);
    }
    LListViewResizeColumns(this, kList, 3, 1, 40);
    SetTimer(kCommandMapTimer, kCommandMapTickMs);
}

void LControllerCommandMapPage::OnDestroy() {
    KillTimer(kCommandMapTimer);
    if (LInpDevDevice* device = Device()) device->Close();
    LListViewDetachManager(this, kList);
    LPropertyPage::OnDestroy();
}

void LControllerCommandMapPage::FillCommands() {
    LInpDevDevice* device = Device();
    if (!device) return;
    for (int row = 0, rows = LListViewGetRowCount(this, kList); row < rows; ++row) {
        const std::uint64_t button = LListViewGetRowData(this, kList, row);
        const LInpDevCommand* command =
            LInpDevFindCommand(LInpDevCommandTable, ControllerCommandKey(*device, button).c_str());
        LListViewSetItemText(this, kList, row, kColumnCommand,
                             command ? ControllerCommandLabel(*command).c_str() : kNoAction);
        // The hidden key is left empty for no command, so CanOK then stores an empty entry.
        LListViewSetItemText(this, kList, row, kColumnKey, command ? command->key : "");
    }
}

void LControllerCommandMapPage::OnTimer(int id) {
    // A stray id or a closed page returns without re-arming, which ends the polling.
    if (id != kCommandMapTimer || !IsOpen()) return;
    if (LInpDevDevice* device = Device()) {
        const std::uint64_t mask = device->CurrentStatus().mask;
        char text[260];
        for (int row = 0, rows = LListViewGetRowCount(this, kList); row < rows; ++row) {
            const std::uint64_t button = LListViewGetRowData(this, kList, row);
            // Only buttons 0 to 63 fit in the 64-bit mask, and the guard keeps the shift below 64.
            // Example: mask 5 marks buttons 0 and 2 "Yes".
            const char* pressed = button < 64 && (mask >> button & 1) ? "Yes" : "";
            // Only a change is written, so a selection or scroll is never disturbed.
            if (std::string(LListViewGetItemText(this, kList, row, kColumnPressed, text)) != pressed)
                LListViewSetItemText(this, kList, row, kColumnPressed, pressed);
        }
    }
    SetTimer(kCommandMapTimer, kCommandMapTickMs);
}

void LControllerCommandMapPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    LInpDevDevice* device = Device();
    if (command == kChange && device) {
        const int row = LListViewGetFirstSelectedRow(this, kList);
        // With no row selected, the dialog opens on the first button.
        const int button = row < 0 ? 0 : static_cast<int>(LListViewGetRowData(this, kList, row));
        LControllerChangeCommandDialog dialog(*device, m_wizardMode, button);
        // The list is refilled only after OK, because the dialog has already written the device's
        // map.
        if (dialog.Run(this)) FillCommands();
        return;
    }
    if (command == kReset && device) {
        // The defaults replace the device's map, and the refill then shows them and resets the
        // hidden keys.
        LInpDevDefaultCommandMaps::Apply(*device);
        FillCommands();
        return;
    }
    LPropertyPage::OnCommand(command, detail);
}

bool LControllerCommandMapPage::CanOK() {
    LInpDevDevice* device = Device();
    if (!device) return true;
    char key[260];
    for (int row = 0, rows = LListViewGetRowCount(this, kList); row < rows; ++row)
        ControllerCommandKey(*device, LListViewGetRowData(this, kList, row)) =
            LListViewGetItemText(this, kList, row, kColumnKey, key);
    return true;
}

void LControllerCommandMapPage::OnHelp() {
    // Wizard mode opens the wizard's help article, and the sheet opens the controller options
    // topic.
    LShowHelpTopic(RootView(), m_wizardMode ? kLControllerWizardHelpArticle : "options-controller");
}

bool LRunControllerCommandMap(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device) {
    return LRunControllerSheetOnClone(parent, manager, device, "Controller Command Map / Test", kCommandMapTemplate,
                                      [](std::unique_ptr<LInpDevDevice>* clone) {
                                          // The sheet always runs the page outside wizard mode.
                                          return std::make_unique<LControllerCommandMapPage>(clone, false);
                                      });
}
