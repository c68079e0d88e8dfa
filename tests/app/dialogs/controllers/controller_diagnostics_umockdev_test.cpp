// The plug-and-play diagnostics opened from the setup wizard's link, on HID
// devices that umockdev emulates (see umockdev_hid_testbed.h), so the text
// is what hidapi itself reports: a pedal listed with its ids, product
// string, node, usage and catalogue key (a keyboard beside it left out), and
// with no device the text that begins with the program and this system and
// ends with "--- End --- ". What "Copy to clipboard" copies is compared.
//
// GLib first: Qt's "signals" keyword would break its headers.
#include "tests/devices/umockdev_hid_testbed.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <memory>
#include <string>

#include "app/dialogs/controllers/controller_diagnostics.h"
#include "app/dialogs/controllers/controller_wizard.h"
#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_models.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"

namespace {

using namespace vd::test;

const EmulatedHid kPedal = {"hidraw0", 0x0911, 0x1844, 0x0203, "Foot Control", kPedalDescriptor};
const EmulatedHid kKeyboard = {"hidraw1", 0x046D, 0xC31C, 0x6400, "USB Keyboard", kPedalDescriptor};

class DiagnosticsThroughHidapi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InTestBed()) return;
        m_bed = std::make_unique<TestBed>();
        GuiApp();
        LInitInputDeviceModels();
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    }

    // The diagnostics as the wizard's link shows them, copied whole.
    std::string DiagnosticsFromTheWizard() {
        LInpDevModelFactoryList factories;
        LControllerSetupWizard wizard(factories);
        std::unique_ptr<LInpDevDevice> device;
        std::string copied;
        WhenDialogShows([&](LWindow*) {
            Click(&wizard, kCommandOK);
            WhenModalTitled("Plug and Play Controller Diagnostics", [&](LWindow* dialog) {
                QGuiApplication::clipboard()->setText("before");
                Click(dialog, LControllerDiagnosticsDialog::kCopy);
                copied = QGuiApplication::clipboard()->text().toStdString();
                KeepPicture(dialog->NativeWindow()->grab().toImage(), "controller_diagnostics_testbed");
                Click(dialog, kCommandOK);
                QTimer::singleShot(100, [&] { wizard.Cancel(); });
            });
            QWidget* link = Control(&wizard.SelectPage(), LControllerSelectPage::kDiagnostics);
            ASSERT_NE(link, nullptr);
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
        });
        wizard.Run(nullptr, device);
        return copied;
    }

    std::unique_ptr<TestBed> m_bed;
};

TEST_F(DiagnosticsThroughHidapi, a_pedal_is_listed_with_its_ids_and_key_and_a_keyboard_is_not) {
    if (!InTestBed()) return RunInTestBed();
    m_bed->Add(kPedal, 1);
    m_bed->Add(kKeyboard, 2);
    const std::string text = DiagnosticsFromTheWizard();
    const std::string device = "\n\nUSB device\n"
                               "   Vendor ID: 0x0911\n"
                               "   Product ID: 0x1844\n"
                               "   Revision: 0x0203\n"
                               "   Product string: Foot Control\n"
                               "   Path: /dev/hidraw0\n"
                               "   Usage page: 0x1\n"
                               "   Usage ID: 0x4\n"
                               "   Model data: N/A\n"
                               "   Key: PhilipsFootControl2320\n"
                               "   Company: Philips\n"
                               "   Model: Foot Control 2320\n"
                               "\n--- End --- \n";
    ASSERT_GE(text.size(), device.size()) << text;
    EXPECT_EQ(text.substr(text.size() - device.size()), device) << text;
    EXPECT_EQ(text.find("USB device"), text.rfind("USB device")) << text;
    EXPECT_EQ(text.find("0x046D"), std::string::npos) << text;
    EXPECT_EQ(m_bed->Opens("hidraw1"), 0);
}

TEST_F(DiagnosticsThroughHidapi, without_a_device_the_text_names_program_and_system_and_ends) {
    if (!InTestBed()) return RunInTestBed();
    // The system as os-release and uname(1) name it.
    const std::string system =
        RunTool({"sh", "-c",
                 ". /etc/os-release && printf '%s %s, %s %s' \"$NAME\" \"$VERSION_ID\" \"$(uname -s)\" "
                 "\"$(uname -r)\""})
            .out;
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(DiagnosticsFromTheWizard(),
              "Plug and play controller diagnostics for Vantrel Dictate Digital Dictation Software v 8.02 (" + system +
                  "):\n\nNo devices found\n\n--- End --- \n");
}

}  // namespace
