/*
 * Watches udev for whole USB devices being plugged in or pulled out, and hands each batch of
 * changes to the owner's handler. UdevUsbSource holds a udev context and a netlink monitor
 * filtered to "usb"/"usb_device". UsbDeviceWatch gets its source from the settable factory or from
 * udev, and records the names of the devices already present. It then reads the monitor's
 * descriptor through a QSocketNotifier. ReadEvents drains every waiting event, keeps m_names in
 * step by device path, and calls the handler once per run of same-kind events, stopping if the
 * handler destroyed the watch.
 */
#include "platform/device_notify/usb_watch.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vd::devnotify {
namespace {

// The device's display name: its product text, else what the hardware
// database or the device itself calls the model.
std::string UdevDeviceName(udev_device* device) {
    // Empty strings count as missing, so an empty product falls through to the database model and
    // then to the device's own model.
    if (const char* product = udev_device_get_sysattr_value(device, "product"); product && *product) return product;
    for (const char* property : {"ID_MODEL_FROM_DATABASE", "ID_MODEL"})
        if (const char* value = udev_device_get_property_value(device, property); value && *value) return value;
    return {};
}

class UdevUsbSource : public UsbEventSource {
public:
    ~UdevUsbSource() override {
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
    }

    // On any failure this returns false and OpenUdevUsbSource drops the source; the destructor
    // then releases whichever of the context and monitor was made.
    bool Open(std::string* message) {
        m_udev = udev_new();
        if (m_udev) m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            if (message) *message = std::string("The device manager (udev) cannot be watched: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    int Descriptor() const override { return udev_monitor_get_fd(m_monitor); }

    std::vector<UsbDevice> Present() override {
        std::vector<UsbDevice> devices;
        udev_enumerate* list = udev_enumerate_new(m_udev);
        if (!list) return devices;
        udev_enumerate_add_match_subsystem(list, "usb");
        udev_enumerate_add_match_property(list, "DEVTYPE", "usb_device");
        udev_enumerate_scan_devices(list);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
            udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            if (!device) continue;
            const char* path = udev_device_get_devpath(device);
            devices.push_back({path ? path : "", UdevDeviceName(device)});
            udev_device_unref(device);
        }
        udev_enumerate_unref(list);
        return devices;
    }

    bool Receive(UsbEvent& event) override {
        // The monitor also delivers other actions, so this keeps reading until an add or remove
        // appears or nothing waits; every device is unreferenced before returning.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(device);
            const char* path = udev_device_get_devpath(device);
            const bool added = action && std::strcmp(action, "add") == 0;
            const bool removed = action && std::strcmp(action, "remove") == 0;
            if (added || removed) {
                event.added = added;
                // A removal carries no name here: ReadEvents takes it from m_names.
                event.device = {path ? path : "", added ? UdevDeviceName(device) : std::string()};
            }
            udev_device_unref(device);
            // Other actions (bind, change...) are no plug.
            if (added || removed) return true;
        }
        return false;
    }

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

UsbEventSourceFactory& Factory() {
    static UsbEventSourceFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<UsbEventSource> OpenUdevUsbSource(std::string* message) {
    auto source = std::make_unique<UdevUsbSource>();
    if (!source->Open(message)) return nullptr;
    return source;
}

void SetUsbEventSourceFactory(UsbEventSourceFactory factory) {
    Factory() = std::move(factory);
}

UsbDeviceWatch::UsbDeviceWatch(Handler handler)
    : m_handler(std::move(handler)) {}

UsbDeviceWatch::~UsbDeviceWatch() {
    *m_alive = false;
}

bool UsbDeviceWatch::Start(std::string* message) {
    // A second Start on a running watch changes nothing and succeeds.
    if (m_source) return true;
    // An empty factory converts to false, so udev is used unless a test has set one.
    m_source = Factory() ? Factory()(message) : OpenUdevUsbSource(message);
    if (!m_source) return false;
    // Devices present at start are only recorded, so the handler is never called for them, but
    // their removal can still be named.
    for (const UsbDevice& device : m_source->Present())
        m_names[device.path] = device.name;
    m_notifier = std::make_unique<QSocketNotifier>(m_source->Descriptor(), QSocketNotifier::Read);
    // The notifier is a member, so this connection, and its capture of this, ends with the watch.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
    return true;
}

void UsbDeviceWatch::ReadEvents() {
    std::vector<UsbEvent> events;
    UsbEvent event;
    // All waiting events are read before any handler call, because a handler may destroy the watch
    // and its source.
    while (m_source->Receive(event))
        events.push_back(event);
    // The destructor sets the flag to false and the shared bool goes with the watch, so either
    // sign means the watch is gone.
    std::weak_ptr<bool> alive = m_alive;
    std::size_t at = 0;
    while (at < events.size()) {
        const bool added = events[at].added;
        std::vector<std::string> names;
        // Groups consecutive events of one kind: add a, add b, remove c, add d gives three calls:
        // (true, [a, b]), (false, [c]), (true, [d]).
        for (; at < events.size() && events[at].added == added; ++at) {
            const UsbDevice& device = events[at].device;
            std::string name = device.name;
            if (added) {
                m_names[device.path] = name;
            } else if (auto known = m_names.find(device.path); known != m_names.end()) {
                if (name.empty()) name = known->second;
                m_names.erase(known);
            }
            // Nameless devices are left out, so a run may reach the handler with an empty list.
            if (!name.empty()) names.push_back(name);
        }
        // A copy: the handler may end the watch, and with it m_handler.
        const Handler handler = m_handler;
        handler(added, names);
        // The handler may have ended the watch (its window closed).
        if (alive.expired() || !*alive.lock()) return;
    }
}

}  // namespace vd::devnotify
