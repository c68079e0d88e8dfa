// The update check's logic: the version file read as the maker writes it
// (and as a plain web server sends it), in the "C" locale even under a
// German one made by localedef; its fetch from Python's http.server over TLS;
// the system version of os-release files; and when the quiet start-up check
// asks the server at all.
#include "install/update_check.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "tests/install/version_server_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

TEST(UpdateCheck, the_version_file_gives_the_version_and_the_information_page_or_fails) {
    struct Case {
        const char* reply;
        int result;
        int hundredths;
        const char* info;
    } cases[] = {
        {"version=8.05&info=https://h/new.html&download=https://h/d.zip", kLDone, 805, "https://h/new.html"},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nversion=9.1&info=https://h/i&download=https://h/d\n",
         kLDone, 910, "https://h/i"},
        // Rounded, not truncated: 8.03 x 100 is 802.99999...
        {"version=8.03&info=https://h/i&download=x", kLDone, 803, "https://h/i"},
        {"version=8.02&info=https://h/i \r\n&download=x\r\n", kLDone, 802, "https://h/i"},
        {"HTTP/1.0 404 Not Found\r\n\r\nversion=9&info=https://h/i&download=x", kLFailed, 0, ""},
        {"version=8.05&download=https://h/d.zip", kLFailed, 0, ""},
        {"version=8.05&info=&download=x", kLFailed, 0, ""},
        {"version=8.05&info=https://h/i", kLFailed, 0, ""},
        {"version=&info=https://h/i&download=x", kLFailed, 0, ""},
        {"version=new&info=https://h/i&download=x", kLFailed, 0, ""},
        {"", kLFailed, 0, ""},
    };
    for (const Case& c : cases) {
        LVersionInfo info;
        EXPECT_EQ(LParseVersionReply(c.reply, info), c.result) << c.reply;
        if (c.result != kLDone) continue;
        EXPECT_EQ(LVersionHundredths(info.latest), c.hundredths) << c.reply;
        EXPECT_STREQ(info.info, c.info) << c.reply;
    }
}

// German's decimal comma is the trap here. localedef builds de_DE.UTF-8 into a temporary folder,
// so the test does not depend on the locales the system has installed.
TEST(UpdateCheck, a_german_locale_reads_and_writes_versions_with_a_point) {
    VD_REQUIRE_TOOLS("localedef");
    const std::string folder = MakeTempDir("locales");
    const ToolResult made = RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 1) << made.err;  // 1: warnings only
    // With LOCPATH set, the C library looks for the locale in the folder just built.
    setenv("LOCPATH", folder.c_str(), 1);
    // setlocale returns null when the locale cannot be loaded, and then nothing after it would
    // test the comma.
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // The locale is in force: the C library itself stops at the point.
    EXPECT_EQ(std::strtod("8.05", nullptr), 8.0);
    // Parsing and storing both run while the German locale is in force. Their results are checked
    // only after the locale is put back.
    LVersionInfo info;
    const int parsed = LParseVersionReply("version=8.05&info=https://h/i&download=x", info);
    // The stored text is expected to be the hundredths as an integer, "805", not a decimal that
    // the locale would write as "8,05".
    LStoreNewerVersion(8.05);
    char stored[kLSettingsTextSize];
    LSettingsRead("Settings", "NewerVersion", "", stored);
    // The locale, LOCPATH and the setting are undone before any ASSERT. A failing ASSERT returns
    // at once and would otherwise leave the German locale in force for later tests.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    LSettingsDelete("Settings", "NewerVersion");
    ASSERT_EQ(parsed, kLDone);
    EXPECT_EQ(info.latest, 8.05);
    EXPECT_STREQ(stored, "805");
}

// VersionServer has already pointed "Web"/"Host" at its own https address, so LFetchVersionInfo
// reaches the test server.
TEST(UpdateCheck, the_version_file_is_fetched_over_https_from_the_makers_host) {
    VersionServer server;
    ASSERT_TRUE(server.Start());
    const std::string page = "https://" + server.Host() + "/vantrel/new.html";
    // The version file is written under the served folder at kLVersionFilePath. Its info page is
    // on the test host, and the test compares it in full.
    server.Serve("version=8.05&info=" + page + "&download=https://" + server.Host() + "/d.zip\n");
    vd::nettest::RecordingTask task;
    LVersionInfo info;
    // On failure, the messages the fetch sent to the task are printed.
    ASSERT_EQ(LFetchVersionInfo(task, info), kLDone) << task.AllMessages();
    EXPECT_EQ(LVersionHundredths(info.latest), 805);
    EXPECT_EQ(std::string(info.info), page);
    // Exactly one request for the version file is allowed per fetch.
    EXPECT_EQ(server.VersionRequests(), 1);
    EXPECT_EQ(task.statusLines, (std::vector<std::string>{"0:Checking for updated version...",
                                                          "1:This should be quick. Please wait a moment..."}));
    // The check for a non-empty list comes first so that back() is valid. The last progress value
    // must be 1.0.
    ASSERT_FALSE(task.progress.empty());
    EXPECT_EQ(task.progress.back(), 1.0);

    // A host without the file answers 404: no version, and no message from
    // the network layer reaches the task.
    vd::nettest::RecordingTask second;
    // Adding a path to the host sends the request where the server has no file. info still holds
    // the first fetch's values, and only the result and the absence of messages are checked.
    LSharedSettingsSet("Web", "Host", (server.Host() + "/missing").c_str());
    EXPECT_EQ(LFetchVersionInfo(second, info), kLFailed);
    EXPECT_TRUE(second.messages.empty()) << second.AllMessages();
}

// os-release files as Debian writes them.
std::string OsRelease(const std::string& versionLine) {
    // Each call makes a fresh folder. versionLine must be empty or end in a newline, since it sits
    // between the NAME and ID lines.
    const std::string path = MakeTempDir("os") + "/os-release";
    WriteFileBytes(path, "PRETTY_NAME=\"Debian GNU/Linux\"\nNAME=\"Debian GNU/Linux\"\n" + versionLine +
                             "ID=debian\nHOME_URL=\"https://www.debian.org/\"\n");
    return path;
}

// Quoted, unquoted and single-quoted values all count. "12.4" becomes 1204, the major version
// times 100 plus the minor. A missing line, an empty value or a name like "sid" gives 0.
TEST(UpdateCheck, the_system_version_is_read_from_os_release) {
    struct Case {
        const char* line;
        int version;
    } cases[] = {{"VERSION_ID=\"12\"\n", 1200}, {"VERSION_ID=11\n", 1100},  {"VERSION_ID='12.4'\n", 1204}, {"", 0},
                 {"VERSION_ID=\"\"\n", 0},      {"VERSION_ID=\"sid\"\n", 0}};
    for (const Case& c : cases) {
        LSetOsReleasePathForTesting(OsRelease(c.line).c_str());
        EXPECT_EQ(LSystemVersionNumber(), c.version) << c.line;
    }
    // The testing path is cleared after the loop so that no later test reads the last temporary
    // file.
    LSetOsReleasePathForTesting(nullptr);
}

// A fixed "now" keeps the build ages independent of the real clock. The cases set the bounds: 17
// months asks nothing and 19 months asks. After a crash, 7 months asks and 5 does not. A stored
// OSCheck equal to the system's version (1200 for "12") suppresses the check, and an upgrade to 13
// brings it back.
TEST(UpdateCheck, the_start_up_check_asks_only_for_an_old_build_on_a_new_enough_unchecked_system) {
    LDateTime now = 0;
    ASSERT_TRUE(LMakeTime(&now, 2026, 12, 13, 12, 0, 0));
    struct Case {
        const char* what;
        int buildAgeMonths;
        const char* versionLine;
        int osCheck;  // -1: none stored
        bool afterCrash;
        LStartupCheckKind kind;
    } cases[] = {
        {"young build", 17, "VERSION_ID=\"12\"\n", -1, false, LStartupCheckKind::kNone},
        {"old build, unchecked system", 19, "VERSION_ID=\"12\"\n", -1, false, LStartupCheckKind::kAvailable},
        {"old build, system checked", 19, "VERSION_ID=\"12\"\n", 1200, false, LStartupCheckKind::kNone},
        {"old build, system upgraded", 19, "VERSION_ID=\"13\"\n", 1200, false, LStartupCheckKind::kAvailable},
        {"after a crash, build of seven months", 7, "VERSION_ID=\"12\"\n", 1200, true, LStartupCheckKind::kAvailable},
        {"after a crash, build of five months", 5, "VERSION_ID=\"12\"\n", -1, true, LStartupCheckKind::kNone},
        {"system over five years old", 19, "VERSION_ID=\"10\"\n", -1, false, LStartupCheckKind::kNone},
        {"system without a version", 19, "", -1, false, LStartupCheckKind::kAvailable},
    };
    for (const Case& c : cases) {
        LSetOsReleasePathForTesting(OsRelease(c.versionLine).c_str());
        // A negative month count puts the build time that many months before now.
        LSetBuildTimeForTesting(LTimeAddMonths(now, -c.buildAgeMonths));
        // Deleting the setting when none is wanted keeps an earlier case's value from carrying
        // over.
        if (c.osCheck >= 0)
            LSettingsWrite("Settings", "OSCheck", std::to_string(c.osCheck).c_str());
        else
            LSettingsDelete("Settings", "OSCheck");
        if (c.afterCrash) LSettingsWrite("Settings", "VersionCheckAfterCrash", "1");
        EXPECT_EQ(LPlanStartupVersionCheck(false, now), c.kind) << c.what;
        // In every case the plan must have removed the crash flag, whether it was set or not.
        EXPECT_FALSE(LSettingsExists("Settings", "VersionCheckAfterCrash")) << c.what;
    }
    // Marking the system checked stores its version.
    LMarkSystemChecked();
    EXPECT_EQ(LSettingsReadInt("Settings", "OSCheck", -1), 0);
    LSetOsReleasePathForTesting(nullptr);
    LSetBuildTimeForTesting(0);
    LSettingsDelete("Settings", "OSCheck");
}

// 803 counts and 802 does not, so this build's version is at least 8.02 and below 8.03. Empty text
// is no cached version.
TEST(UpdateCheck, only_a_cached_version_above_this_one_answers_without_the_server) {
    struct Case {
        const char* stored;
        bool cached;
    } cases[] = {{"805", true}, {"803", true}, {"802", false}, {"700", false}, {"", false}};
    for (const Case& c : cases) {
        LSettingsWrite("Settings", "NewerVersion", c.stored);
        double latest = 0;
        EXPECT_EQ(LCachedNewerVersion(&latest), c.cached) << c.stored;
        if (c.cached) {
            // The stored text read as an integer is the expected number of hundredths, e.g. "805"
            // gives 805.
            EXPECT_EQ(LVersionHundredths(latest), std::atoi(c.stored));
        }
    }
    LSettingsDelete("Settings", "NewerVersion");
}

}  // namespace
