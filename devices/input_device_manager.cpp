/*
 * Keeps the configured controller and the list of connected ones, and turns their status changes
 * into listener calls and their button-mask changes into controller command ids. Start makes the
 * configured model current (a placeholder otherwise) and RefreshDevices enumerates again and
 * reopens a controller that is not OK. Devices post an LInpDevStatusChange that OnNotifyData
 * filters down to the current device; for an OK status it hands the old and new masks to Dispatch.
 * Dispatch keeps one press time per button from m_clock, to report how long a button was held and
 * to swallow short taps of tap-lock commands.
 */
#include "devices/input_device_manager.h"

#include <chrono>
#include <cstring>

#include "devices/input_device_models.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "ui/controls/containers/status_bar.h"

// LInpDevFindCommand scans this table in order until the null key; e.g. "Rew" sends 9 on press and
// 10 on release, and "Stop" sends 8 on press and nothing on release.
const LInpDevCommand LInpDevCommandTable[20] = {
    {"New", 1, 0, false, "Create new dictation"},
    {"RecMode", 2, 0, false, "Change recording mode"},
    {"Rec", 3, 8, true, "Record (Using current mode)"},
    {"RecEnd", 4, 8, true, "Record (At end)"},
    {"RecIns", 5, 8, true, "Record (Insert)"},
    {"RecOver", 6, 8, true, "Record (Overwrite)"},
    {"Play", 7, 8, true, "Play"},
    {"RewPlay", 21, 22, false, "Rewind then play"},
    {"Stop", 8, 0, false, "Stop"},
    {"Rew", 9, 10, true, "Rewind"},
    {"FF", 11, 12, true, "Fast forward"},
    {"JumpBack", 13, 0, false, "Jump five seconds back"},
    {"JumpFwd", 14, 0, false, "Jump five seconds forward"},
    {"JumpStart", 15, 0, false, "Jump to start"},
    {"JumpEnd", 16, 0, false, "Jump to end"},
    {"SendDef", 17, 0, false, "Send to default recipient"},
    {"WinMin", 18, 0, false, "Minimize window"},
    {"WinRest", 19, 0, false, "Restore window"},
    {"Priority", 20, 0, false, "Change priority"},
    {nullptr, 0, 0, false, nullptr},
};

namespace {

// Truncated to 32 bits, so the value wraps about every 49.7 days.
uint32_t MonotonicMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// now - then on a 32-bit clock; across the wrap one less than the true
// difference, as the held times have always been counted.
uint32_t Elapsed(uint32_t now, uint32_t then) {
    // E.g. then = 0xFFFFFFF0 and now = 5 gives 0xF + 5 = 20.
    return now >= then ? now - then : (0xFFFFFFFFu - then) + now;
}

}  // namespace

const LInpDevCommand* LInpDevFindCommand(const LInpDevCommand* table, const char* key) {
    // A null table, a null key and an empty key all give null.
    if (!table || !key || !*key) return nullptr;
    for (const LInpDevCommand* row = table; row->key; ++row) {
        if (std::strcmp(row->key, key) == 0) return row;
    }
    return nullptr;
}

LInpDevManager::LInpDevManager()
    : m_clock(MonotonicMs) {
    ReadSettings();
    m_current = std::make_unique<LInpDevPlaceholderDevice>();
    // Each icon is loaded by its resource number as decimal text, e.g. 322 as "322", in the order
    // GetStatusText indexes m_icons.
    const int ids[4] = {kLInpDevIconDisabled, kLInpDevIconOK, kLInpDevIconNotDetected, kLInpDevIconOther};
    for (int i = 0; i < 4; ++i) {
        char name[16];
        LFormatToBufferN(name, sizeof name, "%d", ids[i]);
        LLoadResourceImage(m_icons[i], name);
    }
    m_factories = std::make_unique<LInpDevModelFactoryList>();
}

LInpDevManager::~LInpDevManager() {
    // The current device and the list are released before the factory list that made them.
    Destroy();
    m_current.reset();
    m_devices.clear();
    m_factories.reset();
}

void LInpDevManager::ReadSettings() {
    m_enabled = kLInpDevEnabled.On();
    m_tapLockEnabled = kLInpDevTapLockEnabled.On();
    m_tapLockTimeOutMS = static_cast<uint32_t>(kLInpDevTapLockTimeOutMs.Read());
}

void LInpDevManager::ResetPressTimes(uint64_t count) {
    // One zero per button of the current device.
    m_pressTimes.assign(count, 0);
}

void LInpDevManager::Start(LInpDevManagerListener* listener) {
    // A real model (interface not -1) is replaced by a placeholder, so a restart with no
    // configured key ends up with none.
    if (m_current->Model() && m_current->Model()->interface != -1) {
        m_current = std::make_unique<LInpDevPlaceholderDevice>();
        m_pressTimes.clear();
    }
    m_listener = listener;
    ReadSettings();
    if (m_enabled) {
        char key[kLSettingsTextSize];
        kLInpDevModelKey.Read(key);
        // An empty model key leaves the placeholder current.
        if (key[0]) {
            std::unique_ptr<LInpDevDevice> device = m_factories->CreateForKey(key);
            // Only a real model is probed (opened and closed again) and given its settings and
            // press times.
            if (device->Model() && device->Model()->interface != -1) {
                device->Probe();
                device->ReadSettings();
                ResetPressTimes(device->GetButtonCount());
            }
            m_current = std::move(device);
            // Makes the device post its status changes to this manager.
            m_current->SetOwner(this);
        }
    }
    RefreshDevices();
}

void LInpDevManager::RefreshDevices() {
    // The old list is kept until the end, so each new device can be compared with the ones seen
    // before.
    std::vector<std::unique_ptr<LInpDevDevice>> old = std::move(m_devices);
    m_devices.clear();
    LInpDevEnumerateControllers(*m_factories, m_devices);

    const bool placeholder = !m_current->Model() || m_current->Model()->interface == -1;
    const bool currentOK = m_current->CurrentStatus().code == kLInpDevStatusOK;
    std::string candidate;
    for (auto& d : m_devices) {
        // While enabled with no controller configured, each device not in the old list fires
        // OnNewController.
        if (m_enabled && placeholder) {
            bool seen = false;
            for (auto& o : old)
                seen = seen || d->IsSameDevice(*o);
            if (!seen && m_listener) m_listener->OnNewController();
        } else if (!currentOK && std::strcmp(d->ModelKey(), m_current->ModelKey()) == 0 && d->IsUsbHidModel() &&
                   m_current->IsUsbHidModel()) {
            // Otherwise, when the current controller is not OK, a listed USB HID device of the
            // same model gives a new path; the last match wins.
            candidate = d->GetPath();
        }
    }
    if (m_current->CurrentStatus().code != kLInpDevStatusOK) {
        m_current->Close();
        // If reopening on the stored path fails, the matching device's path is tried, which
        // re-attaches a controller moved to another port.
        if (m_current->Open(true) != 1 && !candidate.empty()) {
            if (auto* hid = dynamic_cast<LInpDevHIDDevice*>(m_current.get())) {
                hid->SetPath(candidate);
                hid->Open(true);
            }
        }
    }
    old.clear();
}

void LInpDevManager::Stop() {
    m_listener = nullptr;
    m_current->Close();
}

int LInpDevManager::SetRecorderState(int state) {
    // Without a current device the result is 0.
    return m_current ? m_current->SetRecorderState(state) : 0;
}

int LInpDevManager::GetStatusImageId() {
    if (!m_enabled || !m_current) return kLInpDevIconDisabled;
    switch (m_current->CurrentStatus().code) {
    case kLInpDevStatusNotDetected: return kLInpDevIconNotDetected;
    case kLInpDevStatusOK: return kLInpDevIconOK;
    default: return kLInpDevIconOther;
    }
}

std::string LInpDevManager::GetStatusTooltip() {
    char text[kLSettingsTextSize];
    if (!m_enabled || !m_current)
        LCopyToBufferN(text, sizeof text, "Controller status: Disabled");
    else
        LFormatToBufferN(text, sizeof text, "Controller status: %s", m_current->GetStatusText().c_str());
    return text;
}

void LInpDevManager::GetStatusText(LStatusBar& bar, int part) {
    // The image id minus 322 indexes m_icons, e.g. "Not detected" (324) gives m_icons[2].
    bar.SetPartImage(m_icons[GetStatusImageId() - kLInpDevIconDisabled], part);
    bar.SetPartTooltip(GetStatusTooltip().c_str(), part);
}

void LInpDevManager::OnNotifyData(uint32_t code, const void* bytes, uint64_t lengthOrInt) {
    // Anything but a status change of the exact payload size, or any change arriving with no
    // listener, is ignored.
    if (code != kLInpDevNotifyStatusChange || lengthOrInt != sizeof(LInpDevStatusChange) || !bytes || !m_listener)
        return;
    LInpDevStatusChange change;
    std::memcpy(static_cast<void*>(&change), bytes, sizeof change);
    // Changes posted by devices other than the current one (list entries, copies) are dropped.
    if (change.device != m_current.get()) return;
    const int32_t was = change.old.code;
    const int32_t now = change.now.code;
    // Error and "Not detected" fire only on entering that code, not on each repeat.
    if (now == kLInpDevStatusError && was != kLInpDevStatusError) {
        m_listener->OnDeviceError();
    } else if (now == kLInpDevStatusNotDetected && was != kLInpDevStatusNotDetected) {
        m_listener->OnDeviceNotDetected();
    } else if (now == kLInpDevStatusOK) {
        if (was != kLInpDevStatusOK) {
            m_listener->OnDeviceReady();
            // OnDeviceReady may have cleared the listener, e.g. through Stop, and then nothing
            // more is done.
            if (!m_listener) return;
            // Entering OK starts fresh press times for the device's buttons.
            ResetPressTimes(m_current->GetButtonCount());
        }
        Dispatch(change.old.mask, change.now.mask);
    }
}

void LInpDevManager::Dispatch(uint64_t oldMask, uint64_t newMask) {
    // At most 64 buttons, one per mask bit.
    const uint64_t n = std::min<uint64_t>(m_current->GetButtonCount(), 64);
    if (m_pressTimes.size() < n) m_pressTimes.resize(n, 0);
    const uint32_t now = m_clock();
    std::vector<std::string>& map = m_current->CommandMap();
    auto keyOf = [&](uint64_t b) -> const char* { return b < map.size() ? map[b].c_str() : ""; };

    // Releases are handled in this first pass, so within one change every release command goes out
    // before any press command.
    for (uint64_t b = 0; b < n; ++b) {
        const uint64_t bit = uint64_t{1} << b;
        // Only buttons with a command key whose bit went from set to clear.
        if (!*keyOf(b) || !(oldMask & bit) || (newMask & bit)) continue;
        if (m_current->IsSwitchButton(b)) {
            // A switch button's release sends nothing; its press time is just cleared.
            m_pressTimes[b] = 0;
            continue;
        }
        const LInpDevCommand* row = LInpDevFindCommand(LInpDevCommandTable, keyOf(b));
        if (!row) continue;
        if (row->release) {
            const uint32_t held = Elapsed(now, m_pressTimes[b]);
            // Swallowed when held is below the time-out, e.g. with 500 ms a 300 ms hold is
            // swallowed and a 500 ms one is sent.
            const bool swallowed = row->tapLock && m_tapLockEnabled && m_tapLockTimeOutMS - 1u >= held;
            if (!swallowed && m_listener) m_listener->OnCommand(static_cast<uint32_t>(row->release), held);
        }
        m_pressTimes[b] = 0;
    }
    for (uint64_t b = 0; b < n; ++b) {
        const uint64_t bit = uint64_t{1} << b;
        // Only buttons with a command key whose bit went from clear to set.
        if (!*keyOf(b) || (oldMask & bit) || !(newMask & bit)) continue;
        const LInpDevCommand* row = LInpDevFindCommand(LInpDevCommandTable, keyOf(b));
        if (!row) continue;
        // For a button whose press time is 0, the held time passed is now itself.
        if (m_listener) m_listener->OnCommand(static_cast<uint32_t>(row->press), Elapsed(now, m_pressTimes[b]));
        m_pressTimes[b] = now;
    }
}

std::unique_ptr<LInpDevDevice> LInpDevManager::CloneDevice(LInpDevDevice& device) {
    // The original is closed first; the copy is made by the factory of the same model key and is
    // not opened.
    device.Close();
    std::unique_ptr<LInpDevDevice> copy = m_factories->CreateForKey(device.ModelKey());
    copy->CopyFrom(device);
    return copy;
}

std::unique_ptr<LInpDevDevice> LInpDevManager::CreateEditCopy() {
    // With no current device, a placeholder is returned.
    if (!m_current) return std::make_unique<LInpDevPlaceholderDevice>();
    return CloneDevice(*m_current);
}
