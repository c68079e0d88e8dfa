// What reaches the main window from outside it, each through the platform
// layer's own test stand-ins: hot keys typed with xdotool on a private Xvfb
// while another client has the focus, or activated by a stub desktop portal
// that was asked to bind the keys set on the Hot-Keys page, logind's sleep announcement from
// python3-dbusmock, a scripted foot pedal behind the fake HID back end, and
// USB plugs from the fake udev hub. A recording lights the controller and
// badges the program's icon. The Preferences' Control and Hot-Keys pages
// change what the window then does; where no hot key can be set, the
// Hot-Keys page says why.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/controllers/controller_options_page.h"
#include "app/dialogs/preferences/hot_key_options_page.h"
#include "devices/hot_keys.h"
#include "devices/hot_keys_registration.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "platform/hotkeys/hot_key_service.h"
#include "platform/hotkeys/portal_shortcuts.h"
#include "tests/app/dialogs/hot_key_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/platform/device_notify/fake_usb_source.h"
#include "tests/platform/device_notify/logind_mock.h"
#include "tests/platform/hotkeys/portal_stub.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/prompts/notification_bubble.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using namespace vd::test;

// The main window's commands that open the Preferences on a page.
constexpr std::uint32_t kCommandPreferencesControl = 3002;
constexpr std::uint32_t kCommandPreferencesHotKeys = 3003;

// The window inside the modal sheet that holds the control (its page, or the
// sheet itself for its buttons).
LWindow* ModalWindowWith(std::int64_t id) {
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* child : modal ? modal->findChildren<QWidget*>() : QList<QWidget*>())
        if (LWindow* window = LGetWindowFromView(child); window && LGetControl(window->RootView(), id)) return window;
    return nullptr;
}

std::string ControlText(LWindow* window, std::int64_t id) {
    char text[1024];
    return LGetControlText(window, id, text);
}

class DesktopInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        UseTestSoundCard();
        LInitInputDeviceModels();
    }
    void SetUp() override {
        VD_REQUIRE_TOOLS("sox");
        UseFreshDataFolder();
        LSettingsWrite("Settings", "RecordMode", "0");
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
        LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection);
        memo = MakeDictation("Memo", 50, "", 10.0);
    }
    void TearDown() override {
        if (dialog) dialog->StopTransport();
        CloseMainDialog(dialog);
        SettleAndSweep();
    }

    void OpenAndSelectMemo() {
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        ClickRow(dialog.get(), RowNamed(dialog.get(), "Memo"));
        ASSERT_TRUE(WaitWhileRunning([&] { return dialog->GetSelectedDictation() != nullptr; }, 5000));
    }
    bool WaitForState(std::int32_t state) {
        return WaitWhileRunning([&] { return dialog->TransportState() == state; }, 20000);
    }
    std::string ControllerTooltip() { return dialog->StatusBar().Part(3).tooltip; }
    // A Philips 2320 pedal whose left pedal plays (tap lock off), configured
    // and plugged in; the window opened and waiting until it runs.
    std::shared_ptr<FakeHidDevice> OpenWithPlayPedal(FakeHidBackend& backend) {
        auto pedal = backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
        LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
        LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw1");
        LSettingsWrite("InputDevice/1/CommandMap/0", "Action", "Play");
        OpenAndSelectMemo();
        if (dialog) WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: OK"; }, 10000);
        return pedal;
    }
    // Runs the Preferences from the window's command; body runs on the sheet
    // once it shows and must close it.
    void RunPreferences(std::uint32_t command, const std::function<void()>& body) {
        bool ran = false;
        WhenDialogShows([&](LWindow*) {
            ran = true;
            body();
        });
        dialog->PostCommand(command);
        ASSERT_TRUE(WaitWhileRunning([&] { return ran && !QApplication::activeModalWidget(); }, 30000));
    }

    MadeDictation memo;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(DesktopInput, hot_keys_typed_in_another_program_drive_the_transport_until_switched_off) {
    VD_REQUIRE_TOOLS("Xvfb", "xdotool");
    std::unique_ptr<XTestServer> server;
    ASSERT_EQ(StartFocusedXServer(server), "");
    WriteHotKeyEntry(0, 3, kHotKeyCtrlShiftR);  // Record
    WriteHotKeyEntry(1, 17, kHotKeyCtrlK);      // Stop
    OpenAndSelectMemo();
    ASSERT_TRUE(dialog->HotKeys());
    EXPECT_EQ(dialog->HotKeys()->Handler()->RegistrationCount(), 2u);

    // A tap latches: the recording runs on after the key came up.
    ASSERT_EQ(server->Type({"key", "ctrl+shift+r"}).exitCode, 0);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    QTest::qWait(400);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
    ASSERT_EQ(server->Type({"key", "ctrl+k"}).exitCode, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // Switched off, the same key does nothing.
    dialog->SendCommand(MainDialog::kVDCommandToggleHotKeys);
    EXPECT_FALSE(LHotKeysEnabled());
    EXPECT_EQ(dialog->HotKeys()->Handler()->RegistrationCount(), 0u);
    ASSERT_EQ(server->Type({"key", "ctrl+shift+r"}).exitCode, 0);
    server->Settle();
    QTest::qWait(300);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
}

TEST_F(DesktopInput, the_system_going_to_sleep_stops_the_recording_first) {
    VD_REQUIRE_TOOLS("dbus-daemon");
    VD_REQUIRE_PYTHON_MODULES("dbusmock");
    LogindMock logind;
    ASSERT_EQ(logind.Start(), "");
    OpenAndSelectMemo();
    const std::vector<std::string> held = {"sleep/Vantrel Dictate/delay"};
    ASSERT_TRUE(PumpEventsUntil([&] { return logind.Inhibitors() == held; }));

    dialog->SendCommand(MainDialog::kVDCommandRecord);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    ASSERT_EQ(logind.AnnounceSleep(true), "");
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
    EXPECT_TRUE(PumpEventsUntil([&] { return logind.Inhibitors().empty(); }));
}

TEST_F(DesktopInput, a_pedal_plays_and_stops_and_its_status_follows_plugs) {
    FakeHidBackend backend;
    FakeUsbHub hub;
    auto pedal = OpenWithPlayPedal(backend);
    ASSERT_EQ(ControllerTooltip(), "Controller status: OK");
    dialog->SetPosition(2000);

    // The left pedal (bit 2): Play on press, Stop on release (tap lock is off).
    pedal->Push({0x04});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
    pedal->Push({0x00});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    backend.Unplug(pedal);
    hub.Push(false, "/devices/usb1", "Foot Control");
    EXPECT_TRUE(WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: Not detected"; }, 10000))
        << ControllerTooltip();

    // Plugged into another port: the plug report lists the controllers again.
    dialog->NativeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->NativeWindow()));
    pedal = backend.Plug("/dev/hidraw6", 0x0911, 0x1844);
    hub.Push(true, "/devices/usb6", "Foot Control");
    EXPECT_TRUE(WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: OK"; }, 10000))
        << ControllerTooltip();
    pedal->Push({0x04});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
}

// The program's icon as a picture of side pixels.
QImage ProgramIcon(int side) {
    return QGuiApplication::windowIcon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage ResourceTiff(const char* name) {
    return QImage(QString(VD_TEST_SOURCE_ROOT "/../resources/resources/tiff/") + name + ".tiff")
        .convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DesktopInput, a_recording_lights_the_controller_and_badges_the_icon_until_it_stops) {
    FakeHidBackend backend;
    auto pedal = backend.Plug("/dev/hidraw1", 0x05F3, 0x00FD, 0x1010);  // a VEC VIS-200, which has lights
    LSettingsWrite("InputDevice/1", "Device", "VECVIS200");
    LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw1");
    OpenAndSelectMemo();
    // The icon the window shows before the recording (the window set its own).
    QImage before(128, 128, QImage::Format_ARGB32);
    before.fill(qRgb(10, 200, 30));
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(before)));
    ASSERT_TRUE(WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: OK"; }, 10000))
        << ControllerTooltip();

    dialog->SendCommand(MainDialog::kVDCommandRecord);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    const Bytes recordingLight = {0x02, 0x29, 0x11, 0, 0, 0, 0, 0};
    EXPECT_TRUE(WaitWhileRunning([&] { return !pedal->Writes().empty(); }, 5000));
    EXPECT_EQ(pedal->Writes(), (std::vector<Bytes>{recordingLight}));

    // The badge covers the lower-right quarter of the plain tile picture.
    const QImage plain = ResourceTiff("300");
    const QImage badge = ResourceTiff("388");
    ASSERT_EQ(plain.size(), QSize(128, 128));
    ASSERT_EQ(badge.size(), QSize(64, 64));
    const QImage icon = ProgramIcon(128);
    ASSERT_EQ(icon.size(), QSize(128, 128));
    int wrong = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const QRgb under = plain.pixel(x, y);
            if (x < 64 || y < 64) {
                wrong += icon.pixel(x, y) != under;
                continue;
            }
            // Where the badge is opaque it shows alone; elsewhere the picture.
            const QRgb over = badge.pixel(x - 64, y - 64);
            if (qAlpha(over) == 255) wrong += icon.pixel(x, y) != over;
            if (qAlpha(over) == 0) wrong += icon.pixel(x, y) != under;
        }
    EXPECT_EQ(wrong, 0);
    icon.save(QString::fromStdString(TestHome() + "/badged-icon.png"));

    dialog->SendCommand(MainDialog::kVDCommandStop);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
    const Bytes lightsOff = {0x02, 0x29, 0x00, 0, 0, 0, 0, 0};
    EXPECT_TRUE(WaitWhileRunning([&] { return pedal->Writes().size() >= 2; }, 5000));
    EXPECT_EQ(pedal->Writes(), (std::vector<Bytes>{recordingLight, lightsOff}));
    EXPECT_EQ(ProgramIcon(128), before);
}

TEST_F(DesktopInput, the_control_page_shows_the_running_pedal_and_its_ok_restarts_it_with_tap_lock) {
    using Page = LControllerOptionsPage;
    FakeHidBackend backend;
    auto pedal = OpenWithPlayPedal(backend);
    ASSERT_EQ(ControllerTooltip(), "Controller status: OK");
    ASSERT_FALSE(dialog->Controllers()->TapLockEnabled());

    RunPreferences(kCommandPreferencesControl, [&] {
        LWindow* page = ModalWindowWith(Page::kStatus);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ControlText(page, Page::kStatus) == "OK"; }, 5000))
            << ControlText(page, Page::kStatus);
        EXPECT_EQ(ControlText(page, Page::kController), "Philips Foot Control 2320 (USB)");
        EXPECT_TRUE(Control(page, Page::kCommandMap)->isEnabled());
        Click(page, Page::kTapLock);
        Click(page, Page::kUnlockTimeOut);
        KeepPicture(QApplication::activeModalWidget()->grab().toImage(), "preferences_control_page");
        Click(ModalWindowWith(kCommandOK), kCommandOK);
    });
    char value[kLSettingsTextSize] = {};
    LSettingsRead("InputDevice", "TapLockEnabled", "", value);
    EXPECT_STREQ(value, "1");
    LSettingsRead("InputDevice", "TapLockTimeOutMS", "", value);
    EXPECT_STREQ(value, "750");
    LSettingsRead("InputDevice/1", "Device", "", value);
    EXPECT_STREQ(value, "PhilipsFootControl2320");
    LSettingsRead("InputDevice/1/CommandMap/0", "Action", "", value);
    EXPECT_STREQ(value, "Play");

    // The window's manager runs again from what the page stored: a tap on the
    // pedal now latches Play.
    ASSERT_TRUE(WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: OK"; }, 10000))
        << ControllerTooltip();
    EXPECT_TRUE(dialog->Controllers()->TapLockEnabled());
    dialog->SetPosition(2000);
    pedal->Push({0x04});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
    pedal->Push({0x00});
    QTest::qWait(300);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportPlaying);
}

TEST_F(DesktopInput, a_hot_key_added_on_the_hot_keys_page_works_once_the_sheet_closes_and_stops_once_deleted) {
    VD_REQUIRE_TOOLS("Xvfb", "xdotool");
    std::unique_ptr<XTestServer> server;
    ASSERT_EQ(StartFocusedXServer(server), "");
    OpenAndSelectMemo();
    ASSERT_TRUE(dialog->HotKeys());
    EXPECT_EQ(dialog->HotKeys()->Handler()->RegistrationCount(), 0u);

    RunPreferences(kCommandPreferencesHotKeys, [&] {
        LWindow* page = ModalWindowWith(LHotKeyOptionsPage::kAdd);
        ASSERT_NE(page, nullptr);
        // Add: the editor, its key capture (F7), the Record command.
        WhenHotKeyEditorShows(Qt::Key_F7, "Record");
        Click(page, LHotKeyOptionsPage::kAdd);
        EXPECT_EQ(LListViewGetRowCount(page, LHotKeyOptionsPage::kList), 1);
        KeepPicture(QApplication::activeModalWidget()->grab().toImage(), "preferences_hot_keys_page");
        Click(ModalWindowWith(kCommandOK), kCommandOK);
    });
    EXPECT_EQ(LHotKeyGetCommand(0), 3);
    EXPECT_EQ(dialog->HotKeys()->Handler()->RegistrationCount(), 1u);

    // F7 typed in the other client records.
    ASSERT_EQ(server->Type({"key", "F7"}).exitCode, 0);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    dialog->SendCommand(MainDialog::kVDCommandStop);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // Deleted on the page (the question answered "Delete"), F7 is given back.
    MessageBoxAnswers answers({"Delete"});
    RunPreferences(kCommandPreferencesHotKeys, [&] {
        LWindow* page = ModalWindowWith(LHotKeyOptionsPage::kAdd);
        ASSERT_NE(page, nullptr);
        LListViewSelectRow(page, LHotKeyOptionsPage::kList, 0);
        Click(page, LHotKeyOptionsPage::kDelete);
        EXPECT_EQ(LListViewGetRowCount(page, LHotKeyOptionsPage::kList), 0);
        Click(ModalWindowWith(kCommandOK), kCommandOK);
    });
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(dialog->HotKeys()->Handler()->RegistrationCount(), 0u);
    ASSERT_EQ(server->Type({"key", "F7"}).exitCode, 0);
    server->Settle();
    QTest::qWait(300);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
}

TEST_F(DesktopInput, hot_keys_set_on_the_page_are_bound_through_the_portal_and_run_when_the_desktop_activates_them) {
    VD_REQUIRE_TOOLS("dbus-daemon");
    VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
    PortalStub portal;
    ASSERT_EQ(portal.Start(), "");
    OpenAndSelectMemo();
    ASSERT_TRUE(dialog->HotKeys());
    ASSERT_EQ(dialog->HotKeys()->Handler()->Backend(), vd::hotkeys::Backend::kDesktopPortal);

    // The user sets F7 to record and F8 to stop on the Hot-Keys page.
    RunPreferences(kCommandPreferencesHotKeys, [&] {
        LWindow* page = ModalWindowWith(LHotKeyOptionsPage::kAdd);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(Control(page, LHotKeyOptionsPage::kUnavailable)->isVisible());
        WhenHotKeyEditorShows(Qt::Key_F7, "Record");
        Click(page, LHotKeyOptionsPage::kAdd);
        WhenHotKeyEditorShows(Qt::Key_F8, "Stop");
        Click(page, LHotKeyOptionsPage::kAdd);
        EXPECT_EQ(LListViewGetRowCount(page, LHotKeyOptionsPage::kList), 2);
        Click(ModalWindowWith(kCommandOK), kCommandOK);
    });
    // The desktop is asked for the keys the user set, named by their commands.
    auto& service = static_cast<vd::hotkeys::PortalShortcuts&>(dialog->HotKeys()->Handler()->Service());
    ASSERT_TRUE(PumpEventsUntil([&] { return service.BoundTriggers().size() == 2 && service.Settled(); }));
    const std::vector<PortalStub::Asked> bound = portal.LastBound();
    EXPECT_EQ(bound[0].trigger, "F7");
    EXPECT_EQ(bound[0].description, "Record");
    EXPECT_EQ(bound[1].trigger, "F8");
    EXPECT_EQ(bound[1].description, "Stop");

    // The desktop activates F7 while another program is in front: a tap
    // records; F8 stops.
    ASSERT_EQ(portal.Press(portal.IdOf("F7"), true), "");
    ASSERT_EQ(portal.Press(portal.IdOf("F7"), false), "");
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    ASSERT_EQ(portal.Press(portal.IdOf("F8"), true), "");
    ASSERT_EQ(portal.Press(portal.IdOf("F8"), false), "");
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // The Preferences opened and closed again without a change: the desktop
    // is not asked again, and the keys do nothing while the sheet is open.
    const std::size_t asked = portal.CallNames().size();
    RunPreferences(kCommandPreferencesHotKeys, [&] {
        ASSERT_EQ(portal.Press(portal.IdOf("F7"), true), "");
        ASSERT_EQ(portal.Press(portal.IdOf("F7"), false), "");
        QTest::qWait(300);
        Click(ModalWindowWith(kCommandOK), kCommandOK);
    });
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
    ASSERT_TRUE(PumpEventsUntil([&] { return service.Settled(); }));
    EXPECT_EQ(portal.CallNames().size(), asked);
    ASSERT_EQ(portal.Press(portal.IdOf("F7"), true), "");
    ASSERT_EQ(portal.Press(portal.IdOf("F7"), false), "");
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    ASSERT_EQ(portal.Press(portal.IdOf("F8"), true), "");
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // Switched off from the menu, the desktop gets the keys back.
    dialog->SendCommand(MainDialog::kVDCommandToggleHotKeys);
    ASSERT_TRUE(PumpEventsUntil([&] { return portal.CallNames().back() == "Close"; }));
    ASSERT_EQ(portal.Press(portal.IdOf("F7"), true), "");
    QTest::qWait(300);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
}

TEST_F(DesktopInput, on_wayland_without_the_portal_the_hot_keys_page_says_why_none_can_be_set) {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    OpenAndSelectMemo();
    ASSERT_TRUE(dialog->HotKeys());
    EXPECT_EQ(dialog->HotKeys()->Handler()->Backend(), vd::hotkeys::Backend::kNone);
    RunPreferences(kCommandPreferencesHotKeys, [&] {
        LWindow* page = ModalWindowWith(LHotKeyOptionsPage::kAdd);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(Control(page, LHotKeyOptionsPage::kUnavailable)->isVisible());
        EXPECT_EQ(ControlText(page, LHotKeyOptionsPage::kUnavailable),
                  "Hot-keys cannot be set: this Wayland desktop has no global shortcuts portal.");
        for (std::int64_t id : {LHotKeyOptionsPage::kEnabled, LHotKeyOptionsPage::kList, LHotKeyOptionsPage::kAdd})
            EXPECT_FALSE(Control(page, id)->isEnabled()) << id;
        KeepPicture(QApplication::activeModalWidget()->grab().toImage(), "preferences_hot_keys_unavailable");
        Click(ModalWindowWith(kCommandCancel), kCommandCancel);
    });
}

TEST_F(DesktopInput, a_click_on_the_new_controller_notice_opens_the_controller_setup_wizard) {
    FakeHidBackend backend;
    FakeUsbHub hub;
    OpenAndSelectMemo();  // no controller set up
    ASSERT_NE(dialog->Notifier(), nullptr);
    LNotifyBubbleImpl* bubble = dialog->Notifier()->Bubble().Window();
    ASSERT_TRUE(bubble->isHidden());

    auto pedal = backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    hub.Push(true, "/devices/usb1", "Foot Control");
    ASSERT_TRUE(WaitWhileRunning([&] { return bubble->isVisible(); }, 10000));
    EXPECT_EQ(bubble->View()->Text().toStdString(),
              "A new controller has been detected.\nClick here to run the \"Controller setup wizard\".");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble));
    KeepPicture(bubble->grab().toImage(), "new_controller_notice");

    // Over the sheet on its Control page, the wizard by itself; both cancelled.
    dialog->NativeWindow()->showMinimized();
    ASSERT_TRUE(dialog->NativeWindow()->isMinimized());
    std::string wizard;
    bool controlPage = false;
    WhenModalTitled("Controller Setup Wizard", [&](LWindow*) {
        wizard = QApplication::activeModalWidget()->windowTitle().toStdString();
        KeepPicture(QApplication::activeModalWidget()->grab().toImage(), "new_controller_notice_wizard");
        WhenModalTitled("Vantrel Dictate Preferences", [&](LWindow*) {
            LWindow* page = ModalWindowWith(LControllerOptionsPage::kStatus);
            controlPage = page && Control(page, LControllerOptionsPage::kStatus)->isVisible();
            Click(ModalWindowWith(kCommandCancel), kCommandCancel);
        });
        Click(ModalWindowWith(kCommandCancel), kCommandCancel);
    });
    QTest::mouseClick(bubble->View(), Qt::LeftButton, {}, QPoint(175, 65));
    EXPECT_TRUE(bubble->isHidden());
    ASSERT_TRUE(WaitWhileRunning([&] { return !wizard.empty() && !QApplication::activeModalWidget(); }, 30000));
    EXPECT_EQ(wizard, "Controller Setup Wizard");
    EXPECT_TRUE(controlPage);
    EXPECT_TRUE(dialog->NativeWindow()->isVisible());
    EXPECT_FALSE(dialog->NativeWindow()->isMinimized());

    // Another notice, after the new controller was answered: its click only
    // shows the window.
    dialog->Notifier()->Hide();
    dialog->NativeWindow()->showMinimized();
    ASSERT_TRUE(dialog->NativeWindow()->isMinimized());
    dialog->Notifier()->Show("Sent.", "Vantrel Dictate", 0, 15);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble));
    bool sheet = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!ShownModalWindow()) return;
        sheet = true;
        Click(ModalWindowWith(kCommandCancel), kCommandCancel);
    });
    closer.start();
    QTest::mouseClick(bubble->View(), Qt::LeftButton, {}, QPoint(175, 65));
    WaitWhileRunning([&] { return sheet; }, 1500);
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(dialog->NativeWindow()->isMinimized());
}

}  // namespace
