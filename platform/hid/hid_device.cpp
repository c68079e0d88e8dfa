/*
 * A HID back end over hidapi and libudev. HidapiBackend lists devices and opens them into
 * HidapiConnection objects, and each connection pairs a hidapi handle with a RemovalWatch on its
 * node. hidapi's process-wide calls and its lazy init run under one global mutex. Within a
 * connection, reads and writes share one lock, and removal is latched in an atomic flag set by a
 * failed read or a udev remove event. LHIDCurrentBackend returns the installed back end when there
 * is one, else a function-static system back end.
 */
#include "platform/hid/hid_device.h"

#include <hidapi.h>
#include <libudev.h>

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cwchar>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// hidapi keeps one global error text and initialises itself once; its
// process-wide calls (enumerate, open) go one at a time.
std::mutex g_hidGlobalMutex;
// Written only under g_hidGlobalMutex. A failed hid_init leaves it false, so the next call tries
// again.
bool g_hidReady = false;

bool EnsureHidapi() {
    if (!g_hidReady) g_hidReady = hid_init() == 0;
    return g_hidReady;
}

std::atomic<LHIDBackend*> g_installedBackend{nullptr};

// A null path becomes empty, and the product text is converted to UTF-8 cut to 259 bytes.
LHIDDeviceInfo InfoFromHidapi(const hid_device_info& d) {
    LHIDDeviceInfo info;
    info.path = d.path ? d.path : "";
    info.vendorId = d.vendor_id;
    info.productId = d.product_id;
    info.versionNumber = d.release_number;
    info.usagePage = d.usage_page;
    info.usage = d.usage;
    info.productName = LHIDWideToUtf8(d.product_string, 259);
    return info;
}

// Watches udev for the "remove" event of one hidraw node. Without udev
// events (a container without udevd) it never fires; a failed read still
// tells the removal.
class RemovalWatch {
public:
    // Each failed step leaves the later members null, so SawRemoval then returns false and the
    // destructor releases only what was made.
    explicit RemovalWatch(const std::string& devnode)
        : m_devnode(devnode) {
        m_udev = udev_new();
        if (!m_udev) return;
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor) return;
        // Only hidraw events are delivered. If the filter or receiving cannot be set up, the
        // monitor is dropped and the watch stays silent.
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    ~RemovalWatch() {
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
    }
    RemovalWatch(const RemovalWatch&) = delete;
    RemovalWatch& operator=(const RemovalWatch&) = delete;

    // Reads the events waiting now (the monitor's socket does not block);
    // true when one removed our node.
    bool SawRemoval() {
        if (!m_monitor) return false;
        bool removed = false;
        while (udev_device* dev = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            // Every waiting event is consumed even after a match, so old events do not pile up for
            // the next call. The node is compared as a path string.
            if (action && node && std::strcmp(action, "remove") == 0 && m_devnode == node) removed = true;
            udev_device_unref(dev);
        }
        return removed;
    }

private:
    std::string m_devnode;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

class HidapiConnection : public LHIDConnection {
public:
    HidapiConnection(hid_device* device, const std::string& path)
        : m_device(device),
          m_watch(path) {}
    ~HidapiConnection() override {
        // Taking the I/O lock makes the close wait for any read slice or write in progress on
        // another thread.
        std::lock_guard<std::mutex> hold(m_ioMutex);
        hid_close(m_device);
    }

    int ReadReport(std::uint8_t* buffer, std::size_t size, int timeoutMs) override {
        if (IsRemoved()) return -1;
        // Example: 250 ms becomes 100, and a negative wait becomes 0, which is a single
        // non-blocking read.
        timeoutMs = std::clamp(timeoutMs, 0, kLHIDReadTimeoutMaxMs);
        // Read in short slices so a writer on another thread waits at most
        // one slice for the device.
        constexpr int kSliceMs = 20;
        // Each pass reads for at most 20 ms. Example: 45 ms gives slices of 20, 20 and about 5;
        // when the last slice is also empty, the read returns 0.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            int slice = static_cast<int>(std::clamp<long long>(left.count(), 0, kSliceMs));
            int n;
            {
                std::lock_guard<std::mutex> hold(m_ioMutex);
                n = hid_read_timeout(m_device, buffer, size, slice);
            }
            if (n < 0) {
                // A read error counts as the device having gone. The flag is latched, so IsRemoved
                // stays true and later reads return -1 without touching the device.
                m_removed.store(true);
                return -1;
            }
            if (n > 0) return n;
            // slice == 0 covers both a zero timeout and a deadline already passed. left <= 20
            // means the slice just read covered all the remaining time.
            if (slice == 0 || left.count() <= kSliceMs) return 0;
        }
    }

    bool WriteOutputReport(const std::uint8_t* bytes, std::size_t size) override {
        // The buffer is one byte longer: byte 0 stays 0 as the report id, and the payload follows.
        // Success needs hid_write to report the full length, including that byte.
        std::vector<std::uint8_t> wire(size + 1, 0);
        if (size) std::memcpy(wire.data() + 1, bytes, size);
        std::lock_guard<std::mutex> hold(m_ioMutex);
        return hid_write(m_device, wire.data(), wire.size()) == static_cast<int>(wire.size());
    }

    bool IsRemoved() override {
        // This lock is separate from the I/O lock, so asking about removal never waits behind a
        // read slice; it keeps the udev monitor to one thread at a time.
        std::lock_guard<std::mutex> hold(m_watchMutex);
        if (m_watch.SawRemoval()) m_removed.store(true);
        return m_removed.load();
    }

private:
    hid_device* m_device;
    std::mutex m_ioMutex;
    std::mutex m_watchMutex;
    RemovalWatch m_watch;
    std::atomic<bool> m_removed{false};
};

class HidapiBackend : public LHIDBackend {
public:
    std::vector<LHIDDeviceInfo> Enumerate() override {
        std::vector<LHIDDeviceInfo> list;
        std::lock_guard<std::mutex> hold(g_hidGlobalMutex);
        if (!EnsureHidapi()) return list;
        // Ids 0, 0 list every vendor and product. An init failure has already returned an empty
        // list.
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d; d = d->next)
            list.push_back(InfoFromHidapi(*d));
        hid_free_enumeration(all);
        return list;
    }

    std::unique_ptr<LHIDConnection> Open(const char* path, LHIDDeviceInfo& info) override {
        if (!path || !*path) return nullptr;
        std::lock_guard<std::mutex> hold(g_hidGlobalMutex);
        if (!EnsureHidapi()) return nullptr;
        // info is reset before the search, so a path missing from the listing can still open, with
        // only its path filled in.
        info = LHIDDeviceInfo{};
        info.path = path;
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d; d = d->next) {
            if (d->path && std::strcmp(d->path, path) == 0) {
                info = InfoFromHidapi(*d);
                break;
            }
        }
        hid_free_enumeration(all);
        // The listing is freed before opening, and the removal watch is given the path as the node
        // to match.
        hid_device* device = hid_open_path(path);
        if (!device) return nullptr;
        return std::make_unique<HidapiConnection>(device, info.path);
    }

    bool IsUsbDevicePresent(std::uint16_t vendorId, std::uint16_t productId) override {
        udev* u = udev_new();
        if (!u) return false;
        bool found = false;
        if (udev_enumerate* e = udev_enumerate_new(u)) {
            char vendor[8];
            char product[8];
            // %04x gives four lower-case hex digits; for example, vendor 0x1A2B is matched as
            // "1a2b".
            std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
            std::snprintf(product, sizeof product, "%04x", productId);
            udev_enumerate_add_match_subsystem(e, "usb");
            udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
            udev_enumerate_add_match_sysattr(e, "idVendor", vendor);
            udev_enumerate_add_match_sysattr(e, "idProduct", product);
            // Any matching entry counts as present; the list is not walked.
            if (udev_enumerate_scan_devices(e) >= 0) found = udev_enumerate_get_list_entry(e) != nullptr;
            udev_enumerate_unref(e);
        }
        udev_unref(u);
        return found;
    }
};

}  // namespace

// Each wide character is converted on its own with a fresh state. The loop stops before the first
// character whose bytes would exceed maxBytes, so a character is never split. Example: maxBytes 4
// with "aé€" takes 1 + 2 bytes, then stops because € would need 3 more.
std::string LHIDWideToUtf8(const wchar_t* text, std::size_t maxBytes) {
    std::string out;
    if (!text) return out;
    // The C library converts in the thread's locale: a UTF-8 one for the
    // length of the call, whatever the program's locale is.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // If the UTF-8 locale could not be made, no locale is switched and every character becomes
    // U+FFFD, still within maxBytes.
    locale_t previous = utf8 ? uselocale(utf8) : nullptr;
    for (; *text; ++text) {
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t n = utf8 ? std::wcrtomb(bytes, *text, &state) : static_cast<std::size_t>(-1);
        if (n == static_cast<std::size_t>(-1)) {
            std::memcpy(bytes, "\xEF\xBF\xBD", 3);  // U+FFFD
            n = 3;
        }
        if (out.size() + n > maxBytes) break;
        out.append(bytes, n);
    }
    // Puts back whatever locale the thread used before, which may be the global one.
    if (previous) uselocale(previous);
    return out;
}

// Built on first use and shared by every caller for the life of the process.
LHIDBackend& LHIDSystemBackend() {
    static HidapiBackend backend;
    return backend;
}

LHIDBackend& LHIDCurrentBackend() {
    LHIDBackend* installed = g_installedBackend.load();
    return installed ? *installed : LHIDSystemBackend();
}

void LHIDInstallBackend(LHIDBackend* backend) {
    g_installedBackend.store(backend);
}
