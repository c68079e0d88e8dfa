/*
 * Produces the controller diagnostics report and the dialog that shows it. The system name comes
 * from the first readable os-release file plus uname. The dialog's OnCreate runs a progress task
 * that enumerates connected controllers into a Request. It then writes the report, built from
 * those devices and the factory list, into a read-only text view. Copy selects all of it and puts
 * it on the clipboard.
 */
#include "app/dialogs/controller_diagnostics.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>

#include "devices/input_device.h"
#include "foundation/result.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_models.h"
#include "install/update_check.h"
#include "ui/controls/control_api_buttons.h"
#include "ui/controls/control_api_edit.h"
#include "ui/controls/control_api_inputs.h"

namespace {

const OpenGenData kDiagnosticsTemplate = {800, 666, "Plug and Play Controller Diagnostics", false,
                                          &LControllerDiagnosticsDialog::Build};

constexpr char kDiagnosticsProduct[] = "Vantrel Dictate Digital Dictation Software";

// A value of os-release, its quotes taken off; "" when missing.
std::string OsReleaseValue(const std::string& name) {
    // Only the first file that opens is read: a key missing from it gives "" without trying the
    // second.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::string line;
        while (std::getline(file, line)) {
            if (line.compare(0, name.size() + 1, name + "=") != 0) continue;
            std::string value = line.substr(name.size() + 1);
            // One pair of matching quotes is stripped, so VERSION_ID="12" gives 12; a value quoted
            // on one side only keeps its quote.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        return {};
    }
    return {};
}

void AppendF(std::string& text, const char* format, const std::string& value) {
    char line[1200];
    // snprintf cuts the line to the buffer, so a value longer than about 1,200 characters is
    // truncated.
    std::snprintf(line, sizeof line, format, value.c_str());
    text += line;
}

void AppendHex(std::string& text, const char* format, unsigned value) {
    char line[64];
    std::snprintf(line, sizeof line, format, value);
    text += line;
}

}  // namespace

std::string LControllerSystemName() {
    std::string name = OsReleaseValue("NAME");
    const std::string version = OsReleaseValue("VERSION_ID");
    // Separators appear only between present parts: NAME=Example, VERSION_ID=12 and uname Linux
    // 6.1 give "Example 12, Linux 6.1"; with no os-release it is just "Linux 6.1".
    if (!version.empty()) name += (name.empty() ? "" : " ") + version;
    utsname system{};
    if (uname(&system) == 0) name += std::string(name.empty() ? "" : ", ") + system.sysname + " " + system.release;
    return name;
}

std::string LControllerDiagnosticsText(LInpDevModelFactoryList& factories,
                                       const std::vector<std::unique_ptr<LInpDevDevice>>& devices,
                                       bool enumerationFailed) {
    std::string text = "Plug and play controller diagnostics for ";
    text += kDiagnosticsProduct;
    text += " v " + std::string(kLProgramVersionText) + " (" + LControllerSystemName() + "):\n\n";
    if (enumerationFailed) text += "USB device detection failed";
    bool written = false;
    for (const std::unique_ptr<LInpDevDevice>& device : devices) {
        // Null entries and devices with vendor id 0 are skipped and do not count as found.
        if (!device || device->GetVendorId() == 0) continue;
        // A blank line separates consecutive device blocks.
        if (written) text += "\n";
        written = true;
        text += "USB device\n";
        AppendF(text, "   Vendor ID: %s\n", device->GetVendorIdText());
        AppendF(text, "   Product ID: %s\n", device->GetProductIdText());
        AppendF(text, "   Revision: %s\n", device->GetVersionNumberText());
        AppendF(text, "   Product string: %s\n", device->GetProductName());
        AppendF(text, "   Path: %s\n", device->GetPath());
        AppendHex(text, "   Usage page: 0x%X\n", device->GetUsagePage());
        AppendHex(text, "   Usage ID: 0x%X\n", device->GetUsage());
        AppendF(text, "   Model data: %s\n", device->HasReplyData() ? device->GetReplyDataText() : "N/A");
        // The factory list is asked for a model object for this device only to name its catalogue
        // entry; the object is released at the end of the iteration.
        const std::unique_ptr<LInpDevDevice> model = factories.CreateForDevice(*device, false);
        if (model && model->Model()) {
            AppendF(text, "   Key: %s\n", model->Model()->key);
            AppendF(text, "   Company: %s\n", model->Model()->company);
            AppendF(text, "   Model: %s\n", model->Model()->model);
        } else {
            text += "   Key: N/A\n";
        }
    }
    // This line appears whenever no device was written, including after a failed enumeration.
    if (!written) text += "No devices found\n";
    text += "\n--- End --- \n";
    return text;
}

void LControllerDiagnosticsDialog::Build(LWindow* window, int x, int y, int topLevel) {
    LEditFlags flags = LEditFlagsDefault();
    flags.readOnly = true;
    LCreateEditView(window, kText, flags, x + 18, y + 14, 764, 580);
    LCreateSeparator(window, kLine, x + 18, y + 606, 764);
    LCreatePushButton(window, kCopy, "Copy to clipboard", nullptr, x + 18, y + 622, 180, 28);
    // Without a top-level window the Close button is left out.
    if (!topLevel) return;
    LCreateOKButtonWithText(window, x + 682, y + 622, 100, "Close");
}

void LControllerDiagnosticsDialog::Run(LWindow* parent) {
    DoModalFromTemplate(parent ? parent->RootView() : nullptr, kDiagnosticsTemplate);
}

LResult LInpDevDiagnosticsTask::Operation(LTaskContext& context, void* parameter) {
    auto& request = *static_cast<Request*>(parameter);
    // A request without a factory list fails with a message before any status is shown.
    if (!request.factories) return LFailText("No controller catalogue to look for USB devices with.");
    context.SetStatusText("Detecting USB devices", 0);
    LInpDevEnumerateControllers(*request.factories, request.devices);
    // Cancellation is checked only after the enumeration returns; devices it found stay in the
    // request.
    return context.IsCancelled() ? kLCancelled : kLDone;
}

void LControllerDiagnosticsDialog::OnCreate() {
    // Over the window that opened this one: this one is not up yet.
    LInpDevDiagnosticsTask::Request request;
    request.factories = &m_factories;
    LInpDevDiagnosticsTask task(request);
    // Any result but kLDone, including cancellation, makes the report say detection failed.
    const bool found = task.Run(nullptr) == kLDone;
    LSetControlText(this, kText, LControllerDiagnosticsText(m_factories, request.devices, !found).c_str());
    CenterOnParent();
}

void LControllerDiagnosticsDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kCopy) {
        // Everything is selected first, so the whole report is copied whatever the user had
        // selected.
        LEditViewSelectAll(this, kText);
        LEditViewCopy(this, kText);
        return;
    }
    LDialog::OnCommand(command, detail);
}
