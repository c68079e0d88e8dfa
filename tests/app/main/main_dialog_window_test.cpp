// The main window as a user sees it: its controls laid out at several
// sizes, the position display, and the low-disk-space warning the monitor
// raises and withdraws.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/main/free_disk_space.h"
#include "tests/app/main/main_dialog_test_support.h"
#include "ui/controls/status_bar.h"

namespace {

using namespace vd::test;

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        UseFreshDataFolder();
    }
    void TearDown() override {
        LSettingsDelete("Settings", "WarnBelowMb");
        SettleAndSweep();
    }
};

TEST_F(MainWindow, shows_the_position_as_hours_minutes_seconds_and_tenths) {
    struct Case {
        std::int64_t ms;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0:00:00.0"},     {49, "0:00:00.0"},      {50, "0:00:00.1"},
        {61949, "0:01:01.9"}, {3599950, "1:00:00.0"}, {363599999, "101:00:00.0"},
    };
    for (const Case& c : cases) {
        char text[64];
        MainDialog::FormatPosition(c.ms, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.ms;
    }
}

TEST_F(MainWindow, composes_the_send_reports_in_the_first_status_part) {
    auto dialog = ShowMainDialog();
    struct Step {
        std::function<void(MainDialog&)> report;
        const char* shown;
    };
    const std::vector<Step> steps = {
        {[](MainDialog& d) { d.SetStatusText("Sending 12.ddf", 0); }, "Sending 12.ddf"},
        {[](MainDialog& d) { d.SetStatusText("to the typist", 1); }, "Sending 12.ddf to the typist"},
        {[](MainDialog& d) { d.SetProgress(0.375); }, "Sending 12.ddf to the typist 37%"},
        {[](MainDialog& d) { d.SetStatusText("ignored", 2); }, "Sending 12.ddf to the typist 37%"},
        {[](MainDialog& d) { d.SetProgress(1.5); }, "Sending 12.ddf to the typist 100%"},
        {[](MainDialog& d) { d.SetProgress(0); }, "Sending 12.ddf to the typist"},
        {[](MainDialog& d) { d.SetStatusText("", 1); }, "Sending 12.ddf"},
    };
    for (const Step& step : steps) {
        step.report(*dialog);
        EXPECT_STREQ(dialog->StatusBar().Part(0).text, step.shown);
        EXPECT_EQ(dialog->ShownStatusMessage(), step.shown);
    }
    dialog->LWindow::Destroy();
}

TEST_F(MainWindow, lays_its_controls_out_at_each_size) {
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{800, 600}, Size{1280, 900}, Size{900, 220}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        auto dialog = ShowMainDialog(size.width, size.height);
        KeepPicture(dialog->NativeWindow()->grab().toImage(),
                    "main_window_" + std::to_string(size.width) + "x" + std::to_string(size.height));
        int w = 0, h = 0;
        dialog->GetClientSize(w, h);
        for (std::int64_t id : std::initializer_list<std::int64_t>{
                 kLDictationListControlId, MainDialog::kVDPositionSliderId, MainDialog::kVDCommandStop,
                 MainDialog::kVDCommandPlay, MainDialog::kVDLevelMeterId})
            ASSERT_NE(Control(dialog.get(), id), nullptr) << id;
        const QRect list = Control(dialog.get(), kLDictationListControlId)->geometry();
        const QRect slider = Control(dialog.get(), MainDialog::kVDPositionSliderId)->geometry();
        const QRect stop = Control(dialog.get(), MainDialog::kVDCommandStop)->geometry();
        const QRect play = Control(dialog.get(), MainDialog::kVDCommandPlay)->geometry();
        const QRect meter = Control(dialog.get(), MainDialog::kVDLevelMeterId)->geometry();
        // Transport buttons side by side, square, from the left; the slider to
        // the right edge; the meter above them; the list above it all.
        EXPECT_EQ(stop.left(), play.left() + 2 * play.width());
        EXPECT_EQ(play.width(), play.height());
        EXPECT_GT(slider.left(), stop.right());
        EXPECT_LE(slider.right(), w);
        EXPECT_GT(slider.width(), 50);
        EXPECT_LT(meter.bottom(), play.top());
        EXPECT_LT(list.bottom(), meter.top());
        EXPECT_GT(list.height(), 0);
        const bool notesShown = Control(dialog.get(), MainDialog::kVDNotesViewId) &&
                                Control(dialog.get(), MainDialog::kVDNotesViewId)->isVisible();
        EXPECT_TRUE(notesShown || size.height < 300);
    }
}

// The divider between the list and the notes, dragged with the mouse: the
// list and the notes follow while it is held and stay when it is let go.
TEST_F(MainWindow, the_list_and_the_notes_follow_the_dragged_divider) {
    LSettingsWrite("Settings", "ViewNotes", "1");
    auto dialog = ShowMainDialog(800, 600);
    QWidget* bar = Control(dialog.get(), MainDialog::kVDNotesSplitterId);
    QWidget* list = Control(dialog.get(), kLDictationListControlId);
    QWidget* notes = Control(dialog.get(), MainDialog::kVDNotesViewId);
    ASSERT_TRUE(bar && list && notes && bar->isVisible() && notes->isVisible());
    const QPoint grip(bar->width() / 2, bar->height() / 2);
    // The bar's top goes where the pointer is.
    const int wanted = bar->y() + grip.y() - 60;
    QTest::mouseMove(bar, grip);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar, grip - QPoint(0, 60));  // the bar's own coordinates, taken when pressed
    EXPECT_EQ(bar->y(), wanted) << "while held";
    EXPECT_EQ(list->geometry().bottom() + 1, bar->y());
    EXPECT_EQ(notes->y(), bar->geometry().bottom() + 1);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip - QPoint(0, 60));
    SettleAndSweep();
    EXPECT_EQ(bar->y(), wanted) << "let go";
    EXPECT_EQ(notes->y(), bar->geometry().bottom() + 1);
    dialog->LWindow::Destroy();
}

TEST_F(MainWindow, warns_once_below_the_threshold_and_clears_at_zero) {
    VD_REQUIRE_TOOLS("python3");
    const auto python = RunTool({SystemPython(), "-c",
                                 "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize//1048576)",
                                 LGetWorkingDataFolder()});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    const long long freeMb = std::stoll(python.out);
    LSettingsWrite("Settings", "WarnBelowMb", std::to_string(freeMb + 1000).c_str());

    MessageBoxAnswers boxes;
    auto dialog = ShowMainDialog();
    const LStatusBar& bar = dialog->StatusBar();
    ASSERT_TRUE(WaitWhileRunning([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "Disk Space");
    const std::string& text = boxes.seen[0].text;
    const size_t only = text.find("only ");
    ASSERT_NE(only, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(only + 5)), static_cast<double>(freeMb), 256.0) << text;
    EXPECT_STREQ(bar.Part(2).tooltip, "Free disk space is low");
    EXPECT_FALSE(bar.Part(2).image.IsEmpty());

    // Later checks see the same low space and say nothing more.
    WaitWhileRunning([] { return false; }, 4500);
    EXPECT_EQ(boxes.seen.size(), 1u);

    LSettingsWrite("Settings", "WarnBelowMb", "0");
    EXPECT_TRUE(WaitWhileRunning([&] { return bar.Part(2).tooltip[0] == 0; }, 20000));
    EXPECT_TRUE(bar.Part(2).image.IsEmpty());
    EXPECT_EQ(boxes.seen.size(), 1u);
    dialog->LWindow::Destroy();
}

}  // namespace
