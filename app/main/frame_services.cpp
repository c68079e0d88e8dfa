#include "app/main/frame_services.h"

#include <memory>

#include "app/dialogs/about_box.h"
#include "app/dialogs/update_check.h"
#include "app/dialogs/update_language_offer.h"
#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "install/install_bookkeeping.h"
#include "ui/window/dock_tile.h"

namespace {

std::unique_ptr<LAboutBox>& TheAboutBox() {
    static std::unique_ptr<LAboutBox> box;
    return box;
}

}  // namespace

bool LRunPreLaunchInstallChecks(bool installerSwitch, const char* programPath) {
    // Installing is the package's work: a program started with the
    // installer switch elsewhere stays where it is.
    if (installerSwitch && !LIsInstalledInApplications(programPath, LInstallPrefix()))
        LDebugLog::Program().WriteJoined("Started as the installer outside the install prefix:", programPath);
    if (!installerSwitch && !LIsInstallBookkeepingDue(programPath)) return true;

    LInstallThread bookkeeping;
    const bool threaded = bookkeeping.Start(kLThreadPriorityBackground) == 0;
    if (!threaded) LDoInstallBookkeeping();
    const bool offerTaken = LRunLanguageOffer();
    if (threaded) bookkeeping.StopAndWait();
    if (offerTaken) return false;
    LAddProgramToDock(programPath);
    return true;
}

int LShowAboutBox(LWindow* owner) {
    std::unique_ptr<LAboutBox>& box = TheAboutBox();
    if (!box) box = std::make_unique<LAboutBox>();
    return box->Create(owner) ? kLDone : LFailText("The About box could not be shown.");
}

void LCloseAboutBox() {
    std::unique_ptr<LAboutBox>& box = TheAboutBox();
    if (box && box->IsOpen()) box->EndModal(kCommandOK);
    box.reset();
}

int LLoadUsageCounters() {
    return kLDone;
}

int LSaveUsageCounters() {
    return kLDone;
}

int LRunExitPrompts(LWindow* /*owner*/) {
    return kLDone;
}

int LStartupVersionCheck() {
    char required[kLSettingsTextSize];
    LSettingsRead("Settings", "OSCheckRequired", "", required);
    return LRunStartupVersionCheck(required[0] && required[0] != '0') ? kLDone : kLCancelled;
}

int LShowOtherPrograms(LWindow* /*owner*/) {
    return kLDone;
}

bool LHandleShareCommand(LWindow* /*owner*/, std::uint32_t command) {
    switch (command) {
    case 9303:
    case 9310:
    case 9311:
    case 9316:
    case 9320: return true;
    default: return false;
    }
}

int LCheckForUpdateInteractive(LWindow* owner) {
    LCheckForUpdates(owner);
    return kLDone;
}
