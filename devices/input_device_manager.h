// The controller manager: owns the one configured dictation controller (foot
// pedal or microphone) and the list of connected ones, turns changes of the
// controller's button mask into controller command ids 1-22 for its
// listener (the main window), latches short taps of the transport commands
// ("tap lock") and gives the controller's status-bar icon and tooltip.
//
// Devices post their status changes (notification code 1, LInpDevStatusChange)
// to the manager; everything here runs on the main thread. Settings live in
// section "InputDevice": "Enabled", "TapLockEnabled", "TapLockTimeOutMS", and
// the configured controller under "InputDevice/1" (input_device.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "foundation/main_thread_handoff.h"
#include "ui/window/gui_image.h"

class LStatusBar;

// One row of the command table.
struct LInpDevCommand {
    const char* key;    // stored in a device's command map; null ends the table
    uint64_t press;     // command id sent on press, 0 none
    uint64_t release;   // command id sent on release, 0 none
    bool tapLock;       // a short press latches (the release is swallowed)
    const char* label;  // shown in the command lists of the dialogs
};

// The 19 commands and the closing row.
extern const LInpDevCommand LInpDevCommandTable[20];

// The row whose key equals key exactly; null for "" or an unknown key.
const LInpDevCommand* LInpDevFindCommand(const LInpDevCommand* table, const char* key);

// Controller command ids.
enum : uint32_t {
    kLInpDevCmdNew = 1,
    kLInpDevCmdRecMode = 2,
    kLInpDevCmdRec = 3,
    kLInpDevCmdRecEnd = 4,
    kLInpDevCmdRecIns = 5,
    kLInpDevCmdRecOver = 6,
    kLInpDevCmdPlay = 7,
    kLInpDevCmdStop = 8,
    kLInpDevCmdRew = 9,
    kLInpDevCmdRewEnd = 10,
    kLInpDevCmdFF = 11,
    kLInpDevCmdFFEnd = 12,
    kLInpDevCmdJumpBack = 13,
    kLInpDevCmdJumpFwd = 14,
    kLInpDevCmdJumpStart = 15,
    kLInpDevCmdJumpEnd = 16,
    kLInpDevCmdSendDef = 17,
    kLInpDevCmdWinMin = 18,
    kLInpDevCmdWinRest = 19,
    kLInpDevCmdPriority = 20,
    kLInpDevCmdRewPlay = 21,
    kLInpDevCmdRewPlayEnd = 22,
};

// Status-bar images (resource numbers).
enum : int {
    kLInpDevIconDisabled = 322,
    kLInpDevIconOK = 323,
    kLInpDevIconNotDetected = 324,
    kLInpDevIconOther = 325,
};

// What the owner of the manager (the main window) implements. Main thread.
class LInpDevManagerListener {
public:
    // A controller was plugged in while none is configured.
    virtual void OnNewController() = 0;
    virtual void OnDeviceReady() = 0;
    virtual void OnDeviceNotDetected() = 0;
    virtual void OnDeviceError() = 0;
    // A controller command id 1-22 and how long the button was held (ms).
    virtual void OnCommand(uint32_t command, uint32_t ms) = 0;

protected:
    ~LInpDevManagerListener() = default;
};

class LInpDevManager : public LQueuedNotifyDataHandler {
public:
    // Milliseconds of a clock that never jumps, truncated to 32 bits.
    using Clock = std::function<uint32_t()>;

    LInpDevManager();
    ~LInpDevManager() override;

    // (Re)starts with a listener: makes the configured controller current,
    // then refreshes the list.
    void Start(LInpDevManagerListener* listener);
    // Lists the connected controllers again; re-attaches the configured one
    // when it was unplugged (also on another port).
    void RefreshDevices();
    // Forgets the listener and closes the current device.
    void Stop();
    // The current device's indicator state (kLInpDevRecorder*); its result.
    int SetRecorderState(int state);
    // Image and tooltip of one status-bar part.
    void GetStatusText(LStatusBar& bar, int part);
    int GetStatusImageId();
    std::string GetStatusTooltip();

    void OnNotifyData(uint32_t code, const void* bytes, uint64_t lengthOrInt) override;

    // Closes device and returns a new one of its model that copies it.
    std::unique_ptr<LInpDevDevice> CloneDevice(LInpDevDevice& device);
    // A copy of the current device (a placeholder when there is none).
    std::unique_ptr<LInpDevDevice> CreateEditCopy();

    LInpDevDevice& CurrentDevice() { return *m_current; }
    const std::vector<std::unique_ptr<LInpDevDevice>>& Devices() const { return m_devices; }
    LInpDevModelFactoryList& Factories() { return *m_factories; }
    bool Enabled() const { return m_enabled; }
    bool TapLockEnabled() const { return m_tapLockEnabled; }
    uint32_t TapLockTimeOutMS() const { return m_tapLockTimeOutMS; }

    // Tests: the clock of held times.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

private:
    void ReadSettings();
    void ResetPressTimes(uint64_t count);
    void Dispatch(uint64_t oldMask, uint64_t newMask);

    LInpDevManagerListener* m_listener = nullptr;
    bool m_enabled = true;
    bool m_tapLockEnabled = false;
    uint32_t m_tapLockTimeOutMS = 0;
    std::vector<std::unique_ptr<LInpDevDevice>> m_devices;
    std::unique_ptr<LInpDevDevice> m_current;
    std::vector<uint32_t> m_pressTimes;
    LGuiImage m_icons[4];
    std::unique_ptr<LInpDevModelFactoryList> m_factories;
    Clock m_clock;
};
