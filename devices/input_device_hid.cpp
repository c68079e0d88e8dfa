/*
 * Connects one USB HID controller through the current HID backend and turns its input reports into
 * status changes on the polling thread. Open takes a connection and the device's identity but
 * keeps the configured path; for a SpeechMike it first hands over to RunModelQuery, which closes
 * this device, lets a temporary query device on the same path send a request and keep the reply,
 * copies that reply here and opens again without detection. Poll drains reports through
 * ReadWithinTimeout, passes each to the model's DecodeReport and posts the status; any failure
 * there means "Not detected". The connection and the reply bytes each sit behind their own mutex,
 * because the main thread and the polling thread both reach them.
 */
#include "devices/input_device_hid.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "devices/input_device_models.h"
#include "foundation/formatter.h"
#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"

namespace {

// Real-time round-robin when the system allows it (any number above the
// normal level except the time-critical 91, which asks for FIFO).
constexpr int kPollingPriority = 90;
// Together with the usage page below and a USB HID model, this vendor id is what makes Open look
// for a SpeechMike product id.
constexpr uint16_t kSpeechMikeVendor = 0x0911;
constexpr uint16_t kSpeechMikeUsagePage = 0xFFA0;
// The longest wait for the query device's reply in RunModelQuery.
constexpr uint32_t kModelReplyWaitMs = 100;
// Length of one read in ReadWithinTimeout, and so the longest delay before a stop request is
// noticed.
constexpr int kStopCheckMs = 10;

// Four upper-case hex digits after "0x", e.g. 255 gives "0x00FF".
std::string HexWord(uint16_t value) {
    char text[16];
    LFormatToBufferN(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// Waits until done() holds or ms passed; on the main thread events keep
// being handled meanwhile.
void WaitUpTo(uint32_t ms, const std::function<bool()>& done) {
    if (LIsMainThread()) {
        LWaitForCondition(done, ms);
        return;
    }
    // Off the main thread, done() is polled every 2 ms until it holds or the deadline passes; it
    // is checked once even when ms is 0.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The temporary device that asks a SpeechMike (Air or wired) for its model:
// of the generic model of its kind, it keeps the model reply and decodes
// nothing else.
class ModelQueryDevice final : public LInpDevHIDDevice {
public:
    using LInpDevHIDDevice::LInpDevHIDDevice;
    // Closing here stops polling while this class's DecodeReport is still the one in place; by the
    // time the base destructor runs, virtual calls go to the base.
    ~ModelQueryDevice() override { Close(); }

    // The status mask is left untouched; only a report whose first byte is 0x87 is stored.
    void DecodeReport(LInpDevStatus&, const uint8_t* report, std::size_t size) override {
        KeepModelReply(report, size);
    }
};

// Null when the model table lacks the generic model of that kind, which RunModelQuery reports as a
// failed request.
std::unique_ptr<LInpDevHIDDevice> CreateModelQueryDevice(bool air, const char* path) {
    const LInpDevModelInfo* model =
        LFindInputDeviceModel(air ? "PhilipsSpeechMikeAirGeneric" : "PhilipsSpeechMikeGenericUSB");
    if (!model) return nullptr;
    return std::make_unique<ModelQueryDevice>(model, path);
}

}  // namespace

LInpDevHIDDevice::LInpDevHIDDevice(const LInpDevModelInfo* model, const char* path)
    : LInpDevDevice(model) {
    // A null path is stored as an empty one.
    m_info.path = path ? path : "";
}

LInpDevHIDDevice::~LInpDevHIDDevice() {
    Close();
}

// A missing value reads as an empty path; the result is always true.
bool LInpDevHIDDevice::LoadSettings(const LSettingsKey& key) {
    char path[kLSettingsTextSize];
    key.GetValue(kLInpDevPathValue, "", path);
    m_info.path = path;
    return true;
}

bool LInpDevHIDDevice::SaveSettings(const LSettingsKey& key) {
    return key.SetValue(kLInpDevPathValue, m_info.path.c_str());
}

// Button masks and the command map are emptied and the status set to "Not open" before a trial
// open with detection; a device that opened is closed again, and only an Open result of 1 counts
// as success.
bool LInpDevHIDDevice::Probe() {
    ButtonMasks().clear();
    CommandMap().clear();
    SetCurrentCode(kLInpDevStatusNotOpen);
    int opened = Open(true);
    if (opened == 1) Close();
    return opened == 1;
}

bool LInpDevHIDDevice::CopyFrom(LInpDevDevice& other) {
    auto* hid = dynamic_cast<LInpDevHIDDevice*>(&other);
    // Only another LInpDevHIDDevice that is also a USB HID model can be copied.
    if (!hid || !other.IsUsbHidModel()) return false;
    m_info = hid->m_info;
    // The reply is read and written under each device's own mutex, never both at once.
    std::vector<uint8_t> reply = hid->ReplyData();
    SetReplyData(reply.data(), reply.size());
    CopyCommandsFrom(other);
    return true;
}

int LInpDevHIDDevice::Open(bool detectModel) {
    SetCurrentCode(kLInpDevStatusNotDetected);
    // Reopening first stops the polling thread and drops the old connection.
    if (Connection()) Close();
    LHIDDeviceInfo info;
    std::unique_ptr<LHIDConnection> connection = LHIDCurrentBackend().Open(m_info.path.c_str(), info);
    if (!connection) {
        // The last reported status keeps its other fields; only the code becomes "Not detected".
        LInpDevStatus status = LastReportedStatus();
        status.SetCode(kLInpDevStatusNotDetected);
        NotifyStatus(status);
        return 0;
    }
    // Assigning the backend's info would overwrite the path, so the configured path is saved and
    // put back.
    const std::string path = m_info.path;
    m_info = info;
    m_info.path = path;
    SetConnection(std::move(connection));

    if (detectModel) {
        // Cleared so a reply from an earlier detection does not outlive this one.
        SetReplyData(nullptr, 0);
        if (IsUsbHidModel() && m_info.vendorId == kSpeechMikeVendor && m_info.usagePage == kSpeechMikeUsagePage) {
            // The product id picks the Air query (64-byte request) or the wired one (9 bytes); any
            // other product opens normally.
            if (m_info.productId == 0x0BB8) return RunModelQuery(true);
            if (m_info.productId == 0x0C1C || m_info.productId == 0x149A) return RunModelQuery(false);
        }
    }
    Start(kPollingPriority);
    // A fresh status, so the mask starts at 0.
    LInpDevStatus status;
    status.SetCode(kLInpDevStatusOK);
    NotifyStatus(status);
    return 1;
}

// Returns 0 when the request cannot be sent (this device is then left closed), otherwise the
// result of the final Open(false), even when no reply came.
int LInpDevHIDDevice::RunModelQuery(bool air) {
    std::unique_ptr<LInpDevHIDDevice> query = CreateModelQueryDevice(air, m_info.path.c_str());
    // This device is closed before the query device opens the same path, so only the query device
    // reads reports while the reply is awaited.
    Close();
    if (query) query->Open(false);
    // First byte 0x87, the rest zero; the Air takes all 64 bytes, the wired kind the first 9.
    uint8_t request[64] = {0x87};
    if (!query || !query->WriteOutputReport(request, air ? 64 : 9)) {
        LInpDevStatus status;
        status.SetError("Couldn't send request for SpeechMike model");
        NotifyStatus(status);
        return 0;
    }
    if (HasPendingStatus()) {
        CancelStatusTimer();
        FlushStatus();
    }
    LInpDevHIDDevice* asking = query.get();
    // If no reply arrives within 100 ms, the empty reply is copied and this device still opens.
    WaitUpTo(kModelReplyWaitMs, [asking] { return asking->HasReplyData(); });
    std::vector<uint8_t> reply = query->ReplyData();
    SetReplyData(reply.data(), reply.size());
    query->Close();
    // Without detection, so the query is not started again.
    return Open(false);
}

bool LInpDevHIDDevice::KeepModelReply(const uint8_t* report, std::size_t size) {
    // LInpDevReportByte makes an empty report read 0, so it is rejected.
    if (LInpDevReportByte(report, size, 0) != 0x87) return false;
    SetReplyData(report, size);
    return true;
}

void LInpDevHIDDevice::Close() {
    // Polling is stopped and waited for before the connection is dropped, so no Poll is in the
    // middle of a read when the member goes.
    StopAndWait();
    SetConnection(nullptr);
    StopAndClose();
}

void LInpDevHIDDevice::Poll() {
    // Each decoded report starts from the last reported status, so fields the decoder does not set
    // carry over.
    LInpDevStatus s = LastReportedStatus();
    auto notDetected = [&] {
        s.SetCode(kLInpDevStatusNotDetected);
        NotifyStatus(s);
    };
    std::shared_ptr<LHIDConnection> connection = Connection();
    // With no connection, one is opened on the stored path; failing that, the status becomes "Not
    // detected".
    if (!connection) {
        LHIDDeviceInfo info;
        connection = LHIDCurrentBackend().Open(m_info.path.c_str(), info);
        if (!connection) return notDetected();
        SetConnection(connection);
    }
    if (connection->IsRemoved()) return notDetected();
    uint8_t report[kLInpDevReportSize];
    for (;;) {
        // Zeroed each turn, so the unread tail of a short report reads 0.
        std::memset(report, 0, sizeof report);
        int n = ReadWithinTimeout(*connection, report, sizeof report);
        if (n > 0) {
            s.SetCode(kLInpDevStatusOK);
            DecodeReport(s, report, static_cast<std::size_t>(n));
            NotifyStatus(s);
        }
        // A failed read or the removal event wins even after a report was decoded in the same
        // turn.
        if (n < 0 || connection->IsRemoved()) return notDetected();
        // Nothing arrived within the time-out, or a stop was requested: this call of Poll ends.
        if (n == 0 || IsCancelled()) return;
    }
}

int LInpDevHIDDevice::ReadWithinTimeout(LHIDConnection& connection, uint8_t* report, std::size_t size) {
    // The read time-out in short turns, so a stop request ends the wait soon.
    for (int waited = 0; waited < kLHIDReadTimeoutMaxMs && !IsCancelled(); waited += kStopCheckMs) {
        int n = connection.ReadReport(report, size, kStopCheckMs);
        // The first report (n > 0) or failure (n < 0) is returned at once.
        if (n != 0) return n;
    }
    return 0;
}

bool LInpDevHIDDevice::IsSameDevice(LInpDevDevice& other) {
    auto* hid = dynamic_cast<LInpDevHIDDevice*>(&other);
    // The same device means a USB HID model with equal path and version number.
    return hid && other.IsUsbHidModel() && hid->m_info.path == m_info.path &&
           hid->m_info.versionNumber == m_info.versionNumber;
}

std::string LInpDevHIDDevice::GetVendorIdText() {
    return HexWord(m_info.vendorId);
}
std::string LInpDevHIDDevice::GetProductIdText() {
    return HexWord(m_info.productId);
}
std::string LInpDevHIDDevice::GetVersionNumberText() {
    // Version 0 shows as "N/A".
    return m_info.versionNumber ? HexWord(m_info.versionNumber) : "N/A";
}

bool LInpDevHIDDevice::HasReplyData() {
    std::lock_guard<std::mutex> hold(m_replyMutex);
    return !m_reply.empty();
}

// E.g. reply {0x87, 0x01} gives "87 01"; an empty reply gives "".
std::string LInpDevHIDDevice::GetReplyDataText() {
    std::vector<uint8_t> reply = ReplyData();
    std::string text;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        char byte[4];
        LFormatToBufferN(byte, sizeof byte, "%02X", static_cast<unsigned>(reply[i]));
        if (i) text += ' ';
        text += byte;
    }
    return text;
}

void LInpDevHIDDevice::DecodeReport(LInpDevStatus&, const uint8_t*, std::size_t) {}

bool LInpDevHIDDevice::WriteOutputReport(const uint8_t* bytes, std::size_t size) {
    std::shared_ptr<LHIDConnection> connection = Connection();
    return connection && connection->WriteOutputReport(bytes, size);
}

bool LInpDevHIDDevice::IsConnected() {
    return Connection() != nullptr;
}

std::vector<uint8_t> LInpDevHIDDevice::ReplyData() {
    std::lock_guard<std::mutex> hold(m_replyMutex);
    // A copy, so the caller may use it while the polling thread replaces the reply.
    return m_reply;
}

void LInpDevHIDDevice::SetReplyData(const uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_replyMutex);
    // With size 0 the range is empty, so SetReplyData(nullptr, 0) clears the reply.
    m_reply.assign(bytes, bytes + size);
}

std::shared_ptr<LHIDConnection> LInpDevHIDDevice::Connection() {
    std::lock_guard<std::mutex> hold(m_connectionMutex);
    // The caller's copy keeps the connection alive even if SetConnection replaces the member
    // meanwhile.
    return m_connection;
}

void LInpDevHIDDevice::SetConnection(std::shared_ptr<LHIDConnection> connection) {
    // The old connection is released only when this function returns, after the lock is let go, so
    // closing it never happens under the mutex.
    std::shared_ptr<LHIDConnection> old;
    {
        std::lock_guard<std::mutex> hold(m_connectionMutex);
        old = std::move(m_connection);
        m_connection = std::move(connection);
    }
}
