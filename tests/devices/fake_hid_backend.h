// A scripted HID back end for the controller tests: devices are plugged and
// unplugged by the test, their input reports are queued by the test, and
// every output report the program writes is recorded. A device can answer a
// written report with a reply report (a SpeechMike's model query).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/hid_device.h"
#include "tests/foundation/handoff_test_support.h"

namespace vd::test {

using Bytes = std::vector<std::uint8_t>;

// The test and every connection opened on the device share it through shared_ptr; mutex guards the
// report queue, the write log and the removed flag, and arrived wakes a reader waiting on them.
struct FakeHidDevice {
    LHIDDeviceInfo info;
    std::mutex mutex;
    std::condition_variable arrived;
    // Input reports waiting to be read, oldest first.
    std::deque<Bytes> reports;
    // Every accepted output report, in the order written.
    std::vector<Bytes> writes;
    // Set by Unplug; afterwards reads return -1 and writes fail.
    bool removed = false;
    // When set, WriteOutputReport returns false and records nothing.
    bool refuseWrites = false;
    // Called with each written report; what it returns (when not empty) is
    // queued as an input report.
    std::function<Bytes(const Bytes&)> answer;

    // notify_all wakes a ReadReport blocked on an empty queue.
    void Push(Bytes report) {
        std::lock_guard<std::mutex> hold(mutex);
        reports.push_back(std::move(report));
        arrived.notify_all();
    }
    // Returns a copy taken under the lock, so the test can inspect it while another thread keeps
    // writing.
    std::vector<Bytes> Writes() {
        std::lock_guard<std::mutex> hold(mutex);
        return writes;
    }
    bool QueueEmpty() {
        std::lock_guard<std::mutex> hold(mutex);
        return reports.empty();
    }
};

class FakeHidConnection : public LHIDConnection {
public:
    explicit FakeHidConnection(std::shared_ptr<FakeHidDevice> device)
        : m_device(std::move(device)) {}

    // Waits at most min(timeoutMs, kLHIDReadTimeoutMaxMs) for a report or removal. Removal is
    // checked first, so it returns -1 even with reports still queued; 0 means the wait timed out.
    // A report longer than the buffer is cut: a 64-byte report read into 8 bytes returns 8 and the
    // other 56 are dropped.
    int ReadReport(std::uint8_t* buffer, std::size_t size, int timeoutMs) override {
        std::unique_lock<std::mutex> hold(m_device->mutex);
        m_device->arrived.wait_for(hold, std::chrono::milliseconds(std::min(timeoutMs, kLHIDReadTimeoutMaxMs)),
                                   [&] { return m_device->removed || !m_device->reports.empty(); });
        if (m_device->removed) return -1;
        if (m_device->reports.empty()) return 0;
        Bytes report = std::move(m_device->reports.front());
        m_device->reports.pop_front();
        std::size_t n = std::min(size, report.size());
        std::copy(report.begin(), report.begin() + static_cast<long>(n), buffer);
        return static_cast<int>(n);
    }

    bool WriteOutputReport(const std::uint8_t* bytes, std::size_t size) override {
        // The bytes are copied before the lock is taken; a refused write is still copied but never
        // stored.
        Bytes report(bytes, bytes + size);
        std::unique_lock<std::mutex> hold(m_device->mutex);
        if (m_device->removed || m_device->refuseWrites) return false;
        m_device->writes.push_back(report);
        // answer runs with the device mutex held, so it must not call Push, Writes or QueueEmpty
        // on the same device; std::mutex is not recursive.
        if (m_device->answer) {
            Bytes reply = m_device->answer(report);
            if (!reply.empty()) {
                // The reply is queued only after the write itself has been logged, so a reader
                // woken here can already see the write in Writes.
                m_device->reports.push_back(std::move(reply));
                m_device->arrived.notify_all();
            }
        }
        return true;
    }

    bool IsRemoved() override {
        std::lock_guard<std::mutex> hold(m_device->mutex);
        return m_device->removed;
    }

private:
    // Shared ownership keeps the device alive for this connection after Unplug has dropped it from
    // the backend's list.
    std::shared_ptr<FakeHidDevice> m_device;
};

class FakeHidBackend : public LHIDBackend {
public:
    // The backend becomes the installed one for as long as it exists; the destructor installs
    // nullptr, so it must outlive all HID use in the test.
    FakeHidBackend() { LHIDInstallBackend(this); }
    ~FakeHidBackend() override { LHIDInstallBackend(nullptr); }

    // usage is always 1 and the other fields come from the arguments; the returned handle is how
    // the test queues reports and reads writes. Plugging a second device with the same path lists
    // both, and Open takes the first.
    std::shared_ptr<FakeHidDevice> Plug(const std::string& path, std::uint16_t vendor, std::uint16_t product,
                                        std::uint16_t version = 0x0100, std::uint16_t usagePage = 1,
                                        const std::string& name = "") {
        auto device = std::make_shared<FakeHidDevice>();
        device->info.path = path;
        device->info.vendorId = vendor;
        device->info.productId = product;
        device->info.versionNumber = version;
        device->info.usagePage = usagePage;
        device->info.usage = 1;
        device->info.productName = name;
        std::lock_guard<std::mutex> hold(m_mutex);
        m_devices.push_back(device);
        return device;
    }

    void Unplug(const std::shared_ptr<FakeHidDevice>& device) {
        {
            // The device is marked removed and its reader woken before it leaves the list, so a
            // blocked ReadReport returns -1; the two locks are taken one after the other, never
            // nested.
            std::lock_guard<std::mutex> hold(device->mutex);
            device->removed = true;
            device->arrived.notify_all();
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }

    // USB presence is kept apart from the HID list: a vendor/product pair can be reported present
    // with no HID device plugged, and inserting it twice has no extra effect.
    void SetUsbDevicePresent(std::uint16_t vendor, std::uint16_t product, bool present) {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (present)
            m_usb.insert({vendor, product});
        else
            m_usb.erase({vendor, product});
    }

    // Paths opened so far, in order.
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_opened;
    }

    // Returns copies of the infos in plug order.
    std::vector<LHIDDeviceInfo> Enumerate() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<LHIDDeviceInfo> list;
        for (auto& d : m_devices)
            list.push_back(d->info);
        return list;
    }

    // Every requested path is logged, including ones that match no device; a match fills info and
    // returns a new connection sharing the device, otherwise nullptr.
    std::unique_ptr<LHIDConnection> Open(const char* path, LHIDDeviceInfo& info) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_opened.push_back(path);
        for (auto& d : m_devices) {
            if (d->info.path == path) {
                info = d->info;
                return std::make_unique<FakeHidConnection>(d);
            }
        }
        return nullptr;
    }

    bool IsUsbDevicePresent(std::uint16_t vendor, std::uint16_t product) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_usb.count({vendor, product}) != 0;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeHidDevice>> m_devices;
    std::set<std::pair<std::uint16_t, std::uint16_t>> m_usb;
    std::vector<std::string> m_opened;
};

}  // namespace vd::test
