// The Controller page in a sheet over a controller manager whose configured
// pedal is a scripted HID device: the live status, the tap-lock switches and
// what OK stores in "InputDevice", turning support off, and an unplug seen
// while the page is up.
#include "app/dialogs/controllers/controller_options_page.h"

#include "app/dialogs/controllers/controller_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/input_device.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/page_sheet_support.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/devices/recording_listener.h"
#include "tests/platform/device_notify/fake_usb_source.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/hyperlink.h"

namespace {

using namespace vd::test;
using Page = LControllerOptionsPage;

// Reads one value through a zeroed buffer of the store's text size with an empty default, so a
// value that is not stored reads back as "", which is what the tests expect once support is off.
std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize] = {};
    LSettingsRead(section, name, "", value);
    return value;
}

// Copies the control's text out of a 1024-char stack buffer into a std::string before the buffer
// goes out of scope.
std::string Text(LWindow* page, std::int64_t id) {
    char text[1024];
    return LGetControlText(page, id, text);
}

// The configured controller: a Philips 2320 pedal at the path.
void ConfigurePedal(const char* tapLock, const char* timeOut) {
    // Deleting the whole tree first stops values from an earlier case or test from reaching this
    // one. tapLock and timeOut are stored exactly as given, so callers pass "0"/"1" and a
    // millisecond count as text.
    LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    LSettingsWrite("InputDevice", "Enabled", "1");
    LSettingsWrite("InputDevice", "TapLockEnabled", tapLock);
    LSettingsWrite("InputDevice", "TapLockTimeOutMS", timeOut);
    LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
    LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw1");
    // The three actions go to CommandMap/0, /1 and /2 in that order, so CommandMap/1 holds "Play".
    // The OK test reads that entry back to show that storing the page leaves the command map as
    // configured.
    const char* commands[] = {"Rec", "Play", "Rew"};
    for (int b = 0; b < 3; ++b)
        LSettingsWrite(("InputDevice/1/CommandMap/" + std::to_string(b)).c_str(), "Action", commands[b]);
}

// Shows a Page built over manager in a sheet titled "Preferences" and runs body inside it. The
// result is what RunPageInSheet reports; the OK test expects true.
bool RunPage(LInpDevManager& manager, const std::function<void(LWindow* sheet, Page& page)>& body) {
    return RunPageInSheet<Page>("Preferences", body, manager, false);
}

class ControllerOptionsPageTest : public ::testing::Test {
protected:
    // The model catalogue is set up before the backend plugs the pedal at "/dev/hidraw1", the same
    // path ConfigurePedal stores, so the manager can find the configured pedal among the plugged
    // ones.
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        LInitInputDeviceModels();
        m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    }
    // Blocks until the listener has recorded "ready", so no page opens over a manager that has not
    // started. The page tests still poll the status text, because it fills in after the page
    // shows.
    void Start(LInpDevManager& manager) {
        manager.Start(&m_listener);
        ASSERT_TRUE(m_listener.WaitFor("ready"));
    }

    // The backend owns the scripted devices. m_pedal keeps the handle so that a test can unplug
    // the pedal and plug in a new one.
    FakeHidBackend m_backend;
    std::shared_ptr<FakeHidDevice> m_pedal;
    RecordingListener m_listener;
};

TEST_F(ControllerOptionsPageTest, ok_stores_the_tap_lock_switches_and_the_controller) {
    struct Case {
        bool tapLock;
        bool timeOut;
        const char* storedTapLock;
        const char* storedTimeOut;
    };
    // The time-out switch is only clicked when tap lock is on, because it stays disabled
    // otherwise. Unlocking with the time-out box stores "750", and leaving it unticked stores "0".
    // So {true, true} must read back "1" and "750", and tap lock off stores "0" and "0".
    const Case cases[] = {
        {true, false, "1", "0"},
        {true, true, "1", "750"},
        {false, false, "0", "0"},
    };
    for (const Case& c : cases) {
        // Labels the case by its two flags; for example tap lock on with time-out off prints "10".
        SCOPED_TRACE(std::to_string(c.tapLock) + std::to_string(c.timeOut));
        // Every case starts with both switches stored off, so anything stored afterwards comes
        // from the clicks.
        ConfigurePedal("0", "0");
        LInpDevManager manager;
        Start(manager);
        const bool ok = RunPage(manager, [&](LWindow* sheet, Page& page) {
            EXPECT_NE(Text(&page, Page::kIntro).find("Vantrel Dictate Digital Dictation Software can be controlled"),
                      std::string::npos);
            // The status is filled in after the page shows, so the test waits up to 3 s for "OK"
            // before it checks the controller name and which controls are enabled.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
            EXPECT_EQ(Text(&page, Page::kController), "Philips Foot Control 2320 (USB)");
            EXPECT_TRUE(Control(&page, Page::kCommandMap)->isEnabled());
            EXPECT_TRUE(Control(&page, Page::kTapLock)->isEnabled());
            EXPECT_FALSE(Control(&page, Page::kUnlockTimeOut)->isEnabled());
            if (c.tapLock) Click(&page, Page::kTapLock);
            // The time-out control follows the tap-lock box. It is enabled only in the cases that
            // clicked tap lock on.
            EXPECT_EQ(Control(&page, Page::kUnlockTimeOut)->isEnabled(), c.tapLock);
            if (c.timeOut) Click(&page, Page::kUnlockTimeOut);
            if (c.timeOut) KeepPicture(sheet->NativeWindow()->grab().toImage(), "controller_page");
            Click(sheet, kCommandOK);
        });
        // OK rewrites only the switches. The device entry and its command map written by
        // ConfigurePedal must come through unchanged.
        EXPECT_TRUE(ok);
        EXPECT_EQ(Setting("InputDevice", "Enabled"), "1");
        EXPECT_EQ(Setting("InputDevice", "TapLockEnabled"), c.storedTapLock);
        EXPECT_EQ(Setting("InputDevice", "TapLockTimeOutMS"), c.storedTimeOut);
        EXPECT_EQ(Setting("InputDevice/1", "Device"), "PhilipsFootControl2320");
        EXPECT_EQ(Setting("InputDevice/1/CommandMap/1", "Action"), "Play");
        // Each case stops its manager before the next iteration builds a new one over fresh
        // settings.
        manager.Stop();
    }
}

TEST_F(ControllerOptionsPageTest, support_turned_off_shows_no_controller_and_stores_no_device) {
    // Both switches are stored on, so the page must open with both boxes checked.
    ConfigurePedal("1", "750");
    LInpDevManager manager;
    Start(manager);
    RunPage(manager, [&](LWindow* sheet, Page& page) {
        EXPECT_TRUE(LIsButtonChecked(&page, Page::kTapLock));
        EXPECT_TRUE(LIsButtonChecked(&page, Page::kUnlockTimeOut));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
        // Turning support off updates the page at once, with no wait. The status and controller
        // name change, and the status, tap-lock, command-map and wizard controls are all disabled.
        Click(&page, Page::kEnabled);
        EXPECT_EQ(Text(&page, Page::kStatus), "Not configured");
        EXPECT_EQ(Text(&page, Page::kController), "None");
        for (std::int64_t id : {Page::kStatus, Page::kTapLock, Page::kCommandMap, Page::kWizard})
            EXPECT_FALSE(Control(&page, id)->isEnabled()) << id;
        Click(sheet, kCommandOK);
    });
    // Even though a device was configured, OK with support off stores Enabled "0" and no device
    // under InputDevice/1.
    EXPECT_EQ(Setting("InputDevice", "Enabled"), "0");
    EXPECT_EQ(Setting("InputDevice/1", "Device"), "");
    manager.Stop();
}

TEST_F(ControllerOptionsPageTest, an_unplugged_controller_shows_not_detected) {
    ConfigurePedal("0", "0");
    LInpDevManager manager;
    Start(manager);
    RunPage(manager, [&](LWindow* sheet, Page& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
        // The device disappears from the backend with no USB event. The page must still turn to
        // "Not detected" within 3 s and disable the command map.
        m_backend.Unplug(m_pedal);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "Not detected"; }, 3000));
        EXPECT_FALSE(Control(&page, Page::kCommandMap)->isEnabled());
        // Cancel closes the sheet without storing anything.
        sheet->Cancel();
    });
    manager.Stop();
}

// The page with the commands it received.
class PlugRecordingPage : public Page {
public:
    using Page::Page;
    // Every command the page receives, in arrival order.
    std::vector<std::uint32_t> commands;

protected:
    // Records the command before it passes it on, so the page still handles each command as usual.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        commands.push_back(command);
        Page::OnCommand(command, detail);
    }
};

// The hub delivers the USB notifications. One unplug event and one plug event must each reach the
// open page as exactly one devices-changed command.
TEST_F(ControllerOptionsPageTest, usb_plugs_reach_the_open_page_as_its_devices_changed_command) {
    FakeUsbHub hub;
    ConfigurePedal("0", "0");
    LInpDevManager manager;
    Start(manager);
    std::vector<std::uint32_t> seen;
    RunPageInSheet<PlugRecordingPage>(
        "Preferences",
        [&](LWindow* sheet, PlugRecordingPage& page) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
            m_backend.Unplug(m_pedal);
            hub.Push(false, "/devices/usb1", "Foot Control");
            EXPECT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "Not detected"; }, 3000));
            m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
            hub.Push(true, "/devices/usb1", "Foot Control");
            (void)QTest::qWaitFor(
                [&] {
                    return std::count(page.commands.begin(), page.commands.end(), Page::kCommandDevicesChanged) >= 2;
                },
                3000);
            // Copied so that the commands can be checked once the body has returned.
            seen = page.commands;
            sheet->Cancel();
        },
        manager, false);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Page::kCommandDevicesChanged), 2);
    manager.Stop();
}

TEST_F(ControllerOptionsPageTest, properties_show_the_usb_identity_and_cancel_keeps_the_running_device) {
    using Props = LControllerPropertiesPage;
    ConfigurePedal("0", "0");
    LInpDevManager manager;
    Start(manager);
    RunPage(manager, [&](LWindow* sheet, Page& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
        // The device object the page holds before either properties dialog opens, compared by
        // address.
        LInpDevDevice* before = page.Device();
        // The first round answers the properties dialog with Cancel and the second with OK.
        for (const char* answer : {"cancel", "ok"}) {
            // The device opens again after each sheet.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Control(&page, Page::kProperties)->isEnabled(); }, 3000));
            // The handler is registered before the click that opens the dialog, so it runs inside
            // that dialog and answers it.
            WhenDialogShows([&](LWindow* shown) {
                EXPECT_EQ(shown->NativeWindow()->windowTitle().toStdString(), "Controller Properties");
                LWindow* props = ModalPaneWith(Props::kCompany);
                ASSERT_NE(props, nullptr);
                EXPECT_EQ(Text(props, Props::kCompany), "Philips");
                EXPECT_EQ(Text(props, Props::kModel), "Foot Control 2320");
                EXPECT_EQ(Text(props, Props::kInterface), "USB");
                EXPECT_EQ(Text(props, Props::kButtons), "3");
                // The ids the scripted pedal was plugged with.
                EXPECT_NE(Text(props, Props::kVendorId).find("0911"), std::string::npos)
                    << Text(props, Props::kVendorId);
                EXPECT_NE(Text(props, Props::kProductId).find("1844"), std::string::npos)
                    << Text(props, Props::kProductId);
                EXPECT_TRUE(Control(props, Props::kUsbGroup)->isVisible());
                KeepPicture(shown->NativeWindow()->grab().toImage(), "controller_properties");
                if (std::string(answer) == "ok") {
                    Click(shown, kCommandOK);
                } else {
                    shown->Cancel();
                }
            });
            Click(&page, Page::kProperties);
            // Cancel must leave the page holding the same device object.
            if (std::string(answer) == "cancel") {
                EXPECT_EQ(page.Device(), before);
            }
        }
        // After OK, the page holds a different device object, and the status must return to "OK"
        // for it.
        EXPECT_NE(page.Device(), before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text(&page, Page::kStatus) == "OK"; }, 3000));
        sheet->Cancel();
    });
    manager.Stop();
}

TEST_F(ControllerOptionsPageTest, the_purchase_link_opens_the_suppliers_page_on_the_makers_host) {
    ConfigurePedal("0", "0");
    // Installs a stub browser first on the path and returns the log it writes each opened URL to.
    const std::string log = RecordingBrowserFirstOnPath();
    struct Case {
        const char* host;  // "Web"/"Host" of the shared settings
        const char* url;
    };
    // With an empty host the link uses the default host. A configured host replaces only the host
    // part, and the path stays the same.
    const Case cases[] = {
        {"", "https://www.korvanesoftware.com/vantrel/controllers.html"},
        {"mirror.example.org", "https://mirror.example.org/vantrel/controllers.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        LSharedSettingsSet("Web", "Host", c.host);
        // The log is emptied for each case, so it holds only the URL this case opens.
        WriteFileBytes(log, "");
        LInpDevManager manager;
        Start(manager);
        RunPage(manager, [&](LWindow* sheet, Page& page) {
            auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(Control(&page, Page::kPurchase));
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->text().toStdString(), "Purchase compatible controller from recommended supplier");
            EXPECT_TRUE(link->isVisible());
            // Clicks 8 px in from the left, halfway down, so the click lands on the link's text.
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
            sheet->Cancel();
        });
        // Expects exactly one line, the case's URL, once the log has settled.
        EXPECT_EQ(BrowserLogOnceSettled(std::string(c.url) + "\n"), std::string(c.url) + "\n");
        manager.Stop();
    }
    // Clears the shared host so that later tests get the default.
    LSharedSettingsSet("Web", "Host", "");
}

}  // namespace
