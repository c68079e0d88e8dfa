// Bubble tips on Qt's offscreen platform with two screens side by side: a
// main screen of 800 x 800 and, right of it, a second of 600 x 500. A
// bubble must fit on the screen of its control, flip above a control at the
// bottom edge, and go away on a press anywhere in the program, on the
// program going inactive, or after ten seconds.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace vd::test {
namespace {

constexpr std::int64_t kFieldId = 104;

// The application, made on two screens (before any other test makes it).
QApplication& TwoScreenApp() {
    static bool configured = [] {
        const std::string path = TestHome() + "/screens.json";
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(R"({"screens": [
            {"name": "main", "x": 0, "y": 0, "width": 800, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "second", "x": 800, "y": 0, "width": 600, "height": 500, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})");
        file.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
        return true;
    }();
    EXPECT_TRUE(configured);
    QApplication& app = GuiApp();
    LInstallBubbleTips();
    return app;
}

class BubbleTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        TwoScreenApp();
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
    void TearDown() override {
        window.Destroy();
        SettleAndSweep();
    }

    // A window at (x, y) of the desktop, 300 x 200, with a text field with the
    // id at the field rectangle; active.
    QLineEdit* ShowWindowAt(int x, int y, const QRect& fieldRect) {
        if (!window.CreateNativeWindowResizable(300, 200, nullptr)) return nullptr;
        window.FinishCreate(kPlacementNone, true);
        window.NativeWindow()->move(x, y);
        if (!QTest::qWaitForWindowExposed(window.NativeWindow())) return nullptr;
        auto* field = new QLineEdit(window.RootView());
        LSetViewTag(field, kFieldId);
        field->setGeometry(fieldRect);
        field->show();
        window.NativeWindow()->activateWindow();
        if (!QTest::qWaitForWindowActive(window.NativeWindow())) return nullptr;
        return field;
    }

    LCocoaTooltipImpl* Panel() { return dynamic_cast<LCocoaTooltipImpl*>(window.GetBubbleTip().tip.get()); }

    CountingWindow window;
};

// The control's place on its screen decides the side; the bubble always
// lies wholly on that screen and its arrow's tip touches the control.
TEST_F(BubbleTipTest, takes_the_first_side_that_fits_on_the_controls_screen) {
    struct Case {
        const char* where;
        int windowX, windowY;
        QRect field;
        int place;
        int arrow;
    };
    // The window's root view starts at the window's top-left corner (no title bar offscreen).
    const Case cases[] = {
        {"middle of the second screen", 1000, 150, {50, 40, 150, 24}, 0, kLArrowTop},
        {"bottom edge of the second screen", 1000, 300, {50, 176, 150, 24}, 1, kLArrowBottom},
        {"bottom-right corner of the second screen", 1100, 310, {276, 150, 24, 40}, 3, kLArrowRight},
        {"bottom edge of the main screen", 200, 600, {50, 176, 150, 24}, 1, kLArrowBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QLineEdit* field = ShowWindowAt(c.windowX, c.windowY, c.field);
        ASSERT_TRUE(field);
        window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid port number", 2, "Error");
        LCocoaTooltipImpl* panel = Panel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->IsShown());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->Place(), c.place);
        EXPECT_EQ(panel->ArrowSide(), c.arrow);
        QRect control(field->mapToGlobal(QPoint(0, 0)), field->size());
        QScreen* screen = QGuiApplication::screenAt(control.center());
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->geometry().contains(panel->geometry()))
            << panel->geometry().x() << "," << panel->geometry().y();
        if (c.place == 1) {
            EXPECT_EQ(panel->geometry().bottom() + 1, control.top());
            EXPECT_NEAR(panel->geometry().center().x(), control.center().x(), 1);
        }
        if (c.place == 0) {
            EXPECT_EQ(panel->geometry().top(), control.bottom() + 1);
        }
        if (c.place == 3) {
            EXPECT_EQ(panel->geometry().right() + 1, control.left());
        }
        // The window keeps the focus: the bubble takes none.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.NativeWindow()->isActiveWindow());
        window.Destroy();
        SettleAndSweep();
        EXPECT_FALSE(panel->isVisible());
    }
}

// What a user sees: a light grey body with the text, the arrow pointing down
// at the field, clear around the arrow.
TEST_F(BubbleTipTest, draws_a_grey_body_with_its_arrow_pointing_at_the_control) {
    QLineEdit* field = ShowWindowAt(1000, 300, {50, 176, 150, 24});
    ASSERT_TRUE(field);
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    LCocoaTooltipImpl* panel = Panel();
    ASSERT_TRUE(panel && panel->isVisible());
    QImage picture = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    KeepPicture(picture, "bubble_above_field");
    const int w = picture.width(), h = picture.height();
    // Body grey 235 left of the text, the arrow's tip at the bottom centre, clear beside it.
    EXPECT_EQ(QColor(picture.pixel(3, h / 2)), QColor(235, 235, 235));
    EXPECT_GT(qAlpha(picture.pixel(w / 2, h - 2)), 200);
    EXPECT_EQ(qAlpha(picture.pixel(3, h - 2)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(w - 3, h - 2)), 0);
    // Text is drawn: some dark pixels inside the body.
    EXPECT_GE(RightmostInk(picture.copy(0, 0, w, h - 8), 100), 10);
    // Without a compositing window manager the clear pixels would show
    // black: the window itself has the bubble's shape.
    const QRegion shape = panel->mask();
    EXPECT_TRUE(shape.contains(QPoint(3, h / 2)));
    EXPECT_TRUE(shape.contains(QPoint(w / 2, h - 3)));
    EXPECT_FALSE(shape.contains(QPoint(3, h - 2)));
    EXPECT_FALSE(shape.contains(QPoint(w - 3, h - 2)));
}

// The corners of a bubble's body, in pixels: each with the step that leads
// inwards along the rows and the columns.
struct BodyCorner {
    const char* name;
    QPoint pixel;
    int dx, dy;
};
std::vector<BodyCorner> CornersOf(const QRect& body) {
    return {{"top left", body.topLeft(), 1, 1},
            {"top right", body.topRight(), -1, 1},
            {"bottom left", body.bottomLeft(), 1, -1},
            {"bottom right", body.bottomRight(), -1, -1}};
}

// The radius of a painted corner, from the paint it misses: a pixel of a
// square corner would be covered as its column and its row are along the
// straight edges, and a quarter circle of radius r leaves r * r * (1 - pi / 4)
// of that unpainted.
double PaintedRadius(const QImage& picture, const BodyCorner& c) {
    constexpr int kBox = 8, kEdgeAway = 12;
    auto cover = [&](int i, int j) {
        return qAlpha(picture.pixel(c.pixel.x() + i * c.dx, c.pixel.y() + j * c.dy)) / 255.0;
    };
    double missing = 0;
    for (int i = 0; i < kBox; ++i)
        for (int j = 0; j < kBox; ++j)
            missing += cover(i, kEdgeAway) * cover(kEdgeAway, j) - cover(i, j);
    return std::sqrt(std::max(missing, 0.0) / (1 - M_PI / 4));
}

// How many pixels of the body's outer row and outer column, counted from the
// corner, the window's shape leaves out (the fewer of the two).
int ShapeCut(const QRegion& shape, const BodyCorner& c) {
    auto run = [&](int stepX, int stepY) {
        int n = 0;
        while (n < 12 && !shape.contains(c.pixel + QPoint(n * stepX, n * stepY)))
            ++n;
        return n;
    };
    return std::min(run(c.dx, 0), run(0, c.dy));
}

// Without a compositing window manager the window's clear pixels show black:
// its shape is the bubble's own outline with corners of radius 3, and no
// pixel it keeps is less than half painted.
TEST_F(BubbleTipTest, the_window_takes_the_rounded_outline_of_the_bubble) {
    struct Case {
        const char* where;
        QPointF anchor;
        int arrow;
    };
    const Case cases[] = {{"arrow on top", {400, 400}, kLArrowTop}, {"arrow below", {400, 795}, kLArrowBottom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        LCocoaTooltipImpl panel(true);
        panel.SetText("Invalid port number");
        panel.MoveToPoint(c.anchor);
        ASSERT_EQ(panel.ArrowSide(), c.arrow);
        const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        KeepPicture(picture, std::string("bubble_shape_") + (c.arrow == kLArrowTop ? "top" : "bottom"));
        const QRegion shape = panel.mask();
        ASSERT_FALSE(shape.isEmpty());
        // Painted at radius 3, and the shape rounds each corner with it (a
        // square shape would leave no pixel of the outer row out).
        for (const BodyCorner& corner : CornersOf(panel.BodyRect().toRect())) {
            SCOPED_TRACE(corner.name);
            EXPECT_NEAR(PaintedRadius(picture, corner), 3.0, 0.5);
            EXPECT_GE(ShapeCut(shape, corner), 2);
            EXPECT_LE(ShapeCut(shape, corner), 4);
        }
        // The shape is what is painted: every pixel painted at least half, and
        // no other (which would show dark).
        int darkShown = 0, paintedCut = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const bool painted = qAlpha(picture.pixel(x, y)) >= 128;
                darkShown += shape.contains(QPoint(x, y)) && !painted;
                paintedCut += !shape.contains(QPoint(x, y)) && painted;
            }
        EXPECT_EQ(darkShown, 0);
        EXPECT_EQ(paintedCut, 0);
    }
}

// A press anywhere in the program hides it, and the press still reaches
// what was clicked.
TEST_F(BubbleTipTest, a_press_anywhere_in_the_program_hides_it_and_still_arrives) {
    QLineEdit* field = ShowWindowAt(200, 200, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    window.counter = new ClickCounter(window.RootView());
    window.counter->setGeometry(10, 120, 100, 50);
    window.counter->show();
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Please enter keywords to search for", 1, nullptr);
    LCocoaTooltipImpl* panel = Panel();
    ASSERT_TRUE(panel && panel->IsShown());
    QCoreApplication::processEvents();  // a deactivation would arrive here
    QTest::mouseMove(window.counter, QPoint(20, 20));
    EXPECT_TRUE(panel->IsShown()) << "a move does not hide it";
    QTest::mouseClick(window.counter, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(panel->IsShown());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(window.counter->presses, 1);

    // Shown again, a right press elsewhere hides it too.
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    ASSERT_TRUE(panel->IsShown());
    QTest::mouseClick(field, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(panel->IsShown());
}

// A widget that shows the bubble from inside its press and passes the press
// on to its parent.
class ShowsOnPress : public QWidget {
public:
    using QWidget::QWidget;
    LWindow* window = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        window->ShowBubbleTip(window->GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
        event->ignore();
    }
};

// The press that shows it is not the press that hides it, even as it travels
// on to the parent; the next one is.
TEST_F(BubbleTipTest, the_press_that_shows_it_does_not_hide_it) {
    QLineEdit* field = ShowWindowAt(200, 200, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    auto* shower = new ShowsOnPress(window.RootView());
    shower->window = &window;
    shower->setGeometry(10, 120, 100, 50);
    shower->show();
    QTest::mousePress(shower, Qt::LeftButton, {}, QPoint(20, 20));
    LCocoaTooltipImpl* panel = Panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->IsShown());
    QTest::mouseRelease(shower, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(panel->IsShown());
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(panel->IsShown());
}

// The program going inactive (its window losing activation) hides it; an
// inactive window shows none.
TEST_F(BubbleTipTest, the_program_going_inactive_hides_it) {
    QLineEdit* field = ShowWindowAt(200, 200, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    LCocoaTooltipImpl* panel = Panel();
    ASSERT_TRUE(panel && panel->IsShown());
    QWidget other;
    other.setGeometry(500, 500, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(panel->IsShown());
    EXPECT_FALSE(panel->isVisible());
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    EXPECT_FALSE(panel->IsShown()) << "its window is not the active one";
}

// Ten seconds after it was shown it goes by itself (a real wait).
TEST_F(BubbleTipTest, hides_itself_after_ten_seconds) {
    QLineEdit* field = ShowWindowAt(200, 200, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    QElapsedTimer clock;
    clock.start();
    window.ShowBubbleTip(window.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    LCocoaTooltipImpl* panel = Panel();
    ASSERT_TRUE(panel && panel->IsShown());
    LWaitForCondition([&] { return !panel->IsShown(); }, 9000);
    EXPECT_TRUE(panel->IsShown()) << "gone after " << clock.elapsed() << " ms";
    LWaitForCondition([&] { return !panel->IsShown(); }, 3000);
    EXPECT_FALSE(panel->IsShown());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_GE(clock.elapsed(), 9900);
    EXPECT_LE(clock.elapsed(), 11500);
}

TEST_F(BubbleTipTest, a_missing_control_or_no_panel_maker_shows_nothing) {
    QLineEdit* field = ShowWindowAt(200, 200, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    window.ShowBubbleTip(window.GetBubbleTip(), 999, "Invalid address", 2, nullptr);
    EXPECT_FALSE(window.GetBubbleTip().control);
    EXPECT_TRUE(!Panel() || !Panel()->IsShown());

    // A forgotten maker: the window has no bubble at all.
    CountingWindow second;
    LInstallTipPanelMaker(nullptr);
    ASSERT_TRUE(second.CreateNativeWindowResizable(200, 100, nullptr));
    second.FinishCreate(kPlacementCenterOnScreen, true);
    second.ShowBubbleTip(second.GetBubbleTip(), kFieldId, "Invalid address", 2, nullptr);
    EXPECT_FALSE(second.GetBubbleTip().tip);
    LInstallBubbleTips();
    second.Destroy();
}

// The plain tip: no arrow, square, a margin of 2 points; placed at a point
// of the window and kept on the screen.
TEST_F(BubbleTipTest, a_plain_tip_shows_at_a_window_point_without_an_arrow) {
    QLineEdit* field = ShowWindowAt(1000, 150, {50, 40, 150, 24});
    ASSERT_TRUE(field);
    LToolTip tip;
    tip.ShowAtClientPoint(&window, kFieldId, "Click to visit our website", 60, 30);
    LCocoaTooltipImpl* panel = tip.Panel();
    ASSERT_TRUE(panel->IsShown());
    EXPECT_EQ(panel->ArrowSide(), kLArrowNone);
    EXPECT_EQ(panel->BodyRect().topLeft(), QPointF(0, 0));
    EXPECT_EQ(panel->size(), panel->BodySize().toSize());
    QPoint point = window.RootView()->mapToGlobal(QPoint(60, 30));
    EXPECT_EQ(panel->geometry().top(), point.y());
    EXPECT_EQ(panel->geometry().center().x(), point.x());
    QImage picture = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    KeepPicture(picture, "plain_tip");
    EXPECT_EQ(QColor(picture.pixel(1, 1)), QColor(235, 235, 235)) << "square corners";
    tip.Hide();
    EXPECT_FALSE(panel->isVisible());
}

// Several lines grow the bubble in height only.
TEST_F(BubbleTipTest, more_lines_grow_only_the_height) {
    LCocoaTooltipImpl one(true), three(true);
    one.SetText("A file name can't contain a slash");
    three.SetText("A file name can't contain a slash\nsecond\nthird");
    EXPECT_EQ(one.BodySize().width(), three.BodySize().width());
    EXPECT_GT(three.BodySize().height(), 2.5 * (one.BodySize().height() - 10));
    LCocoaTooltipImpl none(true);
    none.SetText(nullptr);
    EXPECT_TRUE(none.BodySize().isEmpty());
}

}  // namespace
}  // namespace vd::test
