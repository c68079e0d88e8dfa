// The controller's command map: the "Commands" page that lists each button or
// pedal with its command of the controller command table (a tap-lock command
// marked " *") and shows which buttons are held down ("Pressed", read every
// 100 ms while the page is up), the "Change Command" dialog that assigns one
// button, and the "Controller Command Map / Test" sheet the Controller page
// runs on its device.
//
// The sheet works on a clone of the device: OK puts the clone in the caller's
// place, Cancel drops it, so a cancelled edit leaves the running controller
// and its settings untouched. The page opens its device while it is up and
// closes it when it goes. The same page serves the setup wizard (wizard
// mode). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/containers/property_sheet.h"
#include "ui/window/dialog.h"
#include "ui/window/window_timers.h"

class LInpDevDevice;
class LInpDevManager;

inline constexpr char kLControllerTapLockNote[] = "* indicates a command that is affected by the tap lock option";

// "Change Command": one button's command; OK writes the device's command map.
class LControllerChangeCommandDialog : public LDialog {
public:
    static constexpr std::int64_t kButtonLabel = 102;
    static constexpr std::int64_t kCommandLabel = 103;
    static constexpr std::int64_t kButtonList = 105;
    static constexpr std::int64_t kCommandList = 106;
    static constexpr std::int64_t kNote = 107;
    static constexpr std::int64_t kLine = 108;

    LControllerChangeCommandDialog(LInpDevDevice& device, bool wizardMode, int button)
        : m_device(device),
          m_wizardMode(wizardMode),
          m_button(button) {}

    bool Run(LWindow* parent);
    static void Build(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    bool CanOK() override;

private:
    void ShowCommandOfButton();

    LInpDevDevice& m_device;
    bool m_wizardMode;
    int m_button;
};

// The "Commands" page: device points at the caller's device pointer.
class LControllerCommandMapPage : public LPropertyPage, public LTimerOwner {
public:
    static constexpr std::int64_t kList = 35600;
    static constexpr std::int64_t kNote = 35601;
    static constexpr std::int64_t kChange = 35604;
    static constexpr std::int64_t kReset = 35605;
    static constexpr int kColumnCommand = 1;
    static constexpr int kColumnPressed = 2;
    static constexpr int kColumnKey = 3;

    LControllerCommandMapPage(std::unique_ptr<LInpDevDevice>* device, bool wizardMode);
    ~LControllerCommandMapPage() override;

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    // Every row's key becomes its button's command.
    bool CanOK() override;
    void OnTimer(int id) override;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

private:
    void FillCommands();
    LInpDevDevice* Device() const { return m_device ? m_device->get() : nullptr; }

    std::unique_ptr<LInpDevDevice>* m_device;
    bool m_wizardMode;
};

// Runs "Controller Command Map / Test" on a clone of device; on OK the clone
// takes its place. Afterwards whichever device the caller holds is opened.
// True for OK.
bool LRunControllerCommandMap(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device);
