/*
 * Runs a one-page property sheet on a manager-made clone of the caller's device and swaps the
 * clone in only on OK.
 */
#include "app/dialogs/controllers/controller_clone_sheet.h"

#include "devices/input_device.h"
#include "devices/input_device_manager.h"

bool LRunControllerSheetOnClone(LWindow* parent, LInpDevManager& manager, std::unique_ptr<LInpDevDevice>& device,
                                const char* title, const OpenGenData& page, const LControllerPageMaker& makePage) {
    bool ok = false;
    // Without a device nothing is shown and the result is false. A failed clone also leaves ok
    // false and the device untouched.
    if (device) {
        std::unique_ptr<LInpDevDevice> clone = manager.CloneDevice(*device);
        if (clone) {
            LPropertySheet sheet;
            // The page gets the address of the local clone pointer, and the sheet holds only the
            // raw page pointer for the time DoModal runs.
            std::unique_ptr<LPropertyPage> made = makePage(&clone);  // goes before the sheet
            sheet.AddPage(made.get(), page, nullptr);
            ok = sheet.DoModal(parent ? parent->RootView() : nullptr, title, 0);
        }
        // Moving the clone in releases the caller's old device.
        if (ok) device = std::move(clone);
    }
    if (device) device->Open(true);
    return ok;
}
