/*
 * Builds the addresses and request body for the maker's feedback pages and sends comment reports.
 * Each page address is the maker's web address with a query of program name, version and optional
 * install details, and LAppendUsageCode adds the usage code to it. LSendCommentReport checks the
 * comment's length in characters, then posts the URL-encoded body over HTTP under a task context,
 * turning any failure into a message that names the address.
 */
#include "app/dialogs/feedback/feedback_pages.h"

#include "app/dialogs/feedback/feedback_settings.h"
#include "foundation/growable_string.h"
#include "foundation/help_links.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "install/update_check.h"
#include "install/usage_counters.h"
#include "net/email_settings.h"
#include "net/http_client.h"

namespace {

// Already percent-encoded (spaces as %20), so it is appended to queries without LUrlEncoded.
constexpr const char* kFeedbackAppName = "Vantrel%20Dictate%20Digital%20Dictation%20Software";

std::string FeedbackSetting(const LTextSetting& setting) {
    LStringLongTemplate<char> value;
    setting.ReadLong(value);
    return std::string(value.View());
}

// "&<key>=<value>" when the setting has a value.
std::string FeedbackOptional(const char* key, const LTextSetting& setting) {
    const std::string value = FeedbackSetting(setting);
    // For example a "ref" setting of "abc" gives "&ref=abc"; an empty value gives "" and the
    // parameter is left out entirely.
    return value.empty() ? std::string() : std::string("&") + key + "=" + LUrlEncoded(value.c_str());
}

// The online help's query, as a page of the maker's site carries it.
std::string FeedbackHelpQuery() {
    // Zero-filled so the query is built into an empty buffer.
    char query[kLHelpUrlSize] = {};
    LHelpUrlAppendQuery(query);
    return query;
}

// Characters of UTF-8 text (bytes that do not continue a character).
int FeedbackCharacters(const char* text) {
    int n = 0;
    // Counts every byte that is not of the form 10xxxxxx, so "é" (C3 A9) counts as 1 and "ab" as
    // 2.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        n += (*p & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

std::string LLikeItPageUrl() {
    // VD_PROGRAM_VERSION is a string literal joined at compile time with its neighbours, so "MAC"
    // follows the version with no separator.
    std::string url = LMakerWebAddress("/software/likeit.html") +
                      "?software=Vantrel&version=" VD_PROGRAM_VERSION "MAC&appname=" + kFeedbackAppName +
                      "&domain=korvane&base=vantrel&email=" + LGetSystemMailAccountEncoded() +
                      FeedbackOptional("ref", kLInstallRef) + FeedbackOptional("svar", kLInstallVariant);
    LAppendUsageCode(url);
    return url;
}

std::string LRatingPageUrl(int rating) {
    std::string url = LMakerWebAddress("/software/rateit.html") + "?software=Vantrel&appname=" + kFeedbackAppName +
                      "&version=" VD_PROGRAM_VERSION "&rating=" + std::to_string(rating) +
                      "&os=Linux&lang=en&base=vantrel&domain=korvane" + FeedbackOptional("ref", kLInstallRef) +
                      FeedbackOptional("svar", kLInstallVariant);
    const std::string account = LGetSystemMailAccountEncoded();
    // Unlike the like-it page, the e-mail parameter is added only when an account is known.
    if (!account.empty()) url += "&email=" + account;
    url += "&instby=" + LUrlEncoded(FeedbackSetting(kLInstalledBy).c_str());
    url += "&iid=" + LUrlEncoded(FeedbackSetting(kLInstallId).c_str());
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
    // Days and run count are appended after the usage code, not before it.
    url += "&days=" + std::to_string(days) + "&runs=" + std::to_string(kLRunCount.Read());
    return url;
}

std::string LCommentReportUrl() {
    return LMakerWebAddress("/software/report.php");
}

std::string LCommentReportBody(const char* text) {
    // A null text is sent as an empty comment; the body is form-encoded with only the text
    // URL-encoded.
    std::string body = "software=Vantrel&version=" VD_PROGRAM_VERSION "&report=COMMENT&text=COMMENT-" +
                       LUrlEncoded(text ? text : "") + "&language=en&platform=Linux";
    LAppendUsageCode(body);
    return body;
}

LResult LSendCommentReport(const char* text) {
    LDefaultTaskContext task;
    // Runs the post under a default task context for callers without one of their own.
    return LSendCommentReport(task, text);
}

LResult LSendCommentReport(LTaskContext& task, const char* text) {
    // A null or too-short comment returns kLCancelled without touching the network.
    if (!text || FeedbackCharacters(text) < kLCommentMinimumCharacters) return kLCancelled;
    const std::string url = LCommentReportUrl();
    const LResult result = LHttpPost(task, url.c_str(), LCommentReportBody(text).c_str(), kLCommentReportTimeoutMs);
    // Any result other than kLDone becomes a failure naming the address; the HTTP call's own
    // result is not passed on.
    if (result != kLDone) return LFailF("The comment could not be sent to %s.", url.c_str());
    return kLDone;
}
