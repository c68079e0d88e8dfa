/*
 * Builds and fills the controller Properties page and runs it as a sheet on a cloned device. Build
 * lays out two group boxes of label and value rows with empty values. OnCreate fills those values
 * from the device and its model, and shows the USB group only for a USB HID model. CanOK checks
 * anything only in wizard mode. LRunControllerProperties hands this page's template and a factory
 * for the page to the clone-sheet runner.
 */
#include "app/dialogs/controllers/controller_properties.h"

#include <string>

#include "app/dialogs/controllers/controller_clone_sheet.h"
#include "app/dialogs/controllers/controller_help.h"
#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

// Page size and builder, returned by Template, used by the sheet below and wrapped by the wizard's
// holder template.
const OpenGenData kPropertiesTemplate = {608, 282, "Properties", false, &LControllerPropertiesPage::Build};

// One row: a 150-wide label, then 156 to its right a 390-wide value field that stays empty until
// OnCreate fills it.
void PropertiesRow(LWindow* window, std::int64_t labelId, const char* label, std::int64_t valueId, int x, int y) {
    LCreateStaticText(window, labelId, label, nullptr, x, y, 150, 21);
    LCreateStaticText(window, valueId, "", nullptr, x + 156, y, 390, 21);
}

}  // namespace

const OpenGenData& LControllerPropertiesPage::Template() {
    return kPropertiesTemplate;
}

// Rows sit 26 apart, from y+38 in the General box and from y+184 in the USB box; topLevel is
// unused.
void LControllerPropertiesPage::Build(LWindow* window, int x, int y, int /*topLevel*/) {
    LCreateGroupBox(window, kGeneralGroup, "General", x + 18, y + 12, 572, 136);
    PropertiesRow(window, kCompanyLabel, "Company:", kCompany, x + 32, y + 38);
    PropertiesRow(window, kModelLabel, "Model:", kModel, x + 32, y + 64);
    PropertiesRow(window, kInterfaceLabel, "Interface:", kInterface, x + 32, y + 90);
    PropertiesRow(window, kButtonsLabel, "Buttons / pedals:", kButtons, x + 32, y + 116);
    LCreateGroupBox(window, kUsbGroup, "USB", x + 18, y + 158, 572, 110);
    PropertiesRow(window, kVendorIdLabel, "Vendor ID:", kVendorId, x + 32, y + 184);
    PropertiesRow(window, kProductIdLabel, "Product ID:", kProductId, x + 32, y + 210);
    PropertiesRow(window, kRevisionLabel, "Product revision:", kRevision, x + 32, y + 236);
}

void LControllerPropertiesPage::OnCreate() {
    LInpDevDevice* device = Device();
    // With no device or no model, the fields stay as Build left them, empty.
    const LInpDevModelInfo* model = device ? device->Model() : nullptr;
    if (model) {
        LSetStaticText(this, kCompany, model->company);
        LSetStaticText(this, kModel, model->model);
    }
    if (device) {
        LSetStaticText(this, kInterface, device->GetInterfaceText());
        LSetStaticText(this, kButtons, std::to_string(device->GetButtonCount()).c_str());
    }
    // This one flag decides both the filling and the visibility below, so a device that is not USB
    // HID shows neither the empty USB fields nor their labels.
    const bool usb = device && device->IsUsbHidModel();
    if (usb) {
        LSetStaticText(this, kVendorId, device->GetVendorIdText().c_str());
        LSetStaticText(this, kProductId, device->GetProductIdText().c_str());
        LSetStaticText(this, kRevision, device->GetVersionNumberText().c_str());
    }
    // A control not found under the root view is skipped.
    for (std::int64_t id :
         {kUsbGroup, kVendorIdLabel, kVendorId, kProductIdLabel, kProductId, kRevisionLabel, kRevision})
        if (QWidget* control = LGetControl(RootView(), id)) control->setVisible(usb);
}

bool LControllerPropertiesPage::CanOK() {
    LInpDevDevice* device = Device();
    // Outside the wizard, or with no device, OK is never held back.
    if (!m_wizardMode || !device) return true;
    // A USB HID model skips the probe; any other model must answer Probe before it is opened.
    if (!device->IsUsbHidModel() && !device->Probe()) {
        LMessageBoxCritical(this, "Controller initialization failed.", "Controller Properties");
        return false;
    }
    // Only a return of exactly 1 counts as opened; any other value keeps the page.
    if (device->Open(true) != 1) {
        LMessageBoxCritical(this, "Controller could not be opened.", "Controller Properties");
        return false;
    }
    // The default command map is applied while the device is open, and the device is closed again
    // before OK goes on.
    LInpDevDefaultCommandMaps::Apply(*device);
    device->Close();
    return true;
}

void LControllerPropertiesPage::OnHelp() {
    LShowHelpTopic(RootView(), m_wizardMode ? kLControllerWizardHelpArticle : "options-controller");
}

bool LRunControllerProperties(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device) {
    // The page is built on the clone's pointer, never the caller's device, and outside wizard
    // mode, so CanOK does not check the controller here.
    return LRunControllerSheetOnClone(parent, manager, device, "Controller Properties", kPropertiesTemplate,
                                      [](std::unique_ptr<LInpDevDevice>* clone) {
                                          return std::make_unique<LControllerPropertiesPage>(clone, false);
                                      });
}
