/*
 * Holds the shared part of an input device such as a foot pedal: its settings, its status and a
 * polling thread. Run calls Poll every 50 ms on the device's own thread. Status changes from that
 * thread go through NotifyStatus into m_pending under m_statusLock, and a single-shot QTimer on
 * the main thread later moves them into m_current through FlushStatus, posting one change to the
 * owner. The timer is kept in a shared box, so queued main-thread calls can outlive the device and
 * find the box empty. The button settings are lists of numbered subkeys below the input-device
 * section.
 */
#include "devices/input_device.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

#include "devices/input_device_models.h"
#include "foundation/formatter.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"

namespace {

// Time between two Poll calls on the device thread.
constexpr uint32_t kPollIntervalMs = 50;
// How long status changes are gathered on the main thread before one change is posted.
constexpr int kStatusDelayMs = 10;

// The subkey names "0", "1", ... that stand for a button below count: the
// name must be exactly the decimal text of its value ("3", never "03").
bool ButtonSubkeyNumber(const char* name, uint64_t count, uint64_t& n) {
    // Rejects an empty name and any name with a leading zero. "0" on its own is still accepted.
    if (!name[0] || (name[0] == '0' && name[1])) return false;
    uint64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the value never gets far past count. Example with count 4:
        // "3" gives 3; "12" is rejected at 12; "03" was already rejected above.
        if (value >= count) return false;
    }
    n = value;
    return true;
}

LSettingsKey ButtonKey(const char* list, uint64_t n) {
    char path[kLSettingsTextSize];
    // Example path: section, list and button 2 give "<section>/<list>/2", the name
    // ButtonSubkeyNumber accepts back.
    LFormatToBufferN(path, sizeof path, "%s/%s/%llu", kLInpDevSettingsSection, list,
                     static_cast<unsigned long long>(n));
    return LSettingsKey::ForPath(path);
}

LSettingsKey ListKey(const char* list) {
    char path[kLSettingsTextSize];
    LFormatToBufferN(path, sizeof path, "%s/%s", kLInpDevSettingsSection, list);
    return LSettingsKey::ForPath(path);
}

}  // namespace

// Lives on the main thread; only the main thread touches its pointer.
struct LInpDevStatusTimer {
    // Set to null by the device's destructor, which is how calls posted later know that the timer
    // is gone.
    QTimer* timer = nullptr;
};

const char* LInpDevStatusText(int32_t code) {
    switch (code) {
    case kLInpDevStatusNotConfigured: return "Not configured";
    case kLInpDevStatusNotOpen: return "Not open";
    case kLInpDevStatusNotDetected: return "Not detected";
    case kLInpDevStatusOK: return "OK";
    case kLInpDevStatusError: return "Error";
    default: return "";
    }
}

void LInpDevStatus::SetCode(int32_t newCode) {
    // Codes outside the known range are ignored, so the status keeps its old code.
    if (newCode < kLInpDevStatusNone || newCode > kLInpDevStatusError) return;
    // Setting the same code again keeps text, mask and extra; only a real change clears them.
    if (newCode == code) return;
    code = newCode;
    text[0] = 0;
    mask = 0;
    extra = 0;
}

void LInpDevStatus::SetError(const char* message) {
    SetCode(kLInpDevStatusError);
    // The text is copied even when the code was already Error, so a new message replaces the old
    // one.
    LCopyToBufferN(text, sizeof text, message);
}

bool LInpDevStatus::Equals(const LInpDevStatus& other) const {
    if (code != other.code || mask != other.mask || extra != other.extra) return false;
    // The text counts only for Error statuses; for any other code, two statuses with different
    // texts are equal.
    return code != kLInpDevStatusError || std::strcmp(text, other.text) == 0;
}

void LInpDevStatus::Clear() {
    code = kLInpDevStatusNone;
    std::memset(text, 0, sizeof text);
    mask = 0;
    extra = 0;
}

LInpDevDevice::LInpDevDevice(const LInpDevModelInfo* model)
    : LThread("LInpDevDevice"),
      m_model(model),
      m_timer(std::make_shared<LInpDevStatusTimer>()) {
    m_pending.Clear();
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // Moving the timer to the application's thread means its timeout, and so FlushStatus, runs on
    // the main thread.
    if (QCoreApplication* app = QCoreApplication::instance()) timer->moveToThread(app->thread());
    QObject::connect(timer, &QTimer::timeout, timer, [this] { FlushStatus(); });
    m_timer->timer = timer;
}

LInpDevDevice::~LInpDevDevice() {
    StopAndWait();
    // Arming calls still queued find no timer.
    delete m_timer->timer;
    m_timer->timer = nullptr;
}

bool LInpDevDevice::IsSameDevice(LInpDevDevice&) {
    return false;
}
uint64_t LInpDevDevice::GetButtonCount() {
    return m_model ? m_model->buttons : 0;
}

void LInpDevDevice::SetButtonCount(uint64_t n) {
    m_buttonMasks.resize(n);
    m_commandMap.resize(n);
}

std::string LInpDevDevice::GetButtonName(uint64_t n) {
    char text[64];
    // Button numbers start at 0, while the names start at 1; for example, n = 0 gives "Button /
    // pedal 1".
    LFormatToBufferN(text, sizeof text, "Button / pedal %llu", static_cast<unsigned long long>(n + 1));
    return text;
}

bool LInpDevDevice::IsSwitchButton(uint64_t) {
    return false;
}
bool LInpDevDevice::HasButtonMasks() {
    return false;
}
uint16_t LInpDevDevice::GetVendorId() {
    return 0;
}
std::string LInpDevDevice::GetVendorIdText() {
    return {};
}
uint16_t LInpDevDevice::GetProductId() {
    return 0;
}
std::string LInpDevDevice::GetProductIdText() {
    return {};
}
uint16_t LInpDevDevice::GetVersionNumber() {
    return 0;
}
std::string LInpDevDevice::GetVersionNumberText() {
    return {};
}
std::string LInpDevDevice::GetProductName() {
    return {};
}
std::string LInpDevDevice::GetPath() {
    return {};
}
uint16_t LInpDevDevice::GetUsagePage() {
    return 0;
}
uint16_t LInpDevDevice::GetUsage() {
    return 0;
}
bool LInpDevDevice::HasReplyData() {
    return false;
}
std::string LInpDevDevice::GetReplyDataText() {
    return {};
}
int LInpDevDevice::SetRecorderState(int) {
    return 0;
}

const char* LInpDevDevice::ModelKey() const {
    return m_model ? m_model->key : "";
}
bool LInpDevDevice::IsUsbHidModel() const {
    return m_model && m_model->interface == 0;
}
const char* LInpDevDevice::GetInterfaceText() const {
    return IsUsbHidModel() ? "USB" : "N/A";
}

bool LInpDevDevice::ReadSettings() {
    LSettingsKey key = LSettingsKey::ForPath(kLInpDevSettingsSection);
    // Returns before touching the masks or the command map, so a failed load leaves both as they
    // were.
    if (!LoadSettings(key)) return false;
    const uint64_t n = GetButtonCount();
    // Every mask is set back to 0 first; buttons without a mask subkey, or all of them when the
    // device has no masks, keep 0.
    m_buttonMasks.assign(n, 0);
    char value[kLSettingsTextSize];
    uint64_t b = 0;
    if (HasButtonMasks()) {
        for (LSettingsKeyEnumerator e(ListKey(kLInpDevButtonMasksList)); e.IsValid(); e.Next()) {
            // Subkeys whose names are not a button number below the count are skipped.
            if (!ButtonSubkeyNumber(e.child.name, n, b)) continue;
            e.child.GetValue(kLInpDevMaskValue, "", value);
            m_buttonMasks[b] = static_cast<uint64_t>(LParseInt64(value));
        }
    }
    m_commandMap.assign(n, std::string());
    for (LSettingsKeyEnumerator e(ListKey(kLInpDevCommandMapList)); e.IsValid(); e.Next()) {
        if (!ButtonSubkeyNumber(e.child.name, n, b)) continue;
        e.child.GetValue(kLInpDevActionValue, "", value);
        m_commandMap[b] = value;
    }
    return true;
}

bool LInpDevDevice::WriteSettings() {
    LSettingsKey key = LSettingsKey::ForPath(kLInpDevSettingsSection);
    // The whole section is deleted first, so nothing from an earlier model or button count is left
    // behind.
    if (!LInpDevDeleteSettings()) return false;
    if (!key.SetValue(kLInpDevModelKey.name, ModelKey())) return false;
    if (!SaveSettings(key)) return false;
    const uint64_t n = GetButtonCount();
    // Each write runs before "&& ok", so a failure does not stop the later writes; the result is
    // false if any of them failed.
    bool ok = ListKey(kLInpDevButtonMasksList).Delete();
    if (HasButtonMasks()) {
        for (uint64_t b = 0; b < n && b < m_buttonMasks.size(); ++b) {
            // A mask of 0 is not written; reading it back gives 0 anyway.
            if (m_buttonMasks[b] == 0) continue;
            char text[32];
            LFormatToBufferN(text, sizeof text, "%lld", static_cast<long long>(m_buttonMasks[b]));
            ok = ButtonKey(kLInpDevButtonMasksList, b).SetValue(kLInpDevMaskValue, text) && ok;
        }
    }
    ok = ListKey(kLInpDevCommandMapList).Delete() && ok;
    for (uint64_t b = 0; b < n; ++b) {
        // Every button below the count gets an entry, and an empty action is written for buttons
        // beyond the map.
        const char* action = b < m_commandMap.size() ? m_commandMap[b].c_str() : "";
        ok = ButtonKey(kLInpDevCommandMapList, b).SetValue(kLInpDevActionValue, action) && ok;
    }
    return ok;
}

void LInpDevDevice::CopyCommandsFrom(LInpDevDevice& other) {
    if (HasButtonMasks())
        m_buttonMasks = other.m_buttonMasks;
    else
        m_buttonMasks.clear();
    // An empty map from the other device leaves this device's commands as they were.
    if (!other.m_commandMap.empty()) m_commandMap = other.m_commandMap;
    LLockGuard hold(m_statusLock);
    // The copy counts as a device that has not been opened yet.
    m_current.SetCode(kLInpDevStatusNotOpen);
}

void LInpDevDevice::ClearCommandMap(uint64_t n) {
    m_commandMap.assign(n, std::string());
}

void LInpDevDevice::NotifyStatus(const LInpDevStatus& status) {
    LLockGuard hold(m_statusLock);
    // Compared with the pending change if there is one, else with the current status, so a repeat
    // of what is already on its way is dropped.
    const LInpDevStatus& last = m_pending.code != kLInpDevStatusNone ? m_pending : m_current;
    if (status.Equals(last)) return;
    // Only the first change arms the timer: restarting it on every change
    // would hold back a device that changes faster than the delay for good.
    const bool armed = m_pending.code != kLInpDevStatusNone;
    m_pending = status;
    if (armed) return;
    // The lambda holds its own copy of the box, so it runs harmlessly after the device is gone.
    vd::eventloop::PostToMainThread([box = m_timer] {
        if (box->timer) box->timer->start(kStatusDelayMs);
    });
}

void LInpDevDevice::FlushStatus() {
    LInpDevStatusChange change;
    {
        LLockGuard hold(m_statusLock);
        // Also stops the timer when called directly, so a timeout still due cannot flush a second
        // time.
        if (m_timer->timer) m_timer->timer->stop();
        if (m_pending.code == kLInpDevStatusNone) return;
        change.device = this;
        change.old = m_current;
        change.now = m_pending;
        m_current = m_pending;
        m_pending.Clear();
    }
    // Posted outside the lock, with the old and new status copied into the message.
    if (m_owner) m_owner->PostData(kLInpDevNotifyStatusChange, &change, sizeof change);
}

LInpDevStatus LInpDevDevice::CurrentStatus() {
    LLockGuard hold(m_statusLock);
    return m_current;
}

void LInpDevDevice::SetCurrentCode(int32_t code) {
    LLockGuard hold(m_statusLock);
    m_current.SetCode(code);
}

LInpDevStatus LInpDevDevice::LastReportedStatus() {
    LLockGuard hold(m_statusLock);
    // Returns the status the device last reported, which may not have reached m_current yet.
    return m_pending.code != kLInpDevStatusNone ? m_pending : m_current;
}

bool LInpDevDevice::HasPendingStatus() {
    LLockGuard hold(m_statusLock);
    return m_pending.code != kLInpDevStatusNone;
}

std::string LInpDevDevice::GetStatusText() {
    LInpDevStatus status = CurrentStatus();
    // An Error with a message gives for example "Error: <message>"; every other code gives its
    // text alone.
    if (status.code == kLInpDevStatusError && status.text[0]) {
        std::string text = LInpDevStatusText(status.code);
        return text + ": " + status.text;
    }
    return LInpDevStatusText(status.code);
}

void LInpDevDevice::Run() {
    LCrashRegisterThread("LInpDevDevice");
    while (!IsCancelled()) {
        Poll();
        // Any result from Sleep other than kLDone ends the loop before the next Poll.
        if (Sleep(kPollIntervalMs) != kLDone) break;
    }
    LCrashUnregisterThread();
}

void LInpDevDevice::StopAndClose() {
    // The thread is stopped first, so no Poll can report a new status after it is cleared here.
    StopAndWait();
    {
        LLockGuard hold(m_statusLock);
        if (m_current.code != kLInpDevStatusNotOpen) m_current.SetCode(kLInpDevStatusNotOpen);
        // Drops a pending change so that a flush still due posts nothing.
        m_pending.Clear();
    }
    CancelStatusTimer();
}

void LInpDevDevice::CancelStatusTimer() {
    auto stop = [box = m_timer] {
        if (box->timer) box->timer->stop();
    };
    // The timer belongs to the main thread, so from any other thread the stop is posted there.
    if (LIsMainThread())
        stop();
    else
        vd::eventloop::PostToMainThread(stop);
}

LInpDevPlaceholderDevice::LInpDevPlaceholderDevice()
    : LInpDevDevice(LGetInputDeviceModel(0)) {}

LInpDevPlaceholderDevice::~LInpDevPlaceholderDevice() {
    // Stops the polling thread here, before the base destructor runs, so the thread does not keep
    // running while this object is being torn down.
    StopAndWait();
}

int LInpDevPlaceholderDevice::Open(bool) {
    LInpDevStatus status = CurrentStatus();
    // A copy of the current status is changed and reported through NotifyStatus, which makes it
    // current only when the timer flushes.
    status.SetCode(kLInpDevStatusNotConfigured);
    NotifyStatus(status);
    return 0;
}
