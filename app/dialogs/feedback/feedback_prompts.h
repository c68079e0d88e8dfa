// The feedback the program asks for at the end of a run, and the pages of
// the maker's site it opens: the thank-you page after the first run (which
// may also schedule the survey launch "LikeSurvey"), the thanks-for-using
// page after 180 and after 365 days, the survey when it is due and the
// rating prompt at the end of the tenth run.
//
// The pages and the comment report are those of feedback_pages.h; pages
// open with xdg-open.
//
// Settings: "Settings"/"Thanks", "LongTermDays", "Runs",
// "RunsSinceLastInstall"; "Software"/"ShowSurvey", "ShowSurveyNow".
//
// Main thread only (the windows are modal over the owner).
#pragma once

#include <cstdint>
#include <ctime>
class LWindow;

// The rating choices' commands (5000 best .. 5003 worst).
inline constexpr std::int32_t kLRateLoveIt = 5000;
inline constexpr std::int32_t kLRateHateIt = 5003;

// ---- steps ---------------------------------------------------------------------------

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
