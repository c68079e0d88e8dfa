// USB plug notifications: a watch that tells its owner when USB devices
// arrive or leave, with their display names, so the dictation controllers can
// be looked for again.
//
// Events come from a source: udev's monitor of "usb" devices (whole devices,
// not their interfaces) in the real program, or a test's own. A device's name
// is its "product" attribute (else the hardware database's model name, else
// the model the device reports); names are kept by device path, so a removal,
// whose device can no longer be read, still has its name. Devices present
// when the watch starts are only remembered, never reported.
//
// Events are read through a QSocketNotifier in the thread that started the
// watch (the main thread); each readable turn reports the events waiting, one
// call per run of arrivals or removals.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vd::devnotify {

struct UsbDevice {
    std::string path;  // the device's path in the system's device tree
    std::string name;  // "" when none could be read
};

struct UsbEvent {
    bool added = false;
    UsbDevice device;
};

class UsbEventSource {
public:
    virtual ~UsbEventSource() = default;
    // Readable while events wait.
    virtual int Descriptor() const = 0;
    // The devices there now.
    virtual std::vector<UsbDevice> Present() = 0;
    // The next waiting event without blocking; false when none waits.
    virtual bool Receive(UsbEvent& event) = 0;
};

// udev's monitor of USB devices; null with message set when udev cannot be
// reached.
std::unique_ptr<UsbEventSource> OpenUdevUsbSource(std::string* message);

// What new watches read from (tests); an empty factory restores udev's.
using UsbEventSourceFactory = std::function<std::unique_ptr<UsbEventSource>(std::string* message)>;
void SetUsbEventSourceFactory(UsbEventSourceFactory factory);

class UsbDeviceWatch {
public:
    // added: arrivals (true) or removals; names: the devices' names, those
    // without one left out (the list may be empty).
    using Handler = std::function<void(bool added, const std::vector<std::string>& names)>;

    explicit UsbDeviceWatch(Handler handler);
    ~UsbDeviceWatch();
    UsbDeviceWatch(const UsbDeviceWatch&) = delete;
    UsbDeviceWatch& operator=(const UsbDeviceWatch&) = delete;

    // Opens the source and remembers the devices present; false with message
    // set when there is no source.
    bool Start(std::string* message);
    bool IsRunning() const { return m_source != nullptr; }

private:
    void ReadEvents();

    Handler m_handler;
    std::unique_ptr<UsbEventSource> m_source;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<std::string, std::string> m_names;  // device path -> name
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vd::devnotify
