// The device base: status records and their notification to the owner on
// the main thread, the polling thread over a scripted HID device (reports,
// removal, stop), and the controller's settings.
#include "devices/input_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "devices/input_device_hid.h"
#include "devices/input_device_model_classes.h"
#include "devices/input_device_models.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/devices/fake_hid_backend.h"

namespace {

using vd::test::Bytes;

// Owner that insists each notification is a status change of the expected size and keeps each
// change in arrival order; the tests index changes by that order.
class ChangeLog : public LQueuedNotifyDataHandler {
public:
    ~ChangeLog() override { Destroy(); }
    void OnNotifyData(uint32_t code, const void* bytes, uint64_t length) override {
        ASSERT_EQ(code, kLInpDevNotifyStatusChange);
        ASSERT_EQ(length, sizeof(LInpDevStatusChange));
        LInpDevStatusChange change;
        // The payload arrives as raw bytes of the given length, so it is copied into a local
        // record rather than read in place.
        std::memcpy(static_cast<void*>(&change), bytes, sizeof change);
        changes.push_back(change);
    }
    // Waits until count changes arrived (true) or a generous time passed.
    bool WaitFor(size_t count) {
        // True only when the wait ended because the condition held, not because the 5000 ms ran
        // out.
        return LWaitForCondition([&] { return changes.size() >= count; }, 5000) == kRunLoopWaitCondition;
    }
    std::vector<LInpDevStatusChange> changes;
};

// Lets queued calls and a few polling turns run.
void Settle(uint32_t ms = 300) {
    // A condition that never holds makes the wait use its whole time, and the event loop serves
    // queued calls meanwhile.
    LWaitForCondition([] { return false; }, ms);
}

// The mask is assigned after SetCode because SetCode can clear it (code 2 does, in the first
// test). The text is copied into the fixed buffer, bounded by its size.
LInpDevStatus Status(int32_t code, uint64_t mask = 0, const char* text = "") {
    LInpDevStatus s;
    s.SetCode(code);
    s.mask = mask;
    LCopyToBufferN(s.text, sizeof s.text, text);
    return s;
}

class Devices : public ::testing::Test {
protected:
    // Set up once for every test in the suite rather than once per test.
    static void SetUpTestSuite() {
        vd::test::CoreApp();
        LInitInputDeviceModels();
    }
    // Each test starts from an empty InputDevice tree, so settings written by one test are never
    // read by the next.
    void SetUp() override { LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice"); }
};

TEST_F(Devices, status_records_compare_by_code_and_mask_and_by_text_only_for_errors) {
    // The texts differ under code 2 and the records are still equal; under code 4 they are not. In
    // these cases, a differing mask or code makes records unequal.
    struct Case {
        LInpDevStatus a, b;
        bool equal;
    } cases[] = {
        {Status(2, 0, "gone"), Status(2, 0, "unplugged"), true},
        {Status(4, 0, "gone"), Status(4, 0, "unplugged"), false},
        {Status(4, 0, "same"), Status(4, 0, "same"), true},
        {Status(3, 1), Status(3, 2), false},
        {Status(3, 1), Status(2, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.code << "/" << c.a.text << " vs " << c.b.code << "/" << c.b.text;

    LInpDevStatus s = Status(3, 5);
    // SetCode(5) leaves code 3 and mask 5 in place; setting the same code 3 keeps the mask;
    // switching to code 2 clears it to 0.
    s.SetCode(5);
    EXPECT_EQ(s.code, 3);
    EXPECT_EQ(s.mask, 5u);
    s.SetCode(3);
    EXPECT_EQ(s.mask, 5u);
    s.SetCode(2);
    EXPECT_EQ(s.mask, 0u);

    const char* texts[] = {"Not configured", "Not open", "Not detected", "OK", "Error", ""};
    // Codes 0 through 5 map to these texts in order, and code 5 maps to an empty text.
    for (int code = 0; code <= 5; ++code)
        EXPECT_STREQ(LInpDevStatusText(code), texts[code]);
}

TEST_F(Devices, identical_reports_post_one_change_and_changes_in_one_delay_merge) {
    ChangeLog owner;
    LInpDevPlaceholderDevice device;
    device.SetOwner(&owner);
    // Two identical records in a row give one change; the extra 50 ms settle lets a late second
    // change show up.
    device.NotifyStatus(Status(3, 1));
    device.NotifyStatus(Status(3, 1));
    ASSERT_TRUE(owner.WaitFor(1));
    Settle(50);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].device, &device);
    // The first change starts from NotConfigured, the status the new placeholder device held.
    EXPECT_EQ(owner.changes[0].old.code, kLInpDevStatusNotConfigured);
    EXPECT_EQ(owner.changes[0].now.code, kLInpDevStatusOK);
    EXPECT_EQ(owner.changes[0].now.mask, 1u);

    // Pressed and released again before the main thread looked: one change,
    // from the last reported record to the latest.
    device.NotifyStatus(Status(3, 0));
    device.NotifyStatus(Status(3, 4));
    // Masks 0, 4 and 2 reported back to back give one change, from old mask 1 (the last one
    // posted) to new mask 2; masks 0 and 4 never reach the owner.
    device.NotifyStatus(Status(3, 2));
    ASSERT_TRUE(owner.WaitFor(2));
    Settle(50);
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(owner.changes[1].old.mask, 1u);
    EXPECT_EQ(owner.changes[1].now.mask, 2u);

    // A change of text in a code other than Error is no change.
    device.NotifyStatus(Status(2, 0, "a"));
    ASSERT_TRUE(owner.WaitFor(3));
    // Waiting for the third change first means "b" is compared with a record already handed over,
    // not merged with "a".
    device.NotifyStatus(Status(2, 0, "b"));
    Settle(50);
    EXPECT_EQ(owner.changes.size(), 3u);
}

// A pedal that keeps changing faster than the merge delay (a chattering
// switch, a held jog) still reaches its owner within about one delay of its
// first change: a later change joins the pending one and never pushes the
// hand-over back.
TEST_F(Devices, changes_arriving_faster_than_the_delay_still_reach_the_owner) {
    ChangeLog owner;
    LInpDevPlaceholderDevice device;
    device.SetOwner(&owner);
    std::atomic<bool> done{false};
    // Alternates masks 1 and 2 every 2 ms, so each report differs from the one before it and a
    // change stays pending the whole time.
    std::thread chatter([&] {
        for (uint64_t mask = 0; !done.load(); ++mask) {
            device.NotifyStatus(Status(3, 1 + mask % 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The chatter is stopped and joined before the expectation, so a failed wait still ends the
    // thread.
    const bool arrived = owner.WaitFor(1);
    done.store(true);
    chatter.join();
    EXPECT_TRUE(arrived);
}

TEST_F(Devices, a_change_without_owner_is_not_posted_but_becomes_current) {
    ChangeLog owner;
    LInpDevPlaceholderDevice device;
    // With no owner nothing is posted; HasPendingStatus turning false shows the change was still
    // taken as current.
    device.NotifyStatus(Status(2));
    ASSERT_EQ(LWaitForCondition([&] { return !device.HasPendingStatus(); }, 5000), kRunLoopWaitCondition)
        << "waited for the change to become current";
    EXPECT_EQ(device.CurrentStatus().code, kLInpDevStatusNotDetected);
    device.SetOwner(&owner);
    device.NotifyStatus(Status(3));
    ASSERT_TRUE(owner.WaitFor(1));
    // The change posted after SetOwner starts from NotDetected, the record that became current
    // while no owner listened.
    EXPECT_EQ(owner.changes[0].old.code, kLInpDevStatusNotDetected);
}

TEST_F(Devices, the_polling_thread_reports_presses_and_one_not_detected_on_removal) {
    vd::test::FakeHidBackend backend;
    auto hid = backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    ChangeLog owner;
    auto device = LInpDevCreateModelDevice("PhilipsFootControl2320");
    device->SetOwner(&owner);
    device->SetPath("/dev/hidraw1");
    // Opening starts the polling thread, and its first change reports OK before any report is
    // pushed.
    ASSERT_EQ(device->Open(true), 1);
    ASSERT_TRUE(owner.WaitFor(1));
    EXPECT_EQ(owner.changes[0].now.code, kLInpDevStatusOK);

    hid->Push({0x04});  // left pedal
    ASSERT_TRUE(owner.WaitFor(2));
    EXPECT_EQ(owner.changes[1].now.mask, 1u);

    // Unplugging gives exactly one NotDetected change; the 300 ms settle afterwards checks that it
    // is not reported again.
    backend.Unplug(hid);
    ASSERT_TRUE(owner.WaitFor(3));
    EXPECT_EQ(owner.changes[2].now.code, kLInpDevStatusNotDetected);
    Settle();
    EXPECT_EQ(owner.changes.size(), 3u);
    device->Close();
    EXPECT_EQ(device->CurrentStatus().code, kLInpDevStatusNotOpen);
}

TEST_F(Devices, a_device_that_never_sends_stops_within_one_read_time_out) {
    vd::test::FakeHidBackend backend;
    backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    auto device = LInpDevCreateModelDevice("PhilipsFootControl2320");
    device->SetPath("/dev/hidraw1");
    // Three open and close rounds with no report ever pushed: each Close must still return in
    // under 200 ms.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(device->Open(false), 1);
        // 120 ms lets the polling thread start before Close.
        Settle(120);
        auto start = std::chrono::steady_clock::now();
        device->Close();
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 200);
        EXPECT_FALSE(device->IsRunning());
    }
}

TEST_F(Devices, an_absent_device_opens_as_not_detected_without_a_thread) {
    vd::test::FakeHidBackend backend;
    ChangeLog owner;
    auto device = LInpDevCreateModelDevice("VECVIS200");
    device->SetOwner(&owner);
    device->SetPath("/dev/hidraw3");
    // Nothing is plugged at this path: Open returns 0, no polling thread runs, and the backend
    // still records the single open attempt.
    EXPECT_EQ(device->Open(true), 0);
    EXPECT_EQ(device->CurrentStatus().code, kLInpDevStatusNotDetected);
    EXPECT_FALSE(device->IsRunning());
    EXPECT_EQ(backend.Opened(), std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(Devices, a_speechmike_that_takes_no_model_request_reports_an_error) {
    vd::test::FakeHidBackend backend;
    auto mike = backend.Plug("/dev/hidraw2", 0x0911, 0x0C1C, 0x0100, 0xFFA0);
    mike->refuseWrites = true;
    ChangeLog owner;
    auto device = LInpDevCreateModelDevice("PhilipsSpeechMikeGenericUSB");
    device->SetOwner(&owner);
    device->SetPath("/dev/hidraw2");
    // With writes refused, Open returns 0 and no thread runs, yet the owner still gets an Error
    // change carrying the text below.
    EXPECT_EQ(device->Open(true), 0);
    ASSERT_TRUE(owner.WaitFor(1));
    EXPECT_EQ(owner.changes.back().now.code, kLInpDevStatusError);
    EXPECT_STREQ(owner.changes.back().now.text, "Couldn't send request for SpeechMike model");
    EXPECT_FALSE(device->IsRunning());
}

// A device class that keeps button masks.
class MaskedDevice : public LInpDevHIDDevice {
public:
    // Uses the VECVIS200 model entry but overrides HasButtonMasks, so the settings code writes and
    // reads masks too.
    MaskedDevice()
        : LInpDevHIDDevice(LFindInputDeviceModel("VECVIS200")) {}
    bool HasButtonMasks() override { return true; }
};

TEST_F(Devices, settings_round_trip_and_ignore_subkeys_not_naming_a_button) {
    MaskedDevice written;
    written.SetPath("/dev/hidraw5");
    // 15 buttons: only entries 0 and 14 get actions. Masks are set for buttons 2 and 3;
    // static_cast<uint64_t>(-2) is all ones but bit 0 and is stored as the text "-2".
    written.ClearCommandMap(15);
    written.CommandMap()[0] = "Play";
    written.CommandMap()[14] = "Rec";
    written.ButtonMasks().assign(15, 0);
    written.ButtonMasks()[2] = 0x30;
    written.ButtonMasks()[3] = static_cast<uint64_t>(-2);
    ASSERT_TRUE(written.WriteSettings());

    char text[kLSettingsTextSize];
    // The device is stored under InputDevice/1. The empty action of button 7 is still written,
    // since reading gives "" and not the default "x", while the zero mask of button 0 is not
    // written at all.
    EXPECT_TRUE(LSettingsRead("InputDevice/1", "Device", "", text));
    EXPECT_STREQ(text, "VECVIS200");
    EXPECT_TRUE(LSettingsRead("InputDevice/1", "Path", "", text));
    EXPECT_STREQ(text, "/dev/hidraw5");
    EXPECT_TRUE(LSettingsRead("InputDevice/1/CommandMap/7", "Action", "x", text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(LSettingsExists("InputDevice/1/ButtonMasks/0", "Mask"));
    EXPECT_TRUE(LSettingsRead("InputDevice/1/ButtonMasks/3", "Mask", "", text));
    EXPECT_STREQ(text, "-2");

    // Subkeys that do not name a button of the device are left alone.
    LSettingsWrite("InputDevice/1/CommandMap/03", "Action", "Stop");
    LSettingsWrite("InputDevice/1/CommandMap/15", "Action", "Stop");
    LSettingsWrite("InputDevice/1/CommandMap/x", "Action", "Stop");
    LSettingsWrite("InputDevice/1/ButtonMasks/015", "Mask", "7");

    MaskedDevice read;
    // A fresh object with no path set reads the same slot; its path comes from the stored Path
    // value.
    ASSERT_TRUE(read.ReadSettings());
    EXPECT_EQ(read.GetPath(), "/dev/hidraw5");
    EXPECT_EQ(read.CommandMap(), written.CommandMap());
    EXPECT_EQ(read.ButtonMasks(), written.ButtonMasks());
}

TEST_F(Devices, a_device_without_command_keys_writes_an_empty_action_per_button) {
    // This model's three buttons each get an empty Action, and no key exists for a fourth.
    auto device = LInpDevCreateModelDevice("OlympusFootSwitchRS27USB");
    ASSERT_TRUE(device->WriteSettings());
    char text[kLSettingsTextSize];
    for (int b = 0; b < 3; ++b) {
        char section[64];
        LFormatToBufferN(section, sizeof section, "InputDevice/1/CommandMap/%d", b);
        EXPECT_TRUE(LSettingsRead(section, "Action", "x", text)) << b;
        EXPECT_STREQ(text, "") << b;
    }
    EXPECT_FALSE(LSettingsExists("InputDevice/1/CommandMap/3", "Action"));
    // Masks are written only by devices that keep them.
    EXPECT_FALSE(LSettingsExists("InputDevice/1/ButtonMasks/0", "Mask"));
}

}  // namespace
