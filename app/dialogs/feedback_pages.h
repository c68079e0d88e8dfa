// The pages of the maker's site that the feedback opens (the like-it, rating,
// thank-you and thanks-for-using pages) and the comment report the survey
// posts there. The end-of-run prompts (feedback_prompts.h) and the survey
// (feedback_survey.h) both use them.
//
// Pages carry the install values ("Software"/"Ref", "SVar", "InstalledBy",
// "IID"), the user's mail account when the system knows one, and the usage
// code (install/usage_counters.h); they use https on the maker's host
// ("Web"/"Host"). The comment report is a form POST to the maker's host.
// This system names itself "Linux" where the pages ask for the platform.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

class LTaskContext;

// The fewest characters a survey comment must have to be sent.
inline constexpr int kLCommentMinimumCharacters = 11;
// How long the comment report may take (milliseconds).
inline constexpr std::uint32_t kLCommentReportTimeoutMs = 17085;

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

// ---- the comment report --------------------------------------------------------------

// Posts the comment when it has kLCommentMinimumCharacters characters or
// more: kLDone when posted, kLCancelled when too short (nothing sent),
// kLFailed with the reason recorded. The task's cancel stops the post.
LResult LSendCommentReport(const char* text);
LResult LSendCommentReport(LTaskContext& task, const char* text);
