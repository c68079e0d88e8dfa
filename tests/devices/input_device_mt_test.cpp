// Opening and closing a controller while its pedal sends reports from
// another thread: run under ThreadSanitizer, nothing may race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/input_device_model_classes.h"
#include "devices/input_device_models.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/run_loop_wait.h"
#include "tests/devices/fake_hid_backend.h"

namespace {

// Counts every notification the device hands to its owner, whatever its code or payload; the final
// wait only needs the count to rise above zero.
class Count : public LQueuedNotifyDataHandler {
public:
    ~Count() override { Destroy(); }
    void OnNotifyData(uint32_t, const void*, uint64_t) override { ++changes; }
    int changes = 0;
};

TEST(DeviceThreads, a_thousand_open_and_close_cycles_with_reports_arriving) {
    vd::test::CoreApp();
    LInitInputDeviceModels();
    vd::test::FakeHidBackend backend;
    auto pedal = backend.Plug("/dev/hidraw1", 0x05F3, 0x00FD, 0x1010);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        uint8_t mask = 0;
        while (!done.load()) {
            // A report is pushed only when the fake device's queue is empty, so reports never pile
            // up while the device is closed. Masking with 0x81 keeps bits 7 and 0 of the counter:
            // counters 0, 1, 2 give first bytes 0x00, 0x01, 0x00, and from 128 on, 0x80 and 0x81
            // alternate.
            if (pedal->QueueEmpty()) pedal->Push({static_cast<uint8_t>(mask++ & 0x81), 0, 0});
            std::this_thread::yield();
        }
    });
    Count owner;
    auto device = LInpDevCreateModelDevice("VECVIS200");
    device->SetOwner(&owner);
    device->SetPath("/dev/hidraw1");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(device->Open(false), 1) << i;
        // Every 50th cycle sets a recorder state of 1 to 3: cycle 0 gives 1, cycle 50 gives 3,
        // cycle 100 gives 2.
        if (i % 50 == 0) device->SetRecorderState(1 + i % 3);
        // Every tenth cycle, queued main-thread work runs while the sender keeps pushing.
        if (i % 10 == 0) LPumpPendingEvents();
        device->Close();
        ASSERT_FALSE(device->IsRunning()) << i;
    }
    // Left open, the device reports to its owner again.
    ASSERT_EQ(device->Open(false), 1);
    // Waits up to 5000 ms.
    LWaitForCondition([&] { return owner.changes > 0; }, 5000);
    EXPECT_GT(owner.changes, 0);
    device->Close();
    done.store(true);
    sender.join();
    // Closing leaves the status at NotOpen.
    EXPECT_EQ(device->CurrentStatus().code, kLInpDevStatusNotOpen);
}

}  // namespace
