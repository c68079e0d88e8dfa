/*
 * Builds the addresses of the maker's web pages and of help topics, and hands them to the browser
 * launcher. The host comes from a shared setting, with a built-in default when it is empty. A help
 * topic opens its local page when the help folder holds it. Otherwise it opens an online address
 * whose query carries install settings, one usage counter, the days since installation and the run
 * count. Every builder writes into a fixed buffer and cuts at its capacity. LOpenHelpTopic writes
 * the raised help count before it builds the address, whose "help=" parameter reads that setting.
 */
#include "foundation/help_links.h"

#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "foundation/child_process.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/growable_string.h"
#include "foundation/help_link_settings.h"
#include "foundation/program_launcher.h"
#include "foundation/program_version.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

// Most counters read from the installed source in one call; they live on the stack of
// AppendUsageCounter.
constexpr int kMaxUsageCounters = 64;
// A count above this is reported as 255, so it always fits the two hex digits of the usage
// parameter: 300 becomes "FF".
constexpr std::uint32_t kMaxReportedCount = 255;

// Atomic, so the source can be installed on one thread and read while another thread builds an
// address.
std::atomic<LUsageCounterSource> g_usageSource{nullptr};

// Appends text to a help buffer, cutting at its capacity.
void Append(char* buffer, const char* text) {
    const size_t used = std::strlen(buffer);
    // Appends only while at least one byte besides the terminator is free; a full buffer takes
    // nothing more.
    if (used + 1 < kLHelpUrlSize) LCopyToBufferN(buffer + used, kLHelpUrlSize - used, text);
}

// A setting's value as one query value: the bytes that would end or change
// the address ('&', '#', blanks, controls, non-ASCII...) are percent-encoded,
// '%' itself is kept so an encoded value passes unchanged.
std::string QueryValue(const char* value) {
    // Example: "a b&c" becomes "a%20b%26c", while "a%20b" passes unchanged.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
        const unsigned char ch = *p;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            std::strchr("-._~%", ch)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

void AppendSettingParameter(char* buffer, const char* name, const LTextSetting& setting) {
    LStringLongTemplate<char> value;
    setting.ReadLong(value);
    // An empty setting leaves out the whole parameter, its name included.
    if (value.Length() == 0) return;
    Append(buffer, name);
    Append(buffer, QueryValue(value.Data()).c_str());
}

void AppendUsageCounter(char* buffer) {
    const LUsageCounterSource source = g_usageSource.load();
    if (!source) return;
    LUsageCounter counters[kMaxUsageCounters];
    int n = source(counters, kMaxUsageCounters);
    // A source that reports more than it was allowed is held to the array's size.
    if (n > kMaxUsageCounters) n = kMaxUsageCounters;
    int used = 0;
    // Only the leading entries with a nonzero count are in use; the first zero ends them.
    while (used < n && counters[used].count != 0)
        ++used;
    if (used == 0) return;
    std::random_device seed;
    // A new random engine is seeded on each call and picks one entry in use: with 3 in use, index
    // 0, 1 or 2.
    const LUsageCounter& pick = counters[std::minstd_rand(seed())() % static_cast<unsigned>(used)];
    const std::uint32_t count = pick.count > kMaxReportedCount ? kMaxReportedCount : pick.count;
    char text[32];
    // Feature 0x12 with count 7 gives "&usage=001207".
    LFormatToBufferN(text, sizeof text, "&usage=%04X%02X", static_cast<unsigned>(pick.feature),
                     static_cast<unsigned>(count));
    Append(buffer, text);
}

}  // namespace

void LGetMakerHost(char* out) {
    kLMakerHost.Read(out);
    // An empty shared setting falls back to the built-in host.
    if (!out[0]) LCopyToBufferN(out, kLSettingsTextSize, kLDefaultMakerHost);
}

std::string LMakerWebAddress(const char* path) {
    char host[kLSettingsTextSize];
    LGetMakerHost(host);
    return std::string("https://") + host + (path ? path : "");
}

void LMakerPageUrl(char* out, const char* page) {
    char host[kLSettingsTextSize];
    LGetMakerHost(host);
    const char* name = page ? page : "";
    if (name[0] == '+') ++name;
    LFormatToBufferN(out, kLPathSize, "https://%s/%s.html", host, name);
}

LResult LOpenMakerPage(const char* page) {
    char url[kLPathSize];
    LMakerPageUrl(url, page);
    return LOpenWebPage(url);
}

LResult LOpenWebPage(const char* url) {
    if (!LOpenUrlInBrowser(url)) return LFailF("The web page \"%s\" could not be opened with xdg-open.", url);
    return kLDone;
}

bool LOpenWebPageOrLog(const char* url, const char* what) {
    if (LOpenUrlInBrowser(url)) return true;
    LDebugLog::Program().WriteJoined(what, url);
    return false;
}

bool LGetDaysSinceInstall(int* days) {
    return LGetDaysSinceInstall(std::time(nullptr), days);
}

bool LGetDaysSinceInstall(std::time_t now, int* days) {
    *days = 0;
    const std::int64_t installed = kLInstallDateFirst.Read();
    if (installed == 0) return false;
    // Rounded to the nearest day: 138240 seconds is 1.6 days, and 1.6 + 0.5 truncates to 2.
    const double seconds = static_cast<double>(now - installed);
    *days = static_cast<int>(seconds / 86400.0 + 0.5);
    return true;
}

void LHelpUrlAppendQuery(char* buffer) {
    Append(buffer, "?software=Vantrel&appname=Vantrel%20Dictate%20Digital%20Dictation%20Software"
                   "&version=" VD_PROGRAM_VERSION "MAC&base=vantrel&domain=korvane");
    AppendSettingParameter(buffer, "&ref=", kLInstallRef);
    AppendSettingParameter(buffer, "&svar=", kLInstallVariant);
    char installedBy[kLSettingsTextSize];
    char iid[kLSettingsTextSize];
    kLInstalledBy.Read(installedBy);
    kLInstallId.Read(iid);
    // Room for both values even if encoding triples every byte, plus the fixed names and the
    // count.
    char tail[3 * 2 * kLSettingsTextSize + 64];
    LFormatToBufferN(tail, sizeof tail, "&instby=%s&iid=%s&help=%d", QueryValue(installedBy).c_str(),
                     QueryValue(iid).c_str(), kLHelpOpens.Read());
    Append(buffer, tail);
}

void LHelpUrlAppendUsage(char* buffer, int days) {
    char tail[64];
    LFormatToBufferN(tail, sizeof tail, "&days=%d&runs=%d", days, kLRunCount.Read());
    Append(buffer, tail);
}

void LMakeOnlineHelpUrl(char* out, const char* topic, bool beta) {
    char host[kLSettingsTextSize];
    LGetMakerHost(host);
    LFormatToBufferN(out, kLHelpUrlSize, "https://%s/help/en/%s/mac%s/%s.html", host, "vantrel", beta ? "/beta" : "",
                     topic ? topic : "");
    // Beta pages carry no query, usage counter or counts.
    if (beta) return;
    LHelpUrlAppendQuery(out);
    AppendUsageCounter(out);
    int days = 0;
    LGetDaysSinceInstall(&days);
    LHelpUrlAppendUsage(out, days);
}

void LMakeHelpUrl(char* out, const char* topic) {
    char folder[kLPathSize];
    LGetHelpFolder(folder);
    char page[kLPathSize];
    // The local page is used only when the help folder is known, the joined path fits and the file
    // exists; otherwise the online address is built.
    if (folder[0] && LPathJoin(page, folder, topic ? topic : "", ".html") && LFileExists(page)) {
        LFormatToBufferN(out, kLHelpUrlSize, "file://%s", page);
        return;
    }
    LMakeOnlineHelpUrl(out, topic, false);
}

LResult LOpenHelpTopic(const char* topic) {
    const int opens = kLHelpOpens.Read();
    kLHelpOpens.Write(opens + 1);
    char url[kLHelpUrlSize];
    LMakeHelpUrl(url, topic);
    // An empty address fails here, before anything is launched.
    if (!url[0]) return LFailF("No help page for \"%s\".", topic ? topic : "");
    // xdg-open takes a local page as its path: the link opener only passes web links.
    constexpr char kFilePrefix[] = "file://";
    if (std::strncmp(url, kFilePrefix, sizeof kFilePrefix - 1) == 0) {
        if (!LSpawnDetached({"xdg-open", url + sizeof kFilePrefix - 1}))
            return LFailF("The help page \"%s\" could not be opened: %s", url + sizeof kFilePrefix - 1, LFailureText());
        return kLDone;
    }
    if (!LOpenUrlInBrowser(url)) return LFailF("The help page \"%s\" could not be opened with xdg-open.", url);
    return kLDone;
}

void LSetUsageCounterSource(LUsageCounterSource source) {
    g_usageSource.store(source);
}

void LDeleteCountsFile() {
    kLInstallVariant.Delete();
    char caches[kLPathSize];
    LGetCachesFolder(caches);
    char path[kLPathSize];
    // The result of unlink is ignored, so a counts file that is not there is not a failure.
    if (LPathJoin(path, caches, "VantrelCounts", ".txt")) (void)unlink(path);
}
