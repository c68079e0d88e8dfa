/*
 * Implements the main window's install, About, feedback, survey, update and share services, mostly
 * by forwarding to their helpers and turning the outcome into a bool or an LResult. One
 * function-local static holds the About box, so repeated shows reuse it until LCloseAboutBox ends
 * and frees it. The pre-launch checks run the install bookkeeping on a background thread while the
 * language offer shows, and run it inline when the thread cannot start.
 */
#include "app/main/frame_services.h"

#include <QApplication>

#include <ctime>
#include <memory>
#include <string>

#include "app/dialogs/about/about_box.h"
#include "app/dialogs/feedback/feedback_prompts.h"
#include "app/dialogs/feedback/feedback_settings.h"
#include "app/dialogs/feedback/feedback_share.h"
#include "app/dialogs/feedback/feedback_survey.h"
#include "app/dialogs/other_programs/other_programs.h"
#include "app/dialogs/about/update_check.h"
#include "app/dialogs/about/update_language_offer.h"
#include "foundation/debug_log.h"
#include "foundation/help_links.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "install/install_bookkeeping.h"
#include "install/usage_counters.h"
#include "ui/controls/buttons/toolbar.h"
#include "ui/window/dock_tile.h"
#include "ui/window/window.h"

namespace {

// Empty until the first show; it lives until LCloseAboutBox resets it.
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
    // Without the switch, and with no bookkeeping due, the start goes on and the desktop entry is
    // not written.
    if (!installerSwitch && !LIsInstallBookkeepingDue(programPath)) return true;

    LInstallThread bookkeeping;
    // Start returns 0 on success; otherwise the bookkeeping runs here, before the offer.
    const bool threaded = bookkeeping.Start(kLThreadPriorityBackground) == 0;
    if (!threaded) LDoInstallBookkeeping();
    const bool offerTaken = LRunLanguageOffer();
    // The thread is joined on both outcomes of the offer, so the bookkeeping finishes before this
    // start ends or goes on.
    if (threaded) bookkeeping.StopAndWait();
    // Taking the offer ends this start before the program is added to the dock.
    if (offerTaken) return false;
    LAddProgramToDock(programPath);
    return true;
}

LResult LShowAboutBox(LWindow* owner) {
    std::unique_ptr<LAboutBox>& box = TheAboutBox();
    if (!box) box = std::make_unique<LAboutBox>();
    return box->Create(owner) ? kLDone : LFailText("The About box could not be shown.");
}

void LCloseAboutBox() {
    std::unique_ptr<LAboutBox>& box = TheAboutBox();
    // EndModal is called only on an open box. The reset frees it either way, so the next show
    // makes a new one.
    if (box && box->IsOpen()) box->EndModal(kCommandOK);
    box.reset();
}

LResult LLoadUsageCounters() {
    LInstallUsageCounterSource();
    // No file yet (a first run) leaves the table empty.
    LLoadUsageCounterFile();
    return kLDone;
}

LResult LSaveUsageCounters() {
    return LSaveUsageCounterFile();
}

LResult LRunExitPrompts(LWindow* owner) {
    LRunExitFeedback(owner, std::time(nullptr));
    return kLDone;
}

bool LRunSurveyStartupStep(std::vector<std::string>& args) {
    return LRunScheduledSurveyStep(args);
}

void LRunHandedOverSurvey(LWindow* frame) {
    if (!QApplication::activeModalWidget()) {
        // A window kept hidden stays hidden: the survey then stands alone.
        const bool shown = frame && frame->NativeWindow() && frame->NativeWindow()->isVisible();
        LRunSurveyDialog(shown ? frame : nullptr);
        return;
    }
    constexpr std::time_t kSurveyRetrySeconds = 120;
    LScheduleSurveyLaunch(std::time(nullptr) + kSurveyRetrySeconds);
}

LResult LStartupVersionCheck() {
    return LRunStartupVersionCheck(kLOSCheckRequired.On()) ? kLDone : kLCancelled;
}

LResult LShowOtherPrograms(LWindow* owner) {
    LSuiteDialog dialog;
    return dialog.Show(owner);
}

bool LHandleShareCommand(LWindow* owner, std::uint32_t command) {
    // When the owner is not a share window, the menu command is still claimed but does nothing,
    // and the links get an empty home page.
    auto* frame = dynamic_cast<LShareCommandWindow*>(owner);
    if (command == kLCommandShareMenu) {
        if (frame) frame->ToolBar().ShowPopupMenuAtItem(kLCommandShareMenu);
        return true;
    }
    const std::string url = LShareLinkUrl(command, frame ? frame->HomePageUrl() : "");
    // An empty URL means the command is not one of the links, so the caller keeps it.
    if (url.empty()) return false;
    LOpenWebPage(url.c_str());
    return true;
}

LResult LCheckForUpdateInteractive(LWindow* owner) {
    LCheckForUpdates(owner);
    return kLDone;
}
