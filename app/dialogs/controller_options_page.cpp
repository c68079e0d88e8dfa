/*
 * Builds and runs the Controller preferences page. The constructor takes an edit copy of the
 * manager's device and opens it. OnCreate loads the stored settings into the controls and starts a
 * status timer, so RefreshStatus reads the device every 100 ms and re-enables the controls through
 * UpdateControls. The wizard and Command Map buttons go through RunOnDevice, which pauses that
 * polling while their dialog runs. CanOK stores the check boxes and the copy's settings, and plug
 * notifications arrive as a command that schedules one delayed refresh.
 */
#include "app/dialogs/controller_options_page.h"

#include <QLabel>

#include <cstdlib>
#include <string>

#include "app/dialogs/controller_command_map.h"
#include "app/dialogs/controller_properties.h"
#include "devices/input_device_settings.h"
#include "app/dialogs/options_dialog.h"
#include "app/dialogs/preferences_pages.h"
#include "devices/input_device.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "ui/controls/control_api_buttons.h"
#include "ui/controls/control_api_inputs.h"
#include "ui/controls/control_api_views.h"
#include "ui/controls/static_text.h"
#include "ui/window/window_geometry.h"
#include "ui/window/cocoa_window.h"

namespace {

constexpr char kControllerProduct[] = "Vantrel Dictate Digital Dictation Software";
// Timer ids; OnTimer tells them apart, and the plug and status timers share one refresh path.
constexpr int kPlugTimer = 1;
constexpr int kStatusTimer = 2;
constexpr int kWizardTimer = 3;
constexpr int kStatusTickMs = 100;
constexpr int kPlugDelayMs = 250;

// The page is the shared preferences page width and 420 high, and Build lays out its controls.
const OpenGenData kControllerPageTemplate = {kLPrefsPageWidth, 420, "Controller", false,
                                             &LControllerOptionsPage::Build};

// A label's text set only when it changed (no flicker, no relayout).
void ControllerSetTextIfChanged(LWindow* window, std::int64_t id, const std::string& text) {
    // Buffer that LGetControlText fills with the label's current text for the comparison.
    char shown[1024];
    if (text != LGetControlText(window, id, shown)) LSetStaticText(window, id, text.c_str());
}

}  // namespace

// LMakerPageUrl writes the address into the buffer, and the return copies it into a std::string.
std::string LControllerSupplierUrl() {
    char url[260];
    LMakerPageUrl(url, "vantrel/controllers");
    return url;
}

// m_runProperties starts as the stock Properties sheet, while m_runWizard stays empty until
// SetWizardRunner, so the wizard button is disabled until then.
LControllerOptionsPage::LControllerOptionsPage(LInpDevManager& manager, bool openWizard)
    : m_manager(manager),
      m_device(manager.CreateEditCopy()),
      m_openWizard(openWizard),
      m_runProperties([this](LWindow* parent, std::unique_ptr<LInpDevDevice>& device) {
          return LRunControllerProperties(parent, m_manager, device);
      }) {
    SetOwner(this);
    // A null edit copy leaves the page without a device, and every later use tests m_device first.
    if (m_device) m_device->Open(true);
}

LControllerOptionsPage::~LControllerOptionsPage() {
    // Timers are stopped here as well, so none can fire on a page that is being destroyed.
    KillAllTimers();
}

const OpenGenData& LControllerOptionsPage::Template() {
    return kControllerPageTemplate;
}

void LControllerOptionsPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    // The frames as wide as the other pages' frames; the buttons at their right.
    const int left = x + kLPrefsGroupX;
    const int width = kLPrefsGroupWidth;
    // The buttons' right edge is 14 inside the frame. Properties starts at right - 348 and is 160
    // wide, so it ends at right - 188, 8 before Command map, which starts at right - 180 and is
    // 180 wide, ending at right.
    const int right = left + width - 14;
    // Word wrap lets the long intro break across its 48-pixel height; a control that isn't a
    // QLabel just gets no wrap.
    if (auto* intro = qobject_cast<QLabel*>(LCreateStaticText(window, kIntro, "", nullptr, left, y + 12, width, 48)))
        intro->setWordWrap(true);
    LCreateCheckBox(window, kEnabled, "Enable hand-held or foot pedal controller", left, y + 68, width, 21);
    LCreatePushButton(window, kWizard, "Controller setup wizard...", nullptr, left, y + 96, 220, 28);
    LCreateGroupBox(window, kActiveGroup, "Active controller", left, y + 134, width, 120);
    LCreateStaticText(window, kControllerLabel, "Controller:", nullptr, left + 14, y + 160, 100, 21);
    LCreateStaticText(window, kController, "", nullptr, left + 120, y + 160, right - left - 120, 21);
    LCreateStaticText(window, kStatusLabel, "Status:", nullptr, left + 14, y + 186, 100, 21);
    LCreateStaticText(window, kStatus, "", nullptr, left + 120, y + 186, right - left - 120, 21);
    LCreatePushButton(window, kProperties, "Properties...", nullptr, right - 348, y + 214, 160, 28);
    LCreatePushButton(window, kCommandMap, "Command map / test...", nullptr, right - 180, y + 214, 180, 28);
    LCreateGroupBox(window, kTapLockGroup, "Tap lock", left, y + 264, width, 84);
    LCreateCheckBox(window, kTapLock, "Enable tap lock (i.e. commands can continue after button / pedal release)",
                    left + 14, y + 290, right - left - 14, 21);
    LCreateCheckBox(window, kUnlockTimeOut,
                    "Enable unlock time-out (i.e. tap lock setting is ignored for long presses)", left + 14, y + 316,
                    right - left - 14, 21);
    LCreateHyperLinkDefaultRect(window, kPurchase, "Purchase compatible controller from recommended supplier");
    // The link is created at a default rectangle and only then moved under the tap lock frame.
    LMoveControl(window, kPurchase, left, y + 360, width, 21);
}

void LControllerOptionsPage::OnCreate() {
    const std::string intro = std::string(kControllerProduct) +
                              " can be controlled by a hand-held or foot pedal controller. If you have purchased a "
                              "controller, please connect it now and click on \"Controller setup wizard\"";
    LSetStaticText(this, kIntro, intro.c_str());
    LSetCheck(this, kEnabled, kLInpDevEnabled.On());
    LSetCheck(this, kTapLock, kLInpDevTapLockEnabled.On());
    // Any non-zero stored time-out checks the box, although CanOK only ever writes 750 or 0.
    LSetCheck(this, kUnlockTimeOut, kLInpDevTapLockTimeOutMs.Read() != 0);
    LSetHyperLinkURL(this, kPurchase, LControllerSupplierUrl().c_str());
    // A delay of 0 gives the first status reading at once instead of after a tick.
    SetTimer(kStatusTimer, 0);
    // When the page was opened for the wizard, the wizard timer posts kWizard shortly after the
    // page shows.
    if (m_openWizard) SetTimer(kWizardTimer, 100);
    // Without a USB watch the 100 ms status reading still follows plugs.
    EnableDeviceNotifications(kCommandDevicesChanged);
}

void LControllerOptionsPage::OnDestroy() {
    DisableDeviceNotifications();
    KillAllTimers();
    LPropertyPage::OnDestroy();
}

void LControllerOptionsPage::UpdateControls() {
    const bool enabled = LIsButtonChecked(this, kEnabled);
    // A "real" controller needs the box checked, a device, a model, and a model interface other
    // than -1. A working one ("ok") must also report kLInpDevStatusOK. Tap lock follows "real";
    // Properties and Command map follow "ok".
    const bool real = enabled && m_device && m_device->Model() && m_device->Model()->interface != -1;
    const bool ok = real && m_device->CurrentStatus().code == kLInpDevStatusOK;
    // The active-controller frame and its labels follow the check box alone, whatever the device.
    for (std::int64_t id : {kActiveGroup, kControllerLabel, kController, kStatusLabel, kStatus})
        LEnableControl(this, id, enabled);
    LEnableControl(this, kWizard, enabled && m_runWizard != nullptr);
    LEnableControl(this, kTapLockGroup, real);
    LEnableControl(this, kTapLock, real);
    LEnableControl(this, kProperties, ok && m_runProperties != nullptr);
    LEnableControl(this, kCommandMap, ok);
    // The unlock time-out only makes sense with tap lock on, so it also needs the tap lock box
    // checked.
    LEnableControl(this, kUnlockTimeOut, real && LIsButtonChecked(this, kTapLock));
}

void LControllerOptionsPage::RefreshStatus() {
    std::string name;
    std::string status;
    if (m_device) {
        if (m_device->Model()) name = m_device->Model()->displayName;
        const LInpDevStatus current = m_device->CurrentStatus();
        status = LInpDevStatusText(current.code);
        // Only the error status carries extra text, which is appended after a colon.
        if (current.code == kLInpDevStatusError) status += std::string(": ") + current.text;
    }
    // Without a device, both labels are cleared to empty text.
    ControllerSetTextIfChanged(this, kController, name);
    ControllerSetTextIfChanged(this, kStatus, status);
    UpdateControls();
}

void LControllerOptionsPage::OnTimer(int id) {
    // A closed page ignores every timer and re-arms none, so polling stays stopped.
    if (!IsOpen()) return;
    switch (id) {
    case kPlugTimer:
    case kStatusTimer:
        // While RunOnDevice has polling paused, a tick neither refreshes nor re-arms; RunOnDevice
        // restarts the status timer itself.
        if (!m_statusRunning) return;
        RefreshStatus();
        // Only the status timer re-arms here; the plug timer gives one refresh per notification.
        if (id == kStatusTimer) SetTimer(kStatusTimer, kStatusTickMs);
        return;
    // Posting the command runs the wizard through OnCommand once the timer handler has returned.
    case kWizardTimer: PostCommand(static_cast<std::uint32_t>(kWizard)); return;
    default: return;
    }
}

void LControllerOptionsPage::RunOnDevice(const DeviceRunner& runner, bool wholeDevice) {
    // A whole-device run without a runner (no wizard set) does nothing at all, and polling is not
    // paused.
    if (!runner && wholeDevice) return;
    m_statusRunning = false;
    KillTimer(kStatusTimer);
    // The device is closed while the runner has it and then reopened. The reopen acts on whatever
    // m_device holds afterwards, which may be a device the runner put in its place.
    if (wholeDevice && m_device) m_device->Close();
    if (runner) runner(this, m_device);
    if (wholeDevice && m_device) m_device->Open(true);
    m_statusRunning = true;
    // Polling restarts with an immediate reading, so the labels show the device as it is after the
    // dialog.
    SetTimer(kStatusTimer, 0);
}

void LControllerOptionsPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kEnabled:
        // Unchecking throws away the edit copy and puts a placeholder in its place. Checking the
        // box again keeps that placeholder.
        if (!LIsButtonChecked(this, kEnabled)) m_device = std::make_unique<LInpDevPlaceholderDevice>();
        RefreshStatus();
        return;
    case kTapLock: UpdateControls(); return;
    case kWizard: RunOnDevice(m_runWizard, true); return;
    case kProperties:
        // Properties runs straight on the device, with polling still going.
        if (m_runProperties) m_runProperties(this, m_device);
        return;
    case kCommandMap:
        // The command map runs with wholeDevice false, so the page's device stays open. The sheet
        // works on a clone and reopens the held device when it ends.
        RunOnDevice(
            [this](LWindow* parent, std::unique_ptr<LInpDevDevice>& device) {
                return LRunControllerCommandMap(parent, m_manager, device);
            },
            false);
        return;
    // A plug change waits 250 ms before the status is read again.
    case kCommandDevicesChanged: SetTimer(kPlugTimer, kPlugDelayMs); return;
    default: LPropertyPage::OnCommand(command, detail);
    }
}

bool LControllerOptionsPage::CanOK() {
    const bool tapLock = LIsButtonChecked(this, kTapLock);
    kLInpDevEnabled.Write(LIsButtonChecked(this, kEnabled));
    kLInpDevTapLockEnabled.Write(tapLock);
    // The time-out is stored as kUnlockTimeOutMs (750) when the box is checked and 0 otherwise.
    kLInpDevTapLockTimeOutMs.Write(LIsButtonChecked(this, kUnlockTimeOut) ? kUnlockTimeOutMs : 0);
    if (m_device) {
        m_device->Close();
        // The device is closed before its settings are written.
        m_device->WriteSettings();
    }
    return true;
}

void LControllerOptionsPage::OnHelp() {
    LShowHelpTopic(RootView(), "options-controller");
}
