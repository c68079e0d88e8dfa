// Help pages and the maker's web pages, and the per-install counts the help
// address reports.
//
// Every dialog's Help button opens its topic: the page in the installed help
// folder when there is one (handed to xdg-open as a file path), else the
// maker's online help, whose address carries a query describing the
// installation and its use (version, referrer, installer, installation id,
// help pages opened, a usage counter, days since installation, runs). The
// maker's pages use https on the maker's host, kept in one place: the shared
// setting "Web"/"Host", by default "www.korvanesoftware.com".
//
// Settings read (user store): "Software"/"HelpOpens" (the one written here,
// one higher per help page opened), "Settings"/"InstallDateFirst",
// "Settings"/"Runs", "Software"/"Ref", "Software"/"SVar",
// "Software"/"InstalledBy" (default "dl"), "Software"/"IID".
//
// Runs on its caller's thread; the window layer's help hook
// (LInstallHelpTopicOpener) is installed at start-up with LOpenHelpTopic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/result.h"

// A help address fits in 2084 characters and its terminator.
inline constexpr std::size_t kLHelpUrlSize = 2085;

// The maker's host: the shared setting "Web"/"Host", else the default.
void LGetMakerHost(char* out /* 260 */);

// "https://<host><path>": the maker's address for a path that starts with
// '/' (or is empty), as it stands, with no cut.
std::string LMakerWebAddress(const char* path);

// "https://<host>/<page>.html"; a leading '+' (the maker's second site,
// served from the same host here) is dropped. Cut at 259 bytes.
void LMakerPageUrl(char* out /* 260 */, const char* page);
// Builds the page's address and hands it to the browser: kLDone when xdg-open
// started, kLFailed with the reason recorded otherwise.
LResult LOpenMakerPage(const char* page);
// Hands a web address to the browser: kLDone when xdg-open started, kLFailed
// with the address recorded otherwise.
LResult LOpenWebPage(const char* url);
// The same for pages opened on the program's own initiative, where no one
// waits for a status: a failure writes what (a sentence) and the address to
// the program's debug log. true when xdg-open started.
bool LOpenWebPageOrLog(const char* url, const char* what);

// Counts the help page in "Software"/"HelpOpens" first, then opens the
// topic's local page as a file path, or its online address, through
// xdg-open. kLDone when xdg-open started, else kLFailed with the reason.
LResult LOpenHelpTopic(const char* topic);

// "file://" + the local page's path when it exists, else the online address.
void LMakeHelpUrl(char* out /* kLHelpUrlSize */, const char* topic);
// "https://<host>/help/en/vantrel/mac[/beta]/<topic>.html"; without beta it
// carries the query, the usage counter and the days and runs.
void LMakeOnlineHelpUrl(char* out /* kLHelpUrlSize */, const char* topic, bool beta);
// Appends "?software=Vantrel&appname=...&help=N" (kLHelpUrlSize buffer).
void LHelpUrlAppendQuery(char* buffer);
// Appends "&days=%d&runs=%d" with "Settings"/"Runs" (kLHelpUrlSize buffer).
void LHelpUrlAppendUsage(char* buffer, int days);

// Whole days since "Settings"/"InstallDateFirst", rounded to the nearest day;
// false with 0 days when no installation time is recorded.
bool LGetDaysSinceInstall(int* days);
// The same, counted up to now (seconds since 1970).
bool LGetDaysSinceInstall(std::time_t now, int* days);

// The usage counters the help address may report one of: each a feature id
// and its count. The usage bookkeeping installs its table at start-up; with
// none (or no entries) the address carries no usage counter.
struct LUsageCounter {
    std::uint16_t feature = 0;
    std::uint32_t count = 0;
};
// Fills at most max counters and returns how many; the leading entries with
// a count are the ones in use.
using LUsageCounterSource = int (*)(LUsageCounter* out, int max);
void LSetUsageCounterSource(LUsageCounterSource source);

// Deletes "Software"/"SVar" and "VantrelCounts.txt" in the caches folder.
void LDeleteCountsFile();
