// The catalogue of the maker's other programs that the other-programs dialog
// shows, and the rules that read it: three tables compiled in (the tasks by
// tab, the programs, and the programs that have a build for this system),
// the order of a panel's entries, the addresses the dialog opens and the
// "SuiteUsage" bookkeeping of its clicks.
//
// A program with a build for this system is in the bundle table; its bundle
// name is the program's name on PATH, and it counts as installed when that
// program is found there. Nothing here downloads or starts a program.
//
// Addresses use https on the maker's host ("Web"/"Host"); the second site of
// a '+' page path is served from the same host. Texts in queries are
// percent-encoded once (letters, digits and "!-._~" stay).
//
// Settings: "SuiteUsage"/"ar", "ai" (clicks on installed / other programs),
// "os" (seconds the dialog was open), and the numbered subsections of
// "SuiteUsage\Links" (one backslash in the section's name) with "lk"
// (program key), "lt" (tab), "lf" (task text) and "lc" (count).
//
// Main thread (the settings writes are the store's own, any thread).
#pragma once

#include <cstdint>
#include <span>
#include <string>

// A row of the task table: the tab it shows under, its program's key and a
// short imperative phrase.
struct LSuiteTask {
    const char* tab;
    const char* key;
    const char* task;
    const void* unused;
};

// A row of the program table. A page path beginning with '+' lies on the
// maker's second site. Rank 0 is unranked; a higher rank lists first.
struct LSuiteProgram {
    const char* key;
    const char* name;
    const char* installer;
    const char* page;
    std::uint64_t rank;
    const char* description;
};

// A row of the bundle table: a program with a build for this system.
struct LSuiteBundle {
    const char* key;
    const char* bundle;
    const char* download;
    const char* shortDownload;
};

// This program's own key: listed in the tables, never shown in a panel.
inline constexpr const char* kLSuiteOwnKey = "Vantrel";

std::span<const LSuiteTask> LSuiteTasks();
std::span<const LSuiteProgram> LSuitePrograms();
std::span<const LSuiteBundle> LSuiteBundles();

// The program of the key (exact), or null.
const LSuiteProgram* LSuiteFindProgram(const char* key);
// The bundle name of the key, or the key itself when it has no bundle row.
const char* LSuiteProgramBundleName(const char* key);
// The download word (or short one) of the row whose bundle name matches
// exactly, else the bundle name in lower case. out holds 260 bytes.
void LSuiteGetDownloadWord(char* out, const char* bundleName);
void LSuiteGetShortDownloadWord(char* out, const char* bundleName);
// The key has a bundle row: a build for this system exists.
bool LSuiteHasLinuxBuild(const char* key);
// A build exists and its program is found on PATH.
bool LSuiteIsProgramInstalled(const char* key);

// True when an entry of a goes before one of b in a panel: programs that are
// not installed first; then ranked before unranked, higher rank first; then
// the full names without regard to case. An equal entry goes after the
// entries it equals.
bool LSuiteEntryGoesBefore(const LSuiteProgram& a, bool aInstalled, const LSuiteProgram& b, bool bInstalled);

// The button's label: "Run It Now" (installed), "Open App" (a build exists)
// or "Web Page" (no build for this system: the button shows its page).
const char* LSuiteActionLabel(const char* key, bool installed);

// ---- addresses ------------------------------------------------------------------------

// "https://<host>/<page path without '+'>/".
std::string LSuiteProgramPageUrl(const LSuiteProgram& program);
// The search page with "q" (the text encoded, cut at 259 characters on a
// whole escape) and "site" (the maker's host), plus "&email=" and the
// system's mail account when one is set.
std::string LSuiteSearchUrl(const char* text);
// "/software/index.html" and "/software/newsletter.html" (with "?email="
// and the mail account when one is set) on the maker's host.
std::string LSuiteSoftwareIndexUrl();
std::string LSuiteNewsletterUrl();

// The title of the boxes about the maker's programs, and the text of the one
// for a program that has a build for this system but is not installed: it
// names the software page to get it from.
inline constexpr const char* kLSuiteProductTitle = "Vantrel Dictate Digital Dictation Software";
std::string LSuiteCannotLaunchText();

// ---- usage ----------------------------------------------------------------------------

// A click that runs a program: "ar" or "ai", then the record of (key, tab,
// task) in "SuiteUsage\Links" counts up (suite_usage_settings.h).
void LSuiteRecordLinkUse(const char* key, const char* tab, const char* task, bool installed);

// ---- random picks ---------------------------------------------------------------------

// The source of the featured tasks' random picks: by default the C generator,
// seeded from the clock at each fill. Tests put their own (null: default).
using LSuiteRandomSource = int (*)();
void LSuiteSetRandomSourceForTesting(LSuiteRandomSource source);
// Seeds the default source (nothing for a test's source).
void LSuiteSeedRandom();
int LSuiteRandom();
