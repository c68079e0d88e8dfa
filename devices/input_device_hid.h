// The device class of USB HID controllers, over the HID layer of
// platform/hid. Open connects to the device's hidraw node, asks a SpeechMike
// for its exact model first when told to, and starts the polling thread;
// Poll drains the input reports that arrive within one read time-out,
// decodes each through the model class (DecodeReport) and reports the
// status; a failed read or the system's removal event makes it "Not
// detected" until the controller manager opens the device again.
//
// Threads as LInpDevDevice: Open, Close and the identity calls on the main
// thread; Poll and DecodeReport on the polling thread; SetRecorderState on the
// main thread while the polling thread reads (the connection allows that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/input_device.h"
#include "platform/hid/hid_device.h"

// The buffer one input report is read into.
inline constexpr std::size_t kLInpDevReportSize = 1024;

class LInpDevHIDDevice : public LInpDevDevice {
public:
    LInpDevHIDDevice(const LInpDevModelInfo* model, const char* path = "");
    ~LInpDevHIDDevice() override;

    // "Path" under the controller's settings key.
    bool LoadSettings(const LSettingsKey& key) override;
    bool SaveSettings(const LSettingsKey& key) override;
    bool Probe() override;
    // Takes identity, path, reply data and commands of another USB HID device.
    bool CopyFrom(LInpDevDevice& other) override;
    int Open(bool detectModel) override;
    void Close() override;
    void Poll() override;
    bool IsSameDevice(LInpDevDevice& other) override;

    uint16_t GetVendorId() override { return m_info.vendorId; }
    std::string GetVendorIdText() override;
    uint16_t GetProductId() override { return m_info.productId; }
    std::string GetProductIdText() override;
    uint16_t GetVersionNumber() override { return m_info.versionNumber; }
    std::string GetVersionNumberText() override;
    std::string GetProductName() override { return m_info.productName; }
    std::string GetPath() override { return m_info.path; }
    uint16_t GetUsagePage() override { return m_info.usagePage; }
    uint16_t GetUsage() override { return m_info.usage; }
    bool HasReplyData() override;
    // Each reply byte as "%02X", one blank between.
    std::string GetReplyDataText() override;

    // Sets the button mask of status from one input report (polling thread).
    // The base decodes nothing.
    virtual void DecodeReport(LInpDevStatus& status, const uint8_t* report, std::size_t size);

    // The identity of an enumerated device (a probe device is made from it).
    void SetIdentity(const LHIDDeviceInfo& info) { m_info = info; }
    const LHIDDeviceInfo& Identity() const { return m_info; }
    void SetPath(const std::string& path) { m_info.path = path; }

    // One output report through the open connection; false when closed or
    // the report did not go out.
    bool WriteOutputReport(const uint8_t* bytes, std::size_t size);
    bool IsConnected();

    std::vector<uint8_t> ReplyData();
    void SetReplyData(const uint8_t* bytes, std::size_t size);

protected:
    // Asks a SpeechMike for its model through a temporary device of the
    // query class; then opens this device without detection.
    int RunModelQuery(bool air);
    // A SpeechMike's model reply (first byte 0x87) is kept as reply data;
    // false for any other report.
    bool KeepModelReply(const uint8_t* report, std::size_t size);

private:
    // One report within the read time-out (100 ms); 0 none or stopped, -1 gone.
    int ReadWithinTimeout(LHIDConnection& connection, uint8_t* report, std::size_t size);
    std::shared_ptr<LHIDConnection> Connection();
    void SetConnection(std::shared_ptr<LHIDConnection> connection);

    LHIDDeviceInfo m_info;
    std::mutex m_connectionMutex;
    std::shared_ptr<LHIDConnection> m_connection;
    std::mutex m_replyMutex;
    std::vector<uint8_t> m_reply;
};

// The byte at index of a report, 0 past its end.
inline uint8_t LInpDevReportByte(const uint8_t* report, std::size_t size, std::size_t index) {
    return index < size ? report[index] : 0;
}
