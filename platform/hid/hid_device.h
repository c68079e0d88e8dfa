// Our stand-in for the system's HID device services, on hidapi (hidraw back
// end) and libudev: the list of HID devices with their ids, usage page and
// product name; one open connection that reads input reports and writes
// output reports; the removal of a device; and whether a USB device of given
// ids is plugged in (for controllers that sit behind a hub of their own).
//
// The rest of the program reaches these only through LHIDBackend, so tests can
// install a scripted back end (LHIDInstallBackend) and drive the controller
// code without hardware.
//
// Threads: any thread may enumerate, open and ask for USB devices. One
// connection may be read by one thread while another writes to it (the
// polling thread reads, the main thread sets indicator lights); a read waits
// at most 100 ms. Nothing throws; failures are false, null or -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One HID interface as the system lists it.
struct LHIDDeviceInfo {
    std::string path;  // the hidraw node ("/dev/hidraw3")
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;  // the device's release number (bcdDevice)
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::string productName;  // UTF-8, at most 259 bytes
};

// The longest wait of one read.
inline constexpr int kLHIDReadTimeoutMaxMs = 100;

// One open HID device.
class LHIDConnection {
public:
    virtual ~LHIDConnection() = default;

    // Waits up to timeoutMs (at most 100) for one input report and copies it
    // into buffer (cut to size). The report's length, 0 when none came in
    // time, -1 when the device has gone (a failed read or its removal).
    virtual int ReadReport(std::uint8_t* buffer, std::size_t size, int timeoutMs) = 0;

    // Sends bytes as one output report of a device without numbered reports
    // (report id 0 goes first on the wire). True when the whole report went out.
    virtual bool WriteOutputReport(const std::uint8_t* bytes, std::size_t size) = 0;

    // True once the device was seen to go (a failed read or the system's
    // "remove" event for its node).
    virtual bool IsRemoved() = 0;
};

class LHIDBackend {
public:
    virtual ~LHIDBackend() = default;

    // Every HID interface of the system, in the system's order.
    virtual std::vector<LHIDDeviceInfo> Enumerate() = 0;

    // Opens the device at path and fills info from its listing (ids, usage,
    // product name; the path stays). Null when it cannot be opened.
    virtual std::unique_ptr<LHIDConnection> Open(const char* path, LHIDDeviceInfo& info) = 0;

    // True when a USB device (not interface) with these ids is plugged in.
    virtual bool IsUsbDevicePresent(std::uint16_t vendorId, std::uint16_t productId) = 0;
};

// The back end in use: the one installed, else the system's.
LHIDBackend& LHIDCurrentBackend();

// Installs a back end (tests); null returns to the system's. The caller keeps
// ownership and installs null before deleting it. Not while devices are open.
void LHIDInstallBackend(LHIDBackend* backend);

// The system's back end (hidapi and libudev).
LHIDBackend& LHIDSystemBackend();

// A wide text of hidapi (UTF-32 on Linux) as UTF-8, cut at a character
// boundary to at most maxBytes bytes; invalid code points become U+FFFD.
std::string LHIDWideToUtf8(const wchar_t* text, std::size_t maxBytes);
