// The "Controller Setup Wizard": from plugging a controller in to a tested
// command map, in five pages: connect the controller; choose it among the
// connected (plug and play) or catalogued (legacy) controllers, with the
// plug-and-play diagnostics a link away; its properties, where it is checked
// and given its model's default commands; a press of every button once,
// which records each button's mask; and its command map with the live
// "Pressed" column.
//
// The wizard works on a device of its own; only Finish puts it in the
// caller's place, so Cancel leaves the caller's device as it was. The
// Controller page runs it (its runner, set by the Preferences dialog).
// Plug events reach the selection page as command 100; it lists the
// controllers again 250 ms later. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/controllers/controller_button_detection.h"
#include "ui/controls/containers/wizard.h"
#include "ui/window/window_timers.h"

class LControllerOptionsPage;
class LInpDevDevice;
class LInpDevManager;
class LInpDevModelFactoryList;

// Page 1: what to check before going on.
class LControllerConnectPage : public LWizardPage {
public:
    static constexpr std::int64_t kEnsure = 40500;
    static constexpr std::int64_t kDriversBullet = 40501;
    static constexpr std::int64_t kDrivers = 40502;
    static constexpr std::int64_t kConnectedBullet = 40503;
    static constexpr std::int64_t kConnected = 40504;
    static constexpr std::int64_t kClickNext = 40505;

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override {}
};

// Page 2: which controller. The wizard's device is dropped when the page
// shows and set by Next, which probes the chosen controller first.
class LControllerSelectPage : public LWizardPage, public LTimerOwner {
public:
    static constexpr std::int64_t kPlugAndPlay = 40601;
    static constexpr std::int64_t kLegacy = 40602;
    static constexpr std::int64_t kPlugAndPlayList = 40605;
    static constexpr std::int64_t kDiagnostics = 40606;
    static constexpr std::int64_t kLegacyList = 40607;
    static constexpr std::int64_t kCompatible = 40609;
    static constexpr std::uint32_t kCommandDevicesChanged = 100;
    static constexpr std::uint32_t kCommandKind = 101;
    static constexpr std::uint32_t kCommandSelection = 102;

    LControllerSelectPage(std::unique_ptr<LInpDevDevice>* device, LInpDevModelFactoryList& factories);
    ~LControllerSelectPage() override;

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    void OnSetActive() override;
    void OnKillActive() override;
    // Probes the chosen controller; a failure says so and keeps the page.
    bool CanOK() override;
    void OnTimer(int id) override;
    void OnHelp() override;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void UpdateControls() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    bool PlugAndPlayChosen();
    void ShowChosenList();
    void RefreshPlugAndPlayList();
    void FillLegacyList();

    std::unique_ptr<LInpDevDevice>* m_device;
    LInpDevModelFactoryList& m_factories;
    // The connected controllers and their model keys; a row's data is its
    // index here (the device is gone once Next took it, its key stays).
    std::vector<std::unique_ptr<LInpDevDevice>> m_devices;
    std::vector<std::string> m_keys;
    bool m_active = false;
};

// Page 4: every button pressed once and let go; each new mask becomes the
// next button's mask. Goes on by itself after the last button.
class LControllerDetectionPage : public LWizardPage, public LTimerOwner {
public:
    static constexpr std::int64_t kPrompt = 41600;

    explicit LControllerDetectionPage(std::unique_ptr<LInpDevDevice>* device);
    ~LControllerDetectionPage() override;

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    void OnSetActive() override;
    void OnKillActive() override;
    void OnTimer(int id) override;
    void OnHelp() override;

protected:
    void OnCreate() override {}
    // A wizard cancelled on this page: the polling ends with it.
    void OnDestroy() override;

private:
    LInpDevDevice* Device() const { return m_device ? m_device->get() : nullptr; }
    void ShowPrompt();

    std::unique_ptr<LInpDevDevice>* m_device;
    LControllerButtonDetector m_detector;
};

// A wizard page that shows a controller dialog's page (Properties, Command
// Map) in wizard mode: the body is built each time the page shows, so it
// reads the device the earlier pages chose, and goes when the page is left,
// closing the device.
template <class Body> class LControllerWizardBodyPage : public LWizardPage {
public:
    explicit LControllerWizardBodyPage(std::unique_ptr<LInpDevDevice>* device)
        : m_device(device) {}
    ~LControllerWizardBodyPage() override {
        m_body.reset();
        Destroy();
    }

    void OnSetActive() override;
    void OnKillActive() override { m_body.reset(); }
    bool CanOK() override { return !m_body || m_body->CanOK(); }
    void OnHelp() override;
    Body* BodyPage() const { return m_body.get(); }

protected:
    void OnCreate() override {}
    void OnDestroy() override {
        m_body.reset();
        LWizardPage::OnDestroy();
    }

private:
    std::unique_ptr<LInpDevDevice>* m_device;
    std::unique_ptr<Body> m_body;
};

class LControllerPropertiesPage;
class LControllerCommandMapPage;

class LControllerSetupWizard : public LWizard {
public:
    explicit LControllerSetupWizard(LInpDevModelFactoryList& factories);
    ~LControllerSetupWizard() override;

    // Runs the wizard over parent; on Finish its device takes the place of
    // device (the old one is deleted) and the result is true.
    bool Run(LWindow* parent, std::unique_ptr<LInpDevDevice>& device);

    LControllerSelectPage& SelectPage() { return m_select; }
    LControllerDetectionPage& DetectionPage() { return m_detection; }
    LControllerWizardBodyPage<LControllerPropertiesPage>& PropertiesPage() { return m_properties; }
    LControllerWizardBodyPage<LControllerCommandMapPage>& CommandMapPage() { return m_commandMap; }

private:
    // Before the pages, which use it until they go.
    std::unique_ptr<LInpDevDevice> m_device;
    LControllerConnectPage m_connect;
    LControllerSelectPage m_select;
    LControllerWizardBodyPage<LControllerPropertiesPage> m_properties;
    LControllerDetectionPage m_detection;
    LControllerWizardBodyPage<LControllerCommandMapPage> m_commandMap;
};

// The Controller page's wizard runner.
bool LRunControllerSetupWizard(LWindow* parent, LInpDevModelFactoryList& factories,
                               std::unique_ptr<LInpDevDevice>& device);

// The Controller page of the Preferences with this wizard as its runner.
std::unique_ptr<LControllerOptionsPage> LMakeControllerOptionsPageWithWizard(LInpDevManager& manager, bool openWizard);
