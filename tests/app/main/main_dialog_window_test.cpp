// The main window as a user sees it: its controls laid out at several
// sizes, the pictures of its toolbars, buttons and menus, the position
// display, and the low-disk-space warning the monitor raises and withdraws.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QMenuBar>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

#include "app/main/free_disk_space.h"
#include "tests/app/main/main_dialog_test_support.h"
#include "ui/controls/status_bar.h"
#include "ui/controls/toolbar.h"
#include "ui/window/menus.h"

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

// How many pixels of the area differ clearly from the colour at its corner
// (the background behind a picture).
int Drawn(const QImage& image, const QRect& area) {
    const QRgb ground = image.pixel(area.topLeft());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                         std::abs(qBlue(p) - qBlue(ground)) >
                     60;
        }
    return count;
}

TEST_F(MainWindow, every_toolbar_item_button_and_pictured_menu_item_shows_a_picture_of_its_size) {
    auto dialog = ShowMainDialog(900, 600);
    const QImage window = dialog->NativeWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    KeepPicture(window, "main_window_pictures");

    // The window's toolbar: a 32-point picture over each label.
    LCocoaToolbarImpl* bar = dialog->ToolBar().Bar();
    ASSERT_NE(bar, nullptr);
    const QImage barShot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    KeepPicture(barShot, "main_toolbar");
    int buttons = 0;
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (!button->isVisible() || button->property("command").isNull()) continue;
        SCOPED_TRACE(button->text().toStdString());
        ++buttons;
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        // The picture sits in the button's upper part, above the label.
        const QRect picture(button->x() + (button->width() - 32) / 2, button->y() + 2, 32, 32);
        EXPECT_GT(Drawn(barShot, picture), 60) << "a picture is drawn, not an empty band";
    }
    EXPECT_GE(buttons, 3) << "New, Send and Dock at least";

    // The small toolbar: a picture in each square button.
    const LToolBar& small = dialog->SmallToolBar();
    for (std::int32_t command : {1044, 1004, 1005, 1022, 1045, 9401, 9402, 2058}) {
        SCOPED_TRACE(command);
        LSmallToolBarButton* button = small.SmallButton(command);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->Picture().isNull());
        ASSERT_NE(button->View(), nullptr);
        const QRect area(button->View()->mapTo(dialog->NativeWindow(), QPoint(0, 0)), button->View()->size());
        EXPECT_GT(Drawn(window, area.adjusted(1, 1, -1, -1)), 20);
    }

    // The transport buttons: 24-point pictures; Record keeps its mode's letter.
    for (std::int64_t id : MainDialog::kVDTransportButtonIds) {
        SCOPED_TRACE(id);
        auto* button = qobject_cast<QAbstractButton*>(Control(dialog.get(), id));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->iconSize(), QSize(24, 24));
        EXPECT_TRUE(button->text().isEmpty()) << "a picture, no letter";
    }

    // Menu items: those the toolbars show, and the Help menu's pages.
    for (std::uint32_t command : {1001u, 1006u, 1044u, 1004u, 1005u, 1022u, 1045u, 9401u, 9402u, 2058u, 2001u, 2002u,
                                  2003u, 2021u, 2022u, 2023u, 2024u, 9030u, 9031u}) {
        QAction* item = LCocoaMenuImpl::findFirstItem(LGetMainMenu(), command);
        ASSERT_NE(item, nullptr) << command;
        EXPECT_FALSE(item->icon().isNull()) << command;
        EXPECT_FALSE(item->icon().pixmap(QSize(16, 16)).isNull()) << command;
    }
    dialog->LWindow::Destroy();
}

TEST_F(MainWindow, is_titled_with_the_programs_name_and_shows_its_icon_from_the_start) {
    QGuiApplication::setWindowIcon(QIcon());
    auto dialog = ShowMainDialog();
    EXPECT_EQ(dialog->NativeWindow()->windowTitle(), QString("Vantrel Dictate"));
    const QImage icon = dialog->NativeWindow()->windowIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(icon.isNull()) << "an icon before any recording";
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            opaque += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(opaque, icon.width() * icon.height() / 4);
    dialog->LWindow::Destroy();
}

}  // namespace
