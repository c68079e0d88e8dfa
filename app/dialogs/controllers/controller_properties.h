// The controller's "Properties" page: the identity of a controller (company,
// model, interface, button count and, for a USB HID model, its vendor id,
// product id and revision), and the "Controller Properties" sheet the
// Controller page runs on its device. The sheet works on a clone: OK puts the
// clone in the caller's place, Cancel drops it; afterwards whichever device
// the caller holds is opened.
//
// In the setup wizard (wizard mode) the page's OK also checks the controller:
// a model that is not USB HID must answer its probe, the device must open,
// and it then gets its model's default command map. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/containers/property_sheet.h"

class LInpDevDevice;
class LInpDevManager;

class LControllerPropertiesPage : public LPropertyPage {
public:
    static constexpr std::int64_t kGeneralGroup = 33600;
    static constexpr std::int64_t kCompanyLabel = 33602;
    static constexpr std::int64_t kCompany = 33603;
    static constexpr std::int64_t kModelLabel = 33605;
    static constexpr std::int64_t kModel = 33606;
    static constexpr std::int64_t kInterfaceLabel = 33608;
    static constexpr std::int64_t kInterface = 33609;
    static constexpr std::int64_t kButtonsLabel = 33615;
    static constexpr std::int64_t kButtons = 33616;
    static constexpr std::int64_t kUsbGroup = 33630;
    static constexpr std::int64_t kVendorIdLabel = 33632;
    static constexpr std::int64_t kVendorId = 33633;
    static constexpr std::int64_t kProductIdLabel = 33635;
    static constexpr std::int64_t kProductId = 33636;
    static constexpr std::int64_t kRevisionLabel = 33638;
    static constexpr std::int64_t kRevision = 33639;

    LControllerPropertiesPage(std::unique_ptr<LInpDevDevice>* device, bool wizardMode)
        : m_device(device),
          m_wizardMode(wizardMode) {}

    static const OpenGenData& Template();
    static void Build(LWindow* window, int x, int y, int topLevel);

    // In wizard mode: probe, open, default commands, close; a failure says
    // so and keeps the page.
    bool CanOK() override;
    // "options-controller", or in the wizard its knowledge-base article.
    void OnHelp() override;

protected:
    void OnCreate() override;

private:
    LInpDevDevice* Device() const { return m_device ? m_device->get() : nullptr; }

    std::unique_ptr<LInpDevDevice>* m_device;
    bool m_wizardMode;
};

// Runs "Controller Properties" on a clone of device; true for OK.
bool LRunControllerProperties(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device);
