// The controller manager: button-mask changes to command ids with tap lock
// on the test's clock, the listener's device reports, the "InputDevice"
// settings, the status-bar text, and a scripted pedal that is plugged in,
// pressed, unplugged and plugged into another port.
#include "devices/input_device_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/input_device_models.h"
#include "foundation/formatter.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/devices/recording_listener.h"

namespace {

using vd::test::Bytes;
using vd::test::FakeHidBackend;

// Configures the controller of the settings: model, path, command keys.
void Configure(const char* model, const char* path, const std::vector<std::string>& commands) {
    // Everything goes under controller 1. Each button index gets its own CommandMap subsection
    // with one Action value, and an empty command still writes an Action for its button.
    LSettingsWrite("InputDevice/1", "Device", model);
    LSettingsWrite("InputDevice/1", "Path", path);
    for (size_t b = 0; b < commands.size(); ++b) {
        char section[64];
        // The index is cast to int to match %d, and the 64-byte buffer bounds the section name.
        LFormatToBufferN(section, sizeof section, "InputDevice/1/CommandMap/%d", static_cast<int>(b));
        LSettingsWrite(section, "Action", commands[b].c_str());
    }
}

class Manager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::CoreApp();
        LInitInputDeviceModels();
    }
    // Every test starts with no InputDevice settings, so no controller or tap-lock setting carries
    // over from another test.
    void SetUp() override { LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice"); }

    // Hands the manager one change of the current device, as its polling
    // thread would, at time now of the test's clock.
    void Change(LInpDevManager& manager, uint32_t now, int32_t oldCode, uint64_t oldMask, int32_t newCode,
                uint64_t newMask) {
        // m_now is set before the notification, so the manager's clock reads this time while it
        // handles the change.
        m_now = now;
        LInpDevStatusChange change;
        // The change names the manager's current device. A change naming any other device is
        // ignored, as the status test shows.
        change.device = &manager.CurrentDevice();
        change.old.code = oldCode;
        change.old.mask = oldMask;
        change.now.code = newCode;
        change.now.mask = newMask;
        // The call is made directly on the test thread, so the resulting commands are in the
        // listener before Change returns and can be checked at once.
        manager.OnNotifyData(kLInpDevNotifyStatusChange, &change, sizeof change);
    }

    // Starts the manager on the test's clock and waits until the configured
    // (and plugged) controller is ready.
    void StartReady(LInpDevManager& manager, vd::test::RecordingListener& listener) {
        // The clock is set before Start so every time stamp, including the first press, comes from
        // m_now.
        manager.SetClock([this] { return m_now; });
        manager.Start(&listener);
        ASSERT_TRUE(listener.WaitFor("ready"));
        // Dropping "ready" leaves each case's expected list with the commands only.
        listener.events.clear();
    }

    uint32_t m_now = 0;
};

struct Step {
    uint32_t at;
    uint64_t oldMask;
    uint64_t newMask;
};

struct TapCase {
    const char* name;
    const char* tapLock;  // "TapLockEnabled"
    const char* timeOut;  // "TapLockTimeOutMS"
    std::vector<Step> steps;
    std::vector<std::string> commands;
};

// Buttons of the VIS-200: 0 Play, 1 Rewind then play, 2 Record, 3 (a switch
// position) Play, 4 New, 5 an unknown key, 6 nothing, 7 Rewind, 8 Stop.
TEST_F(Manager, mask_changes_become_commands_with_tap_lock) {
    // Events read "id@time". A press carries the clock reading, and a release carries the time
    // held since its press. For example, a press at 1000 and release at 1600 give "7@1000" then
    // "8@600". With tap lock on, a Play or Record release held less than the time-out is dropped
    // so the command stays latched, while 500 ms against a 500 time-out counts as a hold. A
    // time-out of 0 latches those releases however long they were held. Rows such as RewPlay still
    // send their release.
    const TapCase cases[] = {
        {"short play latches", "1", "500", {{1000, 0, 1}, {1200, 1, 0}}, {"7@1000"}},
        {"long play stops on release", "1", "500", {{1000, 0, 1}, {1600, 1, 0}}, {"7@1000", "8@600"}},
        {"one below the time-out is a tap", "1", "500", {{1000, 0, 1}, {1499, 1, 0}}, {"7@1000"}},
        {"the time-out itself is a hold", "1", "500", {{1000, 0, 1}, {1500, 1, 0}}, {"7@1000", "8@500"}},
        {"time-out 0 latches every tap-lock release", "1", "0", {{1000, 0, 4}, {90000, 4, 0}}, {"3@1000"}},
        {"time-out 0 still sends releases of other rows",
         "1",
         "0",
         {{1000, 0, 2}, {1100, 2, 0}},
         {"21@1000", "22@100"}},
        {"tap lock off sends every release", "0", "500", {{1000, 0, 0x80}, {1100, 0x80, 0}}, {"9@1000", "10@100"}},
        {"missing tap-lock setting is off", nullptr, "500", {{1000, 0, 1}, {1100, 1, 0}}, {"7@1000", "8@100"}},
        {"release before press in one change", "0", "0", {{1000, 0, 1}, {1300, 1, 4}}, {"7@1000", "8@300", "3@1300"}},
        {"presses in button order", "0", "0", {{1000, 0, 0x111}}, {"7@1000", "1@1000", "8@1000"}},
        {"empty and unknown keys send nothing", "0", "0", {{1000, 0, 0x60}, {1100, 0x60, 0}}, {}},
        {"a switch position sends its press only", "1", "500", {{1000, 0, 8}, {5000, 8, 0}}, {"7@1000"}},
        {"held time across the clock's wrap",
         "1",
         "500",
         {{0xFFFFFF00u, 0, 1}, {0x100, 1, 0}},
         {"7@4294967040", "8@511"}},
        {"unchanged mask sends nothing", "0", "0", {{1000, 3, 3}}, {}},
    };
    // Each case gets a fresh back end, settings and manager, so no latch or press time carries
    // into the next case.
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidBackend backend;
        backend.Plug("/dev/hidraw1", 0x05F3, 0x00FD, 0x1010);
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
        // Nine commands for the model's 15 buttons. "Nope" is a key the command table does not
        // hold, and "" is a button with no command.
        Configure("VECVIS200", "/dev/hidraw1", {"Play", "RewPlay", "Rec", "Play", "New", "Nope", "", "Rew", "Stop"});
        LSettingsWrite("InputDevice", "TapLockEnabled", c.tapLock);
        LSettingsWrite("InputDevice", "TapLockTimeOutMS", c.timeOut);
        LInpDevManager manager;
        vd::test::RecordingListener listener;
        StartReady(manager, listener);
        for (const Step& step : c.steps)
            Change(manager, step.at, kLInpDevStatusOK, step.oldMask, kLInpDevStatusOK, step.newMask);
        EXPECT_EQ(listener.events, c.commands);
        // Stopping here keeps the next case's manager the only one reacting.
        manager.Stop();
    }
}

// Mask 2 maps to Rew, id 9, because the map is Play, Rew, Rec. A repeated code sends nothing.
// Losing the device with the pedal down reports the status but no release.
TEST_F(Manager, status_changes_reach_the_listener_once_each_and_ready_comes_before_the_buttons) {
    FakeHidBackend backend;
    backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    Configure("PhilipsFootControl2320", "/dev/hidraw1", {"Play", "Rew", "Rec"});
    LSettingsWrite("InputDevice", "TapLockEnabled", "1");
    LSettingsWrite("InputDevice", "TapLockTimeOutMS", "750");
    LInpDevManager manager;
    vd::test::RecordingListener listener;
    StartReady(manager, listener);

    Change(manager, 100, kLInpDevStatusOK, 0, kLInpDevStatusOK, 1);
    Change(manager, 200, kLInpDevStatusOK, 1, kLInpDevStatusNotDetected, 0);
    Change(manager, 300, kLInpDevStatusNotDetected, 0, kLInpDevStatusNotDetected, 0);
    Change(manager, 400, kLInpDevStatusNotDetected, 0, kLInpDevStatusError, 0);
    Change(manager, 500, kLInpDevStatusError, 0, kLInpDevStatusError, 0);
    // Back with the pedal already down: ready first, then the press with no
    // earlier press time.
    Change(manager, 600, kLInpDevStatusError, 0, kLInpDevStatusOK, 2);
    // A change of another device is not ours.
    LInpDevStatusChange stranger;
    // device is not set to the current device, so the manager ignores this change although its
    // code differs.
    stranger.now.code = kLInpDevStatusError;
    manager.OnNotifyData(kLInpDevNotifyStatusChange, &stranger, sizeof stranger);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"7@100", "not detected", "error", "ready", "9@600"}));

    manager.Stop();
    // After Stop, changes no longer reach the listener, and the count stays at the five events
    // above.
    Change(manager, 700, kLInpDevStatusOK, 2, kLInpDevStatusOK, 0);
    EXPECT_EQ(listener.events.size(), 5u);
}

// Enabled is off only for text starting with "0", so "no" still enables. TapLockEnabled is on for
// "1" and "yes" but off for missing, empty or "0". A time-out that is missing or not a number
// reads as 0.
TEST_F(Manager, settings_of_the_input_device_section_read_as_documented) {
    struct Case {
        const char* enabled;
        const char* tapLock;
        const char* timeOut;
        bool wantEnabled;
        bool wantTapLock;
        uint32_t wantTimeOut;
    } cases[] = {
        {nullptr, nullptr, nullptr, true, false, 0},
        {"0", "", "750", false, false, 750},
        {"", "1", "0", true, true, 0},
        {"no", "0", "x", true, false, 0},
        {"1", "yes", "500", true, true, 500},
    };
    for (const Case& c : cases) {
        LSettingsWrite("InputDevice", "Enabled", c.enabled);
        LSettingsWrite("InputDevice", "TapLockEnabled", c.tapLock);
        LSettingsWrite("InputDevice", "TapLockTimeOutMS", c.timeOut);
        // No Start is needed for these getters. Each case builds a new manager after writing its
        // settings.
        LInpDevManager manager;
        EXPECT_EQ(manager.Enabled(), c.wantEnabled) << (c.enabled ? c.enabled : "(none)");
        EXPECT_EQ(manager.TapLockEnabled(), c.wantTapLock) << (c.tapLock ? c.tapLock : "(none)");
        EXPECT_EQ(manager.TapLockTimeOutMS(), c.wantTimeOut) << (c.timeOut ? c.timeOut : "(none)");
    }
}

TEST_F(Manager, the_status_bar_shows_the_controllers_state) {
    FakeHidBackend backend;
    {
        // Each block's manager is destroyed at its closing brace, so the next block's manager sees
        // the settings as just changed. With nothing configured the icon is "other" and the text
        // reads "Not configured".
        LInpDevManager manager;
        vd::test::RecordingListener listener;
        manager.Start(&listener);
        EXPECT_EQ(manager.GetStatusImageId(), kLInpDevIconOther);
        EXPECT_EQ(manager.GetStatusTooltip(), "Controller status: Not configured");
    }
    LSettingsWrite("InputDevice", "Enabled", "0");
    {
        LInpDevManager manager;
        // A disabled manager shows the disabled state without Start.
        EXPECT_EQ(manager.GetStatusImageId(), kLInpDevIconDisabled);
        EXPECT_EQ(manager.GetStatusTooltip(), "Controller status: Disabled");
    }
    LSettingsWrite("InputDevice", "Enabled", "1");
    Configure("PhilipsFootControl2320", "/dev/hidraw1", {"Play"});
    {
        LInpDevManager manager;
        vd::test::RecordingListener listener;
        manager.Start(&listener);
        // Configured but not plugged reads "Not detected".
        EXPECT_EQ(manager.GetStatusImageId(), kLInpDevIconNotDetected);
        EXPECT_EQ(manager.GetStatusTooltip(), "Controller status: Not detected");
        // RefreshDevices makes the manager see a device plugged after Start. Ready arrives on its
        // own thread, hence the wait before the status is checked.
        backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
        manager.RefreshDevices();
        ASSERT_TRUE(listener.WaitFor("ready"));
        EXPECT_EQ(manager.GetStatusImageId(), kLInpDevIconOK);
        EXPECT_EQ(manager.GetStatusTooltip(), "Controller status: OK");
    }
}

TEST_F(Manager, a_pedal_is_pressed_unplugged_and_found_again_on_another_port) {
    FakeHidBackend backend;
    auto pedal = backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    // This device's ids match no factory. It stays plugged throughout so the last check can show
    // it is never opened.
    auto keyboard = backend.Plug("/dev/hidraw0", 0x046D, 0xC31C);
    Configure("PhilipsFootControl2320", "/dev/hidraw1", {"Play", "Rew", "Rec"});
    LInpDevManager manager;
    vd::test::RecordingListener listener;
    manager.Start(&listener);
    ASSERT_TRUE(listener.WaitFor("ready"));
    ASSERT_EQ(manager.Devices().size(), 1u);
    EXPECT_STREQ(manager.Devices()[0]->ModelKey(), "PhilipsFootControl2320");

    pedal->Push({0x02});  // middle pedal: Rewind
    // The press travels through the manager's polling thread, so the test waits up to 5000 ms.
    // Event 0 is "ready" and event 1 the press.
    LWaitForCondition([&] { return listener.events.size() >= 2; }, 5000);
    ASSERT_EQ(listener.events.size(), 2u);
    // Only the command id is checked, because the time stamp here comes from the real clock.
    EXPECT_EQ(listener.events[1].rfind("9@", 0), 0u) << listener.events[1];

    backend.Unplug(pedal);
    ASSERT_TRUE(listener.WaitFor("not detected"));
    // This waits 300 ms with a condition that never holds, giving the poller time to repeat "not
    // detected", which must stay at one.
    LWaitForCondition([] { return false; }, 300);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "not detected"), 1);

    // The same ids on a new path: after refreshing, the manager takes the new path for the
    // configured controller and reports a second "ready".
    backend.Plug("/dev/hidraw6", 0x0911, 0x1844);
    manager.RefreshDevices();
    LWaitForCondition([&] { return std::count(listener.events.begin(), listener.events.end(), "ready") == 2; }, 5000);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "ready"), 2);
    EXPECT_EQ(manager.CurrentDevice().GetPath(), "/dev/hidraw6");
    // The keyboard was never opened.
    for (const std::string& path : backend.Opened())
        EXPECT_NE(path, "/dev/hidraw0");
    (void)keyboard;
    manager.Stop();
}

// With no controller configured, each newly seen device is announced once. Refreshing with the
// same device adds nothing, and a second device adds one more "new".
TEST_F(Manager, a_new_controller_is_announced_once_while_none_is_configured) {
    FakeHidBackend backend;
    backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    LInpDevManager manager;
    vd::test::RecordingListener listener;
    manager.Start(&listener);
    EXPECT_EQ(listener.events, std::vector<std::string>{"new"});
    manager.RefreshDevices();
    EXPECT_EQ(listener.events.size(), 1u);
    backend.Plug("/dev/hidraw2", 0x07B4, 0x0218);
    manager.RefreshDevices();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"new", "new"}));
}

// When the manager is disabled, Start announces nothing and the current device is the placeholder
// with interface -1. The plugged device is still listed.
TEST_F(Manager, a_switched_off_manager_announces_nothing) {
    FakeHidBackend backend;
    backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    LSettingsWrite("InputDevice", "Enabled", "0");
    Configure("PhilipsFootControl2320", "/dev/hidraw1", {"Play"});
    LInpDevManager manager;
    vd::test::RecordingListener listener;
    manager.Start(&listener);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(manager.CurrentDevice().Model()->interface, -1);
    EXPECT_EQ(manager.Devices().size(), 1u);
}

// Before Start the current device is the placeholder, which has no lights, so the call returns 0.
// After Start, state 2 writes the model's indicator report to the plugged device.
TEST_F(Manager, recorder_states_light_the_configured_controller) {
    FakeHidBackend backend;
    auto vis = backend.Plug("/dev/hidraw1", 0x05F3, 0x00FD, 0x1010);
    Configure("VECVIS200", "/dev/hidraw1", {});
    LInpDevManager manager;
    EXPECT_EQ(manager.SetRecorderState(2), 0);  // the placeholder has no lights
    vd::test::RecordingListener listener;
    manager.Start(&listener);
    EXPECT_EQ(manager.SetRecorderState(2), 1);
    ASSERT_FALSE(vis->Writes().empty());
    // This is the same state-2 report that the model class test expects from this model on its
    // own.
    EXPECT_EQ(vis->Writes().back(), (Bytes{0x02, 0x29, 0x11, 0, 0, 0, 0, 0}));

    // The copy carries the model and path and a 15-entry map, one entry per button, although
    // Configure wrote no commands.
    std::unique_ptr<LInpDevDevice> copy = manager.CreateEditCopy();
    EXPECT_STREQ(copy->ModelKey(), "VECVIS200");
    EXPECT_EQ(copy->GetPath(), "/dev/hidraw1");
    EXPECT_EQ(copy->CommandMap().size(), 15u);
}

// Lookup is exact and case-sensitive, so "rec" and "" find nothing. The table ends at the first
// row with a null key, after 19 rows.
TEST_F(Manager, commands_are_found_by_exact_key) {
    // A row holds a press id and a release id, here 21 and 22, the pair the tap-lock cases see for
    // RewPlay.
    EXPECT_EQ(LInpDevFindCommand(LInpDevCommandTable, "RewPlay")->press, 21u);
    EXPECT_EQ(LInpDevFindCommand(LInpDevCommandTable, "RewPlay")->release, 22u);
    EXPECT_EQ(LInpDevFindCommand(LInpDevCommandTable, "rec"), nullptr);
    EXPECT_EQ(LInpDevFindCommand(LInpDevCommandTable, ""), nullptr);
    int rows = 0;
    for (const LInpDevCommand* row = LInpDevCommandTable; row->key; ++row)
        ++rows;
    EXPECT_EQ(rows, 19);
}

}  // namespace
