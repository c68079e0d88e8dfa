/*
 * Fetches and parses the version file, caches the newest announced version in hundredths, reads
 * the system's VERSION_ID and decides whether the start-up check asks the server.
 * LFetchVersionInfo builds the address with LVersionFileUrl, fetches through a context that sends
 * network messages to the debug log, and parses the reply with LParseVersionReply.
 * LPlanStartupVersionCheck combines LSystemVersionNumber, LProgramBuildTime and the settings, and
 * LMarkSystemChecked records which system was looked at. Two test overrides, an os-release path
 * and a build time, share one mutex.
 */
#include "install/update_check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/task_context.h"
#include "install/update_check_settings.h"
#include "net/http_client.h"

namespace {

// Guards both test overrides, which any thread may set or read.
std::mutex g_updateOverridesLock;
// An empty path means the two standard os-release files are tried.
std::string g_osReleasePath;
// A value of 0 means the compiler's build time is used.
LDateTime g_buildTimeOverride = 0;

// Waits and the cancel flag reach the caller's context; the network layer's
// messages go to the debug log, since the update check words its own.
class LQuietVersionContext : public LTaskContext {
public:
    // Holds only a reference, so it must not outlive the wrapped task; LFetchVersionInfo keeps it
    // on its stack for the one GET.
    explicit LQuietVersionContext(LTaskContext& inner)
        : m_inner(inner) {}
    bool IsCancelled() override { return m_inner.IsCancelled(); }
    LResult Sleep(uint32_t ms) override { return m_inner.Sleep(ms); }
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override { return m_inner.WaitSignal(signal, ms); }
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override { return m_inner.WaitPollSet(set, ms); }
    void ReportMessage(const char* text) override { LDebugLog::Program().WriteJoined("Version check:", text); }

private:
    LTaskContext& m_inner;
};

// The value after key: up to the next '&' (or the end), at most 259 bytes,
// trailing blanks and line ends dropped. Null when the key is missing;
// *end then points past the value.
const char* FindVersionValue(const char* from, const char* key, char* value, const char** end) {
    // strstr searches only from from onward, so a search that resumes at the previous *end finds a
    // key only if it comes after the earlier value.
    const char* at = std::strstr(from, key);
    if (!at) return nullptr;
    const char* start = at + std::strlen(key);
    const char* stop = std::strchr(start, '&');
    if (!stop) stop = start + std::strlen(start);
    std::size_t length = static_cast<std::size_t>(stop - start);
    // A longer value is cut to 259 bytes so the terminator fits in the 260-byte buffers.
    if (length > 259) length = 259;
    // Bytes at or below a space are dropped from the end, so "1.5\r\n" gives "1.5"; leading blanks
    // are kept.
    while (length > 0 && static_cast<unsigned char>(start[length - 1]) <= ' ')
        --length;
    std::memcpy(value, start, length);
    value[length] = 0;
    *end = stop;
    return value;
}

// The body of an HTTP reply (a success only), or the text itself when it
// is no HTTP reply. Null for a failed status or a head without its end.
const char* VersionReplyBody(const char* reply) {
    // A reply that does not start with "HTTP/" is taken as the bare body.
    if (std::strncmp(reply, "HTTP/", 5) != 0) return reply;
    const char* space = std::strchr(reply, ' ');
    // The first digit after the first space must be 2, so "HTTP/1.1 200 OK" passes and "HTTP/1.1
    // 404" does not.
    if (!space || space[1] != '2') return nullptr;
    // The CRLF blank line is tried first, and a bare LF blank line is accepted as well.
    if (const char* end = std::strstr(reply, "\r\n\r\n")) return end + 4;
    if (const char* end = std::strstr(reply, "\n\n")) return end + 2;
    return nullptr;
}

std::string OsReleasePath() {
    std::lock_guard<std::mutex> hold(g_updateOverridesLock);
    return g_osReleasePath;
}

// VERSION_ID's value from one os-release file; false when the file or the
// key is missing.
bool ReadVersionId(const char* path, std::string& value) {
    // The "e" in the mode is glibc's close-on-exec flag.
    FILE* file = std::fopen(path, "re");
    if (!file) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VERSION_ID=", 11) != 0) continue;
        std::string text = line + 11;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        // Matching quotes are removed, so VERSION_ID="12" gives 12, while a lone quote stays.
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        value = text;
        found = true;
        break;
    }
    std::fclose(file);
    return found;
}

LDateTime LocalDate(int year, int month, int day) {
    LDateTime time = 0;
    // The time is the day's local midnight.
    LMakeTime(&time, year, month, day, 0, 0, 0);
    return time;
}

}  // namespace

int LVersionHundredths(double version) {
    // Values that are not finite or that lie beyond ±1e7 give 0, which keeps the product under
    // about 1e9 and inside int range.
    if (!std::isfinite(version) || version > 1e7 || version < -1e7) return 0;
    // Rounding matters because 8.03 × 100 lands just below 803 in binary.
    return static_cast<int>(std::lround(version * 100.0));
}

bool LParseVersionNumber(const char* text, double* version) {
    if (!text) return false;
    // from_chars reads the "C" locale's form whatever the process locale.
    const char* end = text + std::strlen(text);
    double value = 0;
    // The fixed format refuses exponents. The number must start the text, but parsed.ptr is not
    // checked against end, so "8.05beta" reads as 8.05.
    const auto parsed = std::from_chars(text, end, value, std::chars_format::fixed);
    if (parsed.ec != std::errc() || parsed.ptr == text || !std::isfinite(value)) return false;
    *version = value;
    return true;
}

LResult LParseVersionReply(const char* reply, LVersionInfo& info) {
    // info is reset first, so a failure leaves latest at 0 and the page empty.
    info = LVersionInfo();
    const char* body = reply ? VersionReplyBody(reply) : nullptr;
    if (!body) return LFail("The version file was not sent: the server answered", reply ? reply : "nothing");
    char version[260], address[260], download[260];
    const char* after = nullptr;
    // Each search starts where the previous value ended, so version, info and download must come
    // in that order; an empty value counts as missing.
    if (!FindVersionValue(body, "version=", version, &after) || !version[0])
        return LFailText("The version file has no version.");
    if (!LParseVersionNumber(version, &info.latest)) return LFail("The version file's version is no number:", version);
    if (!FindVersionValue(after, "info=", address, &after) || !address[0])
        return LFailText("The version file has no information page.");
    if (!FindVersionValue(after, "download=", download, &after) || !download[0])
        return LFailText("The version file has no download address.");
    LCopyToBuffer260(info.info, address);
    return kLDone;
}

void LVersionFileUrl(char* out) {
    char host[kLSettingsTextSize];
    LGetMakerHost(host);
    LFormatToBufferN(out, 260, "https://%s%s", host, kLVersionFilePath);
}

LResult LFetchVersionInfo(LTaskContext& task, LVersionInfo& info) {
    task.SetStatusText("Checking for updated version...", 0);
    task.SetStatusText("This should be quick. Please wait a moment...", 1);
    task.SetProgress(0);
    // A cancel before the request returns 1 without touching the network.
    if (task.IsCancelled()) return kLCancelled;
    char url[260];
    LVersionFileUrl(url);
    char reply[2048];
    LQuietVersionContext quiet(task);
    // The GET runs through quiet, so the task's cancel and waits still apply to it while its
    // messages go to the log.
    const LResult fetched = LHttpGetUrlToBuffer(&quiet, url, reply, sizeof reply, kLVersionFetchTimeoutMs);
    if (fetched != kLDone) return fetched;
    // A cancel that arrives during the GET wins even when a reply did come in.
    if (task.IsCancelled()) return kLCancelled;
    // The parse's failure text goes only to the debug log; the caller words the failure for the
    // user.
    if (LParseVersionReply(reply, info) != kLDone) {
        LDebugLog::Program().WriteJoined("Version check:", LFailureText());
        return kLFailed;
    }
    task.SetProgress(1);
    return kLDone;
}

bool LCachedNewerVersion(double* latest) {
    const int cached = kLNewerVersion.Read();
    // Only a cached value above this program's own version counts, so once the user runs that
    // version the cache no longer reports a newer one.
    if (cached <= kLProgramVersionHundredths) return false;
    *latest = cached / 100.0;
    return true;
}

void LStoreNewerVersion(double latest) {
    kLNewerVersion.Write(LVersionHundredths(latest));
}

int LSystemVersionNumber() {
    std::string value;
    const std::string chosen = OsReleasePath();
    // With no override, /etc/os-release is tried first and /usr/lib/os-release second.
    const bool found = chosen.empty()
                           ? ReadVersionId("/etc/os-release", value) || ReadVersionId("/usr/lib/os-release", value)
                           : ReadVersionId(chosen.c_str(), value);
    if (!found || value.empty()) return 0;
    int major = 0, minor = 0;
    const char* text = value.c_str();
    const char* end = text + value.size();
    // from_chars reads the leading digits, so "12.4" gives 12 and stops at the dot; a value such
    // as "trixie" fails, and "-1" fails the range test, so both give 0.
    auto parsed = std::from_chars(text, end, major);
    if (parsed.ec != std::errc() || major < 0 || major > 9999) return 0;
    if (parsed.ptr < end && *parsed.ptr == '.') {
        const auto second = std::from_chars(parsed.ptr + 1, end, minor);
        // A bad minor is dropped rather than failing the whole number: "12.x" gives 1200, while
        // "12.4" gives 1204.
        if (second.ec != std::errc() || minor < 0 || minor > 99) minor = 0;
    }
    return major * 100 + minor;
}

LDateTime LOsReleaseDate(int systemVersion) {
    // Debian's stable releases; a newer or unknown system is never too old
    // for the check.
    const int major = systemVersion / 100;
    // A version of 0 or below, or a major of 14 and up, returns the largest time, which the caller
    // treats as no age limit.
    if (systemVersion <= 0 || major >= 14) return std::numeric_limits<LDateTime>::max();
    switch (major) {
    case 13: return LocalDate(2025, 8, 9);
    case 12: return LocalDate(2023, 6, 10);
    case 11: return LocalDate(2021, 8, 14);
    case 10: return LocalDate(2019, 7, 6);
    case 9: return LocalDate(2017, 6, 17);
    case 8: return LocalDate(2015, 4, 25);
    case 7: return LocalDate(2013, 5, 4);
    // Majors 1 through 6 all share this earliest date.
    default: return LocalDate(2011, 2, 6);
    }
}

LDateTime LProgramBuildTime() {
    {
        std::lock_guard<std::mutex> hold(g_updateOverridesLock);
        if (g_buildTimeOverride != 0) return g_buildTimeOverride;
    }
    return LGetBuildTime();
}

void LSetOsReleasePathForTesting(const char* path) {
    std::lock_guard<std::mutex> hold(g_updateOverridesLock);
    g_osReleasePath = path ? path : "";
}

void LSetBuildTimeForTesting(LDateTime buildTime) {
    std::lock_guard<std::mutex> hold(g_updateOverridesLock);
    g_buildTimeOverride = buildTime;
}

LStartupCheckKind LPlanStartupVersionCheck(bool required, LDateTime now) {
    const int system = LSystemVersionNumber();
    const LDateTime build = LProgramBuildTime();
    // The flag is read and deleted before any decision, so a crash request counts for at most one
    // start.
    const bool crashed = kLVersionCheckAfterCrash.On();
    kLVersionCheckAfterCrash.Delete();
    // After a crash the month test is skipped once the build is more than 6 months old, and so is
    // the OSCheck comparison. Otherwise the check needs a build at least 18 months old and a
    // system version different from the recorded one, so a build 8 months old passes only after a
    // crash.
    if (!(crashed && now > LTimeAddMonths(build, 6))) {
        if (now < LTimeAddMonths(build, 18) || system == kLOSCheck.Read()) return LStartupCheckKind::kNone;
    }
    // No system version rules this program out, so a required check is an
    // ordinary one.
    (void)required;
    const LDateTime release = LOsReleaseDate(system);
    // A system whose release lies 60 months or more in the past is too old, and gets kNone; an
    // unknown system never does, because its release is the largest time.
    if (release != std::numeric_limits<LDateTime>::max() && now >= LTimeAddMonths(release, 60))
        return LStartupCheckKind::kNone;
    return LStartupCheckKind::kAvailable;
}

void LMarkSystemChecked() {
    // Once this number is recorded, later starts on the same system return kNone at the build-age
    // step unless a crash request skips it.
    kLOSCheck.Write(LSystemVersionNumber());
}
