// The frame's install services as start-up calls them, in a fresh home: the
// first start of a version does the bookkeeping (settings as listed, the
// shared folder filled, the desktop entry written), a second start changes
// nothing in the settings file (cmp), the installer switch does it again;
// the About command shows one box and raises it again; each share command
// opens its page with the frame's own address (Python decodes the status
// back to its text) and an unknown id opens nothing. The real program does
// the same at its first start and nothing at its second.
#include "app/main/frame_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/dialogs/feedback_share.h"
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
    // A recording systemctl first on PATH.
    const std::string bin = MakeTempDir("systemctl");
    WriteFileBytes(bin + "/systemctl", "#!/bin/sh\nexit 0\n");
    chmod((bin + "/systemctl").c_str(), 0700);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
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
    setenv("PATH", path.c_str(), 1);
}

TEST(FrameServicesRun, the_real_program_keeps_the_books_at_its_first_start_only) {
    VD_REQUIRE_TOOLS("timeout");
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

}  // namespace
