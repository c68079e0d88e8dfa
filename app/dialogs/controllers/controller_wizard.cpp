/*
 * Implements the wizard's five pages and the wizard that runs them around one device slot, the
 * wizard's m_device, which every page holds by pointer. The selection page empties that slot when
 * shown and fills it on Next. The properties and command map pages are holder pages that rebuild
 * their dialog body on each show, so the body reads the current device. The detection page opens
 * the device, polls its status on a timer and writes the learned masks back into it. Run seeds the
 * slot with a placeholder and moves it into the caller's pointer only after a finished run.
 */
#include "app/dialogs/controllers/controller_wizard.h"

#include <QLabel>

#include <algorithm>
#include <string>

#include "app/dialogs/controllers/controller_command_map.h"
#include "app/dialogs/controllers/controller_diagnostics.h"
#include "app/dialogs/controllers/controller_help.h"
#include "app/dialogs/controllers/controller_options_page.h"
#include "app/dialogs/controllers/controller_properties.h"
#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr char kWizardTitle[] = "Controller Setup Wizard";
// Timer ids are each page's own: the selection page uses 1 for its delayed relist, the detection
// page uses 2 for its polling.
constexpr int kWizardPlugTimer = 1;
// Plug notices do not relist at once; each sets timer 1 for this delay, and the list is rebuilt
// when it fires.
constexpr int kWizardPlugDelayMs = 250;
constexpr int kWizardDetectTimer = 2;
constexpr int kWizardDetectTickMs = 100;

const OpenGenData kConnectTemplate = {608, 174, "Connect Controller", false, &LControllerConnectPage::Build};
const OpenGenData kSelectTemplate = {608, 345, "Select Controller", false, &LControllerSelectPage::Build};
// Only 40 high: the page holds a single prompt line.
const OpenGenData kDetectionTemplate = {608, 40, "Controller Button / Pedal Detection", false,
                                        &LControllerDetectionPage::Build};

// Static text whose QLabel wraps within w; a control that is not a QLabel is returned without
// wrapping.
QWidget* WizardWrappedText(LWindow* window, std::int64_t id, const char* text, int x, int y, int w, int h) {
    QWidget* view = LCreateStaticText(window, id, text, nullptr, x, y, w, h);
    if (auto* label = qobject_cast<QLabel*>(view)) label->setWordWrap(true);
    return view;
}

// The holder of a dialog's page: its size, no controls of its own (the page
// builds inside it).
void WizardEmptyPage(LWindow*, int, int, int) {}

// Same size and title as the dialog page, but its builder builds nothing, so the wizard page only
// reserves the space the body is built into in LControllerWizardBodyPage::OnSetActive.
OpenGenData WizardHolderTemplate(const OpenGenData& body) {
    OpenGenData holder = body;
    holder.builder = &WizardEmptyPage;
    return holder;
}

// Compares with the shown text first, so the detection timer's calls with an unchanged prompt do
// not set the label again every tick.
void WizardSetTextIfChanged(LWindow* window, std::int64_t id, const std::string& text) {
    char shown[1024];
    if (text != LGetControlText(window, id, shown)) LSetStaticText(window, id, text.c_str());
}

}  // namespace

// ---- page 1 ------------------------------------------------------------------------------------

const OpenGenData& LControllerConnectPage::Template() {
    return kConnectTemplate;
}

// The wrapped drivers text is 40 high, so the next bullet starts 46 below it, at y+86.
void LControllerConnectPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    LCreateStaticText(window, kEnsure, "Please ensure that:", nullptr, x + 18, y + 12, 572, 21);
    LCreateStaticText(window, kDriversBullet, "*", nullptr, x + 36, y + 40, 12, 21);
    WizardWrappedText(window, kDrivers,
                      "Any drivers provided with the controller have been installed according to the controller "
                      "manufacturer's instructions.",
                      x + 52, y + 40, 538, 40);
    LCreateStaticText(window, kConnectedBullet, "*", nullptr, x + 36, y + 86, 12, 21);
    WizardWrappedText(window, kConnected, "The controller is connected to the computer.", x + 52, y + 86, 538, 21);
    LCreateStaticText(window, kClickNext, "Click Next when complete.", nullptr, x + 18, y + 132, 572, 21);
}

// ---- page 2 ------------------------------------------------------------------------------------

LControllerSelectPage::LControllerSelectPage(std::unique_ptr<LInpDevDevice>* device, LInpDevModelFactoryList& factories)
    : m_device(device),
      m_factories(factories) {
    SetOwner(this);
}

LControllerSelectPage::~LControllerSelectPage() {
    KillAllTimers();
}

const OpenGenData& LControllerSelectPage::Template() {
    return kSelectTemplate;
}

// Both lists share one rectangle; ShowChosenList shows exactly one of them, matching the checked
// radio button.
void LControllerSelectPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    LNewRadioGroup(window);
    LCreateRadioButton(window, kPlugAndPlay, "Plug and Play", x + 18, y + 12, 180, 21);
    LCreateRadioButton(window, kLegacy, "Legacy", x + 210, y + 12, 180, 21);
    LListStyle style;
    LCreateListView(window, kPlugAndPlayList, style, x + 18, y + 42, 572, 232);
    LCreateListView(window, kLegacyList, style, x + 18, y + 42, 572, 232);
    LCreateHyperLinkDefaultRect(window, kDiagnostics, "Show plug and play controller diagnostics");
    LMoveControl(window, kDiagnostics, x + 18, y + 286, 572, 21);
    LCreateHyperLinkDefaultRect(window, kCompatible, "View list of compatible controllers");
    LMoveControl(window, kCompatible, x + 18, y + 312, 572, 21);
}

void LControllerSelectPage::OnCreate() {
    // A single column, ended by an empty entry.
    static const LVColDynamicGlobal columns[] = {{"Controller Type", 40, 0, true}, {}};
    for (std::int64_t list : {kPlugAndPlayList, kLegacyList}) {
        LListViewAttachManagerEntry(this, list, columns);
        LListViewSetSelectionCommand(this, list, kCommandSelection);
    }
    LListViewSetDefaultText(this, kPlugAndPlayList, "No compatible plug and play controllers detected");
    // Plug and Play is checked at first; the legacy list is filled once here, while the
    // plug-and-play list is built each time the page shows.
    LSelectRadioButton(this, kPlugAndPlay, true);
    FillLegacyList();
    ShowChosenList();
    // Device changes come back later as kCommandDevicesChanged in OnCommand.
    EnableDeviceNotifications(kCommandDevicesChanged);
}

// Notifications and timers stop before the lists are detached, so no relist runs against a
// detached list.
void LControllerSelectPage::OnDestroy() {
    DisableDeviceNotifications();
    KillAllTimers();
    for (std::int64_t list : {kPlugAndPlayList, kLegacyList})
        LListViewDetachManager(this, list);
    LWizardPage::OnDestroy();
}

bool LControllerSelectPage::PlugAndPlayChosen() {
    return LIsButtonChecked(this, kPlugAndPlay);
}

void LControllerSelectPage::ShowChosenList() {
    const bool plugAndPlay = PlugAndPlayChosen();
    if (QWidget* list = LGetControl(RootView(), kPlugAndPlayList)) list->setVisible(plugAndPlay);
    if (QWidget* list = LGetControl(RootView(), kLegacyList)) list->setVisible(!plugAndPlay);
}

// Rebuilds the plug-and-play list from a new enumeration and keeps the selection by model key.
// Example: rows for keys A (selected) and B, then a replug enumerates B, A; the rows are sorted by
// display name and the row whose key is A is selected again; if A is gone, row 0 is selected.
void LControllerSelectPage::RefreshPlugAndPlayList() {
    std::string remembered;
    if (const int row = LListViewGetFirstSelectedRow(this, kPlugAndPlayList); row >= 0) {
        const std::uint64_t index = LListViewGetRowData(this, kPlugAndPlayList, row);
        // Row data is an index into m_keys; an index beyond it remembers nothing.
        if (index < m_keys.size()) remembered = m_keys[index];
    }
    LListViewDeleteAllRows(this, kPlugAndPlayList);
    // Clearing m_devices deletes every enumerated device still held, including those not taken by
    // CanOK.
    m_devices.clear();
    m_keys.clear();
    LInpDevEnumerateControllers(m_factories, m_devices);
    for (const std::unique_ptr<LInpDevDevice>& device : m_devices)
        m_keys.emplace_back(device ? device->ModelKey() : "");
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i] && m_devices[i]->Model()) order.push_back(i);
    // stable_sort keeps enumeration order among equal display names, so two alike controllers keep
    // their relative order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::string(m_devices[a]->Model()->displayName) < m_devices[b]->Model()->displayName;
    });
    int reselect = -1;
    for (std::size_t i : order) {
        const int row = LListViewAddRow(this, kPlugAndPlayList, m_devices[i]->Model()->displayName, -1, i);
        // Only the first row with the remembered key is chosen; an empty remembered key never
        // matches.
        if (reselect < 0 && !remembered.empty() && remembered == m_keys[i]) reselect = row;
    }
    // With no match the first row is chosen; with no rows nothing is selected and Next stays off.
    if (reselect < 0 && !order.empty()) reselect = 0;
    if (reselect >= 0) LListViewSelectRow(this, kPlugAndPlayList, reselect);
}

void LControllerSelectPage::FillLegacyList() {
    // Only models reached some other way than USB HID; this catalogue has none.
    for (int i = 0; i < kLInpDevModelCount; ++i) {
        // A row's data is the catalogue index, which CanOK passes back to LGetInputDeviceModel;
        // models with interface 0 or less, or hidden ones, are left out.
        const LInpDevModelInfo* model = LGetInputDeviceModel(i);
        if (model && model->interface > 0 && !model->hidden)
            LListViewAddRow(this, kLegacyList, model->displayName, -1, static_cast<std::uint64_t>(i));
    }
}

void LControllerSelectPage::OnSetActive() {
    m_active = true;
    // The lists have their final size once shown: the column fits them.
    for (std::int64_t list : {kPlugAndPlayList, kLegacyList})
        LListViewResizeColumns(this, list, 1, 0, 40);
    // Coming back to this page drops the earlier choice, so later pages see no device until Next
    // sets a new one.
    if (m_device) m_device->reset();
    if (PlugAndPlayChosen()) RefreshPlugAndPlayList();
    UpdateControls();
}

void LControllerSelectPage::OnKillActive() {
    m_active = false;
    // Only the relist timer stops; notifications stay on, and OnTimer ignores ticks while m_active
    // is false.
    KillTimer(kWizardPlugTimer);
}

void LControllerSelectPage::UpdateControls() {
    // Calls made while the page is not shown must not change Next for whichever page is.
    if (!m_active) return;
    const std::int64_t list = PlugAndPlayChosen() ? kPlugAndPlayList : kLegacyList;
    // Next needs exactly one selected row in the visible list.
    EnableNext(LListViewGetSelectedCount(this, list) == 1);
}

void LControllerSelectPage::OnTimer(int id) {
    // The timer is not set again here, so one notice leads to one relist.
    if (id != kWizardPlugTimer || !IsOpen() || !m_active) return;
    if (!PlugAndPlayChosen()) return;
    RefreshPlugAndPlayList();
    UpdateControls();
}

void LControllerSelectPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kCommandDevicesChanged: SetTimer(kWizardPlugTimer, kWizardPlugDelayMs); return;
    case kCommandKind:
    case kPlugAndPlay:
    case kLegacy:
        ShowChosenList();
        // Switching to plug and play relists, so devices plugged in while the legacy list showed
        // appear.
        if (PlugAndPlayChosen()) RefreshPlugAndPlayList();
        UpdateControls();
        return;
    case kCommandSelection: UpdateControls(); return;
    case kDiagnostics: {
        LControllerDiagnosticsDialog dialog(m_factories);
        dialog.Run(this);
        return;
    }
    case kCompatible: LShowHelpTopic(RootView(), "inpdev-compatible"); return;
    default: LWizardPage::OnCommand(command, detail);
    }
}

bool LControllerSelectPage::CanOK() {
    std::unique_ptr<LInpDevDevice> chosen;
    const bool plugAndPlay = PlugAndPlayChosen();
    const std::int64_t list = plugAndPlay ? kPlugAndPlayList : kLegacyList;
    const int row = LListViewGetFirstSelectedRow(this, list);
    // With no selection, Next does nothing and shows nothing.
    if (row < 0) return false;
    const std::uint64_t data = LListViewGetRowData(this, list, row);
    if (plugAndPlay) {
        // The very device of the row, so of two alike the one chosen.
        if (data < m_devices.size()) chosen = std::move(m_devices[data]);
    } else if (const LInpDevModelInfo* model = LGetInputDeviceModel(static_cast<int>(data))) {
        // A legacy choice gets a new device from the factory by the model's key; a null result
        // goes to the failure branch below.
        chosen = m_factories.CreateForKey(model->key);
    }
    // Both kinds are probed; a plug-and-play slot already moved out is null and fails here too.
    if (!chosen || !chosen->Probe()) {
        chosen.reset();
        LMessageBoxCritical(this, "Controller initialization failed.", kWizardTitle);
        // The row's device is gone from the list: show what is there now.
        if (plugAndPlay) RefreshPlugAndPlayList();
        // Next is judged again against the rebuilt list's selection.
        UpdateControls();
        return false;
    }
    // Only a probed device reaches the wizard's slot; assigning deletes whatever the slot held.
    if (m_device) *m_device = std::move(chosen);
    return true;
}

void LControllerSelectPage::OnHelp() {
    LShowHelpTopic(RootView(), kLControllerWizardHelpArticle);
}

// ---- page 4 ------------------------------------------------------------------------------------

LControllerDetectionPage::LControllerDetectionPage(std::unique_ptr<LInpDevDevice>* device)
    : m_device(device) {
    SetOwner(this);
}

LControllerDetectionPage::~LControllerDetectionPage() {
    KillAllTimers();
}

const OpenGenData& LControllerDetectionPage::Template() {
    return kDetectionTemplate;
}

void LControllerDetectionPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    LCreateStaticText(window, kPrompt, "", nullptr, x + 18, y + 10, 572, 21);
}

void LControllerDetectionPage::OnSetActive() {
    // Next stays off until detection is done.
    EnableNext(false);
    LInpDevDevice* device = Device();
    if (!device) {
        // With no device the detector starts with no buttons, no timer is set, and Next stays off.
        m_detector.Start(0, 0);
        return;
    }
    const std::uint64_t buttons = device->GetButtonCount();
    // One mask per button, all zero, before detection fills them.
    device->ButtonMasks().assign(buttons, 0);
    // Open's result is not checked; the status read right after is the detector's starting mask.
    device->Open(true);
    m_detector.Start(buttons, device->CurrentStatus().mask);
    ShowPrompt();
    // If the detector is already done, Next is enabled without polling; otherwise polling starts.
    if (m_detector.Done())
        EnableNext(true);
    else
        SetTimer(kWizardDetectTimer, kWizardDetectTickMs);
}

void LControllerDetectionPage::OnKillActive() {
    // Leaving the page stops polling and closes the device OnSetActive opened.
    KillTimer(kWizardDetectTimer);
    if (LInpDevDevice* device = Device()) device->Close();
}

void LControllerDetectionPage::OnDestroy() {
    // Goes through OnKillActive, so a cancel on this page also closes the device.
    OnKillActive();
    LWizardPage::OnDestroy();
}

void LControllerDetectionPage::ShowPrompt() {
    WizardSetTextIfChanged(this, kPrompt, m_detector.Prompt());
}

void LControllerDetectionPage::OnTimer(int id) {
    LInpDevDevice* device = Device();
    if (id != kWizardDetectTimer || !IsOpen() || !device) return;
    // Step takes the live status mask each tick and returns whether this tick counted a button.
    const bool counted = m_detector.Step(device->CurrentStatus().mask);
    // The device's masks are replaced after every tick, so partial results are already in the
    // device.
    device->ButtonMasks() = m_detector.Masks();
    ShowPrompt();
    if (counted && m_detector.Done()) {
        EnableNext(true);
        LWizard* wizard = Wizard();
        // Once the last button counts, OK is posted so the wizard goes on by itself, only while it
        // is visible; the timer is not set again.
        if (wizard && wizard->IsVisible()) wizard->PostCommand(kCommandOK);
        return;
    }
    // Set again each tick, so polling goes on until detection is done or the page is left.
    SetTimer(kWizardDetectTimer, kWizardDetectTickMs);
}

void LControllerDetectionPage::OnHelp() {
    LShowHelpTopic(RootView(), kLControllerWizardHelpArticle);
}

// ---- pages 3 and 5 ----------------------------------------------------------------------------

template <class Body> void LControllerWizardBodyPage<Body>::OnSetActive() {
    // The old body goes first, then a new one in wizard mode, built from the body's own template
    // into the holder's space.
    m_body.reset();
    m_body = std::make_unique<Body>(m_device, true);
    m_body->CreateFromTemplate(this, Body::Template());
    // A null page view is simply not shown.
    if (QWidget* view = m_body->PageView()) view->show();
}

template <class Body> void LControllerWizardBodyPage<Body>::OnHelp() {
    LShowHelpTopic(RootView(), kLControllerWizardHelpArticle);
}

// Explicit instantiations for the two bodies the wizard uses, since these member definitions are
// only in this file.
template class LControllerWizardBodyPage<LControllerPropertiesPage>;
template class LControllerWizardBodyPage<LControllerCommandMapPage>;

// ---- the wizard --------------------------------------------------------------------------------

LControllerSetupWizard::LControllerSetupWizard(LInpDevModelFactoryList& factories)
    : m_select(&m_device, factories),
      m_properties(&m_device),
      m_detection(&m_device),
      m_commandMap(&m_device) {}

LControllerSetupWizard::~LControllerSetupWizard() = default;

bool LControllerSetupWizard::Run(LWindow* parent, std::unique_ptr<LInpDevDevice>& device) {
    // A placeholder for the pages before selection; the select page drops it when shown and sets
    // the chosen device on Next.
    m_device = std::make_unique<LInpDevPlaceholderDevice>();
    AddPageFromTemplate(&m_connect, kConnectTemplate, "Connect Controller", "Is your controller connected and working?",
                        false);
    AddPageFromTemplate(&m_select, kSelectTemplate, "Select Controller", "What type of controller are you using?",
                        true);
    // Body pages get a holder template of the same size whose builder builds nothing.
    AddPageFromTemplate(&m_properties, WizardHolderTemplate(LControllerPropertiesPage::Template()),
                        "Controller Properties", "View and configure properties of the selected controller.", true);
    AddPageFromTemplate(&m_detection, kDetectionTemplate, "Controller Button / Pedal Detection",
                        "Detecting button / pedal states.", true);
    AddPageFromTemplate(&m_commandMap, WizardHolderTemplate(LControllerCommandMapPage::Template()),
                        "Controller Command Map / Test",
                        "Map buttons / pedals to program commands, and test the controller state.", true);
    // The wizard is modal over the parent's root view, or over none without a parent.
    const bool finished = DoModal(parent ? parent->RootView() : nullptr, kWizardTitle);
    // Cancel, or a finish with an empty slot, deletes the wizard's device and leaves the caller's
    // pointer untouched.
    if (!finished || !m_device) {
        m_device.reset();
        return false;
    }
    // This move assignment deletes the caller's old device.
    device = std::move(m_device);
    return true;
}

bool LRunControllerSetupWizard(LWindow* parent, LInpDevModelFactoryList& factories,
                               std::unique_ptr<LInpDevDevice>& device) {
    // A new wizard for each run, so no page keeps state from an earlier run.
    LControllerSetupWizard wizard(factories);
    return wizard.Run(parent, device);
}

std::unique_ptr<LControllerOptionsPage> LMakeControllerOptionsPageWithWizard(LInpDevManager& manager, bool openWizard) {
    auto page = std::make_unique<LControllerOptionsPage>(manager, openWizard);
    // The runner holds manager by reference, so manager must outlive the page.
    page->SetWizardRunner([&manager](LWindow* parent, std::unique_ptr<LInpDevDevice>& device) {
        return LRunControllerSetupWizard(parent, manager.Factories(), device);
    });
    return page;
}
