// The update check as a user meets it, against Python's http.server over
// TLS on 127.0.0.1 playing the maker's host, with a recording xdg-open first
// on PATH: the menu check's three outcomes and what View, Sign Up and the
// release-page choice open (a "javascript:" page never reaches the browser);
// a server that never answers ends at the check's time-out while a window's
// timer keeps firing; the quiet start-up check answers from the cached
// version without a request, runs once per system version, and a Cancel in
// its progress dialog ends the start-up.
#include "app/dialogs/about/update_check.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "foundation/settings_store.h"
#include "install/update_check.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/install/version_server_support.h"
#include "ui/controls/prompts/multi_choice_dialog.h"
#include "ui/controls/prompts/progress_dialog.h"

namespace {

using namespace vd::test;

// Collects the titles of the message boxes in the order they were shown, which is how each case
// names the dialogs it expects.
std::vector<std::string> Titles(const MessageBoxAnswers& answers) {
    std::vector<std::string> titles;
    for (const SeenMessageBox& box : answers.seen)
        titles.push_back(box.title);
    return titles;
}

class UpdateCheck : public OwnerWindowTest {
protected:
    void SetUp() override {
        OwnerWindowTest::SetUp();
        // Deleting NewerVersion, OSCheck and VersionCheckAfterCrash keeps one run's stored state
        // from steering the next check.
        for (const char* name : {"NewerVersion", "OSCheck", "VersionCheckAfterCrash"})
            LSettingsDelete("Settings", name);
    }
    void TearDown() override {
        // Both overrides are reset before the base TearDown, so later tests do not inherit this
        // test's os-release file or build time.
        LSetOsReleasePathForTesting(nullptr);
        LSetBuildTimeForTesting(0);
        OwnerWindowTest::TearDown();
    }
    std::string Page(const char* path) const { return "https://" + m_server.Host() + path; }
    std::string VersionFile(const char* version, const std::string& info) const {
        return std::string("version=") + version + (info.empty() ? "" : "&info=" + info) +
               "&download=" + Page("/vantrel/download.zip") + "\n";
    }

    VersionServer m_server;
};

TEST_F(UpdateCheck, the_menu_check_tells_newer_current_or_no_information_and_opens_only_web_pages) {
    ASSERT_TRUE(m_server.Start());
    struct Case {
        const char* what;
        const char* version;
        std::string info;
        std::deque<std::string> answers;
        std::vector<std::string> titles;
        // The cases also use -2, for a release-page choice that must never appear: choice.seen is
        // expected only when choice is not -2.
        int choice;  // -1: the release-page choice is closed; else its index
        std::string opened;
    } cases[] = {
        {"newer, View",
         "8.05",
         Page("/vantrel/new.html"),
         {"View"},
         {"Updated Version Available"},
         -2,
         Page("/vantrel/new.html") + "\n"},
        {"newer, Cancel", "8.05", Page("/vantrel/new.html"), {"Cancel"}, {"Updated Version Available"}, -2, ""},
        {"newer, a script page",
         "9",
         "javascript:alert(1)",
         {"View", "OK"},
         {"Updated Version Available", "Vantrel Dictate"},
         -2,
         ""},
        {"current, Maybe Later", "8.02", Page("/vantrel/new.html"), {"Maybe Later"}, {"Version Current"}, -1, ""},
        {"current, Sign Up and Twitter",
         "8.02",
         Page("/vantrel/new.html"),
         {"Sign Up"},
         {"Version Current"},
         1,
         Page("/software/newsletter.html") + "?software=Vantrel&appname=Vantrel%20Dictate&version=8.02MAC\n" +
             kLTwitterPageUrl + "\n"},
        {"no info", "8.05", "", {}, {"No Version Information"}, -2, ""},
    };
    // In the script-page case View is answered, but nothing is opened and a second box, answered
    // OK, carries the program's title; in the Sign Up case choice 1 opens the newsletter page,
    // with program and version in its query, and then kLTwitterPageUrl.
    for (const Case& c : cases) {
        m_server.Serve(VersionFile(c.version, c.info));
        // The browser log is emptied before each case, so the comparison sees only what this case
        // opened.
        WriteFileBytes(RecordingBrowserFirstOnPath(), "");
        MessageBoxAnswers answers(c.answers);
        answers.picture = std::string("update_check_") + c.what;
        // The choice dialog is answered from inside its own showing: a negative choice ends it
        // with Cancel, otherwise the button at kChoiceFirstButtonId plus the index is clicked.
        WhenShown<LChoiceDialog> choice([&](LChoiceDialog* dialog) {
            KeepPicture(dialog->NativeWindow()->grab().toImage(), "update_check_release_pages");
            if (c.choice < 0)
                dialog->EndModal(kCommandCancel);
            else
                Click(dialog, kChoiceFirstButtonId + c.choice);
        });
        LCheckForUpdates(m_owner.get());
        EXPECT_EQ(Titles(answers), c.titles) << c.what;
        EXPECT_EQ(choice.seen, c.choice != -2) << c.what;
        SettleAndSweep();
        EXPECT_EQ(BrowserLogOnceSettled(c.opened), c.opened) << c.what;
    }
    // One version request per case, the no-information case included, shows that every menu check
    // asked the server once.
    EXPECT_EQ(m_server.VersionRequests(), static_cast<int>(std::size(cases)));
}

TEST_F(UpdateCheck, a_server_that_never_answers_ends_at_the_time_out_while_timers_keep_firing) {
    ASSERT_TRUE(m_server.Start(120.0));
    m_server.Serve(VersionFile("8.05", Page("/vantrel/new.html")));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // The timer ticks every 100 ms on the main loop; had the check blocked the loop, ticks would
    // stay near zero.
    timer.start(100);
    MessageBoxAnswers answers;
    WhenShown<LProgressDialog> progress([](LProgressDialog* dialog) {
        KeepPicture(dialog->NativeWindow()->grab().toImage(), "update_check_progress");
    });
    QElapsedTimer clock;
    clock.start();
    LCheckForUpdates(m_owner.get());
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_EQ(Titles(answers), std::vector<std::string>{"No Version Information"});
    EXPECT_TRUE(progress.seen);
    // The lower bound allows 0.5 s of slack below the time-out, and the 60 s upper bound shows
    // that the check did not wait for the server.
    EXPECT_GE(seconds, kLVersionFetchTimeoutMs / 1000.0 - 0.5);
    EXPECT_LT(seconds, 60.0);
    // The main loop ran all along: about ten ticks a second.
    EXPECT_GT(ticks, static_cast<int>(seconds * 5));
}

class StartupCheck : public UpdateCheck {
protected:
    void SetUp() override {
        UpdateCheck::SetUp();
        // A build old enough for the check to run.
        LSetBuildTimeForTesting(LTimeAddMonths(std::time(nullptr), -24));
        SetSystem("12");
    }
    // Each call writes a fresh os-release with the given VERSION_ID in a new temporary directory
    // and points the check at it.
    void SetSystem(const char* version) {
        m_osRelease = MakeTempDir("os") + "/os-release";
        WriteFileBytes(m_osRelease, std::string("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"") + version + "\"\n");
        LSetOsReleasePathForTesting(m_osRelease.c_str());
    }
    std::string m_osRelease;
};

TEST_F(StartupCheck, a_cached_newer_version_answers_without_a_request_once_per_system_version) {
    ASSERT_TRUE(m_server.Start());
    m_server.Serve(VersionFile("8.05", Page("/vantrel/new.html")));
    // The cached 805 is newer than the running 8.02, so the box appears without a request to the
    // server.
    LSettingsWrite("Settings", "NewerVersion", "805");
    {
        MessageBoxAnswers answers({"Maybe later"});
        EXPECT_TRUE(LRunStartupVersionCheck(false));
        ASSERT_EQ(Titles(answers), std::vector<std::string>{"Updated Version Available"});
        EXPECT_NE(answers.seen[0].text.find("Download the new version from https://" + m_server.Host()),
                  std::string::npos)
            << answers.seen[0].text;
    }
    EXPECT_EQ(m_server.VersionRequests(), 0);
    // OSCheck records the system version the check ran on: VERSION_ID 12 is kept as 1200, and 13
    // later as 1300.
    EXPECT_EQ(LSettingsReadInt("Settings", "OSCheck", -1), 1200);
    {
        // The same system: no check, no question.
        MessageBoxAnswers answers;
        EXPECT_TRUE(LRunStartupVersionCheck(false));
        EXPECT_TRUE(answers.seen.empty());
    }
    // After the system's upgrade it asks again; getting the new version
    // ends this start and opens the product page.
    SetSystem("13");
    MessageBoxAnswers answers({"Get New Version"});
    // Choosing Get New Version makes the start-up check return false and opens the product page,
    // not the release page.
    EXPECT_FALSE(LRunStartupVersionCheck(true));
    EXPECT_EQ(Titles(answers), std::vector<std::string>{"Updated Version Available"});
    EXPECT_EQ(LSettingsReadInt("Settings", "OSCheck", -1), 1300);
    SettleAndSweep();
    const std::string productPage = Page("/vantrel/index.html") + "\n";
    EXPECT_EQ(BrowserLogOnceSettled(productPage), productPage);
    EXPECT_EQ(m_server.VersionRequests(), 0);
}

TEST_F(StartupCheck, an_old_cached_version_is_fetched_again_and_kept) {
    ASSERT_TRUE(m_server.Start());
    struct Case {
        const char* cached;
        const char* served;
        const char* kept;
        size_t boxes;
    } cases[] = {{"802", "8.02", "802", 0}, {"", "8.03", "803", 1}};
    // A cached 802 equals the running version, so it is fetched again, the served 8.02 keeps 802
    // and no box shows; an empty cache fetches 8.03, stores it as 803 and shows one box.
    for (const Case& c : cases) {
        // OSCheck is cleared each round, since a mark for the same system would skip the check.
        LSettingsDelete("Settings", "OSCheck");
        LSettingsWrite("Settings", "NewerVersion", c.cached);
        m_server.Serve(VersionFile(c.served, Page("/vantrel/new.html")));
        const int before = m_server.VersionRequests();
        MessageBoxAnswers answers({"Maybe later"});
        EXPECT_TRUE(LRunStartupVersionCheck(false)) << c.served;
        EXPECT_EQ(m_server.VersionRequests(), before + 1) << c.served;
        EXPECT_EQ(answers.seen.size(), c.boxes) << c.served;
        char kept[kLSettingsTextSize];
        LSettingsRead("Settings", "NewerVersion", "", kept);
        EXPECT_STREQ(kept, c.kept);
        EXPECT_EQ(LSettingsReadInt("Settings", "OSCheck", -1), 1200) << c.served;
    }
}

TEST_F(StartupCheck, cancelling_its_progress_dialog_ends_the_start_up) {
    ASSERT_TRUE(m_server.Start(120.0));
    m_server.Serve(VersionFile("8.05", Page("/vantrel/new.html")));
    MessageBoxAnswers answers;
    WhenShown<LProgressDialog> cancel([](LProgressDialog* dialog) {
        EXPECT_STREQ(dialog->Title(), "Checking for Updates");
        QTest::keyClick(dialog->NativeWindow(), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    // Escape in the progress dialog cancels it, and the start-up check returns false well within
    // the 10 s bound.
    EXPECT_FALSE(LRunStartupVersionCheck(false));
    EXPECT_TRUE(cancel.seen);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(answers.seen.empty());
    // A cancelled check leaves OSCheck unset (-1 is the read's default), so the next start-up
    // checks again.
    EXPECT_EQ(LSettingsReadInt("Settings", "OSCheck", -1), -1);
}

}  // namespace
