// The splitter bar dragged with the mouse in a shown window: clamped to 15 %
// and 85 % of its length, following a new length by its ratio, its cursors,
// and what it looks like at rest and while dragged.
#include "ui/controls/containers/splitter_bar.h"

#include <gtest/gtest.h>

#include <QTest>

#include <climits>
#include <memory>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/containers/view_lookup.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kBarId = 301;

class SplitterBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        window = vd::test::ShowCountingWindow(300, 1000);
        ASSERT_TRUE(window);
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        ASSERT_EQ(height, 1000);
        ASSERT_TRUE(bar.Create(window.get(), kBarId, 0, 0));
        root = window->RootView();
    }
    void TearDown() override {
        window.reset();
        vd::test::SettleAndSweep();
    }

    QWidget* BarView() { return LGetControl(root, kBarId); }

    // Presses on the bar, moves the pointer to the root view's y, releases.
    void Drag(int toY) {
        QWidget* view = BarView();
        QTest::mouseMove(view, QPoint(100, 3));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 3));
        // The pointer, in the bar's coordinates wherever it is in the window.
        QTest::mouseMove(view, QPoint(100, toY - view->y()));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, toY - view->y()));
    }

    std::unique_ptr<CountingWindow> window;
    LHMoveBar bar;
    QWidget* root = nullptr;
};

TEST_F(SplitterBar, a_drag_stays_between_15_and_85_percent_of_the_length) {
    EXPECT_EQ(bar.GetPosition(), INT_MAX) << "not placed yet";
    bar.SetLength(1000);
    EXPECT_EQ(bar.Ratio(), 0.0) << "an unplaced bar gives no ratio";
    bar.SetPosition(400);
    ASSERT_EQ(bar.GetPosition(), 400);
    EXPECT_EQ(BarView()->geometry(), QRect(0, 400, 300, bar.GetThickness()));

    const struct {
        int toY;
        int position;
    } drags[] = {{50, 150}, {950, 850}, {400, 400}, {149, 150}, {851, 850}, {620, 620}};
    for (const auto& d : drags) {
        Drag(d.toY);
        EXPECT_EQ(bar.GetPosition(), d.position) << "dragged to " << d.toY;
        EXPECT_EQ(BarView()->y(), d.position);
        EXPECT_DOUBLE_EQ(bar.Ratio(), d.position / 1000.0);
    }
    EXPECT_FALSE(bar.HasCapture());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// Below a toolbar the bar's length is what the title bar and the status bar
// leave of the client height; the bar still lands where the pointer lets go.
TEST_F(SplitterBar, below_a_toolbar_the_length_leaves_out_the_title_and_status_bars) {
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(40);
    window->SetToolbarView(toolbar);
    toolbar->show();
    VD_WAIT_UNTIL(window->ToolbarHeight() > 0);
    ASSERT_NE(LCreatePaintControlView(window.get(), kStatusBarControlId), nullptr);
    int width = 0, client = 0;
    window->GetClientSize(width, client);
    LMoveControl(window.get(), kStatusBarControlId, 0, client - 30, width, 30);
    const int title = LGetWindowFrameTopInset(root);
    const int statusBar = static_cast<int>(30 * window->GetScaleFactor());

    const struct {
        const char* name;
        bool toolbar, statusBar;
        int length;
    } cases[] = {
        {"toolbar and status bar", true, true, client - title - statusBar},
        {"toolbar alone", true, false, client - title},
        {"no toolbar", false, true, client},
    };
    for (const auto& c : cases) {
        toolbar->setVisible(c.toolbar);
        LShowControl(window.get(), kStatusBarControlId, c.statusBar);
        VD_WAIT_EQ(window->ToolbarHeight() > 0, c.toolbar);
        window->GetClientSize(width, client);
        const int length = c.toolbar ? c.length : client;
        EXPECT_EQ(bar.GetLength(), length) << c.name;
        bar.SetPosition(client / 2);
        Drag(client - 5);
        EXPECT_EQ(bar.GetPosition(), static_cast<int>(length * 0.85)) << c.name;
        Drag(300);
        EXPECT_EQ(bar.GetPosition(), 300) << c.name;
        EXPECT_EQ(BarView()->y(), 300) << c.name;
    }
}

TEST_F(SplitterBar, a_new_length_keeps_the_ratio_and_a_bar_at_zero_keeps_it_too) {
    bar.SetLength(1000);
    bar.SetPosition(600);
    Drag(400);
    ASSERT_EQ(bar.GetPosition(), 400);
    bar.SetLength(500);
    EXPECT_EQ(bar.GetPosition(), 200);
    EXPECT_EQ(BarView()->y(), 200);
    // A window with no room yet puts the bar at 0; its ratio survives, and
    // the bar comes back to 40 % of the window's length.
    bar.SetLength(0);
    window->SetSize(300, 1);
    bar.SetLength(0);
    ASSERT_EQ(bar.GetPosition(), 0);
    EXPECT_DOUBLE_EQ(bar.Ratio(), 0.4);
    // A click on the bar there (its release takes the ratio again) changes nothing.
    QTest::mousePress(BarView(), Qt::LeftButton, {}, QPoint(100, 0));
    QTest::mouseRelease(BarView(), Qt::LeftButton, {}, QPoint(100, 0));
    EXPECT_DOUBLE_EQ(bar.Ratio(), 0.4);
    window->SetSize(300, 800);
    bar.SetLength(0);
    EXPECT_EQ(bar.GetPosition(), 320);
    EXPECT_DOUBLE_EQ(bar.Ratio(), 0.4);
}

TEST_F(SplitterBar, an_unplaced_bar_or_one_at_zero_gives_no_ratio) {
    bar.SetLength(1000);
    EXPECT_EQ(bar.Ratio(), 0.0);
    window->SetSize(300, 1);
    bar.SetLength(0);
    bar.SetPosition(100);
    ASSERT_EQ(bar.GetPosition(), 0);
    bar.SetLength(0);
    EXPECT_EQ(bar.Ratio(), 0.0);
}

TEST_F(SplitterBar, a_placed_bar_takes_its_ratio_from_its_position) {
    bar.SetPosition(500);  // clamped to the client height of 1000: 150..850
    EXPECT_EQ(bar.GetPosition(), 500);
    bar.SetLength(1000);
    EXPECT_DOUBLE_EQ(bar.Ratio(), 0.5);
    bar.SetLength(600);
    EXPECT_EQ(bar.GetPosition(), 300);
}

TEST_F(SplitterBar, its_cursor_shows_where_it_can_still_go) {
    bar.SetLength(1000);
    bar.SetPosition(400);
    QWidget* view = BarView();
    QTest::mouseMove(view, QPoint(100, 3));
    EXPECT_EQ(bar.Cursor(), LMoveBarCursor::kResizeBoth);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeVerCursor);
    Drag(10);
    QTest::mouseMove(BarView(), QPoint(100, 3));
    EXPECT_EQ(bar.Cursor(), LMoveBarCursor::kResizeDown);
    EXPECT_EQ(BarView()->cursor().shape(), Qt::BitmapCursor);
    vd::test::KeepPicture(BarView()->cursor().pixmap().toImage(), "splitter_cursor_down");
    Drag(990);
    QTest::mouseMove(BarView(), QPoint(100, 3));
    EXPECT_EQ(bar.Cursor(), LMoveBarCursor::kResizeUp);
    vd::test::KeepPicture(BarView()->cursor().pixmap().toImage(), "splitter_cursor_up");
    QTest::mouseMove(root, QPoint(100, 50));
    EXPECT_EQ(bar.Cursor(), LMoveBarCursor::kArrow);
    EXPECT_EQ(BarView()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SplitterBar, shows_a_grip_at_rest_and_fills_grey_while_dragged) {
    bar.SetLength(1000);
    bar.SetPosition(400);
    QWidget* view = BarView();
    const int c = bar.GetThickness();
    QImage rest = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(rest, "splitter_at_rest");
    // The grip: a c/2 square in the middle of the bar.
    const int gripX = (300 - c) / 2 + (c - c / 2) / 2 + c / 4, gripY = (c - c / 2) / 2 + c / 4;
    EXPECT_EQ(QColor(rest.pixel(gripX, gripY)), QColor(128, 128, 128));
    EXPECT_NE(QColor(rest.pixel(10, c / 2)), QColor(128, 128, 128));

    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 3));
    QTest::mouseMove(view, QPoint(100, 30));
    ASSERT_TRUE(bar.HasCapture());
    QImage dragged = BarView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(dragged, "splitter_dragged");
    EXPECT_EQ(QColor(dragged.pixel(10, c / 2)), QColor(128, 128, 128));
    EXPECT_EQ(QColor(dragged.pixel(290, 1)), QColor(128, 128, 128));
    QTest::mouseRelease(BarView(), Qt::LeftButton, {}, QPoint(100, 3));
    EXPECT_FALSE(bar.HasCapture());
}

}  // namespace
