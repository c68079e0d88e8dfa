// The feedback the program asks for at the end of a run, and the pages of
// the maker's site it opens: the thank-you page after the first run (which
// may also schedule the survey launch "LikeSurvey"), the thanks-for-using
// page after 180 and after 365 days, the rating prompt at the end of the
// tenth run, the like-it page and the comment report of the survey.
//
// Pages carry the install values ("Software"/"Ref", "SVar", "InstalledBy",
// "IID"), the user's mail account when the system knows one, and the usage
// code (install/usage_counters.h); they use https on the maker's host
// ("Web"/"Host") and open with xdg-open. The comment report is a form POST
// to the maker's host. This system names itself "Linux" where the pages ask
// for the platform.
//
// Settings: "Settings"/"Thanks", "LongTermDays", "Runs",
// "RunsSinceLastInstall"; "Software"/"ShowSurvey", "ShowSurveyNow".
//
// Main thread only (the windows are modal over the owner).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/result.h"

class LTaskContext;

class LWindow;

// The fewest characters a survey comment must have to be sent.
inline constexpr int kLCommentMinimumCharacters = 11;
// How long the comment report may take (milliseconds).
inline constexpr std::uint32_t kLCommentReportTimeoutMs = 17085;
// The survey's scheduled launch and the switch it starts the program with.
inline constexpr const char* kLSurveyLaunchName = "LikeSurvey";
inline constexpr const char* kLSurveySwitch = "-surveysched";

// The rating choices' commands (5000 best .. 5003 worst).
inline constexpr std::int32_t kLRateLoveIt = 5000;
inline constexpr std::int32_t kLRateHateIt = 5003;

// ---- addresses ----------------------------------------------------------------------

std::string LLikeItPageUrl();
// rating 1 (best) .. 4 (worst).
std::string LRatingPageUrl(int rating);
std::string LThanksPageUrl();
std::string LLongTermThanksPageUrl(int days);
// Where the comment report is posted.
std::string LCommentReportUrl();
// The form body of a comment (its text percent-encoded).
std::string LCommentReportBody(const char* text);

// ---- steps ---------------------------------------------------------------------------

// Posts the comment when it has kLCommentMinimumCharacters characters or
// more: kLDone when posted, kLCancelled when too short (nothing sent),
// kLFailed with the reason recorded. The task's cancel stops the post.
LResult LSendCommentReport(const char* text);
LResult LSendCommentReport(LTaskContext& task, const char* text);

// The feedback at the end of a run (not when the system shuts down), at the
// time now: the thanks-for-using page, the thank-you page (with the survey's
// scheduling), then the survey when one is due, else the run is counted and
// the tenth run brings the rating prompt.
void LRunExitFeedback(LWindow* owner, std::time_t now);

// The thank-you page and, on the seconds the rule picks, the survey's
// scheduled launch (2 days later, or 45 s later with "ShowSurveyNow").
void LRunThanksPage(std::time_t now);
// Schedules the launch "LikeSurvey" of this program with "-surveysched" at
// the time (replacing an earlier one); false when it could not be done (the
// reason goes to the debug log).
bool LScheduleSurveyLaunch(std::time_t when);
// The thanks-for-using page after 180 and after 365 days of use.
void LRunLongTermThanks(std::time_t now);
// Counts the run; the tenth brings the rating prompt over the owner.
void LCountRun(LWindow* owner);
// The rating prompt: the chosen rating's page opens; closing opens nothing.
void LRunRatingPrompt(LWindow* owner);

// Tests: the program path the survey launch starts ("" for this program).
void LSetSurveyProgramForTesting(const char* path);
