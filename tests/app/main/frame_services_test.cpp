// The frame's install services as start-up calls them, in a fresh home: the
// first start of a version does the bookkeeping (settings as listed, the
// shared folder filled, the desktop entry written), a second start changes
// nothing in the settings file (cmp), the installer switch does it again;
// the About command shows one box and raises it again; each share command
// opens its page with the frame's own address (Python decodes the status
// back to its text) and an unknown id opens nothing. The real program does
// the same at its first start and nothing at its second. Closed by a second
// start's "-exit" under faketime, the real program on fresh settings opens
// the thank-you page once and, on the seconds the rule picks, writes the
// survey's timer at its delay; 180 and 365 days after the installation the
// thanks-for-using page opens once each.
#include "app/main/frame_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <atomic>
#include <thread>

#include "app/dialogs/feedback/feedback_share.h"
#include "app/main/main_window.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "install/install_bookkeeping.h"
#include "install/update_check.h"
#include "platform/dock/dock.h"
#include "platform/launch_schedule/launch_schedule.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/ui/controls/paint_test_support.h"

namespace {

using namespace vd::test;

std::string SettingsFile() {
    return TestHome() + "/config/com.korvanesoftware.vantreldictate";
}

std::string Setting(const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead("Settings", name, "(none)", value) ? value : "(none)";
}

class FrameServices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    void SetUp() override {
        resources = MakeTempDir("resources");
        RunTool({"mkdir", "-p", resources + "/install/Samples", resources + "/resources"});
        WriteFileBytes(resources + "/install/test.wav", "RIFF shipped sample");
        WriteFileBytes(resources + "/install/Samples/welcome.txt", "welcome");
        WriteFileBytes(resources + "/resources/ref.txt", "store\n");
        LSetInstallResourcesForTesting(resources.c_str());
        program = MakeTempDir("bin") + "/vantrel-dictate";
        WriteFileBytes(program, "program");
        chmod(program.c_str(), 0700);
        // Made a minute ago, before any install date this test writes.
        const std::string stamp = "@" + std::to_string(std::time(nullptr) - 60);
        RunTool({"touch", "-d", stamp, program});
    }
    void TearDown() override {
        LSetInstallResourcesForTesting(nullptr);
        SettleAndSweep();
    }
    std::string resources;
    std::string program;
};

TEST_F(FrameServices, the_first_start_keeps_the_books_and_a_second_changes_nothing) {
    char shared[260];
    LGetSharedFolder(shared);
    WriteFileBytes(std::string(shared) + "/test.wav", "RIFF the user's old sample");
    WriteFileBytes(std::string(shared) + "/mine.txt", "the user's file");

    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(LRunPreLaunchInstallChecks(false, program.c_str()));
    EXPECT_EQ(Setting("CurrentVersion"), kLProgramVersionText);
    EXPECT_EQ(Setting("OSCheckRequired"), "1");
    EXPECT_EQ(Setting("RunsSinceLastInstall"), "0");
    const long long installed = LSettingsReadInt64("Settings", "InstallDate", 0);
    EXPECT_GE(installed, before);
    EXPECT_LE(std::llabs(LSettingsReadInt64("Settings", "InstallDateFirst", 0) - installed), 5);
    EXPECT_EQ(RunTool({"cmp", resources + "/install/test.wav", std::string(shared) + "/test.wav"}).exitCode, 0);
    EXPECT_EQ(RunTool({"cmp", resources + "/install/Samples/welcome.txt", std::string(shared) + "/Samples/welcome.txt"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadFileBytes(std::string(shared) + "/mine.txt"), "the user's file");
    const std::string entry = ReadFileBytes(vd::dock::UserDesktopEntryPath());
    EXPECT_NE(entry.find(program), std::string::npos) << entry;

    const std::string kept = MakeTempDir("kept") + "/settings";
    ASSERT_EQ(RunTool({"cp", SettingsFile(), kept}).exitCode, 0);
    ASSERT_TRUE(LRunPreLaunchInstallChecks(false, program.c_str()));
    EXPECT_EQ(RunTool({"cmp", SettingsFile(), kept}).exitCode, 0);

    // The installer switch keeps the books again; another version before
    // this one becomes the previous one.
    LSettingsWrite("Settings", "CurrentVersion", "8.01");
    ASSERT_TRUE(LRunPreLaunchInstallChecks(true, program.c_str()));
    EXPECT_EQ(Setting("PreviousVersion"), "8.01");
    EXPECT_EQ(Setting("CurrentVersion"), kLProgramVersionText);
}

TEST_F(FrameServices, the_about_command_shows_one_box_and_raises_it_again) {
    auto owner = ShowCountingWindow(640, 480);
    ASSERT_TRUE(owner);
    auto visibleWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            n += top->isVisible() ? 1 : 0;
        return n;
    };
    const int alone = visibleWindows();
    ASSERT_EQ(LShowAboutBox(owner.get()), 0);
    SettleAndSweep();
    EXPECT_EQ(visibleWindows(), alone + 1);
    ASSERT_EQ(LShowAboutBox(owner.get()), 0);
    SettleAndSweep();
    EXPECT_EQ(visibleWindows(), alone + 1);
    LCloseAboutBox();
    SettleAndSweep();
    EXPECT_EQ(visibleWindows(), alone);
}

// A frame with nothing of its own.
class ShareFrame : public LMainWindow {
public:
    void Preferences() override {}
    void OpenFile(const char*) override {}
    int RunRemoteCommand(int, const char* const*, char*) override { return 0; }
};

TEST_F(FrameServices, each_share_command_opens_its_page_with_the_frame_address_and_others_open_nothing) {
    const std::string& log = RecordingBrowserFirstOnPath();
    LSharedSettingsSet("Web", "Host", "www.korvanesoftware.com");
    ShareFrame frame;
    const std::string page = frame.HomePageUrl();
    ASSERT_EQ(page, "https://www.korvanesoftware.com/vantrel/index.html");
    struct Case {
        std::uint32_t command;
        const char* start;    // the address before its query
        std::string decoded;  // Python's reading of the query
    } cases[] = {
        {9310, "https://www.facebook.com/sharer/sharer.php?", "u=" + page + "\n"},
        {9311, "https://twitter.com/intent/tweet?",
         "status=I just downloaded Vantrel Dictate Digital Dictation Software. Try it here: " + page + "\n"},
        {9316, "https://www.linkedin.com/shareArticle?", "url=" + page + "\ntitle=Korvane Software\nmini=true\n"},
        {9320, "https://www.facebook.com/korvanesoftware", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        WriteFileBytes(log, "");
        EXPECT_TRUE(LHandleShareCommand(&frame, c.command));
        ASSERT_TRUE(WaitWhileRunning([&] { return !ReadFileBytes(log).empty(); }, 10000));
        const std::string opened = ReadFileBytes(log);
        ASSERT_EQ(opened.substr(0, std::strlen(c.start)), c.start) << opened;
        const std::string query = opened.substr(std::strlen(c.start), opened.size() - std::strlen(c.start) - 1);
        const ToolResult run = RunTool({SystemPython(), "-c",
                                        "import sys, urllib.parse\nfor k, v in urllib.parse.parse_qsl(sys.argv[1]):\n"
                                        "    print('%s=%s' % (k, v))\n",
                                        query});
        EXPECT_EQ(run.out, c.decoded) << opened;
    }
    WriteFileBytes(log, "");
    for (std::uint32_t other : {9312u, 9030u, 0u})
        EXPECT_FALSE(LHandleShareCommand(&frame, other)) << other;
    EXPECT_EQ(BrowserLogOnceSettled(""), "");
}

TEST_F(FrameServices, a_handed_over_survey_waits_120_seconds_while_a_modal_window_is_up) {
    DesktopStubsFirstOnPath();
    const std::string timer = LScheduleUnitFolder() + "/" + LScheduleLabel("LikeSurvey") + ".timer";
    unlink(timer.c_str());

    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    const std::time_t now = std::time(nullptr);
    LRunHandedOverSurvey(nullptr);
    const std::string unit = ReadFileBytes(timer);
    bool found = false;
    for (std::time_t when : {now + 120, now + 121}) {
        std::tm local{};
        localtime_r(&when, &local);
        char calendar[64];
        std::strftime(calendar, sizeof calendar, "OnCalendar=%Y-%m-%d %H:%M:00", &local);
        found = found || unit.find(calendar) != std::string::npos;
    }
    EXPECT_TRUE(found) << unit;
    modal.hide();
}

TEST(FrameServicesRun, the_real_program_keeps_the_books_at_its_first_start_only) {
    VD_REQUIRE_TOOLS("timeout");
    PresetFeedbackDone();
    for (const char* name : {"CurrentVersion", "InstallDate", "InstallDateFirst", "PreviousVersion"})
        LSettingsDelete("Settings", name);
    unlink(vd::dock::UserDesktopEntryPath().c_str());
    // Each start runs until the window is surely up, then gets SIGTERM,
    // which ends it as its Quit command does.
    auto start = [] {
        const ToolResult run = RunTool({"env", "LANG=C.UTF-8", "timeout", "-s", "TERM", "8", VD_PROGRAM_PATH});
        EXPECT_EQ(run.exitCode, 124) << run.err;
    };
    start();
    EXPECT_EQ(Setting("CurrentVersion"), kLProgramVersionText);
    const std::string installed = Setting("InstallDate");
    EXPECT_EQ(Setting("InstallDateFirst"), installed);
    EXPECT_NE(ReadFileBytes(vd::dock::UserDesktopEntryPath()).find(VD_PROGRAM_PATH), std::string::npos);
    start();
    EXPECT_EQ(Setting("InstallDate"), installed);
    EXPECT_EQ(Setting("PreviousVersion"), "(none)");
}

// "YYYY-MM-DD hh:mm:ss" of the local time, as faketime and systemd read it.
std::string LocalStamp(std::time_t when, const char* format = "%Y-%m-%d %H:%M:%S") {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string SurveyUnit(const char* extension) {
    return LScheduleUnitFolder() + "/" + LScheduleLabel("LikeSurvey") + extension;
}

// The real program run with the wall clock standing at when (the monotonic
// clock runs on, so its timers fire, and files keep their own times, so the
// program file stays older than its installation), closed once its window is up by a
// second start's "-exit" as a user's Quit closes it. The log of the
// recording browser afterwards.
std::string RunAndCloseAt(std::time_t when) {
    const std::string& browser = DesktopStubsFirstOnPath();
    WriteFileBytes(browser, "");
    LSettingsDelete("Settings", "FirstRun");
    ToolResult run;
    std::atomic<bool> ended = false;
    std::thread program([&run, &ended, when] {
        run = RunTool({"env", "LANG=C.UTF-8", "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1",
                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "timeout", "-s", "KILL", "90",
                       "faketime", "-f", LocalStamp(when), VD_PROGRAM_PATH});
        ended = true;
    });
    EXPECT_TRUE(WaitWhileRunning([] { return Setting("FirstRun") == "1"; }, 60000));
    // A window still starting may not take the command yet: ask again.
    for (int tries = 0; tries < 6 && !ended; ++tries) {
        const ToolResult exit = RunTool({VD_PROGRAM_PATH, "-exit"});
        EXPECT_EQ(exit.exitCode, 0) << exit.err;
        WaitWhileRunning([&] { return ended.load(); }, 10000);
    }
    program.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFileBytes(browser);
}

// Python's reading of an address's query: "key=value" lines in order.
std::string QueryLines(const std::string& url) {
    const std::size_t at = url.find('?');
    const ToolResult run = RunTool({SystemPython(), "-c",
                                    "import sys, urllib.parse\nfor k, v in urllib.parse.parse_qsl(sys.argv[1]):\n"
                                    "    print('%s=%s' % (k, v))\n",
                                    at == std::string::npos ? "" : url.substr(at + 1)});
    return run.out;
}

TEST(FrameServicesRun, on_fresh_settings_a_close_opens_the_thank_you_page_once_and_may_schedule_the_survey) {
    VD_REQUIRE_TOOLS("faketime", "timeout");
    DesktopStubsFirstOnPath();
    // The program's own build day: 100 days later the rule counts in tens
    // of seconds, 2 days later in twos.
    const std::time_t build = LProgramBuildTime();
    auto at = [](std::time_t from, std::time_t period, std::time_t phase) { return from - from % period + phase; };
    struct Case {
        const char* what;
        bool fresh;  // the thank-you page not shown yet
        std::time_t now;
        std::time_t delay;  // 0: no survey scheduled
        const char* soon;   // "Software"/"ShowSurveyNow" afterwards
    } cases[] = {
        {"an odd tenth of a second", true, at(build + 100 * 86400, 20, 30), 172800, "(none)"},
        {"the page once only", false, at(build + 100 * 86400, 20, 40), 0, "(none)"},
        {"an even tenth", true, at(build + 100 * 86400, 20, 60), 45, "1"},
        {"a second the rule passes over", true, at(build + 100 * 86400, 20, 73), 0, "(none)"},
        {"a fresh build, an odd second pair", true, at(build + 2 * 86400, 4, 6), 172800, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fresh) {
            for (const char* name : {"Thanks", "Runs", "RunsSinceLastInstall", "LongTermDays", "CurrentVersion",
                                     "InstallDate", "InstallDateFirst"})
                LSettingsDelete("Settings", name);
        }
        LSettingsDelete("Software", "ShowSurvey");
        LSettingsDelete("Software", "ShowSurveyNow");
        unlink(SurveyUnit(".timer").c_str());
        unlink(SurveyUnit(".service").c_str());
        WriteFileBytes(SystemctlLog(), "");
        const std::string opened = RunAndCloseAt(c.now);
        if (c.fresh) {
            EXPECT_EQ(opened.rfind("https://www.korvanesoftware.com/software/thanks.html?", 0), 0u) << opened;
            EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
            EXPECT_EQ(QueryLines(opened).rfind("software=Vantrel\n", 0), 0u) << opened;
            // The first start installed the program on the faked day.
            EXPECT_EQ(Setting("InstallDateFirst"), std::to_string(c.now));
        } else {
            EXPECT_EQ(opened, "");
        }
        EXPECT_EQ(Setting("Thanks"), "1");
        const std::string timer = ReadFileBytes(SurveyUnit(".timer"));
        if (c.delay == 0) {
            EXPECT_EQ(timer, "");
            EXPECT_EQ(ReadFileBytes(SystemctlLog()), "");
        } else {
            EXPECT_NE(timer.find("OnCalendar=" + LocalStamp(c.now + c.delay, "%Y-%m-%d %H:%M:00")), std::string::npos)
                << timer;
            EXPECT_NE(ReadFileBytes(SurveyUnit(".service"))
                          .find(std::string(VD_PROGRAM_PATH) + "\" -scheduled_launch \"-surveysched\""),
                      std::string::npos)
                << ReadFileBytes(SurveyUnit(".service"));
            EXPECT_NE(ReadFileBytes(SystemctlLog()).find(LScheduleLabel("LikeSurvey") + ".timer"), std::string::npos)
                << ReadFileBytes(SystemctlLog());
        }
        char soon[kLSettingsTextSize];
        LSettingsRead("Software", "ShowSurveyNow", "(none)", soon);
        EXPECT_STREQ(soon, c.soon);
    }
    // The runs left their usage counters as Python's struct reads them: a
    // count, then that many 8-byte records in host order.
    const ToolResult counters =
        RunTool({SystemPython(), "-c",
                 "import struct, sys\ndata = open(sys.argv[1], 'rb').read()\n(n,) = struct.unpack_from('=I', data)\n"
                 "print(n, len(data) == 4 + 8 * n, all(struct.unpack_from('=HHI', data, 4 + 8 * i)[1] == 0 "
                 "for i in range(n)))",
                 TestHome() + "/cache/VantrelCounts.txt"});
    EXPECT_EQ(counters.out, "64 True True\n") << counters.err;
}

// The thank-you page belongs to the user's first run: the first start of a
// new version keeps its books (the previous version noted) and opens no page.
TEST(FrameServicesRun, a_new_versions_first_start_opens_no_second_thank_you_page) {
    VD_REQUIRE_TOOLS("faketime", "timeout");
    DesktopStubsFirstOnPath();
    const std::time_t installed = LProgramBuildTime() - 100 * 86400;
    LSettingsWrite("Settings", "CurrentVersion", "7.50");
    LSettingsWrite("Settings", "InstallDate", std::to_string(installed).c_str());
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(installed).c_str());
    LSettingsWrite("Settings", "Thanks", "1");
    LSettingsWrite("Settings", "Runs", "3");
    LSettingsWrite("Settings", "LongTermDays", "0");
    const std::string opened = RunAndCloseAt(LProgramBuildTime() + 86400);
    EXPECT_EQ(opened, "");
    EXPECT_EQ(Setting("PreviousVersion"), "7.50");
    EXPECT_EQ(Setting("CurrentVersion"), kLProgramVersionText);
    EXPECT_EQ(Setting("Thanks"), "1");
}

TEST(FrameServicesRun, the_thanks_for_using_page_opens_once_at_180_and_once_at_365_days) {
    VD_REQUIRE_TOOLS("faketime", "timeout");
    DesktopStubsFirstOnPath();
    // Installed 100 days before this build, this version's books kept: the
    // runs below stay within the months the start-up version check waits.
    const std::time_t installed = LProgramBuildTime() - 100 * 86400;
    LSettingsWrite("Settings", "CurrentVersion", kLProgramVersionText);
    LSettingsWrite("Settings", "InstallDate", std::to_string(installed + 500 * 86400).c_str());
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(installed).c_str());
    LSettingsWrite("Settings", "Thanks", "1");
    for (const char* name : {"Runs", "LongTermDays"})
        LSettingsDelete("Settings", name);
    struct Case {
        int days;
        bool opens;
    } cases[] = {{179, false}, {180, true}, {300, false}, {365, true}, {400, false}};
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        const std::string opened = RunAndCloseAt(installed + c.days * 86400 + 3600);
        if (c.opens) {
            EXPECT_EQ(opened.rfind("https://www.korvanesoftware.com/software/thanksforusing.html?", 0), 0u) << opened;
            const std::string query = QueryLines(opened.substr(0, opened.size() - 1));
            EXPECT_NE(query.find("\ndays=" + std::to_string(c.days) + "\nruns=" + std::to_string(runs) + "\n"),
                      std::string::npos)
                << query;
            EXPECT_EQ(Setting("LongTermDays"), std::to_string(c.days));
        } else {
            EXPECT_EQ(opened, "");
        }
        EXPECT_EQ(Setting("Runs"), std::to_string(++runs));
    }
}

}  // namespace
