// The controller diagnostics text: its first and last lines with no device,
// the system named as os-release and uname(1) name it, and a scripted pedal
// listed with its ids and catalogue key.
#include "app/dialogs/controllers/controller_diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_models.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/controls/text/control_api_inputs.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// The first line a shell command prints.
std::string CommandLine(const char* command) {
    // Runs the command through a shell with popen and keeps at most the first 511 bytes of its
    // first line; the result is empty if popen fails or nothing is printed.
    std::string line;
    if (FILE* pipe = popen(command, "r")) {
        char buffer[512];
        if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    // fgets keeps the line's newline; it is stripped so the text can be joined into the system
    // name.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

class ControllerDiagnosticsTest : public ::testing::Test {
protected:
    // Once per suite: the GUI and the model catalogue, which the Key, Company and Model lines
    // depend on.
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        LInitInputDeviceModels();
    }
};

TEST_F(ControllerDiagnosticsTest, without_devices_the_text_names_program_and_system_and_ends) {
    // The expected system name, "NAME VERSION_ID, kernel release", built with the same tools.
    // printf prints no newline, so CommandLine takes the whole of its output.
    const std::string system = CommandLine(". /etc/os-release && printf '%s %s' \"$NAME\" \"$VERSION_ID\"") + ", " +
                               CommandLine("uname -s") + " " + CommandLine("uname -r");
    EXPECT_EQ(LControllerSystemName(), system);
    LInpDevModelFactoryList factories;
    // With an empty factory list and no devices, false gives the "No devices found" text, while
    // true adds a line saying USB detection failed.
    const std::string text = LControllerDiagnosticsText(factories, {}, false);
    EXPECT_EQ(text, "Plug and play controller diagnostics for Vantrel Dictate Digital Dictation Software v 8.02 (" +
                        system + "):\n\nNo devices found\n\n--- End --- \n");
    EXPECT_NE(LControllerDiagnosticsText(factories, {}, true).find("USB device detection failed"), std::string::npos);
}

TEST_F(ControllerDiagnosticsTest, a_connected_pedal_is_listed_with_its_ids_and_key) {
    vd::test::FakeHidBackend backend;
    // One HID node with vendor 0x0911, product 0x1844, revision 0x0102 and usage page 0x000C. The
    // text must show the usage page without leading zeros, as 0xC.
    backend.Plug("/dev/hidraw4", 0x0911, 0x1844, 0x0102, 0x000C, "Foot Control");
    LInpDevModelFactoryList factories;
    std::vector<std::unique_ptr<LInpDevDevice>> devices;
    LInpDevEnumerateControllers(factories, devices);
    ASSERT_EQ(devices.size(), 1u);
    const std::string text = LControllerDiagnosticsText(factories, devices, false);
    for (const char* line :
         {"\n\nUSB device\n", "   Vendor ID: 0x0911\n", "   Product ID: 0x1844\n", "   Revision: 0x0102\n",
          "   Path: /dev/hidraw4\n", "   Usage page: 0xC\n", "   Model data: N/A\n", "   Key: PhilipsFootControl2320\n",
          "   Company: Philips\n", "   Model: Foot Control 2320\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("No devices found"), std::string::npos);
    // 14 is the length of "\n--- End --- \n", so this checks that the text ends with it.
    EXPECT_EQ(text.substr(text.size() - 14), "\n--- End --- \n");
}

TEST_F(ControllerDiagnosticsTest, the_dialog_shows_the_text_and_copies_it_whole) {
    vd::test::FakeHidBackend backend;
    backend.Plug("/dev/hidraw4", 0x0911, 0x1844);
    LInpDevModelFactoryList factories;
    std::string shown;
    // The dialog itself, not the progress window it looks for the devices behind.
    vd::test::WhenModalTitled("Plug and Play Controller Diagnostics", [&](LWindow* w) {
        char text[4096];
        shown = LGetControlText(w, LControllerDiagnosticsDialog::kText, text);
        // Setting "before" first means a Copy that does nothing leaves the clipboard different
        // from the expected text.
        QGuiApplication::clipboard()->setText("before");
        vd::test::Click(w, LControllerDiagnosticsDialog::kCopy);
        vd::test::KeepPicture(w->NativeWindow()->grab().toImage(), "controller_diagnostics");
        vd::test::Click(w, kCommandOK);
    });
    // Run returns once the callback has clicked OK.
    LControllerDiagnosticsDialog dialog(factories);
    dialog.Run(nullptr);
    // The devices are enumerated again after the dialog, so the expected text is built the same
    // way the dialog built its own.
    std::vector<std::unique_ptr<LInpDevDevice>> devices;
    LInpDevEnumerateControllers(factories, devices);
    const std::string expected = LControllerDiagnosticsText(factories, devices, false);
    EXPECT_NE(expected.find("   Key: PhilipsFootControl2320\n"), std::string::npos) << expected;
    // The view's text as the control reads back (its first 259 bytes), and
    // the clipboard whole.
    EXPECT_EQ(shown, expected.substr(0, shown.size()));
    // Guards against an empty read-back, which would match any text as its prefix.
    EXPECT_GT(shown.size(), 100u);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
}

}  // namespace
