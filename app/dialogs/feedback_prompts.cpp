#include "app/dialogs/feedback_prompts.h"

#include <cstring>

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

constexpr const char* kFeedbackAppName = "Vantrel%20Dictate%20Digital%20Dictation%20Software";
constexpr std::time_t kFreshBuildSeconds = 1814400;
constexpr std::time_t kSurveyLaterSeconds = 172800;
constexpr std::time_t kSurveySoonSeconds = 45;

std::string& SurveyProgram() {
    static std::string path;
    return path;
}

std::string FeedbackSetting(const char* section, const char* name, const char* fallback = "") {
    LStringLongTemplate<char> value;
    LSettingsReadLong(section, name, fallback, value);
    return std::string(value.View());
}

// "&<key>=<value>" when the setting has a value.
std::string FeedbackOptional(const char* key, const char* section, const char* name) {
    const std::string value = FeedbackSetting(section, name);
    return value.empty() ? std::string() : std::string("&") + key + "=" + LUrlEncoded(value.c_str());
}

// The online help's query, as a page of the maker's site carries it.
std::string FeedbackHelpQuery() {
    char query[kLHelpUrlSize] = {};
    LHelpUrlAppendQuery(query);
    return query;
}

void FeedbackOpen(const std::string& url) {
    LOpenWebPageOrLog(url.c_str(), "A feedback page could not be opened:");
}

void FeedbackWriteInt(const char* section, const char* name, long long value) {
    char text[32];
    LFormatToBufferN(text, sizeof text, "%lld", value);
    LSettingsWrite(section, name, text);
}

// Characters of UTF-8 text (bytes that do not continue a character).
int FeedbackCharacters(const char* text) {
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        n += (*p & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

std::string LLikeItPageUrl() {
    std::string url = LMakerWebAddress("/software/likeit.html") +
                      "?software=Vantrel&version=" VD_PROGRAM_VERSION "MAC&appname=" + kFeedbackAppName +
                      "&domain=korvane&base=vantrel&email=" + LGetSystemMailAccountEncoded() +
                      FeedbackOptional("ref", "Software", "Ref") + FeedbackOptional("svar", "Software", "SVar");
    LAppendUsageCode(url);
    return url;
}

std::string LRatingPageUrl(int rating) {
    std::string url = LMakerWebAddress("/software/rateit.html") + "?software=Vantrel&appname=" + kFeedbackAppName +
                      "&version=" VD_PROGRAM_VERSION "&rating=" + std::to_string(rating) +
                      "&os=Linux&lang=en&base=vantrel&domain=korvane" + FeedbackOptional("ref", "Software", "Ref") +
                      FeedbackOptional("svar", "Software", "SVar");
    const std::string account = LGetSystemMailAccountEncoded();
    if (!account.empty()) url += "&email=" + account;
    url += "&instby=" + LUrlEncoded(FeedbackSetting("Software", "InstalledBy", "dl").c_str());
    url += "&iid=" + LUrlEncoded(FeedbackSetting("Software", "IID").c_str());
    LAppendUsageCode(url);
    return url;
}

std::string LThanksPageUrl() {
    std::string url = LMakerWebAddress("/software/thanks.html") + FeedbackHelpQuery();
    LAppendUsageCode(url);
    return url;
}

std::string LLongTermThanksPageUrl(int days) {
    std::string url = LMakerWebAddress("/software/thanksforusing.html") + FeedbackHelpQuery();
    LAppendUsageCode(url);
    url += "&days=" + std::to_string(days) + "&runs=" + std::to_string(LSettingsReadInt("Settings", "Runs", 0));
    return url;
}

std::string LCommentReportUrl() {
    return LMakerWebAddress("/software/report.php");
}

std::string LCommentReportBody(const char* text) {
    std::string body = "software=Vantrel&version=" VD_PROGRAM_VERSION "&report=COMMENT&text=COMMENT-" +
                       LUrlEncoded(text ? text : "") + "&language=en&platform=Linux";
    LAppendUsageCode(body);
    return body;
}

LResult LSendCommentReport(const char* text) {
    LDefaultTaskContext task;
    return LSendCommentReport(task, text);
}

LResult LSendCommentReport(LTaskContext& task, const char* text) {
    if (!text || FeedbackCharacters(text) < kLCommentMinimumCharacters) return kLCancelled;
    const std::string url = LCommentReportUrl();
    const int result = LHttpPost(task, url.c_str(), LCommentReportBody(text).c_str(), kLCommentReportTimeoutMs);
    if (result != kLDone) return LFailF("The comment could not be sent to %s.", url.c_str());
    return kLDone;
}

void LRunLongTermThanks(std::time_t now) {
    const int shown = LSettingsReadInt("Settings", "LongTermDays", 0);
    if (shown > 364) return;
    int days = 0;
    if (!LGetDaysSinceInstall(now, &days) || days < 180) return;
    if (shown >= 180 && days < 365) return;
    FeedbackOpen(LLongTermThanksPageUrl(days));
    FeedbackWriteInt("Settings", "LongTermDays", days);
}

void LRunThanksPage(std::time_t now) {
    if (LSettingsFlagOnWhenSet("Settings", "Thanks")) return;
    LSettingsWrite("Settings", "Thanks", "1");
    FeedbackOpen(LThanksPageUrl());

    const std::time_t k = now - LProgramBuildTime() < kFreshBuildSeconds ? 2 : 10;
    if (now % k != 0) return;
    std::time_t when = now + kSurveyLaterSeconds;
    if ((now / k) % 2 == 0) {
        when = now + kSurveySoonSeconds;
        LSettingsWrite("Software", "ShowSurveyNow", "1");
    }
    LScheduleSurveyLaunch(when);
}

bool LScheduleSurveyLaunch(std::time_t when) {
    std::string program = SurveyProgram();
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
    if (dialog.Run() != kLDone) return;
    const std::int32_t chosen = dialog.ChosenId();
    if (chosen < kLRateLoveIt || chosen > kLRateHateIt) return;
    FeedbackOpen(LRatingPageUrl(chosen - kLRateLoveIt + 1));
}

void LCountRun(LWindow* owner) {
    const int runs = LSettingsReadInt("Settings", "Runs", 0) + 1;
    FeedbackWriteInt("Settings", "Runs", runs);
    FeedbackWriteInt("Settings", "RunsSinceLastInstall", LSettingsReadInt("Settings", "RunsSinceLastInstall", 0) + 1);
    if (runs == 10) LRunRatingPrompt(owner);
}

void LRunExitFeedback(LWindow* owner, std::time_t now) {
    LRunLongTermThanks(now);
    LRunThanksPage(now);
    if (LSettingsFlagOnWhenSet("Software", "ShowSurvey")) {
        LSettingsDelete("Software", "ShowSurvey");
        LSettingsWrite("Software", "ShowSurveyNow", "1");
        LRunSurveyDialog(owner);
        return;
    }
    LCountRun(owner);
}

void LSetSurveyProgramForTesting(const char* path) {
    SurveyProgram() = path ? path : "";
}
