// The feedback at the end of a run as a user meets it, with a recording
// xdg-open and a recording systemctl first on PATH and Python's http.server
// over TLS on 127.0.0.1 playing the maker's host: the comment report reaches
// the server as the form body Python's parser reads back (blanks, '&' and
// non-ASCII text encoded once, "platform=Linux", the usage code) and a short
// comment sends nothing; on a fresh settings file the thank-you page opens
// once; on the seconds the rule picks the survey's timer is written at its
// delay; the thanks-for-using page opens once at 180 and once at 365 days;
// the rating prompt comes at the tenth run only and a choice opens the
// rating page with its keys in order; the survey wizard's answers.
#include "app/dialogs/feedback/feedback_prompts.h"
#include "app/dialogs/feedback/feedback_pages.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/dialogs/feedback/feedback_survey.h"
#include "foundation/settings_store.h"
#include "install/update_check.h"
#include "install/usage_counters.h"
#include "platform/launch_schedule/launch_schedule.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/net/net_test_support.h"
#include "ui/controls/prompts/multi_choice_dialog.h"

namespace {

using namespace vd::test;

// Python's reading of a query or form body: "key=value" lines in order,
// values decoded.
std::string PythonQuery(const std::string& query) {
    const ToolResult run =
        RunTool({SystemPython(), "-c",
                 "import sys, urllib.parse\nfor k, v in urllib.parse.parse_qsl(sys.argv[1], keep_blank_values=True):\n"
                 "    print('%s=%s' % (k, v))\n",
                 query});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

std::string QueryOf(const std::string& url) {
    const std::size_t at = url.find('?');
    return at == std::string::npos ? std::string() : url.substr(at + 1);
}

std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead(section, name, "(none)", value) ? value : "(none)";
}

class FeedbackPrompts : public OwnerWindowTest {
protected:
    void SetUp() override {
        OwnerWindowTest::SetUp();
        LResetUsageCountersForTesting();
        LSetSurveyProgramForTesting("/opt/vantrel/vantrel-dictate");
        for (const char* name : {"Thanks", "LongTermDays", "Runs", "RunsSinceLastInstall", "InstallDateFirst"})
            LSettingsDelete("Settings", name);
        for (const char* name : {"ShowSurvey", "ShowSurveyNow", "Ref", "SVar", "IID"})
            LSettingsDelete("Software", name);
        // An old build: the survey rule counts in tens of seconds.
        LSetBuildTimeForTesting(std::time(nullptr) - 100 * 86400);
        unlink(TimerUnit().c_str());
        LSharedSettingsSet("Web", "Host", m_host.c_str());
    }
    void TearDown() override {
        LSetBuildTimeForTesting(0);
        LSetSurveyProgramForTesting(nullptr);
        OwnerWindowTest::TearDown();
    }
    static std::string TimerUnit() {
        return LScheduleUnitFolder() + "/" + LScheduleLabel(kLSurveyLaunchName) + ".timer";
    }
    bool StartServer() {
        const auto& ca = vd::nettest::MakeTestCa();
        if (!ca.ok) return false;
        m_posts = MakeTempDir("posts") + "/log";
        WriteFileBytes(m_posts, "");
        if (!m_server.Start({SystemPython(), std::string(VD_TEST_DATA_DIR) + "/form_post_fixture.py", ca.certFile,
                             ca.keyFile, m_posts},
                            "PORT "))
            return false;
        m_host = "localhost:" + std::to_string(m_server.Port());
        LSharedSettingsSet("Web", "Host", m_host.c_str());
        return true;
    }
    std::string Page(const char* path) const { return "https://" + m_host + path; }

    vd::nettest::Server m_server;
    std::string m_posts;
    std::string m_host = "www.korvanesoftware.com";
};

TEST_F(FeedbackPrompts, a_comment_reaches_the_server_as_the_form_body_and_a_short_one_sends_nothing) {
    ASSERT_TRUE(StartServer());
    LCountUsage(0x31);
    const char* comment = "It fails & stops: caf\xC3\xA9 ok";
    ASSERT_EQ(LSendCommentReport(comment), 0);
    ASSERT_TRUE(WaitWhileRunning([&] { return !ReadFileBytes(m_posts).empty(); }, 10000));
    const std::string line = ReadFileBytes(m_posts);
    const std::string prefix = "/software/report.php application/x-www-form-urlencoded ";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
    const std::string body = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    EXPECT_EQ(body,
              "software=Vantrel&version=8.02&report=COMMENT&text=COMMENT-It%20fails%20%26%20stops%3A%20caf%C3%A9%20ok"
              "&language=en&platform=Linux&usage=003101");
    EXPECT_EQ(PythonQuery(body), std::string("software=Vantrel\nversion=8.02\nreport=COMMENT\ntext=COMMENT-") +
                                     comment + "\nlanguage=en\nplatform=Linux\nusage=003101\n");

    // Ten characters (one of them two bytes) are too few; eleven are sent.
    WriteFileBytes(m_posts, "");
    EXPECT_EQ(LSendCommentReport("caf\xC3\xA9 12345"), 1);
    EXPECT_EQ(LSendCommentReport(""), 1);
    EXPECT_EQ(LSendCommentReport("caf\xC3\xA9 123456"), 0);
    ASSERT_TRUE(WaitWhileRunning([&] { return !ReadFileBytes(m_posts).empty(); }, 10000));
    QTest::qWait(300);
    const std::string posts = ReadFileBytes(m_posts);
    EXPECT_EQ(std::count(posts.begin(), posts.end(), '\n'), 1) << posts;
    EXPECT_NE(posts.find("text=COMMENT-caf%C3%A9%20123456&"), std::string::npos) << posts;
}

TEST_F(FeedbackPrompts, the_comment_text_is_encoded_as_python_quotes_it_with_only_the_exclamation_mark_added) {
    for (const char* text :
         {"a!b~c.d_e-f", "*'()/+=?#%", "tab\there\r\nline", "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9", "100% & more"}) {
        SCOPED_TRACE(text);
        const ToolResult quoted =
            RunTool({SystemPython(), "-c",
                     "import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe='!'), end='')", text});
        ASSERT_EQ(quoted.exitCode, 0) << quoted.err;
        EXPECT_EQ(LCommentReportBody(text), "software=Vantrel&version=8.02&report=COMMENT&text=COMMENT-" + quoted.out +
                                                "&language=en&platform=Linux");
    }
}

TEST_F(FeedbackPrompts, the_thank_you_page_opens_once_and_the_chosen_seconds_schedule_the_survey) {
    // A second the rule passes over (not a multiple of 10): the page only.
    std::time_t now = (std::time(nullptr) / 10) * 10 + 3;
    LRunExitFeedback(m_owner.get(), now);
    EXPECT_EQ(BrowserLogOnceSettled(LThanksPageUrl() + "\n"), LThanksPageUrl() + "\n");
    EXPECT_EQ(Setting("Settings", "Thanks"), "1");
    EXPECT_EQ(Setting("Settings", "Runs"), "1");
    EXPECT_EQ(Setting("Settings", "RunsSinceLastInstall"), "1");
    EXPECT_FALSE(ReadFileBytes(TimerUnit()).size());
    const std::string query = PythonQuery(QueryOf(LThanksPageUrl()));
    EXPECT_EQ(query.substr(0, 17), "software=Vantrel\n") << query;

    // Never again.
    WriteFileBytes(RecordingBrowserFirstOnPath(), "");
    LRunExitFeedback(m_owner.get(), now + 7);
    EXPECT_EQ(BrowserLogOnceSettled(""), "");
    EXPECT_EQ(Setting("Settings", "Runs"), "2");

    // On a fresh settings file, the seconds the rule picks: an odd tenth
    // schedules the survey two days later, an even one 45 seconds later and
    // brings it forward.
    struct Case {
        std::time_t buildAge;
        std::time_t now;
        std::time_t delay;
        const char* soon;
    } cases[] = {
        {100 * 86400, (std::time(nullptr) / 20) * 20 + 10, 172800, "(none)"},
        {100 * 86400, (std::time(nullptr) / 20) * 20 + 20, 45, "1"},
        {2 * 86400, (std::time(nullptr) / 4) * 4 + 2, 172800, "(none)"},
        {2 * 86400, (std::time(nullptr) / 4) * 4 + 4, 45, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        LSettingsDelete("Settings", "Thanks");
        LSettingsDelete("Software", "ShowSurveyNow");
        unlink(TimerUnit().c_str());
        LSetBuildTimeForTesting(c.now - c.buildAge);
        LRunExitFeedback(m_owner.get(), c.now);
        const std::string timer = ReadFileBytes(TimerUnit());
        const std::time_t when = c.now + c.delay;
        std::tm local{};
        localtime_r(&when, &local);
        char calendar[64];
        std::strftime(calendar, sizeof calendar, "OnCalendar=%Y-%m-%d %H:%M:00", &local);
        EXPECT_NE(timer.find(calendar), std::string::npos) << timer;
        const std::string service =
            ReadFileBytes(LScheduleUnitFolder() + "/" + LScheduleLabel(kLSurveyLaunchName) + ".service");
        EXPECT_NE(service.find("/opt/vantrel/vantrel-dictate\" -scheduled_launch \"-surveysched\""), std::string::npos)
            << service;
        EXPECT_EQ(Setting("Software", "ShowSurveyNow"), c.soon);
    }
}

TEST_F(FeedbackPrompts, the_thanks_for_using_page_opens_once_at_180_and_once_at_365_days) {
    LSettingsWrite("Settings", "Thanks", "1");
    const std::time_t installed = std::time(nullptr) - 400 * 86400;
    LSettingsWrite("Settings", "InstallDateFirst", std::to_string(installed).c_str());
    struct Case {
        int days;
        bool opens;
        const char* stored;
    } cases[] = {
        {179, false, "(none)"}, {180, true, "180"},  {200, false, "180"}, {300, false, "180"},
        {365, true, "365"},     {366, false, "365"}, {800, false, "365"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        WriteFileBytes(RecordingBrowserFirstOnPath(), "");
        const int runsBefore = LSettingsReadInt("Settings", "Runs", 0);
        const std::string expected = c.opens ? LLongTermThanksPageUrl(c.days) + "\n" : "";
        LRunExitFeedback(m_owner.get(), installed + c.days * 86400 + 7);
        const std::string opened = BrowserLogOnceSettled(expected);
        if (c.opens) {
            // The usage code is picked at random: compare the rest.
            EXPECT_NE(opened.find("/software/thanksforusing.html?software=Vantrel&"), std::string::npos) << opened;
            EXPECT_NE(opened.find("&days=" + std::to_string(c.days) + "&runs=" + std::to_string(runsBefore) + "\n"),
                      std::string::npos)
                << opened;
        } else {
            EXPECT_EQ(opened, "");
        }
        EXPECT_EQ(Setting("Settings", "LongTermDays"), c.stored);
    }
}

TEST_F(FeedbackPrompts, the_rating_prompt_comes_at_the_tenth_run_only_and_a_choice_opens_its_page) {
    LSettingsWrite("Settings", "Thanks", "1");
    LSettingsWrite("Software", "Ref", "mag&1");
    LSettingsWrite("Software", "IID", "77");
    LCountUsage(0x42);
    struct Case {
        int runsBefore;
        int choice;  // -1: closed
        bool prompted;
        std::string opened;
    } cases[] = {
        {8, 0, false, ""},
        {9, 1, true,
         Page("/software/rateit.html") + "?software=Vantrel&appname=Vantrel%20Dictate%20Digital%20Dictation"
                                         "%20Software&version=8.02&rating=2&os=Linux&lang=en&base=vantrel"
                                         "&domain=korvane&ref=mag%261&instby=dl&iid=77&usage=004201\n"},
        {9, -1, true, ""},
        {10, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runsBefore);
        WriteFileBytes(RecordingBrowserFirstOnPath(), "");
        LSettingsWrite("Settings", "Runs", std::to_string(c.runsBefore).c_str());
        WhenShown<LChoiceDialog> prompt([&](LChoiceDialog* dialog) {
            KeepPicture(dialog->NativeWindow()->grab().toImage(), "feedback_rating_prompt");
            if (c.choice < 0)
                dialog->EndModal(kCommandCancel);
            else
                Click(dialog, kChoiceFirstButtonId + c.choice);
        });
        LRunExitFeedback(m_owner.get(), (std::time(nullptr) / 10) * 10 + 3);
        EXPECT_EQ(prompt.seen, c.prompted);
        EXPECT_EQ(Setting("Settings", "Runs"), std::to_string(c.runsBefore + 1));
        EXPECT_EQ(BrowserLogOnceSettled(c.opened), c.opened);
    }
    const std::string keys = PythonQuery(QueryOf(cases[1].opened.substr(0, cases[1].opened.size() - 1)));
    EXPECT_EQ(keys, "software=Vantrel\nappname=Vantrel Dictate Digital Dictation Software\nversion=8.02\nrating=2\n"
                    "os=Linux\nlang=en\nbase=vantrel\ndomain=korvane\nref=mag&1\ninstby=dl\niid=77\nusage=004201\n");
}

// The survey wizard on screen, once it is ready; else null.
LWizard* ShownWizard() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return nullptr;
    for (QWidget* child : modal->findChildren<QWidget*>())
        if (auto* wizard = dynamic_cast<LWizard*>(LGetWindowFromView(child)); wizard && wizard->IsReady())
            return wizard;
    return nullptr;
}

// Runs the steps on the survey's pages in turn as a user does, each once
// the page shows; answers the survey's result.
bool RunSurvey(LWindow* owner, std::vector<std::function<void(LWizard*, LWizardPage*)>> steps,
               const std::string& picture, std::function<bool()> run = {}) {
    std::size_t next = 0;
    QTimer timer;
    timer.setInterval(50);
    int lastTab = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        LWizard* wizard = ShownWizard();
        if (!wizard || next >= steps.size() || !wizard->TabView()) return;
        const int tab = wizard->TabView()->GetCurrentTab();
        if (tab == lastTab) return;
        LWizardPage* page = wizard->TabView()->getCurrentWizardPage();
        if (!page || !page->RootView() || !page->RootView()->isVisible()) return;
        lastTab = tab;
        KeepPicture(wizard->NativeWindow()->grab().toImage(), picture + "_page" + std::to_string(tab + 1));
        steps[next++](wizard, page);
    });
    timer.start();
    const bool again = run ? run() : LRunSurveyDialog(owner);
    EXPECT_EQ(next, steps.size());
    return again;
}

void ClickIn(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    ASSERT_NE(control, nullptr) << id;
    ASSERT_TRUE(control->isVisible()) << id;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// Types text into page 2's comment field as a user does.
void TypeComment(LWizardPage* page, const char* text) {
    QWidget* edit = Control(page, 202);
    ASSERT_NE(edit, nullptr);
    QWidget* typed = edit;
    for (QWidget* child : edit->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus) typed = child;
    typed->setFocus();
    QTest::keyClicks(typed, text);
}

TEST_F(FeedbackPrompts, the_survey_answers_open_the_like_it_page_post_the_comment_or_ask_later) {
    ASSERT_TRUE(StartServer());
    LSettingsWrite("Software", "SVar", "b 2");
    // "Yes": the like-it page, and the survey is over.
    EXPECT_FALSE(RunSurvey(m_owner.get(), {[](LWizard*, LWizardPage* page) { ClickIn(page, 112); }}, "survey_liked"));
    const std::string liked = Page("/software/likeit.html") +
                              "?software=Vantrel&version=8.02MAC&appname=Vantrel%20Dictate%20Digital%20Dictation"
                              "%20Software&domain=korvane&base=vantrel&email=&svar=b%202\n";
    EXPECT_EQ(BrowserLogOnceSettled(liked), liked);
    EXPECT_EQ(Setting("Software", "ShowSurvey"), "(none)");

    // "No": page 2 takes the comment; Submit posts it.
    EXPECT_FALSE(RunSurvey(m_owner.get(),
                           {[](LWizard*, LWizardPage* page) { ClickIn(page, 113); },
                            [](LWizard* wizard, LWizardPage* page) {
                                TypeComment(page, "It crashed twice & lost nothing");
                                EXPECT_EQ(Control(wizard, kCommandFinish)->property("text").toString(), "Submit");
                                ClickIn(wizard, kCommandFinish);
                            }},
                           "survey_comment"));
    ASSERT_TRUE(WaitWhileRunning([&] { return !ReadFileBytes(m_posts).empty(); }, 10000));
    EXPECT_NE(ReadFileBytes(m_posts).find("text=COMMENT-It%20crashed%20twice%20%26%20lost%20nothing&"),
              std::string::npos)
        << ReadFileBytes(m_posts);

    // "Ask Me Later" with no answer keeps the survey for the next end of a
    // run; "I don't remember" asks for a normal start.
    EXPECT_FALSE(RunSurvey(m_owner.get(), {[](LWizard* wizard, LWizardPage*) {
                               EXPECT_EQ(Control(wizard, kCommandFinish)->property("text").toString(), "Ask Me Later");
                               ClickIn(wizard, kCommandFinish);
                           }},
                           "survey_later"));
    EXPECT_EQ(Setting("Software", "ShowSurvey"), "1");
    LSettingsDelete("Software", "ShowSurvey");
    EXPECT_TRUE(RunSurvey(m_owner.get(), {[](LWizard*, LWizardPage* page) { ClickIn(page, 114); }}, "survey_again"));
    EXPECT_EQ(Setting("Software", "ShowSurvey"), "(none)");
}

// A server that takes the connection and never answers (the post would wait
// its 17 s): Submit returns at once, the window stays live while the comment
// is on its way (a timer fires), and Cancel then ends the survey, stopping
// the post.
TEST_F(FeedbackPrompts, a_server_that_never_answers_keeps_the_survey_window_live) {
    using Clock = std::chrono::steady_clock;
    vd::nettest::LoopbackListener silent;  // never accepts: the handshake never comes
    m_host = "localhost:" + std::to_string(silent.port);
    LSharedSettingsSet("Web", "Host", m_host.c_str());
    Clock::duration submitTook{};
    Clock::time_point submitted;
    bool fired = false;
    EXPECT_FALSE(RunSurvey(m_owner.get(),
                           {[](LWizard*, LWizardPage* page) { ClickIn(page, 113); },
                            [&](LWizard* wizard, LWizardPage* page) {
                                TypeComment(page, "It crashed twice & lost nothing");
                                submitted = Clock::now();
                                ClickIn(wizard, kCommandFinish);
                                submitTook = Clock::now() - submitted;
                                QTimer::singleShot(200, [&fired, wizard] {
                                    fired = true;
                                    ClickIn(wizard, kCommandCancel);
                                });
                            }},
                           "survey_silent_server"));
    const auto ended = Clock::now() - submitted;
    EXPECT_TRUE(fired);
    EXPECT_LT(submitTook, std::chrono::seconds(5));
    EXPECT_LT(ended, std::chrono::seconds(12));
}

TEST_F(FeedbackPrompts, a_launch_for_the_survey_waits_when_it_was_brought_forward_and_runs_otherwise) {
    std::vector<std::string> plain = {"vd", "-testapi"};
    EXPECT_TRUE(LRunScheduledSurveyStep(plain));
    EXPECT_EQ(plain.size(), 2u);

    // Brought forward: no survey now, it comes at the end of the next run.
    LSettingsWrite("Software", "ShowSurveyNow", "1");
    std::vector<std::string> args = {"vd", "-scheduled_launch", "-surveysched"};
    EXPECT_FALSE(LRunScheduledSurveyStep(args));
    EXPECT_EQ(Setting("Software", "ShowSurvey"), "1");
    EXPECT_EQ(Setting("Software", "ShowSurveyNow"), "1");
    // The end of that run shows it, with "Ask me next time." in place of
    // "I don't remember"; the run is not counted.
    LSettingsWrite("Settings", "Thanks", "1");
    RunSurvey(m_owner.get(), {[](LWizard*, LWizardPage* page) {
                  EXPECT_EQ(Control(page, 114), nullptr);
                  ClickIn(page, 115);
              }},
              "survey_next_time", [&] {
                  LRunExitFeedback(m_owner.get(), (std::time(nullptr) / 10) * 10 + 3);
                  return false;
              });
    EXPECT_EQ(Setting("Software", "ShowSurvey"), "(none)");
    EXPECT_EQ(Setting("Software", "ShowSurveyNow"), "(none)");
    EXPECT_EQ(Setting("Settings", "Runs"), "(none)");

    // A launch for the survey: "I don't remember" starts the program as
    // usual, without the switches.
    args = {"vd", "-scheduled_launch", "-surveysched"};
    bool goesOn = false;
    RunSurvey(m_owner.get(), {[](LWizard*, LWizardPage* page) { ClickIn(page, 114); }}, "survey_launch", [&] {
        goesOn = LRunScheduledSurveyStep(args);
        return goesOn;
    });
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(args, std::vector<std::string>{"vd"});
}

}  // namespace
