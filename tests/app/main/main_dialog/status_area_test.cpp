// The status bar's message part on its own, with a fake host in place of the
// window: the two status lines and the percentage composed into one text,
// nothing drawn before the status bar is up, a message held against the
// banner, and a job's message in a box with the lines ended.
#include "app/main/main_dialog/status_area.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

class FakeHost : public VDStatusAreaHost {
public:
    bool shown = true;
    bool open = true;
    std::string text;
    bool image = false;
    // The timers armed (id -> ms) and killed.
    std::map<int, int> timers;
    std::vector<int> killed;
    std::vector<std::string> boxes;

    bool StatusBarShown() override { return shown; }
    void SetStatusPartText(const char* t) override { text = t; }
    void SetStatusPartImage(const LGuiImage* i) override { image = i != nullptr; }
    void SetStatusTimer(int id, int ms) override { timers[id] = ms; }
    void KillStatusTimer(int id) override {
        timers.erase(id);
        killed.push_back(id);
    }
    bool StatusWindowOpen() override { return open; }
    void ShowProgramMessageBox(const char* t, const LDictationReport* about) override {
        boxes.emplace_back(about ? VDStatusArea::NamedMessage(t, DictationNameNow(*about), about->done) : t);
    }
    std::string DictationNameNow(const LDictationReport& about) override {
        const auto named = names.find(about.fileNumber);
        return named == names.end() ? about.name : named->second;
    }
    // The dictations' names now, by file number (those left out are gone).
    std::map<std::uint32_t, std::string> names;
};

class StatusArea : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override { LSettingsWrite("Settings", "ErrorTone", "0"); }

    FakeHost host;
    VDStatusArea area{host};
};

TEST_F(StatusArea, composes_the_two_lines_and_the_percentage) {
    struct Step {
        std::function<void(VDStatusArea&)> act;
        const char* shown;
    };
    const Step steps[] = {
        {[](VDStatusArea& a) { a.SetStatusText("Sending 12.ddf", 0); }, "Sending 12.ddf"},
        {[](VDStatusArea& a) { a.SetStatusText("to the typist", 1); }, "Sending 12.ddf to the typist"},
        {[](VDStatusArea& a) { a.SetProgress(0.375); }, "Sending 12.ddf to the typist 37%"},
        {[](VDStatusArea& a) { a.SetStatusText("ignored", 2); }, "Sending 12.ddf to the typist 37%"},
        {[](VDStatusArea& a) { a.SetStatusText("ignored", -1); }, "Sending 12.ddf to the typist 37%"},
        {[](VDStatusArea& a) { a.SetProgress(1.5); }, "Sending 12.ddf to the typist 100%"},
        {[](VDStatusArea& a) { a.SetProgress(-0.2); }, "Sending 12.ddf to the typist"},
        {[](VDStatusArea& a) { a.SetStatusText(nullptr, 1); }, "Sending 12.ddf"},
        {[](VDStatusArea& a) { a.SetStatusText("", 0); }, ""},
    };
    for (const Step& step : steps) {
        step.act(area);
        EXPECT_EQ(area.ShownMessage(), step.shown);
        EXPECT_EQ(host.text, step.shown);
    }
    // A status line shows without the error icon.
    EXPECT_FALSE(host.image);
}

TEST_F(StatusArea, a_message_that_is_no_failure_shows_without_the_failures_picture) {
    area.ShowMessage("Not saved: the marked dictations wait for their folder to take them.", true);
    EXPECT_TRUE(host.image);
    area.ShowMessage("The changes not saved before are now saved.", false);
    EXPECT_EQ(host.text, "The changes not saved before are now saved.");
    EXPECT_FALSE(host.image);
}

TEST_F(StatusArea, composes_but_draws_nothing_before_the_status_bar_is_up) {
    host.shown = false;
    area.SetStatusText("Checking", 0);
    area.SetProgress(0.5);
    EXPECT_EQ(area.ShownMessage(), "Checking 50%");
    EXPECT_EQ(host.text, "");
    // The message is held all the same.
    EXPECT_EQ(host.timers.count(VDStatusArea::kTimerMessageHold), 1u);
}

TEST_F(StatusArea, a_held_message_keeps_the_banner_away_until_its_hold_ends) {
    area.SetStatusText("Sending 3.ddf", 0);
    EXPECT_EQ(host.timers[VDStatusArea::kTimerMessageHold], 10000);

    // The banner's turn while the message is held: it tries again soon.
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerBanner));
    EXPECT_EQ(host.text, "Sending 3.ddf");
    EXPECT_EQ(host.timers[VDStatusArea::kTimerBanner], 1000);

    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerMessageHold));
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerBanner));
    EXPECT_EQ(host.text, VDStatusArea::ProgramBanner());
    EXPECT_EQ(area.ShownMessage(), "");
    EXPECT_EQ(host.timers[VDStatusArea::kTimerBanner], 5000);
    // The same text again shows again once the banner replaced it.
    area.SetStatusText("Sending 3.ddf", 0);
    EXPECT_EQ(host.text, "Sending 3.ddf");

    EXPECT_FALSE(area.OnTimer(4));
}

TEST_F(StatusArea, a_jobs_message_goes_to_a_box_and_ends_the_lines) {
    area.SetStatusText("Sending 4.ddf", 0);
    area.SetStatusText("to the typist", 1);
    area.SetProgress(0.5);

    area.ReportMessage("The server refused the login.");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "The server refused the login.");
    EXPECT_EQ(host.text, VDStatusArea::ProgramBanner());
    // A later report starts from empty lines.
    area.SetStatusText("Receiving", 1);
    EXPECT_EQ(area.ShownMessage(), " Receiving");

    // With the window closed nothing comes up (the message goes to the log).
    host.open = false;
    area.ReportMessage("No connection.");
    EXPECT_EQ(host.boxes.size(), 1u);
}

// The number of times text stands in the file at path.
int CountIn(const std::string& path, const std::string& text) {
    const std::string bytes = ReadFileBytes(path);
    int count = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + text.size()))
        ++count;
    return count;
}

// A job's failure (a send that did not go) reaches the debug log once,
// whichever way the person is told: a box, the status line with the error
// tone, or nothing on screen while the window is closed. One about a
// dictation names it there as it is named when the failure arrives.
TEST_F(StatusArea, a_jobs_message_is_written_to_the_debug_log_once_however_it_is_shown) {
    const struct {
        const char* way;
        bool open;
        const char* errorTone;
        bool aboutDictation;
    } cases[] = {{"box", true, "0", false},
                 {"status line", true, "1", false},
                 {"window closed", false, "0", false},
                 {"box, about a dictation", true, "0", true},
                 {"status line, about a dictation", true, "1", true},
                 {"window closed, about a dictation", false, "0", true}};
    const std::string log = MakeTempDir("log") + "/debug.txt";
    LDebugLog::Program().SetPath(log.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        LSettingsWrite("Settings", "ErrorTone", c.errorTone);
        FakeHost shown;
        shown.open = c.open;
        shown.names[12] = std::string("Letter (") + c.way + ")";
        VDStatusArea told{shown};
        const std::string text = std::string("Unable to connect to mail server (") + c.way + ").";
        const LDictationReport about{12, "Letter as it was", false};
        told.ReportMessage(text.c_str(), c.aboutDictation ? &about : nullptr);
        EXPECT_EQ(CountIn(log, text), 1) << ReadFileBytes(log);
        const std::string named = std::string("The dictation \"Letter (") + c.way + ")\" was not sent.";
        EXPECT_EQ(CountIn(log, text + " " + named), c.aboutDictation ? 1 : 0) << ReadFileBytes(log);
        const bool boxed = c.open && std::string(c.errorTone) == "0";
        ASSERT_EQ(shown.boxes.size(), boxed ? 1u : 0u);
        const std::string expected = c.aboutDictation ? text + "\n" + named : text;
        if (boxed) {
            EXPECT_EQ(shown.boxes[0], expected);
        }
        if (std::string(c.errorTone) == "1") {
            EXPECT_EQ(shown.text, expected);
        }
    }
    LDebugLog::Program().SetPath("");
}

// Two failures of two dictations are two notices, each naming its own
// dictation after the job's own text, as each is named when its notice is
// shown: one gone by then is named as it was when its failure was made. A
// send that went with a notice (an address refused beside one that took it)
// says it was sent.
TEST_F(StatusArea, each_message_about_a_dictation_names_it_after_the_jobs_own_text) {
    host.names = {{12, "Letter to Mrs Jones"}, {13, "Memo"}};
    const std::string refused = "Error while trying to send email. (550): typist@example.com";
    const struct {
        LDictationReport about;
        std::string text;
        std::string box;
    } cases[] = {
        {{12, "Letter", false}, refused, refused + "\nThe dictation \"Letter to Mrs Jones\" was not sent."},
        {{13, "Memo", false}, refused, refused + "\nThe dictation \"Memo\" was not sent."},
        {{14, "Minutes", false}, refused, refused + "\nThe dictation \"Minutes\" was not sent."},
        {{13, "Memo", true},
         "The email \"Memo\" was sent to <office@example.com> only.",
         "The email \"Memo\" was sent to <office@example.com> only.\nThe dictation \"Memo\" was sent."},
    };
    for (const auto& c : cases)
        area.ReportMessage(c.text.c_str(), &c.about);
    ASSERT_EQ(host.boxes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(host.boxes[i], cases[i].box);
}

// With the error tone on, a job's failure is shown in the status bar; the
// job then clears its status lines as it ends (every send does), which must
// not wipe the failure before its hold has run out. A later job's own line
// takes its place as any message would.
TEST_F(StatusArea, a_failure_shown_with_the_error_tone_outlasts_the_jobs_closing_clear) {
    LSettingsWrite("Settings", "ErrorTone", "1");
    area.SetStatusText("Sending 4.ddf", 0);
    area.ReportMessage("The dictation \"Letter\" was not sent.");
    area.SetStatusText("", 0);
    area.SetStatusText("", 1);
    EXPECT_EQ(host.text, "The dictation \"Letter\" was not sent.");
    EXPECT_TRUE(host.image);
    EXPECT_EQ(host.timers[VDStatusArea::kTimerMessageHold], 10000);
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerBanner));
    EXPECT_EQ(host.text, "The dictation \"Letter\" was not sent.");

    // The hold ends: the banner comes back in its turn.
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerMessageHold));
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerBanner));
    EXPECT_EQ(host.text, VDStatusArea::ProgramBanner());

    // A later job's line replaces a failure still held.
    area.ReportMessage("No connection.");
    area.SetStatusText("Sending 5.ddf", 0);
    EXPECT_EQ(host.text, "Sending 5.ddf");
    EXPECT_FALSE(host.image);
}

TEST_F(StatusArea, a_restart_forgets_the_lines_and_brings_the_banner_back_at_once) {
    area.SetStatusText("Sending 5.ddf", 0);
    area.SetProgress(0.25);
    area.Restart();
    EXPECT_EQ(host.killed, std::vector<int>{VDStatusArea::kTimerMessageHold});
    EXPECT_EQ(host.timers[VDStatusArea::kTimerBanner], 0);
    // No message is held: the banner shows on its turn.
    EXPECT_TRUE(area.OnTimer(VDStatusArea::kTimerBanner));
    EXPECT_EQ(host.text, VDStatusArea::ProgramBanner());
    area.SetStatusText("Receiving", 0);
    EXPECT_EQ(area.ShownMessage(), "Receiving");
}

}  // namespace
