#include "app/dialogs/update_check.h"

#include <strings.h>

#include <ctime>

#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/program_launcher.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "install/update_check.h"
#include "net/email_settings.h"
#include "ui/controls/multi_choice_dialog.h"
#include "ui/controls/progress_task.h"
#include "ui/window/message_box.h"
#include "ui/window/window.h"

namespace {

constexpr const char* kUpdateProgressTitle = "Checking for Updates";
constexpr std::int32_t kFollowFacebook = 5001;
constexpr std::int32_t kFollowTwitter = 5002;

// The version file's fetch behind the progress dialog.
class LVersionFetchTask : public LProgressTask {
public:
    explicit LVersionFetchTask(LVersionInfo& info)
        : LProgressTask(kUpdateProgressTitle, &info) {}

protected:
    LResult Operation(LTaskContext& context, void* parameter) override {
        // The cast relies on the parameter being the LVersionInfo whose address the constructor
        // gave the base, so the fetch fills the caller's info in place.
        return LFetchVersionInfo(context, *static_cast<LVersionInfo*>(parameter));
    }
};

QWidget* UpdateParentView(LWindow* parent) {
    // Without a parent window the dialog gets no parent view.
    return parent ? parent->RootView() : nullptr;
}

// A question of two buttons: true for the first.
bool UpdateAsk(LWindow* parent, const char* title, const char* text, const char* yes, const char* no) {
    LMessageBox box(UpdateParentView(parent), text, title);
    box.SetButtons(yes, no, nullptr);
    // Any answer but the first button, closing the box included, counts as false.
    return box.Run() == kMessageBoxButton1;
}

void OfferReleasePages(LWindow* parent) {
    const LChoiceEntry choices[] = {
        {kFollowFacebook, "Follow version updates on Facebook", "Select if you have a Facebook account"},
        {kFollowTwitter, "Follow version updates on Twitter", "Select if you have a Twitter account"},
        {0, nullptr, nullptr},
    };
    LChoiceDialog dialog(parent, "Follow Korvane Software Releases",
                         "Sign up to follow Korvane Software for automatic, instant program release notifications of "
                         "new versions.",
                         "", choices, kFollowFacebook, false);
    // Only a finished dialog opens a page; a cancel leaves with none.
    if (dialog.Run() != kLDone) return;
    if (dialog.ChosenId() == kFollowFacebook) LOpenVersionPage(parent, kLFacebookPageUrl);
    if (dialog.ChosenId() == kFollowTwitter) LOpenVersionPage(parent, kLTwitterPageUrl);
}

}  // namespace

bool LOpenVersionPage(LWindow* parent, const char* url) {
    const bool web = url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
    if (web && LOpenUrlInBrowser(url)) return true;
    char text[600];
    if (web)
        LFormatToBufferN(text, sizeof text, "The web page \"%s\" could not be opened with xdg-open.", url);
    else
        LFormatToBufferN(text, sizeof text, "The address \"%s\" is not a web page (http or https) and was not opened.",
                         url ? url : "");
    LMessageBoxWarning(parent, text, "Vantrel Dictate");
    return false;
}

std::string LNewsletterPageUrl() {
    // VD_PROGRAM_VERSION is joined to the literal at compile time, with "MAC" directly after it.
    std::string url = LMakerWebAddress(
        "/software/newsletter.html?software=Vantrel&appname=Vantrel%20Dictate&version=" VD_PROGRAM_VERSION "MAC");
    // The account is appended as email= only when the system gives a non-empty one.
    if (const std::string account = LGetSystemMailAccountEncoded(); !account.empty()) url += "&email=" + account;
    return url;
}

void LCheckForUpdates(LWindow* parent) {
    LVersionInfo info;
    LVersionFetchTask task(info);
    if (task.Run(UpdateParentView(parent)) != kLDone) {
        LMessageBoxInfo(parent, "Online version information for Vantrel Dictate is not currently available.",
                        "No Version Information");
        return;
    }
    // Both sides are in hundredths, so a latest version equal to this one to the hundredth counts
    // as current.
    if (kLProgramVersionHundredths < LVersionHundredths(info.latest)) {
        if (UpdateAsk(parent, "Updated Version Available",
                      "An updated version of Vantrel Dictate is now available for download online. Do you want to "
                      "see more information about the new version?",
                      "View", "Cancel"))
            LOpenVersionPage(parent, info.info);
        // After the new-version question the release-pages offer is skipped.
        return;
    }
    if (UpdateAsk(parent, "Version Current",
                  "You are using the current version.\n\nSign up to the Korvane Version Update Newsletter today to "
                  "be notified of future releases.",
                  "Sign Up", "Maybe Later"))
        LOpenVersionPage(parent, LNewsletterPageUrl().c_str());
    // Shown whatever the answer to Sign Up was.
    OfferReleasePages(parent);
}

LResult LGetLatestVersion(double* latest) {
    // A cached newer version answers at once, with no fetch and no dialog.
    if (LCachedNewerVersion(latest)) return kLDone;
    LVersionInfo info;
    LVersionFetchTask task(info);
    // With no parent view the progress dialog stands alone.
    const LResult result = task.Run(nullptr);
    if (result != kLDone) return result;
    // Only a successful fetch is cached; on failure *latest is left as it was.
    LStoreNewerVersion(info.latest);
    *latest = info.latest;
    return kLDone;
}

bool LRunStartupVersionCheck(bool required) {
    const LStartupCheckKind kind = LPlanStartupVersionCheck(required, std::time(nullptr));
    // The plan decided against a check, so start-up goes on.
    if (kind == LStartupCheckKind::kNone) return true;
    double latest = 0;
    const int result = LGetLatestVersion(&latest);
    // A cancelled progress dialog ends start-up; any other failure lets it continue.
    if (result == kLCancelled) return false;
    if (result != kLDone) return true;
    if (kLProgramVersionHundredths >= LVersionHundredths(latest)) {
        LMarkSystemChecked();
        return true;
    }
    const std::string web = LMakerWebAddress("");
    // Marked as checked before the question, so either answer leaves the check done.
    LMarkSystemChecked();
    const std::string text =
        "New features and bug fixes have been added to Vantrel Dictate.\n\nDownload the new version from " + web;
    if (!UpdateAsk(nullptr, "Updated Version Available", text.c_str(), "Get New Version", "Maybe later")) return true;
    LOpenMakerPage("vantrel/index");
    // False ends start-up once the download page has been opened.
    return false;
}
