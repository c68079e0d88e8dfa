// The controllers through hidapi itself, on HID devices that umockdev
// emulates (see umockdev_hid_testbed.h): a catalogued pedal is listed and a
// stranger never opened, presses reach the listener, unplugging and
// replugging are noticed, and a microphone names its model when asked.
//
// GLib first: Qt's "signals" keyword would break its headers.
#include "tests/devices/umockdev_hid_testbed.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/devices/recording_listener.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using namespace vd::test;

// SetUp also runs in the run under umockdev-wrapper, which does the real work, so that run too
// starts with the model catalogue loaded and no InputDevice settings.
class ThroughHidapi : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::CoreApp();
        LInitInputDeviceModels();
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    }
};

const EmulatedHid kPedal = {"hidraw0", 0x0911, 0x1844, 0x0203, "Foot Control", kPedalDescriptor};
// The keyboard reuses the pedal's descriptor, so it differs from the pedal in ids, version and
// name, not in the layout of its reports.
const EmulatedHid kKeyboard = {"hidraw1", 0x046D, 0xC31C, 0x6400, "USB Keyboard", kPedalDescriptor};

TEST_F(ThroughHidapi, a_known_pedal_is_listed_and_a_stranger_is_never_opened) {
    // Outside the test bed this only runs this one test again under umockdev-wrapper and checks
    // that run.
    if (!InTestBed()) return RunInTestBed();
    TestBed bed;
    bed.Add(kPedal, 1);
    bed.Add(kKeyboard, 2);
    LInpDevModelFactoryList factories;
    std::vector<std::unique_ptr<LInpDevDevice>> listed;
    // Only the pedal is listed. The open counts show that the pedal's node was opened once and the
    // keyboard's never.
    LInpDevEnumerateControllers(factories, listed);
    ASSERT_EQ(listed.size(), 1u);
    LInpDevDevice& pedal = *listed[0];
    EXPECT_STREQ(pedal.Model()->displayName, "Philips Foot Control 2320 (USB)");
    EXPECT_EQ(pedal.GetPath(), "/dev/hidraw0");
    EXPECT_EQ(pedal.GetVendorIdText(), "0x0911");
    EXPECT_EQ(pedal.GetProductIdText(), "0x1844");
    EXPECT_EQ(pedal.GetVersionNumberText(), "0x0203");
    EXPECT_EQ(pedal.GetProductName(), "Foot Control");
    EXPECT_EQ(pedal.GetUsagePage(), 0x0001);
    EXPECT_EQ(bed.Opens("hidraw0"), 1);
    EXPECT_EQ(bed.Opens("hidraw1"), 0);
}

TEST_F(ThroughHidapi, a_press_reaches_the_listener_and_unplugging_and_replugging_are_noticed) {
    if (!InTestBed()) return RunInTestBed();
    TestBed bed;
    const std::string first = bed.Add(kPedal, 1);
    // These settings configure the pedal model on /dev/hidraw0 and map buttons 0 and 1 to Play and
    // Rew before the manager starts.
    LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
    LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw0");
    LSettingsWrite("InputDevice/1/CommandMap/0", "Action", "Play");
    LSettingsWrite("InputDevice/1/CommandMap/1", "Action", "Rew");
    LInpDevManager manager;
    vd::test::RecordingListener listener;
    manager.Start(&listener);
    ASSERT_TRUE(listener.WaitFor("ready"));
    const int control = bed.Control("hidraw0");
    Send(control, {0x02});  // middle pedal down: Rewind
    // Matches command 9 whatever its held time; the release with byte 0x00 is then awaited as
    // command 10.
    ASSERT_TRUE(listener.WaitFor("9"));
    Send(control, {0x00});
    ASSERT_TRUE(listener.WaitFor("10"));

    bed.Remove(first);
    ASSERT_TRUE(listener.WaitFor("not detected"));
    // 300 ms pass, so the count shows the removal was reported only once.
    LWaitForCondition([] { return false; }, 300);
    EXPECT_EQ(listener.Count("not detected"), 1);

    // The same pedal returns at another node and port; RefreshDevices must find it there and
    // report ready a second time.
    EmulatedHid moved = kPedal;
    moved.node = "hidraw5";
    bed.Add(moved, 5);
    manager.RefreshDevices();
    ASSERT_TRUE(listener.WaitFor("ready", 2));
    EXPECT_EQ(manager.CurrentDevice().GetPath(), "/dev/hidraw5");
    Send(bed.Control("hidraw5"), {0x04});  // left pedal: Play
    EXPECT_TRUE(listener.WaitFor("7"));
    manager.Stop();
}

TEST_F(ThroughHidapi, a_microphone_names_its_model_when_asked_and_takes_its_lights) {
    if (!InTestBed()) return RunInTestBed();
    TestBed bed;
    bed.Add({"hidraw3", 0x0911, 0x0C1C, 0x0100, "SpeechMike", kSpeechMikeDescriptor}, 3);
    const int control = bed.Control("hidraw3");
    std::mutex mutex;
    std::vector<Bytes> written;
    std::atomic<bool> done{false};
    // The microphone: answers the model request with 5262 (0x148E).
    std::thread microphone([&] {
        while (!done.load()) {
            pollfd p{control, POLLIN, 0};
            // Polls 10 ms at a time, so the loop sees done soon after it is set.
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buffer[128];
            ssize_t n = read(control, buffer, sizeof buffer);
            if (n <= 0) continue;
            Bytes report(buffer, buffer + n);
            {
                std::lock_guard<std::mutex> hold(mutex);
                written.push_back(report);
            }
            // Only a report whose second byte is 0x87, after the leading report-id byte 0, gets
            // the 9-byte reply.
            if (n >= 2 && buffer[1] == 0x87) {
                const uint8_t reply[9] = {0x87, 0, 0, 0, 0, 0, 0, 0x14, 0x8E};
                (void)!write(control, reply, sizeof reply);
            }
        }
    });
    LInpDevModelFactoryList factories;
    std::vector<std::unique_ptr<LInpDevDevice>> listed;
    LInpDevEnumerateControllers(factories, listed);
    ASSERT_EQ(listed.size(), 1u);
    // The reply decides the model key, and the reply bytes are kept as spaced hexadecimal text.
    EXPECT_STREQ(listed[0]->ModelKey(), "PhilipsSpeechMikeClassic5262");
    EXPECT_EQ(listed[0]->GetReplyDataText(), "87 00 00 00 00 00 00 14 8E");

    ASSERT_EQ(listed[0]->Open(false), 1);
    // Setting the recorder state must produce the second written report awaited below.
    EXPECT_EQ(listed[0]->SetRecorderState(2), 1);
    LWaitForCondition(
        [&] {
            std::lock_guard<std::mutex> hold(mutex);
            return written.size() >= 2;
        },
        5000);
    listed[0]->Close();
    done.store(true);
    microphone.join();
    // Exactly two writes: the model request and the state report, each 10 bytes long and beginning
    // with report id 0.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (Bytes{0x00, 0x87, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written[1], (Bytes{0x00, 0x02, 0, 0, 0, 0, 0, 0x0C, 0, 0}));
}

}  // namespace
