// HID devices that umockdev emulates, for tests that reach the controllers
// through hidapi itself: the udev records feed hidapi's enumeration, the
// device node is a stream whose other end the test holds (what it writes
// there the program reads as input reports; what the program writes arrives
// there), and the one ioctl hidapi asks on opening is answered by the test.
//
// Each test runs itself again under umockdev-wrapper (the preloaded library
// that redirects /sys, /dev and udev to the test bed) and checks that run:
// it begins with "if (!InTestBed()) return RunInTestBed();".
#pragma once

#include <umockdev.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <linux/hidraw.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/formatter.h"
#include "tests/support/test_support.h"

namespace vd::test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kChildVariable = "VD_UMOCKDEV_CHILD";

// True in the run under umockdev-wrapper, which does the work.
inline bool InTestBed() {
    return std::getenv(kChildVariable) != nullptr;
}

// Runs the current test again under umockdev-wrapper and checks that run.
inline void RunInTestBed() {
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
    // The testbed, made below TMPDIR, holds the sockets of its emulated
    // devices: a short TMPDIR keeps their paths within a socket address.
    vd::test::ToolResult run = vd::test::RunTool(
        {"env", "TMPDIR=" + vd::test::MakeShortTempDir("umockdev"), "umockdev-wrapper", self, filter});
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
inline constexpr const char* kPedalDescriptor = "05010904A10105091901290815002501750195088102C0";
// Vendor page 0xFFA0: a SpeechMike's control interface.
inline constexpr const char* kSpeechMikeDescriptor = "06A0FF0901A101150026FF00750895090901810209019102C0";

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

    // Gives ALSA's card scan nodes that open (and then answer no card):
    // umockdev 0.17's preloaded library keeps a slot for every failed open
    // of a device node, and the scan's 64 failed opens overflow its table.
    void AddEmptySoundNodes() {
        const std::string dev = std::string(std::getenv("UMOCKDEV_DIR")) + "/dev";
        mkdir(dev.c_str(), 0700);
        mkdir((dev + "/snd").c_str(), 0700);
        for (int card = 0; card < 32; ++card) {
            for (const std::string& node :
                 {dev + "/snd/controlC" + std::to_string(card), dev + "/aloadC" + std::to_string(card)}) {
                const int fd = open(node.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                EXPECT_GE(fd, 0) << node;
                if (fd >= 0) close(fd);
            }
        }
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
inline void Send(int control, const Bytes& report) {
    ASSERT_EQ(write(control, report.data(), report.size()), static_cast<ssize_t>(report.size()));
}

}  // namespace vd::test
