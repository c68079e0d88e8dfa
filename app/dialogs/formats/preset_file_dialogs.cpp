/*
 * Runs the save and import panels for preset files. Both find their starting folder the same way,
 * from a setting or else the user's Documents folder, and write the folder back to that setting
 * only when the user confirms, so a cancel leaves the setting as it was.
 */
#include "app/dialogs/formats/preset_file_dialogs.h"

#include "app/dialogs/folder_settings.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/window.h"

namespace {

// A filter in description/pattern pairs separated by NUL characters; the array keeps the embedded
// NULs and ends with a double NUL.
constexpr char kPresetFilter[] = "Program File (*.aupreset)\0*.aupreset\0";
constexpr char kPresetExtension[] = "aupreset";

// The panel's starting folder: the setting, else the user's Documents.
void PresetStartFolder(const LTextSetting& setting, char* folder) {
    // Cleared first so an unset or unreadable setting leaves an empty folder and the Documents
    // fallback applies.
    folder[0] = '\0';
    setting.Read(folder);
    if (!folder[0]) LGetUserDomainFolder(folder, kLFolderDocuments, "Documents");
}

QWidget* Owner(LWindow* window) {
    // No window gives the panels no owner widget.
    return window ? window->RootView() : nullptr;
}

}  // namespace

bool LRunSavePresetDialog(LWindow* window, char* path) {
    char folder[kLPathSize];
    PresetStartFolder(kLPresetsFolder, folder);
    if (!LChooseFileToSave(Owner(window), path, "Save Preset(s)", folder, kPresetFilter, kPresetExtension))
        return false;
    // Only reached on a confirmed save; the folder buffer is stored as the panel left it.
    kLPresetsFolder.Write(folder);
    return true;
}

bool LRunImportPresetDialog(LWindow* window, char* path) {
    char folder[kLPathSize];
    PresetStartFolder(kLPresetImportFolder, folder);
    if (!LChooseFileToOpen(Owner(window), path, "Import a Preset", folder, kPresetFilter, kPresetExtension, nullptr,
                           nullptr))
        return false;
    // Only reached on a confirmed open; a cancel returns above with the setting unchanged.
    kLPresetImportFolder.Write(folder);
    return true;
}
