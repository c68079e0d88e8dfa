// The offers of the maker's other programs that the main window's info bar
// makes on some runs, as a user meets them: the bar comes up once the window
// has started, its first button starts the offered program (a stand-in on
// PATH that logs its arguments), the running audio editor is asked to come
// back instead, a program that is not installed is named with the page to get
// it from, and "No Thanks" only closes the bar.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <sys/stat.h>

#include "app/dialogs/other_programs/other_programs_catalogue.h"
#include "app/main/run_count_offers.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "ui/controls/containers/info_bar.h"

namespace {

using namespace vd::test;

class RunCountOffers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        UseFreshDataFolder();
        m_path = std::getenv("PATH");
        m_bin = MakeTempDir("programs");
        m_log = m_bin + "/started.log";
    }
    void TearDown() override {
        CloseMainDialog(dialog);
        setenv("PATH", m_path.c_str(), 1);
        SettleAndSweep();
    }

    // A program of the catalogue on PATH that logs its arguments as one line.
    void InstallProgram(const char* name) {
        const std::string file = m_bin + "/" + name;
        WriteFileBytes(file, "#!/bin/sh\necho \"$0 $*\" >> '" + m_log + "'\n");
        chmod(file.c_str(), 0700);
        setenv("PATH", (m_bin + ":" + m_path).c_str(), 1);
    }
    std::string Started() { return ReadFileBytes(m_log); }

    // The window of a run with the count, once its start-up step has run.
    void Open(int runs) {
        LSettingsWrite("Settings", "Runs", std::to_string(runs).c_str());
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        // The start-up step (timer 1) runs once the window is up.
        WaitWhileRunning([&] { return dialog->InfoBar().IsShown(); }, 1500);
    }

    // A click on the bar's part (0, 1 buttons; 2 the close box).
    void ClickBar(int part) {
        LInfoBar& bar = dialog->InfoBar();
        ASSERT_TRUE(bar.IsShown());
        QWidget* native = dialog->NativeWindow();
        const LRectangle r = part == 2 ? bar.CloseButton().rect : bar.Button(part).rect;
        const QPoint centre = bar.View()->mapTo(native, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        QTest::mouseClick(native->windowHandle(), Qt::LeftButton, {}, centre);
    }

    std::unique_ptr<MainDialog> dialog;
    std::string m_path, m_bin, m_log;
};

// One test for both: the running editor is any process of its name, so a
// second test running beside this one would see this one's.
TEST_F(RunCountOffers, the_audio_editors_offer_starts_it_or_asks_the_running_one_back) {
    InstallProgram("sonavel");
    Open(15);
    LInfoBar& bar = dialog->InfoBar();
    ASSERT_TRUE(bar.IsShown());
    EXPECT_STREQ(bar.Text(), "For quick audio editing and file conversion in one");
    EXPECT_STREQ(bar.Button(0).text, "Try Sonavel Audio Editor Now");
    EXPECT_STREQ(bar.Button(1).text, "No Thanks");
    KeepPicture(dialog->NativeWindow()->grab().toImage(), "run_count_offer_audio_editor");

    ClickBar(0);
    EXPECT_TRUE(WaitWhileRunning([&] { return !Started().empty(); }, 10000));
    EXPECT_EQ(Started(), m_bin + "/sonavel \n");
    EXPECT_FALSE(bar.IsShown());
    CloseMainDialog(dialog);
    ::unlink(m_log.c_str());

    // A process of the editor's name (elsewhere than on PATH) runs.
    const std::string running = MakeTempDir("running") + "/sonavel";
    ASSERT_EQ(std::system(("cp /bin/sleep '" + running + "'").c_str()), 0);
    QProcess editor;
    editor.start(QString::fromStdString(running), {"60"});
    ASSERT_TRUE(editor.waitForStarted());
    Open(20);
    ASSERT_TRUE(dialog->InfoBar().IsShown());
    ClickBar(0);
    EXPECT_TRUE(WaitWhileRunning([&] { return !Started().empty(); }, 10000));
    EXPECT_EQ(Started(), m_bin + "/sonavel -restore\n");
    editor.kill();
    editor.waitForFinished();
}

TEST_F(RunCountOffers, a_program_that_is_not_installed_is_named_with_the_page_to_get_it_from) {
    Open(14);
    LInfoBar& bar = dialog->InfoBar();
    ASSERT_TRUE(bar.IsShown());
    EXPECT_STREQ(bar.Button(0).text, "Try Scribwell Transcription Player Now");
    MessageBoxAnswers boxes({"OK"});
    ClickBar(0);
    ASSERT_TRUE(WaitWhileRunning([&] { return !boxes.seen.empty(); }, 10000));
    EXPECT_EQ(boxes.seen[0].title, "Vantrel Dictate Digital Dictation Software");
    EXPECT_EQ(boxes.seen[0].text,
              "Vantrel Dictate Digital Dictation Software cannot launch the program required to perform the "
              "selected task. Please go to https://www.korvanesoftware.com/software/index.html to download it and "
              "try again.");
    EXPECT_EQ(Started(), "");
}

TEST_F(RunCountOffers, no_thanks_and_the_close_box_only_close_the_bar) {
    InstallProgram("scribwell");
    for (int part : {1, 2}) {
        SCOPED_TRACE(part);
        Open(28);
        ASSERT_TRUE(dialog->InfoBar().IsShown());
        ClickBar(part);
        EXPECT_TRUE(WaitWhileRunning([&] { return !dialog->InfoBar().IsShown(); }, 5000));
        QTest::qWait(300);
        EXPECT_EQ(Started(), "");
        CloseMainDialog(dialog);
    }
}

TEST_F(RunCountOffers, other_runs_show_no_bar) {
    Open(11);
    QTest::qWait(300);
    EXPECT_FALSE(dialog->InfoBar().IsShown());
}

// The first rule that matches gives the run's offer.
TEST(RunCountOfferRule, by_the_run_count) {
    const struct {
        int runs;
        const char* key;
    } cases[] = {{0, nullptr},      {1, nullptr},      {2, nullptr},    {3, "Tonewise"},   {4, nullptr},
                 {5, "Sonavel"},    {6, "Tonewise"},   {7, nullptr},    {8, nullptr},      {9, "Tonewise"},
                 {10, nullptr},     {14, "Scribwell"}, {15, "Sonavel"}, {20, "Sonavel"},   {21, nullptr},
                 {28, "Scribwell"}, {35, nullptr},     {42, nullptr},   {56, "Scribwell"}, {7 * 1024, "Scribwell"},
                 {-7, nullptr}};
    for (const auto& c : cases) {
        const LRunCountOffer* offer = LRunCountOfferFor(c.runs);
        EXPECT_STREQ(offer ? offer->key : nullptr, c.key) << c.runs;
        // Every offered program is one of the catalogue's, with a build here.
        if (offer) {
            EXPECT_TRUE(LSuiteHasLinuxBuild(offer->key)) << offer->key;
        }
    }
}

}  // namespace
