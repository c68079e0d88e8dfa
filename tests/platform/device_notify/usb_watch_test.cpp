// The USB watch on udev's monitor inside a umockdev testbed (each test runs
// itself again under umockdev-wrapper, whose preload library gives udev the
// testbed's devices and events): a device present
// when the watch starts gives no call, an arrival and a removal each come
// with the product name, and a removal of a device whose files are already
// gone still has its name.
#include <gtest/gtest.h>

// GLib first: Qt's "signals" keyword would break its headers.
#include <umockdev.h>

#include <QCoreApplication>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_notify/usb_watch.h"
#include "tests/platform/device_notify/logind_mock.h"

// GLib's type system keeps its allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libumockdev\n";
}

namespace {

using Call = std::pair<bool, std::vector<std::string>>;

bool UnderUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "umockdev");
}

// Outside the testbed: runs the current test again under umockdev-wrapper and
// checks that it passed there; false. Inside: true.
bool InTestbed() {
    if (UnderUmockdev()) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    // The preload library comes after the sanitizer's runtime in the list.
    // The testbed, made below TMPDIR, holds sockets: a short TMPDIR keeps
    // their paths within a socket address.
    const vd::test::ToolResult run =
        vd::test::RunTool({"env", "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:verify_asan_link_order=0",
                           "TMPDIR=" + vd::test::MakeShortTempDir("umockdev"), "umockdev-wrapper", self,
                           std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    return false;
}

class UsbWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("umockdev-wrapper");
        m_inTestbed = InTestbed();
        if (!m_inTestbed) return;
        static int argc = 1;
        static char name[] = "vd-usb-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        m_testbed = umockdev_testbed_new();
        ASSERT_TRUE(m_testbed);
    }
    void TearDown() override {
        if (m_testbed) g_object_unref(m_testbed);
    }

    std::string AddUsbDevice(const char* name, const char* product) {
        gchar* path =
            umockdev_testbed_add_device(m_testbed, "usb", name, nullptr, "idVendor", "0911", "idProduct", "1844",
                                        "product", product, nullptr, "DEVTYPE", "usb_device", nullptr);
        std::string syspath = path ? path : "";
        g_free(path);
        return syspath;
    }

    UMockdevTestbed* m_testbed = nullptr;
    bool m_inTestbed = false;  // false: the run under the wrapper was the test
};

TEST_F(UsbWatchTest, arrivals_and_removals_come_with_their_product_names) {
    if (!m_inTestbed) return;
    const std::string present = AddUsbDevice("usb1", "Present Pedal");
    std::vector<Call> calls;
    vd::devnotify::UsbDeviceWatch watch([&](bool added, const std::vector<std::string>& names) {
        calls.push_back({added, names});
    });
    std::string message;
    ASSERT_TRUE(watch.Start(&message)) << message;

    // Adding a device to the testbed sends its "add" event.
    const std::string pedal = AddUsbDevice("usb2", "Foot Pedal X");
    ASSERT_TRUE(vd::test::PumpEventsUntil([&] { return calls.size() >= 1; }));
    // The present device gave no call before the arrival.
    EXPECT_EQ(calls, (std::vector<Call>{{true, {"Foot Pedal X"}}}));

    // Removed devices can no longer be read: the names come from the watch.
    umockdev_testbed_uevent(m_testbed, pedal.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, pedal.c_str());
    umockdev_testbed_uevent(m_testbed, present.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, present.c_str());
    ASSERT_TRUE(vd::test::PumpEventsUntil([&] {
        std::size_t names = 0;
        for (std::size_t i = 1; i < calls.size(); ++i)
            names += calls[i].second.size();
        return names >= 2;
    }));
    std::vector<std::string> removed;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].first);
        removed.insert(removed.end(), calls[i].second.begin(), calls[i].second.end());
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"Foot Pedal X", "Present Pedal"}));
}

}  // namespace
