// The base of every dictation-controller device (foot pedal, hand-held
// microphone) and the placeholder device that stands for "no controller".
//
// A device is a worker thread: once opened it polls its hardware every 50 ms
// (Poll, on the polling thread) and reports its status record (status code,
// error text, buttons held down) through NotifyStatus. A change becomes the
// pending record; a 10 ms one-shot QTimer on the main thread, armed by a
// call queued for the main thread (platform/eventloop/main_queue.h), then hands {device, old record, new record} to the owner
// (the controller manager) as notification code 1 with a copy of
// LInpDevStatusChange. Changes within those 10 ms merge into one; later
// changes never push the timer back.
//
// The device also holds the per-button settings of the configured controller
// (command keys and button masks, section "InputDevice", subkey "1") with
// their reader and writer.
//
// Threads: create, open, close and delete on the main thread (a
// QCoreApplication must exist); Poll and DecodeReport run on the polling
// thread; NotifyStatus on either. The pending and current records are shared
// under the status lock; the command map and masks belong to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/input_device_settings.h"
#include "foundation/lock_object.h"
#include "foundation/thread.h"

struct LInpDevModelInfo;
struct LInpDevStatusTimer;
class LQueuedNotifyDataHandler;

inline constexpr int32_t kLInpDevStatusNone = -1;  // only in the pending record
inline constexpr int32_t kLInpDevStatusNotConfigured = 0;
inline constexpr int32_t kLInpDevStatusNotOpen = 1;
inline constexpr int32_t kLInpDevStatusNotDetected = 2;
inline constexpr int32_t kLInpDevStatusOK = 3;
inline constexpr int32_t kLInpDevStatusError = 4;

// The notification code of a status change.
inline constexpr uint32_t kLInpDevNotifyStatusChange = 1;

// "Not configured", "Not open", "Not detected", "OK", "Error"; "" for others.
const char* LInpDevStatusText(int32_t code);

struct LInpDevStatus {
    int32_t code = kLInpDevStatusNotConfigured;
    char text[260] = {};  // meaningful with code 4 only
    uint64_t mask = 0;    // bit n = button n held down
    uint64_t extra = 0;   // compared with the mask; 0 in every class we have

    // Takes -1..4 only; a different code clears text, mask and extra.
    void SetCode(int32_t newCode);
    // Code 4 with the text (cut to 259 bytes).
    void SetError(const char* message);
    // Code, mask and extra equal; the texts count in code 4 only.
    bool Equals(const LInpDevStatus& other) const;
    // The empty pending record: code -1, everything else cleared.
    void Clear();
};

class LInpDevDevice;

// The payload of notification code 1 (568 bytes, copied into the post).
struct LInpDevStatusChange {
    LInpDevDevice* device = nullptr;
    LInpDevStatus old;
    LInpDevStatus now;
};
static_assert(sizeof(LInpDevStatusChange) == 568);

// The recorder states a device's lights show (the main window's recorder
// display uses the same numbers).
enum : int {
    kLInpDevRecorderOff = 0,
    kLInpDevRecorderWaiting = 1,
    kLInpDevRecorderRecording = 2,
    kLInpDevRecorderStopped = 3
};

class LInpDevDevice : public LThread {
public:
    explicit LInpDevDevice(const LInpDevModelInfo* model);
    // Derived classes close (and so stop the thread) in their own destructors.
    ~LInpDevDevice() override;

    // ---- What each class provides ----
    virtual bool LoadSettings(const LSettingsKey& key) = 0;
    virtual bool SaveSettings(const LSettingsKey& key) = 0;
    // Opens and closes again to learn the device's identity; result of Open.
    virtual bool Probe() = 0;
    virtual bool CopyFrom(LInpDevDevice& other) = 0;
    // 1 when open (the polling thread runs), 0 otherwise.
    virtual int Open(bool detectModel) = 0;
    // Ends within one read time-out: stops the thread, closes the connection.
    virtual void Close() = 0;
    // One polling turn (polling thread).
    virtual void Poll() = 0;

    virtual bool IsSameDevice(LInpDevDevice& other);
    virtual uint64_t GetButtonCount();
    virtual void SetButtonCount(uint64_t n);
    // "Button / pedal %lu" with n + 1 unless a class names its buttons.
    virtual std::string GetButtonName(uint64_t n);
    // A position of a switch rather than a button: its release sends nothing.
    virtual bool IsSwitchButton(uint64_t n);
    virtual bool HasButtonMasks();
    virtual uint16_t GetVendorId();
    virtual std::string GetVendorIdText();
    virtual uint16_t GetProductId();
    virtual std::string GetProductIdText();
    virtual uint16_t GetVersionNumber();
    virtual std::string GetVersionNumberText();
    virtual std::string GetProductName();
    virtual std::string GetPath();
    virtual uint16_t GetUsagePage();
    virtual uint16_t GetUsage();
    virtual bool HasReplyData();
    virtual std::string GetReplyDataText();
    // Drives the device's recorder-state lights (a kLInpDevRecorder* state);
    // 0 when it has none or the report could not be sent.
    virtual int SetRecorderState(int state);

    // ---- Settings of the configured controller ----
    bool ReadSettings();
    bool WriteSettings();
    // Masks (only when HasButtonMasks) and command map of other; status Not open.
    void CopyCommandsFrom(LInpDevDevice& other);
    void ClearCommandMap(uint64_t n);
    // "USB" for a USB HID model, else "N/A".
    const char* GetInterfaceText() const;

    // ---- Status ----
    // Any thread: a record differing from the pending (or, with none, the
    // current) one becomes pending and arms the status timer.
    void NotifyStatus(const LInpDevStatus& status);
    // Main thread: hands the pending record to the owner now.
    void FlushStatus();
    LInpDevStatus CurrentStatus();
    bool HasPendingStatus();
    std::string GetStatusText();

    const LInpDevModelInfo* Model() const { return m_model; }
    const char* ModelKey() const;
    // True for a USB HID model (interface 0).
    bool IsUsbHidModel() const;

    // Main thread. The owner receives the status changes; null: none posted.
    void SetOwner(LQueuedNotifyDataHandler* owner) { m_owner = owner; }
    LQueuedNotifyDataHandler* Owner() const { return m_owner; }

    std::vector<std::string>& CommandMap() { return m_commandMap; }
    std::vector<uint64_t>& ButtonMasks() { return m_buttonMasks; }

protected:
    // Polls every 50 ms until a stop is requested.
    void Run() override;
    // The common end of every Close: stops the thread, leaves status Not open
    // (without notification), drops any pending status.
    void StopAndClose();
    // Main thread: the status timer stops.
    void CancelStatusTimer();
    // Sets the current code without notification.
    void SetCurrentCode(int32_t code);
    // The record the next change is compared with: the pending one, else the
    // current one.
    LInpDevStatus LastReportedStatus();

    const LInpDevModelInfo* m_model;

private:
    LQueuedNotifyDataHandler* m_owner = nullptr;
    LLockObject m_statusLock;
    LInpDevStatus m_current;
    LInpDevStatus m_pending;
    std::vector<uint64_t> m_buttonMasks;
    std::vector<std::string> m_commandMap;
    // The status timer; shared with the arming calls queued for the main
    // thread, which find it gone once the device is.
    std::shared_ptr<LInpDevStatusTimer> m_timer;
};

// The device of "no controller": model "None", status Not configured.
class LInpDevPlaceholderDevice : public LInpDevDevice {
public:
    LInpDevPlaceholderDevice();
    ~LInpDevPlaceholderDevice() override;

    bool LoadSettings(const LSettingsKey&) override { return true; }
    bool SaveSettings(const LSettingsKey&) override { return true; }
    bool Probe() override { return true; }
    bool CopyFrom(LInpDevDevice&) override { return true; }
    // Reports Not configured; 0.
    int Open(bool detectModel) override;
    void Close() override {}
    void Poll() override {}
};
