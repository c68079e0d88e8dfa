// A foot pedal driving the main window through hidapi itself, on a HID
// device that umockdev emulates (see umockdev_hid_testbed.h): its press plays
// the selected dictation and its release stops it; unplugged, the status bar
// says "Not detected"; plugged into another port, udev's announcement of the
// USB device reaches the window, which finds the pedal again by its model.
// The sound card is the test's ALSA file device, as in the other main window
// tests.
//
// GLib first: Qt's "signals" keyword would break its headers.
#include "tests/devices/umockdev_hid_testbed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/input_device_models.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"

namespace {

using namespace vd::test;

const EmulatedHid kPedal = {"hidraw0", 0x0911, 0x1844, 0x0203, "Foot Control", kPedalDescriptor};

class PedalThroughHidapi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InTestBed()) return;
        m_bed = std::make_unique<TestBed>();
        m_bed->AddEmptySoundNodes();
        GuiApp();
        UseTestSoundCard();
        LInitInputDeviceModels();
        VD_REQUIRE_TOOLS("sox");
        UseFreshDataFolder();
        LSettingsWrite("Settings", "RecordMode", "0");
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
        memo = MakeDictation("Memo", 50, "", 10.0);
    }
    void TearDown() override {
        if (dialog) dialog->StopTransport();
        CloseMainDialog(dialog);
        if (InTestBed()) SettleAndSweep();
    }

    bool WaitForState(std::int32_t state) {
        return WaitWhileRunning([&] { return dialog->TransportState() == state; }, 20000);
    }
    bool WaitForController(const std::string& status) {
        const std::string tooltip = "Controller status: " + status;
        return WaitWhileRunning([&] { return dialog->StatusBar().Part(3).tooltip == tooltip; }, 10000);
    }

    std::unique_ptr<TestBed> m_bed;  // before the window: it goes last
    MadeDictation memo;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(PedalThroughHidapi, a_press_plays_and_unplugging_and_replugging_follow_in_the_status_bar) {
    if (!InTestBed()) return RunInTestBed();
    TestBed& bed = *m_bed;
    const std::string first = bed.Add(kPedal, 1);
    LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
    LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw0");
    LSettingsWrite("InputDevice/1/CommandMap/0", "Action", "Play");
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    ClickRow(dialog.get(), RowNamed(dialog.get(), "Memo"));
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->GetSelectedDictation() != nullptr; }, 5000));
    ASSERT_TRUE(WaitForController("OK")) << dialog->StatusBar().Part(3).tooltip;
    dialog->SetPosition(2000);

    // The left pedal (bit 2): Play on press, Stop on release (tap lock is off).
    const int control = bed.Control("hidraw0");
    Send(control, {0x04});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
    Send(control, {0x00});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    bed.Remove(first);
    EXPECT_TRUE(WaitForController("Not detected")) << dialog->StatusBar().Part(3).tooltip;

    // Another port, another node: only udev's "add" of the USB device tells
    // the window to look again.
    dialog->NativeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->NativeWindow()));
    EmulatedHid moved = kPedal;
    moved.node = "hidraw5";
    bed.Add(moved, 5);
    ASSERT_TRUE(WaitForController("OK")) << dialog->StatusBar().Part(3).tooltip;
    EXPECT_EQ(dialog->Controllers()->CurrentDevice().GetPath(), "/dev/hidraw5");
    Send(bed.Control("hidraw5"), {0x04});
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
}

}  // namespace
