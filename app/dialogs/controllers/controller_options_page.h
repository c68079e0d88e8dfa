// The Controller page of the Preferences sheet: switches controller support
// and tap lock, shows the configured controller with its live status (read
// every 100 ms) and starts the setup wizard, the Properties sheet and the
// Command Map / Test sheet on the page's own copy of the manager's current
// device. OK writes "InputDevice" ("Enabled", "TapLockEnabled",
// "TapLockTimeOutMS" 750 or 0) and the copy's subtree; the main window
// restarts the manager afterwards. Turning support off puts a placeholder
// device in the copy's place, so OK then stores no device.
//
// USB arrivals and removals reach the page as command 100 (it watches them
// while open); the status is read again 250 ms later. The setup wizard is
// handed in as a runner (its button stays off without one). The purchase
// link goes to the controllers page of the maker's site
// (LControllerSupplierUrl). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/controls/containers/property_sheet.h"
#include "ui/window/window_timers.h"

class LInpDevDevice;
class LInpDevManager;

// "https://<maker host>/vantrel/controllers.html": the recommended
// supplier's page, on the host of the shared setting "Web"/"Host".
std::string LControllerSupplierUrl();

class LControllerOptionsPage : public LPropertyPage, public LTimerOwner {
public:
    static constexpr std::int64_t kIntro = 7600;
    static constexpr std::int64_t kEnabled = 7603;
    static constexpr std::int64_t kWizard = 7605;
    static constexpr std::int64_t kActiveGroup = 7607;
    static constexpr std::int64_t kControllerLabel = 7609;
    static constexpr std::int64_t kController = 7610;
    static constexpr std::int64_t kStatusLabel = 7612;
    static constexpr std::int64_t kStatus = 7613;
    static constexpr std::int64_t kProperties = 7616;
    static constexpr std::int64_t kCommandMap = 7617;
    static constexpr std::int64_t kTapLockGroup = 7618;
    static constexpr std::int64_t kTapLock = 7619;
    static constexpr std::int64_t kUnlockTimeOut = 7621;
    static constexpr std::int64_t kPurchase = 7623;
    static constexpr std::uint32_t kCommandDevicesChanged = 100;
    // The time-out stored while the unlock time-out is on.
    static constexpr std::uint32_t kUnlockTimeOutMs = 750;

    // Runs a dialog on the page's device (it may put another in its place);
    // true when it ended with OK.
    using DeviceRunner = std::function<bool(LWindow* parent, std::unique_ptr<LInpDevDevice>& device)>;

    // The page's device is a copy of the manager's current one, opened.
    // openWizard: the wizard starts by itself 100 ms after the page shows.
    LControllerOptionsPage(LInpDevManager& manager, bool openWizard);
    ~LControllerOptionsPage() override;

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    void SetWizardRunner(DeviceRunner runner) { m_runWizard = std::move(runner); }
    void SetPropertiesRunner(DeviceRunner runner) { m_runProperties = std::move(runner); }
    LInpDevDevice* Device() const { return m_device.get(); }

    // Writes the settings and the device's subtree; always true.
    bool CanOK() override;
    void OnTimer(int id) override;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void UpdateControls() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

private:
    void RefreshStatus();
    void RunOnDevice(const DeviceRunner& runner, bool wholeDevice);

    LInpDevManager& m_manager;
    std::unique_ptr<LInpDevDevice> m_device;
    bool m_openWizard;
    bool m_statusRunning = true;
    DeviceRunner m_runWizard;
    DeviceRunner m_runProperties;
};
