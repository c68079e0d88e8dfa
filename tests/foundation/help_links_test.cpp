/*
 * Tests the help-topic and web-page openers. A stub xdg-open placed first on PATH appends each
 * address it is given to a record file, and Opened polls that file because openers run side by
 * side with the test. Parsed splits an address with Python's urllib, so query fields are compared
 * after decoding. The local-page test links this test program into an installed layout and runs it
 * again with an environment variable; kChildRan catches that case while statics are set up, before
 * any test starts. Other tests cover days since installation, maker page addresses on a configured
 * host, and deleting the counts file.
 */
#include "foundation/help_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/foundation/process_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Started again from an installed layout by the local-page test, this
// program opens one help topic and ends before the tests would run.
const bool kChildRan = [] {
    // Static setup runs this check in every process. Only the child started by the local-page test
    // sets the variable, so a normal run just gets false.
    const char* topic = std::getenv("VD_HELP_CHILD_TOPIC");
    if (!topic) return false;
    // _exit ends the child before gtest starts, and the topic's result becomes the exit status,
    // which the parent expects to be 0.
    _exit(LOpenHelpTopic(topic));
}();

std::string SelfPath() {
    char path[4096];
    // readlink does not terminate its output, so the string is built from the returned length, and
    // a failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// A stub xdg-open first on PATH appends each argument it gets, one a line.
class HelpLinks : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = MakeTempDir("bin");
        m_record = MakeTempDir("record") + "/xdg-open";
        // The stub prints each argument on its own line and appends to the record file, so
        // repeated opens add up there.
        ASSERT_TRUE(WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_record + "'\n"));
        chmod((bin + "/xdg-open").c_str(), 0700);
        m_oldPath = std::getenv("PATH");
        setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        // The usage counter source is reset so one test's lambda does not carry over into later
        // tests.
        LSetUsageCounterSource(nullptr);
    }
    // The arguments of the first n calls.
    std::vector<std::string> Opened(size_t n) {
        std::vector<std::string> lines;
        // WaitUntil rereads the whole record until it holds n lines, since the opener may not have
        // written yet.
        WaitUntil([&] {
            lines.clear();
            const std::string text = ReadFileBytes(m_record);
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(text.substr(at, end - at));
            return lines.size() >= n;
        });
        return lines;
    }
    // The address as Python's URL parser splits it: scheme, host, path, then
    // each query field "name=value", one a line.
    static std::string Parsed(const std::string& url) {
        const ToolResult r =
            RunTool({SystemPython(), "-c",
                     "import sys, urllib.parse as p\n"
                     "u = p.urlsplit(sys.argv[1])\n"
                     "print(u.scheme, u.netloc, u.path)\n"
                     "for k, v in p.parse_qsl(u.query, keep_blank_values=True, strict_parsing=bool(u.query)):\n"
                     "    print(k + '=' + v)\n",
                     url});
        // stderr is added so that a parse error from Python shows up in the comparison.
        return r.out + r.err;
    }

    std::string m_record;
    std::string m_oldPath;
};

TEST_F(HelpLinks, without_a_local_page_the_online_address_carries_the_query_and_counts_each_open) {
    ASSERT_EQ(LOpenHelpTopic("sending"), kLDone);
    ASSERT_EQ(LOpenHelpTopic("sending"), kLDone);
    const std::vector<std::string> opened = Opened(2);
    ASSERT_EQ(opened.size(), 2u);
    const std::string common = "https www.korvanesoftware.com /help/en/vantrel/mac/sending.html\n"
                               "software=Vantrel\n"
                               "appname=Vantrel Dictate Digital Dictation Software\n"
                               "version=8.02MAC\n"
                               "base=vantrel\n"
                               "domain=korvane\n"
                               "instby=dl\n"
                               "iid=\n";
    // The two openers run side by side: either may write its line first.
    std::vector<std::string> parsed = {Parsed(opened[0]), Parsed(opened[1])};
    // Sorting makes the comparison independent of which opener wrote its line first.
    std::sort(parsed.begin(), parsed.end());
    EXPECT_EQ(parsed,
              (std::vector<std::string>{common + "help=1\ndays=0\nruns=0\n", common + "help=2\ndays=0\nruns=0\n"}));
    EXPECT_EQ(LSettingsReadInt("Software", "HelpOpens", 0), 2);
}

TEST_F(HelpLinks, installation_settings_and_a_usage_counter_fill_the_query) {
    // The space and "&x=1" in the value must be escaped, so that Parsed reads it back as one ref
    // field.
    LSettingsWrite("Software", "Ref", "news letter&x=1");
    LSettingsWrite("Software", "SVar", "a1b2");
    LSettingsWrite("Software", "InstalledBy", "deb");
    LSettingsWrite("Software", "IID", "7F3A");
    LSettingsWrite("Software", "HelpOpens", "41");
    LSettingsWrite("Settings", "Runs", "12");
    // 36 hours ago rounds to days=2, as the rounding test below also shows.
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(std::time(nullptr) - 36 * 3600).c_str());
    LSetUsageCounterSource([](LUsageCounter* out, int max) {
        EXPECT_GE(max, 3);
        out[0] = {0x12, 300};
        out[1] = {0x13, 0};  // the entries in use end here
        out[2] = {0x14, 5};
        return 3;
    });
    char url[kLHelpUrlSize];
    LMakeOnlineHelpUrl(url, "index", false);
    EXPECT_EQ(Parsed(url), "https www.korvanesoftware.com /help/en/vantrel/mac/index.html\n"
                           "software=Vantrel\n"
                           "appname=Vantrel Dictate Digital Dictation Software\n"
                           "version=8.02MAC\n"
                           "base=vantrel\n"
                           "domain=korvane\n"
                           "ref=news letter&x=1\n"
                           "svar=a1b2\n"
                           "instby=deb\n"
                           "iid=7F3A\n"
                           "help=41\n"
                           "usage=0012FF\n"
                           "days=2\n"
                           "runs=12\n");
    LMakeOnlineHelpUrl(url, "index", true);
    // The beta address takes a beta folder in its path and carries no query.
    EXPECT_STREQ(url, "https://www.korvanesoftware.com/help/en/vantrel/mac/beta/index.html");
}

TEST_F(HelpLinks, a_local_page_opens_as_its_file_path_without_a_query) {
    // The installed layout: <prefix>/bin/<program> beside <prefix>/share/vantrel-dictate/help.
    const std::string prefix = MakeTempDir("prefix");
    ASSERT_EQ(mkdir((prefix + "/bin").c_str(), 0700), 0);
    ASSERT_EQ(RunTool({"mkdir", "-p", prefix + "/share/vantrel-dictate/help"}).exitCode, 0);
    const std::string page = prefix + "/share/vantrel-dictate/help/sending.html";
    ASSERT_TRUE(WriteFileBytes(page, "<html></html>"));
    const std::string program = prefix + "/bin/vantrel-dictate";
    // A hard link, or a copy when linking fails, puts this program in bin, so the opener finds the
    // help folder next to it.
    ASSERT_TRUE(link(SelfPath().c_str(), program.c_str()) == 0 || RunTool({"cp", SelfPath(), program}).exitCode == 0);
    const ToolResult r = RunTool({"env", "VD_HELP_CHILD_TOPIC=sending", program});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Opened(1), std::vector<std::string>{page});
    EXPECT_EQ(LSettingsReadInt("Software", "HelpOpens", 0), 1) << "counted before opening";
}

// An address the browser stub gets is opened; one xdg-open is never handed
// (not a web address, or with a line break) fails with the address named in
// the failure, or in the debug log for the pages the program opens itself.
TEST_F(HelpLinks, web_pages_open_or_fail_naming_the_address) {
    const std::string log = MakeTempDir("log") + "/program.log";
    LDebugLog::Program().SetPath(log.c_str());
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://127.0.0.1:8443/software/bug.html?iid=a%20b", true},
        {"ftp://127.0.0.1/software/index.html", false},
        {"https://127.0.0.1/a\nb", false},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LClearFailure();
        EXPECT_EQ(LOpenWebPage(c.url), c.opens ? kLDone : kLFailed);
        EXPECT_EQ(LOpenWebPageOrLog(c.url, "A test page could not be opened:"), c.opens);
        if (c.opens) {
            // Each opening case opens twice, once through LOpenWebPage and once through
            // LOpenWebPageOrLog, so the record grows by two lines.
            opened += 2;
            const std::vector<std::string> lines = Opened(opened);
            EXPECT_EQ(lines[opened - 2], c.url);
            EXPECT_EQ(lines[opened - 1], c.url);
        } else {
            // Only the first 17 characters are looked for, which in every failing case lie before
            // any newline in the address.
            EXPECT_NE(std::string(LFailureText()).find(std::string(c.url).substr(0, 17)), std::string::npos)
                << LFailureText();
            EXPECT_NE(ReadFileBytes(log).find(std::string("A test page could not be opened: ") +
                                              std::string(c.url).substr(0, 17)),
                      std::string::npos)
                << ReadFileBytes(log);
        }
    }
    LDebugLog::Program().SetPath("");
}

TEST(HelpLinksDays, days_since_installation_round_to_the_nearest_day) {
    struct Case {
        long long hoursAgo;
        int days;
    } cases[] = {{36, 2}, {11, 0}, {13, 1}, {24 * 400, 400}};
    for (const Case& c : cases) {
        LSettingsWrite("Settings", "InstallDateFirst",
                       std::to_string(static_cast<long long>(std::time(nullptr)) - c.hoursAgo * 3600).c_str());
        int days = -1;
        EXPECT_TRUE(LGetDaysSinceInstall(&days));
        EXPECT_EQ(days, c.days) << c.hoursAgo << " hours";
    }
    // Counted up to a given time, as the exit prompts do with their clock.
    constexpr long long kInstalled = 1700000000;
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(kInstalled).c_str());
    for (const Case& c : cases) {
        int days = -1;
        // The same cases are counted against a given clock instead of the current time.
        EXPECT_TRUE(LGetDaysSinceInstall(static_cast<std::time_t>(kInstalled + c.hoursAgo * 3600), &days));
        EXPECT_EQ(days, c.days) << c.hoursAgo << " hours, given clock";
    }
    // A stored install time of 0 makes both forms answer false and set days to 0.
    LSettingsWrite("Settings", "InstallDateFirst", "0");
    int days = -1;
    EXPECT_FALSE(LGetDaysSinceInstall(&days));
    EXPECT_EQ(days, 0);
    days = -1;
    EXPECT_FALSE(LGetDaysSinceInstall(static_cast<std::time_t>(kInstalled), &days));
    EXPECT_EQ(days, 0);
}

TEST(HelpLinksMaker, maker_pages_use_https_on_the_configured_host) {
    char url[260];
    LMakerPageUrl(url, "support");
    EXPECT_STREQ(url, "https://www.korvanesoftware.com/support.html");
    // The host set in shared settings replaces the default host for maker pages, beta help and
    // LMakerWebAddress.
    ASSERT_TRUE(LSharedSettingsSet("Web", "Host", "127.0.0.1:8443"));
    // The leading '+' of the page name is dropped from the address.
    LMakerPageUrl(url, "+feedback");
    EXPECT_STREQ(url, "https://127.0.0.1:8443/feedback.html");
    LMakeOnlineHelpUrl(url, "index", true);
    EXPECT_STREQ(url, "https://127.0.0.1:8443/help/en/vantrel/mac/beta/index.html");
    EXPECT_EQ(LMakerWebAddress("/software/search.html?q=a"), "https://127.0.0.1:8443/software/search.html?q=a");
    // An empty path gives the scheme and host alone, with no trailing slash.
    EXPECT_EQ(LMakerWebAddress(""), "https://127.0.0.1:8443");
}

TEST(HelpLinksCounts, deleting_the_counts_removes_the_file_and_the_setting) {
    char caches[260];
    LGetCachesFolder(caches);
    const std::string file = std::string(caches) + "/VantrelCounts.txt";
    ASSERT_TRUE(WriteFileBytes(file, "1 2 3\n"));
    LSettingsWrite("Software", "SVar", "x");
    // Deleting the counts removes both the counts file in the caches folder and the SVar setting.
    LDeleteCountsFile();
    EXPECT_FALSE(PathExists(file));
    EXPECT_FALSE(LSettingsExists("Software", "SVar"));
}

}  // namespace
