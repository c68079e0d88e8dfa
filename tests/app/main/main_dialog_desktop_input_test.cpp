// What reaches the main window from outside it, each through the platform
// layer's own test stand-ins: hot keys typed with xdotool on a private Xvfb
// while another client has the focus, logind's sleep announcement from
// python3-dbusmock, a scripted foot pedal behind the fake HID back end, and
// USB plugs from the fake udev hub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/hot_keys.h"
#include "devices/input_device_models.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/platform/device_notify/fake_usb_source.h"
#include "tests/platform/device_notify/logind_mock.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using namespace vd::test;

constexpr std::uint32_t kHotKeyCtrlShiftR = 0x10000 | 0x20000 | 'R';
constexpr std::uint32_t kHotKeyCtrlK = 0x10000 | 'K';

void WriteHotKey(int number, int command, std::uint32_t key) {
    const LSettingsKey entry =
        LSettingsKey::ForPath((std::string(kLHotKeyDetailsPath) + "/" + std::to_string(number)).c_str());
    ASSERT_TRUE(entry.SetValue("Command", std::to_string(command).c_str()));
    ASSERT_TRUE(entry.SetValue("Key", std::to_string(key).c_str()));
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

    MadeDictation memo;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(DesktopInput, hot_keys_typed_in_another_program_drive_the_transport_until_switched_off) {
    VD_REQUIRE_TOOLS("Xvfb", "xdotool");
    std::unique_ptr<XTestServer> server;
    ASSERT_EQ(StartFocusedXServer(server), "");
    ASSERT_TRUE(LSettingsKey::ForPath(kLHotKeyDetailsPath).SetValue("MaxID", "2"));
    WriteHotKey(0, 3, kHotKeyCtrlShiftR);  // Record
    WriteHotKey(1, 17, kHotKeyCtrlK);      // Stop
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
    auto pedal = backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
    LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw1");
    LSettingsWrite("InputDevice/1/CommandMap/0", "Action", "Play");
    OpenAndSelectMemo();
    ASSERT_TRUE(WaitWhileRunning([&] { return ControllerTooltip() == "Controller status: OK"; }, 10000))
        << ControllerTooltip();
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

}  // namespace
