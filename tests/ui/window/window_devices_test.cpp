// Device and power events reaching windows: USB arrivals and removals (from a
// test's event source) send the window's command and then hand it the names;
// a window that is closing or has ended its watch gets nothing; logind's
// sleep announcement (python3-dbusmock) runs the main window's will-sleep
// command while the sleep delay is still held. Inside a umockdev testbed,
// udev's own announcements of a USB device reach the window with its name.
//
// GLib first: Qt's "signals" keyword would break its headers.
#include "tests/devices/umockdev_hid_testbed.h"
#include "tests/ui/window/window_test_support.h"

#include <QTimer>

#include <algorithm>

#include "tests/platform/device_notify/fake_usb_source.h"
#include "tests/platform/device_notify/logind_mock.h"
#include "ui/window/window_devices.h"

namespace {

using vd::test::PumpEventsUntil;
using Names = std::vector<std::string>;

Names NamesOf(const LStringList& list) {
    return Names(list.begin(), list.end());
}

void Open(LWindow& window) {
    ASSERT_TRUE(window.CreateNativeWindowResizable(200, 100, nullptr));
    window.FinishCreate(kPlacementCenterOnScreen, true);
}

// The commands of the power watch among those a window got.
std::vector<std::uint32_t> SleepCommands(const std::vector<std::uint32_t>& commands) {
    std::vector<std::uint32_t> sleep;
    for (std::uint32_t command : commands)
        if (command == 9001 || command == 9002) sleep.push_back(command);
    return sleep;
}

class DeviceWindow : public vd::test::CountingWindow {
public:
    void OnDevicesChanged(const LStringList& names) override { arrived.push_back(NamesOf(names)); }
    void OnDevicesRemoved(const LStringList& names) override { removed.push_back(NamesOf(names)); }
    std::vector<Names> arrived;
    std::vector<Names> removed;
};

class WindowDevices : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::GuiApp();
        m_hub.present = {{"/devices/usb1", "Desk Pedal"}};
    }

    vd::test::FakeUsbHub m_hub;
};

TEST_F(WindowDevices, each_arrival_and_removal_sends_the_command_then_the_names) {
    DeviceWindow window;
    Open(window);
    ASSERT_TRUE(window.EnableDeviceNotifications(7000));
    m_hub.Push(true, "/devices/usb2", "Foot Pedal X");
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.arrived.empty(); }));
    // The pedal present at the start was not reported.
    EXPECT_EQ(window.arrived, (std::vector<Names>{{"Foot Pedal X"}}));
    EXPECT_EQ(std::count(window.commands.begin(), window.commands.end(), 7000u), 1);

    // Removals carry no name of their own: the watch remembers them.
    m_hub.Push(false, "/devices/usb2", "");
    m_hub.Push(false, "/devices/usb1", "");
    m_hub.Push(false, "/devices/usb9", "");
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.removed.empty(); }));
    EXPECT_EQ(window.removed, (std::vector<Names>{{"Foot Pedal X", "Desk Pedal"}}));
    EXPECT_EQ(std::count(window.commands.begin(), window.commands.end(), 7000u), 2);
}

TEST_F(WindowDevices, a_window_that_ended_its_watch_gets_nothing) {
    DeviceWindow ended;
    DeviceWindow other;
    Open(ended);
    Open(other);
    ASSERT_TRUE(ended.EnableDeviceNotifications(100));
    ended.EndDeviceNotifications();
    ASSERT_TRUE(other.EnableDeviceNotifications(100));
    m_hub.Push(true, "/devices/usb2", "Foot Pedal X");
    ASSERT_TRUE(PumpEventsUntil([&] { return !other.arrived.empty(); }));
    EXPECT_TRUE(ended.arrived.empty());
    EXPECT_EQ(std::count(ended.commands.begin(), ended.commands.end(), 100u), 0);
}

TEST_F(WindowDevices, a_window_destroyed_with_its_watch_on_is_never_reached) {
    DeviceWindow other;
    Open(other);
    ASSERT_TRUE(other.EnableDeviceNotifications(100));
    {
        DeviceWindow gone;
        Open(gone);
        ASSERT_TRUE(gone.EnableDeviceNotifications(7000));
    }
    // Under AddressSanitizer a call into the destroyed window would fail here.
    m_hub.Push(true, "/devices/usb2", "Foot Pedal X");
    ASSERT_TRUE(PumpEventsUntil([&] { return !other.arrived.empty(); }));
    EXPECT_EQ(other.arrived, (std::vector<Names>{{"Foot Pedal X"}}));
}

// A controller page's dialog whose command closes it: the removal that
// follows in the same turn finds it closing.
class ClosingDialog : public DeviceWindow {
public:
    void OnCreate() override {
        DeviceWindow::OnCreate();
        EnableDeviceNotifications(100);
    }
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        DeviceWindow::OnCommand(command, detail);
        if (command == 100) EndModal(kCommandCancel);
    }
};

TEST_F(WindowDevices, a_window_that_is_closing_gets_nothing) {
    ClosingDialog dialog;
    ASSERT_TRUE(dialog.CreateNativeWindowResizable(200, 100, nullptr));
    QTimer::singleShot(0, [&] {
        m_hub.Push(true, "/devices/usb2", "Foot Pedal X");
        m_hub.Push(false, "/devices/usb1", "");
    });
    EXPECT_FALSE(dialog.DoModal(nullptr, kPlacementCenterOnScreen));
    EXPECT_EQ(dialog.arrived, (std::vector<Names>{}));
    EXPECT_EQ(dialog.removed, (std::vector<Names>{}));
    EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), 100u), 1);
}

TEST(WindowDevicesThroughUdev, a_usb_device_added_and_removed_reaches_the_window_with_its_name) {
    if (!vd::test::InTestBed()) return vd::test::RunInTestBed();
    vd::test::GuiApp();
    UMockdevTestbed* bed = umockdev_testbed_new();
    auto add = [&](const char* name, const char* product) {
        gchar* path = umockdev_testbed_add_device(bed, "usb", name, nullptr, "idVendor", "0911", "idProduct", "1844",
                                                  "product", product, nullptr, "DEVTYPE", "usb_device", nullptr);
        std::string syspath = path ? path : "";
        g_free(path);
        return syspath;
    };
    add("usb1", "Desk Pedal");
    DeviceWindow window;
    Open(window);
    ASSERT_TRUE(window.EnableDeviceNotifications(7000));

    const std::string pedal = add("usb2", "Foot Pedal X");
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.arrived.empty(); }));
    umockdev_testbed_uevent(bed, pedal.c_str(), "remove");
    umockdev_testbed_remove_device(bed, pedal.c_str());
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.removed.empty(); }));
    // The pedal present at the start was not reported.
    EXPECT_EQ(window.arrived, (std::vector<Names>{{"Foot Pedal X"}}));
    EXPECT_EQ(window.removed, (std::vector<Names>{{"Foot Pedal X"}}));
    EXPECT_EQ(std::count(window.commands.begin(), window.commands.end(), 7000u), 2);
    window.EndDeviceNotifications();
    g_object_unref(bed);
}

TEST(WindowPower, sleep_runs_the_will_sleep_command_before_the_delay_ends) {
    VD_REQUIRE_TOOLS("dbus-daemon");
    VD_REQUIRE_PYTHON_MODULES("dbusmock");
    vd::test::GuiApp();
    vd::test::LogindMock logind;
    ASSERT_EQ(logind.Start(), "");

    class MainWindow : public vd::test::CountingWindow {
    public:
        void OnCommand(std::uint32_t command, std::uint32_t detail) override {
            if (command == 9001 || command == 9002) heldDuringCommand.push_back(logind->Inhibitors());
            CountingWindow::OnCommand(command, detail);
        }
        vd::test::LogindMock* logind = nullptr;
        std::vector<std::vector<std::string>> heldDuringCommand;
    } window;
    window.logind = &logind;
    Open(window);
    const std::vector<std::string> one = {"sleep/Vantrel Dictate/delay"};
    LWatchSystemPower(&window, 9001);
    ASSERT_TRUE(PumpEventsUntil([&] { return logind.Inhibitors() == one; }));

    ASSERT_EQ(logind.AnnounceSleep(true), "");
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.heldDuringCommand.empty() && logind.Inhibitors().empty(); }));
    EXPECT_EQ(SleepCommands(window.commands), (std::vector<std::uint32_t>{9001}));
    EXPECT_EQ(window.heldDuringCommand, (std::vector<std::vector<std::string>>{one}));

    ASSERT_EQ(logind.AnnounceSleep(false), "");
    ASSERT_TRUE(PumpEventsUntil([&] { return logind.Inhibitors() == one; }));

    // A second call changes the command; the process stays registered once.
    LWatchSystemPower(&window, 9002);
    EXPECT_EQ(logind.Inhibitors(), one);
    ASSERT_EQ(logind.AnnounceSleep(true), "");
    ASSERT_TRUE(PumpEventsUntil([&] { return SleepCommands(window.commands).size() == 2; }));
    EXPECT_EQ(SleepCommands(window.commands), (std::vector<std::uint32_t>{9001, 9002}));
}

}  // namespace
