// The system's HID back end (hidapi over hidraw, libudev): product names as
// UTF-8, the device list against the kernel's own sysfs records, the USB
// device look-up, and, where the kernel offers uhid, a virtual pedal that is
// listed, read and removed.
#include "platform/hid/hid_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

// Returns the file's first line without its newline; a missing or empty file gives "", which the
// USB test reads as an entry with no ids.
std::string ReadFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(HidDevice, wide_product_names_become_utf8_cut_at_a_character) {
    struct Case {
        const wchar_t* text;
        size_t maxBytes;
        std::string utf8;
    } cases[] = {
        {L"Foot Control", 259, "Foot Control"},
        {L"Fu\u00dfschalter", 259, "Fu\xC3\x9Fschalter"},
        {L"\u20AC\U0001F3B5", 259, "\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {L"a\u00e9\u20AC", 4, "a\xC3\xA9"},  // the euro sign would pass 4 bytes
        {L"", 259, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LHIDWideToUtf8(c.text, c.maxBytes), c.utf8);
    // 0xD800 is a lone high surrogate with no partner; it is expected to become U+FFFD (EF BF BD),
    // and the "x" before it is kept.
    const wchar_t lone[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(LHIDWideToUtf8(lone, 259), "x\xEF\xBF\xBD");
    EXPECT_EQ(LHIDWideToUtf8(nullptr, 259), "");
}

TEST(HidDevice, the_list_holds_the_kernels_hidraw_nodes) {
    std::set<std::string> kernel;
    std::error_code error;
    // With the error_code overload a missing /sys/class/hidraw ends the loop instead of throwing.
    // The expected set is then empty, and Enumerate must list nothing. Each name such as "hidraw0"
    // maps to "/dev/hidraw0".
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error))
        kernel.insert("/dev/" + entry.path().filename().string());
    std::set<std::string> listed;
    for (const LHIDDeviceInfo& info : LHIDSystemBackend().Enumerate())
        listed.insert(info.path);
    // Comparing sets ignores order and requires an exact match: every kernel node is listed and no
    // other path.
    EXPECT_EQ(listed, kernel);
}

TEST(HidDevice, usb_devices_are_found_by_their_ids) {
    // What the kernel lists under /sys/bus/usb/devices (devices, not interfaces).
    std::error_code error;
    // Entries without idVendor or idProduct are skipped. The ids are hex text, so "0a1b" parses
    // with base 16 to 0x0A1B.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", error)) {
        std::string vendor = ReadFirstLine(entry.path() / "idVendor");
        std::string product = ReadFirstLine(entry.path() / "idProduct");
        if (vendor.empty() || product.empty()) continue;
        EXPECT_TRUE(LHIDSystemBackend().IsUsbDevicePresent(static_cast<uint16_t>(std::stoi(vendor, nullptr, 16)),
                                                           static_cast<uint16_t>(std::stoi(product, nullptr, 16))))
            << vendor << ":" << product;
    }
    // An id pair no device has.
    EXPECT_FALSE(LHIDSystemBackend().IsUsbDevicePresent(0xFFFE, 0xFFFE));
}

TEST(HidDevice, a_missing_node_does_not_open) {
    LHIDDeviceInfo info;
    // Open must return nullptr both for a node that does not exist and for an empty path.
    EXPECT_EQ(LHIDSystemBackend().Open("/dev/hidraw-none", info), nullptr);
    EXPECT_EQ(LHIDSystemBackend().Open("", info), nullptr);
}

// A virtual USB foot pedal made with the kernel's uhid: one 8-bit input report.
class VirtualPedal {
public:
    // Creation is a single UHID_CREATE2 write to /dev/uhid. The test then polls Enumerate until
    // the matching ids show up. It returns false if the open fails or the whole event is not
    // written, so errno is left for the caller's message.
    bool Create() {
        m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) return false;
        static const uint8_t kDescriptor[] = {
            0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,                          // generic desktop, joystick, application
            0x05, 0x09, 0x19, 0x01, 0x29, 0x08,                          // buttons 1..8
            0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // 8 bits, input
            0x95, 0x08, 0x75, 0x08, 0x91, 0x02,                          // 8 bytes, output
            0xC0};
        // Zero-initialising the event leaves every unset byte zero, so the copied name stays
        // terminated inside its field.
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "Vantrel test pedal");
        std::memcpy(ev.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
        ev.u.create2.rd_size = sizeof kDescriptor;
        ev.u.create2.bus = BUS_USB;
        ev.u.create2.vendor = 0x0911;
        ev.u.create2.product = 0x1844;
        ev.u.create2.version = 0x0100;
        return write(m_fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }
    // Sends a 1-byte input report holding mask; the test expects a hidraw reader to get exactly
    // that byte back.
    bool Press(uint8_t mask) {
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = 1;
        ev.u.input2.data[0] = mask;
        return write(m_fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }
    void Destroy() {
        // m_fd is set back to -1 after closing, so the test's explicit Destroy and the
        // destructor's call do not write or close twice.
        if (m_fd < 0) return;
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        (void)!write(m_fd, &ev, sizeof ev);
        close(m_fd);
        m_fd = -1;
    }
    ~VirtualPedal() { Destroy(); }

private:
    int m_fd = -1;
};

TEST(HidDevice, a_virtual_pedal_is_listed_read_and_removed) {
    if (access("/dev/uhid", F_OK) != 0) GTEST_SKIP() << "the kernel offers no /dev/uhid here";
    VirtualPedal pedal;
    ASSERT_TRUE(pedal.Create()) << "cannot create a uhid device: " << std::strerror(errno);
    std::string path;
    // Polls up to 200 times, 20 ms apart (about 4 s), matching the vendor and product ids set in
    // Create.
    for (int i = 0; i < 200 && path.empty(); ++i) {
        for (const LHIDDeviceInfo& info : LHIDSystemBackend().Enumerate()) {
            if (info.vendorId == 0x0911 && info.productId == 0x1844) path = info.path;
        }
        if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(path.empty());
    LHIDDeviceInfo info;
    std::unique_ptr<LHIDConnection> connection = LHIDSystemBackend().Open(path.c_str(), info);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(info.vendorId, 0x0911);
    EXPECT_EQ(info.productName, "Vantrel test pedal");
    ASSERT_TRUE(pedal.Press(0x04));
    uint8_t report[64] = {};
    int n = 0;
    // A result of 0 counts as "no report yet", so this retries up to 50 reads of 100 ms each.
    for (int i = 0; i < 50 && n == 0; ++i)
        n = connection->ReadReport(report, sizeof report, 100);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(report[0], 0x04);
    pedal.Destroy();
    // After Destroy, reading goes on while results are 0 or more; a removed device must end with
    // -1 and IsRemoved true.
    for (int i = 0; i < 50 && n >= 0; ++i)
        n = connection->ReadReport(report, sizeof report, 100);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(connection->IsRemoved());
}

}  // namespace
