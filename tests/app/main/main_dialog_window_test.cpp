// The main window as a user sees it: its controls laid out at several
// sizes, the pictures of its toolbars, buttons and menus, the position
// display, the low-disk-space warning the monitor raises and withdraws, and
// a window the person closed or minimised that background reports leave so.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/main/free_disk_space.h"
#include "dictation/dictation_record.h"
#include "dictation/main_window_notify.h"
#include "tests/app/main/main_dialog_test_support.h"
#include "tests/ui/window/layout_checks.h"
#include "tests/support/child_test.h"
#include "ui/controls/containers/status_bar.h"
#include "ui/controls/buttons/toolbar.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"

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

// What a person sees at the usual size and on a large screen: every control
// inside the window, none over another, no label or button too narrow for
// its text; the list takes what the larger window gains, and the header and
// the rows reach the list's right edge.
TEST_F(MainWindow, nothing_overlaps_or_is_cut_and_the_list_grows_first) {
    int listHeight = 0;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        auto dialog = ShowMainDialog(size.width(), size.height());
        EXPECT_EQ(LayoutFaultText(dialog->NativeWindow(), {.overlaps = true}), "");
        const QRect list = Control(dialog.get(), kLDictationListControlId)->geometry();
        if (listHeight == 0) {
            listHeight = list.height();
        } else {
            // At least half of what the window gains.
            EXPECT_GE(list.height() - listHeight, (1000 - 600) / 2);
        }
        auto* view = Control(dialog.get(), kLDictationListControlId)->findChild<QTreeView*>();
        if (!view) view = qobject_cast<QTreeView*>(Control(dialog.get(), kLDictationListControlId));
        ASSERT_NE(view, nullptr);
        QHeaderView* header = view->header();
        int right = 0;
        for (int i = 0; i < header->count(); ++i)
            if (!header->isSectionHidden(i))
                right = std::max(right, header->sectionPosition(i) + header->sectionSize(i));
        EXPECT_GE(right, view->viewport()->width());
        KeepPicture(dialog->NativeWindow()->grab().toImage(),
                    "main_window_layout_" + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    }
}

// The main window maximised on a screen of the size and scale its parent
// test gives (read when the application starts, so in a process of its
// own): it fits the screen, and nothing overlaps or is cut.
VD_CHILD_TEST_F(MainWindow, child_lays_out_maximised_on_its_screen, IsChild("screen")) {
    auto dialog = ShowMainDialog(600, 360);
    QWidget* window = dialog->NativeWindow();
    window->showMaximized();
    LWaitForCondition([] { return false; }, 200);
    int w = 0, h = 0;
    dialog->GetClientSize(w, h);
    dialog->OnResize(w, h);
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().width(), screen.width());
    EXPECT_LE(window->frameGeometry().height(), screen.height());
    EXPECT_EQ(LayoutFaultText(window, {.overlaps = true}), "");
    // The list, not the notes, has the larger share of the window.
    QWidget* notes = Control(dialog.get(), MainDialog::kVDNotesViewId);
    EXPECT_GE(Control(dialog.get(), kLDictationListControlId)->height(), notes ? notes->height() : 0);
    KeepPicture(window->grab().toImage(), std::string("main_window_screen_") + std::getenv("VD_TEST_SCREEN_NAME"));
    std::printf("RESULT %d\n", HasFailure() ? 1 : 0);
}

TEST_F(MainWindow, fits_a_640x480_screen_and_one_at_twice_the_scale) {
    struct Case {
        const char* name;
        int width, height;
        const char* scale;
    } cases[] = {{"640x480", 640, 480, "1"}, {"1280x960_at_2x", 1280, 960, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = TestHome() + "/screen_" + c.name + ".json";
        WriteFileBytes(config, "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": " +
                                   std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) +
                                   ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
        const std::vector<int> faults =
            RunChild("screen", "MainWindow.child_lays_out_maximised_on_its_screen",
                     {"QT_QPA_PLATFORM=offscreen:configfile=" + config, std::string("QT_SCALE_FACTOR=") + c.scale,
                      std::string("VD_TEST_SCREEN_NAME=") + c.name});
        EXPECT_EQ(faults, std::vector<int>{0});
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

// The notices up now.
std::vector<QMessageBox*> UpNotices() {
    std::vector<QMessageBox*> notices;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(top);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName))
            notices.push_back(notice);
    return notices;
}

// What background work reports to the window (the send queue's worker, the
// free-disk-space monitor) comes while the person has closed the window with
// its close box, or minimised it, and works elsewhere: the window stays as
// it is, and a failure comes up in a notice of its own, free-standing while
// the window is hidden.
TEST_F(MainWindow, a_background_report_leaves_a_closed_or_minimised_window_as_the_person_left_it) {
    LSettingsWrite("Settings", "ErrorTone", "0");
    auto dialog = ShowMainDialog();
    QWidget* native = dialog->NativeWindow();
    const struct {
        const char* what;
        std::function<void(MainDialog&)> report;
        bool told;
    } reports[] = {
        {"a send's failure",
         [](MainDialog& d) {
             d.ReportDictationMessage(LDictationReport{12, "Letter", false},
                                      "Unable to connect to mail server \"127.0.0.1:1\".");
         },
         true},
        {"a job's message", [](MainDialog& d) { d.ReportMessage("No connection."); }, true},
        {"a dictation back from a failed send",
         [](MainDialog& d) {
             LDictation returned;
             returned.SetName("Returned");
             d.OnNotifyData(kLNotifyDictationReturned, returned.recordPath, std::strlen(returned.recordPath) + 1);
         },
         false},
        {"the low-disk warning", [](MainDialog& d) { d.OnNotifyData(kVDNotifyDiskSpaceLow, nullptr, 0); }, true},
    };
    const struct {
        const char* how;
        std::function<void()> leave;
        std::function<bool()> asLeft;
    } ways[] = {
        {"closed with its close box", [&] { native->close(); }, [&] { return !native->isVisible(); }},
        {"minimised", [&] { native->showMinimized(); }, [&] { return native->isVisible() && native->isMinimized(); }},
    };
    for (const auto& way : ways) {
        for (const auto& report : reports) {
            SCOPED_TRACE(std::string(report.what) + ", the window " + way.how);
            way.leave();
            ASSERT_TRUE(WaitWhileRunning(way.asLeft, 5000)) << "the window " << way.how;
            report.report(*dialog);
            if (report.told) {
                ASSERT_TRUE(WaitWhileRunning([] { return !UpNotices().empty(); }, 5000)) << "the notice";
            } else {
                WaitWhileRunning([] { return false; }, 300);
                EXPECT_TRUE(UpNotices().empty());
            }
            WaitWhileRunning([] { return false; }, 300);
            EXPECT_TRUE(way.asLeft()) << "visible " << native->isVisible() << ", minimised " << native->isMinimized();
            for (QMessageBox* notice : UpNotices()) {
                // Free-standing over a hidden window, which it does not show.
                if (!native->isVisible()) {
                    EXPECT_EQ(notice->parentWidget(), nullptr);
                }
                notice->close();
            }
            SettleAndSweep();
            native->showNormal();
        }
    }
    dialog->LWindow::Destroy();
}

// A notice left unanswered goes once its cause has gone: a send's failure
// once that dictation is sent after all (as the send job tells the window),
// not when another one is; the low-space warning once there is space again.
// A notice of what stays so (an address refused in a send that went) stays.
TEST_F(MainWindow, a_notice_goes_once_its_cause_has_gone) {
    auto dialog = ShowMainDialog();
    const struct {
        const char* what;
        std::function<void(MainDialog&)> report;
        std::function<void(MainDialog&)> other;  // something else happens meanwhile
        std::function<void(MainDialog&)> gone;
        bool goes;
    } cases[] = {
        {"a send's failure, then the dictation sent",
         [](MainDialog& d) {
             d.ReportDictationMessage(LDictationReport{12, "Letter", false}, "No connection.");
         },
         [](MainDialog& d) { d.OnNotifyData(kLNotifyDictationSent, nullptr, 13); },
         [](MainDialog& d) { d.OnNotifyData(kLNotifyDictationSent, nullptr, 12); }, true},
        {"the low-disk warning, then space again",
         [](MainDialog& d) { d.OnNotifyData(kVDNotifyDiskSpaceLow, nullptr, 0); },
         [](MainDialog& d) { d.OnNotifyData(kLNotifyDictationSent, nullptr, 12); },
         [](MainDialog& d) { d.OnNotifyData(kVDNotifyDiskSpaceOk, nullptr, 0); }, true},
        {"an address refused in a send that went, then that dictation sent again",
         [](MainDialog& d) {
             d.ReportDictationMessage(LDictationReport{12, "Letter", true}, "The address x@example.com was refused.");
         },
         [](MainDialog& d) { d.OnNotifyData(kVDNotifyDiskSpaceOk, nullptr, 0); },
         [](MainDialog& d) { d.OnNotifyData(kLNotifyDictationSent, nullptr, 12); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.report(*dialog);
        QPointer<QMessageBox> notice;
        ASSERT_TRUE(WaitWhileRunning(
            [&] {
                const std::vector<QMessageBox*> up = UpNotices();
                if (!up.empty()) notice = up.front();
                return notice != nullptr;
            },
            5000))
            << "the notice";
        c.other(*dialog);
        WaitWhileRunning([] { return false; }, 300);
        EXPECT_TRUE(notice) << "gone as something else happened";
        c.gone(*dialog);
        if (c.goes) {
            EXPECT_TRUE(WaitWhileRunning([&] { return !notice; }, 5000))
                << "still up: " << notice->informativeText().toStdString();
        } else {
            WaitWhileRunning([] { return false; }, 300);
            EXPECT_TRUE(notice) << "gone, though what it says is still so";
        }
        if (notice) notice->close();
        SettleAndSweep();
    }
    dialog->LWindow::Destroy();
}

}  // namespace
