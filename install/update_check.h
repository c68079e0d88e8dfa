// The update check's logic: the program's own version, the maker's version
// file ("version=", "info=", "download=" in this order, each value running
// to the next '&'), its fetch over https from the maker's host, the cached
// latest version ("Settings"/"NewerVersion", hundredths), the system's
// version and its release date, and the decision whether the quiet start-up
// check asks the server at all. The windows that show the outcome are in
// app/dialogs/update_check.h.
//
// The system version is Debian's "VERSION_ID" of os-release (major x 100 +
// minor: "12" gives 1200); its release date stands for the system's age.
// Version numbers are read and written in the "C" locale whatever the
// user's locale is.
//
// The fetch runs on its caller's thread through its task context (a
// progress dialog on the main thread); everything else may run anywhere.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/program_version.h"
#include "foundation/result.h"

class LTaskContext;

// How long the version file may take to arrive (milliseconds).
inline constexpr std::uint32_t kLVersionFetchTimeoutMs = 17048;
// The version file's path on the maker's host.
inline constexpr const char* kLVersionFilePath = "/versions/vantrel_linux.txt";

// A version number as hundredths, rounded (8.03 gives 803, not 802).
int LVersionHundredths(double version);
// Reads a decimal number ("8.05") in the "C" locale; false when the text does
// not begin with one.
bool LParseVersionNumber(const char* text, double* version);

// The version file's content.
struct LVersionInfo {
    double latest = 0;
    char info[260] = {};  // the new version's page, as the file gives it
};

// The version file from an HTTP reply (status line and headers, then the
// body) or from a bare body: 0 with info filled, 2 when the reply is not a
// success, or a key is missing, has nothing after it or "version=" has no
// number. Each value is cut at 259 bytes and loses trailing blanks and line
// ends.
LResult LParseVersionReply(const char* reply, LVersionInfo& info);

// "https://<maker host>/versions/vantrel_linux.txt".
void LVersionFileUrl(char* out /* 260 */);

// Status lines 0 and 1, then GET of the version file within
// kLVersionFetchTimeoutMs and its parse; progress 1 at the end. 0 done,
// 1 cancelled, 2 failed. The network layer's own messages go to the debug
// log, not to the task: the caller says what a failure means.
LResult LFetchVersionInfo(LTaskContext& task, LVersionInfo& info);

// "Settings"/"NewerVersion" / 100 when it is above this version: true and
// the version. Otherwise false (the server must be asked).
bool LCachedNewerVersion(double* latest);
// Writes "NewerVersion" = the version's hundredths.
void LStoreNewerVersion(double latest);

// ---- the system and the build ----------------------------------------------------

// VERSION_ID of os-release as major x 100 + minor ("12" 1200, "12.4" 1204);
// 0 when there is none (a testing or unstable system).
int LSystemVersionNumber();
// The local date the system version was released; the largest time for
// versions after the table's last and for an unknown version (0).
LDateTime LOsReleaseDate(int systemVersion);
// The day the program was built (local midnight).
LDateTime LProgramBuildTime();

// Tests: another os-release file (null: the system's) and another build
// time (0: the compiler's date).
void LSetOsReleasePathForTesting(const char* path);
void LSetBuildTimeForTesting(LDateTime buildTime);

// ---- the quiet start-up check ------------------------------------------------------

enum class LStartupCheckKind {
    kNone,       // no check: start-up goes on
    kAvailable,  // ask the server; offer a newer version
};

// Reads and deletes "Settings"/"VersionCheckAfterCrash" and decides, from
// the build's age, "Settings"/"OSCheck" and the system's release date,
// whether the start-up check asks the server. A required check is an
// ordinary one here: no system version rules this program out.
LStartupCheckKind LPlanStartupVersionCheck(bool required, LDateTime now);

// Writes "Settings"/"OSCheck" = the running system's version number.
void LMarkSystemChecked();
