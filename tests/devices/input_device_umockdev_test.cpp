// The controllers through hidapi itself, on HID devices that umockdev
// emulates: its udev records feed hidapi's enumeration, the device node is a
// stream whose other end the test holds (what it writes there the program
// reads as input reports; what the program writes arrives there), and the
// one ioctl hidapi asks on opening is answered by the test.
//
// Each test runs itself again under umockdev-wrapper (the preloaded library
// that redirects /sys, /dev and udev to the test bed) and checks that run.
#include <umockdev.h>

#include <sys/ioctl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "foundation/formatter.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/devices/recording_listener.h"
#include "tests/foundation/handoff_test_support.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kChildVariable = "VD_UMOCKDEV_CHILD";

// True in the run under umockdev-wrapper, which does the work.
bool InTestBed() {
    return std::getenv(kChildVariable) != nullptr;
}

// Runs the current test again under umockdev-wrapper and checks that run.
void RunInTestBed() {
    if (!vd::test::ToolsPresentOrFailInCi({"umockdev-wrapper"})) {
        if (!vd::test::InCi()) GTEST_SKIP() << "umockdev-wrapper is not installed";
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string oldAsan = asan ? asan : "";
    // The preloaded library comes before the sanitizer's runtime.
    setenv("ASAN_OPTIONS", (oldAsan.empty() ? "" : oldAsan + ":").append("verify_asan_link_order=0").c_str(), 1);
    setenv(kChildVariable, "1", 1);
    vd::test::ToolResult run = vd::test::RunTool({"umockdev-wrapper", self, filter});
    unsetenv(kChildVariable);
    if (asan)
        setenv("ASAN_OPTIONS", oldAsan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

struct EmulatedHid {
    std::string node;  // "hidraw0"
    uint16_t vendor;
    uint16_t product;
    uint16_t version;
    const char* name;
    const char* descriptor;  // report descriptor, hexadecimal
};

// Generic desktop / joystick with 8 buttons: a pedal's interface.
constexpr const char* kPedalDescriptor = "05010904A10105091901290815002501750195088102C0";
// Vendor page 0xFFA0: a SpeechMike's control interface.
constexpr const char* kSpeechMikeDescriptor = "06A0FF0901A101150026FF00750895090901810209019102C0";

class TestBed {
public:
    TestBed()
        : m_bed(umockdev_testbed_new()) {
        m_ioctl = static_cast<UMockdevIoctlBase*>(g_object_new(umockdev_ioctl_base_get_type(), nullptr));
        g_signal_connect(m_ioctl, "handle-ioctl", G_CALLBACK(&TestBed::OnIoctl), this);
    }
    ~TestBed() {
        g_object_unref(m_ioctl);
        g_object_unref(m_bed);
    }

    // Adds the device with its USB parents; the sysfs path of its node.
    std::string Add(const EmulatedHid& d, int port) {
        char hidName[64];
        LFormatToBufferN(hidName, sizeof hidName, "0003:%04X:%04X.%04d", static_cast<unsigned>(d.vendor),
                         static_cast<unsigned>(d.product), port);
        const std::string usb = "/devices/pci0000:00/usb1/1-" + std::to_string(port);
        const std::string intf = usb + "/1-" + std::to_string(port) + ":1.0";
        const std::string hid = intf + "/" + hidName;
        const std::string raw = hid + "/hidraw/" + d.node;
        char ids[128];
        LFormatToBufferN(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=%04x\n",
                         static_cast<unsigned>(d.vendor), static_cast<unsigned>(d.product),
                         static_cast<unsigned>(d.version));
        char hidId[64];
        LFormatToBufferN(hidId, sizeof hidId, "0003:%08X:%08X", static_cast<unsigned>(d.vendor),
                         static_cast<unsigned>(d.product));
        std::string descriptor = d.descriptor;
        descriptor.erase(std::remove(descriptor.begin(), descriptor.end(), ' '), descriptor.end());
        const std::string record = "P: " + raw + "\nN: " + d.node + "\nE: DEVNAME=/dev/" + d.node +
                                   "\nE: SUBSYSTEM=hidraw\nA: dev=241:" + std::to_string(port) + "\n\nP: " + hid +
                                   "\nE: HID_ID=" + hidId + "\nE: HID_NAME=" + d.name +
                                   "\nE: HID_UNIQ=\nE: SUBSYSTEM=hid\nH: report_descriptor=" + descriptor +
                                   "\n\nP: " + intf + "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n\nP: " + usb +
                                   "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n" + ids + "A: product=" + d.name + "\n";
        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(m_bed, record.c_str(), &error)) << (error ? error->message : "");
        // hidapi reads the descriptor through the node's "device" link.
        const std::string root = std::getenv("UMOCKDEV_DIR");
        EXPECT_EQ(symlink("../..", (root + "/sys" + raw + "/device").c_str()), 0);
        EXPECT_TRUE(umockdev_testbed_attach_ioctl(m_bed, ("/dev/" + d.node).c_str(), m_ioctl, &error))
            << (error ? error->message : "");
        return "/sys" + raw;
    }

    void Remove(const std::string& sysPath) {
        umockdev_testbed_uevent(m_bed, sysPath.c_str(), "remove");
        umockdev_testbed_remove_device(m_bed, sysPath.c_str());
    }

    // The test's end of a device node.
    int Control(const std::string& node) { return umockdev_testbed_get_dev_fd(m_bed, ("/dev/" + node).c_str()); }

    // How often the program opened each node (hidapi asks the descriptor size
    // once per open).
    int Opens(const std::string& node) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_opens["/dev/" + node];
    }

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        if (umockdev_ioctl_client_get_request(client) != HIDIOCGRDESCSIZE) return FALSE;
        GError* error = nullptr;
        UMockdevIoctlData* size =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
        int value = 20;
        umockdev_ioctl_data_update(size, 0, reinterpret_cast<guint8*>(&value), sizeof value);
        auto* bed = static_cast<TestBed*>(self);
        {
            std::lock_guard<std::mutex> hold(bed->m_mutex);
            ++bed->m_opens[umockdev_ioctl_client_get_devnode(client)];
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    UMockdevTestbed* m_bed;
    UMockdevIoctlBase* m_ioctl;
    std::mutex m_mutex;
    std::map<std::string, int> m_opens;
};

// Sends one input report down a node.
void Send(int control, const Bytes& report) {
    ASSERT_EQ(write(control, report.data(), report.size()), static_cast<ssize_t>(report.size()));
}

class ThroughHidapi : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::CoreApp();
        LInitInputDeviceModels();
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    }
};

const EmulatedHid kPedal = {"hidraw0", 0x0911, 0x1844, 0x0203, "Foot Control", kPedalDescriptor};
const EmulatedHid kKeyboard = {"hidraw1", 0x046D, 0xC31C, 0x6400, "USB Keyboard", kPedalDescriptor};

TEST_F(ThroughHidapi, a_known_pedal_is_listed_and_a_stranger_is_never_opened) {
    if (!InTestBed()) return RunInTestBed();
    TestBed bed;
    bed.Add(kPedal, 1);
    bed.Add(kKeyboard, 2);
    LInpDevModelFactoryList factories;
    std::vector<std::unique_ptr<LInpDevDevice>> listed;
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
    ASSERT_TRUE(listener.WaitFor("9"));
    Send(control, {0x00});
    ASSERT_TRUE(listener.WaitFor("10"));

    bed.Remove(first);
    ASSERT_TRUE(listener.WaitFor("not detected"));
    LWaitForCondition([] { return false; }, 300);
    EXPECT_EQ(listener.Count("not detected"), 1);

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
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buffer[128];
            ssize_t n = read(control, buffer, sizeof buffer);
            if (n <= 0) continue;
            Bytes report(buffer, buffer + n);
            {
                std::lock_guard<std::mutex> hold(mutex);
                written.push_back(report);
            }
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
    EXPECT_STREQ(listed[0]->ModelKey(), "PhilipsSpeechMikeClassic5262");
    EXPECT_EQ(listed[0]->GetReplyDataText(), "87 00 00 00 00 00 00 14 8E");

    ASSERT_EQ(listed[0]->Open(false), 1);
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
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (Bytes{0x00, 0x87, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written[1], (Bytes{0x00, 0x02, 0, 0, 0, 0, 0, 0x0C, 0, 0}));
}

}  // namespace
