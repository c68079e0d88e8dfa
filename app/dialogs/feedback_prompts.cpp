/*
 * Runs the feedback at the end of a run. LRunExitFeedback calls, in order, the thanks-for-using
 * check, the thank-you page and then either the pending survey or the run count, whose tenth run
 * brings the rating prompt. Each step decides from its own settings whether it is due and records
 * that it ran, so each page opens only at the points those settings allow. The thank-you step may
 * also schedule the survey launch through LScheduleSurveyLaunch, which starts the test path when
 * one is set, else this program's own executable.
 */
#include "app/dialogs/feedback_prompts.h"

#include <cstring>

#include "app/dialogs/feedback_pages.h"
#include "app/dialogs/feedback_settings.h"
#include "app/dialogs/feedback_survey.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/growable_string.h"
#include "foundation/help_links.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "install/update_check.h"
#include "install/usage_counters.h"
#include "net/email_settings.h"
#include "net/http_client.h"
#include "platform/launch_schedule/launch_schedule.h"
#include "ui/controls/multi_choice_dialog.h"

namespace {

constexpr std::time_t kFreshBuildSeconds = 1814400;
constexpr std::time_t kSurveyLaterSeconds = 172800;
constexpr std::time_t kSurveySoonSeconds = 45;

// Function-local static holding the program the survey launch starts; empty means this program's
// executable. Only LSetSurveyProgramForTesting changes it.
std::string& SurveyProgram() {
    static std::string path;
    return path;
}

void FeedbackOpen(const std::string& url) {
    LOpenWebPageOrLog(url.c_str(), "A feedback page could not be opened:");
}

}  // namespace

void LRunLongTermThanks(std::time_t now) {
    const int shown = kLLongTermDays.Read();
    // A stored value above 364 means the 365-day page was already shown, so nothing more opens.
    // Example: shown 0 and days 200 opens the page and stores 200; days 300 then returns at the
    // next check; days 400 opens it again and stores 400, after which this line always returns.
    if (shown > 364) return;
    int days = 0;
    // A failed day count, or fewer than 180 days, opens nothing.
    if (!LGetDaysSinceInstall(now, &days) || days < 180) return;
    if (shown >= 180 && days < 365) return;
    FeedbackOpen(LLongTermThanksPageUrl(days));
    kLLongTermDays.Write(days);
}

void LRunThanksPage(std::time_t now) {
    if (kLThanksShown.On()) return;
    // The flag is written before the page opens, so the page and the survey scheduling below
    // happen at most once, even if opening fails.
    kLThanksShown.Write(true);
    FeedbackOpen(LThanksPageUrl());

    // k is 2 for a build younger than kFreshBuildSeconds, else 10; only seconds divisible by k go
    // on to schedule the survey.
    const std::time_t k = now - LProgramBuildTime() < kFreshBuildSeconds ? 2 : 10;
    if (now % k != 0) return;
    std::time_t when = now + kSurveyLaterSeconds;
    // Of the chosen seconds, those with an even now / k get the soon launch plus "ShowSurveyNow",
    // the odd ones the later launch. Example with k = 10: now 1000 gives 100, even, so soon; now
    // 1010 gives 101, later; now 1005 returns above.
    if ((now / k) % 2 == 0) {
        when = now + kSurveySoonSeconds;
        kLShowSurveyNow.Write(true);
    }
    LScheduleSurveyLaunch(when);
}

bool LScheduleSurveyLaunch(std::time_t when) {
    std::string program = SurveyProgram();
    // No test path set: the launch starts the running executable.
    if (program.empty()) {
        char self[kLPathSize];
        LGetExecutablePath(self, sizeof self);
        program = self;
    }
    std::string message;
    if (LScheduleLaunch(LScheduleRecord{}, kLSurveyLaunchName, program.c_str(), kLSurveySwitch, when, &message))
        return true;
    LDebugLog::Program().WriteJoined("The survey could not be scheduled:", message.c_str());
    return false;
}

void LRunRatingPrompt(LWindow* owner) {
    const LChoiceEntry choices[] = {
        {kLRateLoveIt, "I Love It", "This is a really good program"},
        {kLRateLoveIt + 1, "It's OK", "This is an acceptable program"},
        {kLRateLoveIt + 2, "It Needs Work", "It is usable but could be improved"},
        {kLRateHateIt, "I Hate It", "If you don't like Vantrel Dictate"},
        {0, nullptr, nullptr},
    };
    LChoiceDialog dialog(owner, "Rate Vantrel Dictate", "Enjoying Vantrel Dictate?", "", choices, kLRateLoveIt, false);
    // Any end other than kLDone, such as closing the dialog, opens no page.
    if (dialog.Run() != kLDone) return;
    const std::int32_t chosen = dialog.ChosenId();
    if (chosen < kLRateLoveIt || chosen > kLRateHateIt) return;
    // Maps the command to the page's rating: 5000 gives 1 (best), 5003 gives 4 (worst).
    FeedbackOpen(LRatingPageUrl(chosen - kLRateLoveIt + 1));
}

void LCountRun(LWindow* owner) {
    const int runs = kLRunCount.Read() + 1;
    kLRunCount.Write(runs);
    kLRunsSinceLastInstall.Write(kLRunsSinceLastInstall.Read() + 1);
    // Only a count of exactly 10 prompts, so later runs never bring the rating prompt again.
    if (runs == 10) LRunRatingPrompt(owner);
}

void LRunExitFeedback(LWindow* owner, std::time_t now) {
    LRunLongTermThanks(now);
    LRunThanksPage(now);
    // A pending survey takes the place of the run count: the flag is removed, "ShowSurveyNow" is
    // set before the wizard runs, and this end of a run is not counted.
    if (kLShowSurvey.On()) {
        kLShowSurvey.Delete();
        kLShowSurveyNow.Write(true);
        LRunSurveyDialog(owner);
        return;
    }
    LCountRun(owner);
}

void LSetSurveyProgramForTesting(const char* path) {
    // Null is stored as the empty path, which means this program.
    SurveyProgram() = path ? path : "";
}
