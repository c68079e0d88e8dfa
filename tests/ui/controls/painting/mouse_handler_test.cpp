// Mouse events of the window layer's views reach the installed handler in
// the handler's pixels; Meta-click is the right click, Ctrl-click is not.
#include "ui/controls/painting/mouse_handler.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

// Records each callback as "kind x,y", or as "wheel delta" / "hwheel delta" for wheels, and
// answers true to all; the tests below compare the ordered list.
struct Recorder : LMouseHandler {
    std::vector<std::string> calls;
    void Note(const char* what, int x, int y) {
        calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    bool OnLButtonDown(int x, int y) override {
        Note("ldown", x, y);
        return true;
    }
    bool OnLButtonDblClk(int x, int y) override {
        Note("ldbl", x, y);
        return true;
    }
    bool OnLButtonUp(int x, int y) override {
        Note("lup", x, y);
        return true;
    }
    bool OnRButtonDown(int x, int y) override {
        Note("rdown", x, y);
        return true;
    }
    bool OnRButtonUp(int x, int y) override {
        Note("rup", x, y);
        return true;
    }
    bool OnMouseWheel(int, int, int delta) override {
        calls.push_back("wheel " + std::to_string(delta));
        return true;
    }
    bool OnMouseHWheel(int, int, int delta) override {
        calls.push_back("hwheel " + std::to_string(delta));
        return true;
    }
};

// Each test gets a fresh 300 x 200 window with one view at (20, 10), 200 x 150, and the recorder
// attached to that view.
class Mouse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_view = vd::test::ShowWindowWithView(m_window, 300, 200, QRect(20, 10, 200, 150));
        ASSERT_TRUE(m_view);
        m_handler.Attach(&m_window, m_view);
    }

    // Delivers one wheel event straight to the view at (5, 5); angle is in eighths of a degree,
    // 120 per notch.
    void Wheel(QPoint angle) {
        QWheelEvent wheel(QPointF(5, 5), m_view->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view, &wheel);
    }

    CountingWindow m_window;
    QPointer<LCocoaViewBase> m_view;
    Recorder m_handler;
};

TEST_F(Mouse, clicks_reach_the_handler_as_the_program_names_them) {
    // The handler sees pixels: view coordinates times the scale factor, truncated. At scale 2, (7,
    // 9) becomes "14,18".
    double scale = m_window.GetScaleFactor();
    auto at = [&](int x, int y) { return std::to_string(int(x * scale)) + "," + std::to_string(int(y * scale)); };
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        // In the Meta case the press is a right down but the release is a left up.
        std::vector<std::string> calls;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, {"ldown " + at(7, 9), "lup " + at(7, 9)}},
        {Qt::LeftButton, Qt::ControlModifier, {"ldown " + at(7, 9), "lup " + at(7, 9)}},
        {Qt::LeftButton, Qt::MetaModifier, {"rdown " + at(7, 9), "lup " + at(7, 9)}},
        {Qt::RightButton, Qt::NoModifier, {"rdown " + at(7, 9), "rup " + at(7, 9)}},
    };
    for (const Case& c : cases) {
        m_handler.calls.clear();
        QTest::mouseClick(m_view, c.button, c.modifiers, QPoint(7, 9));
        EXPECT_EQ(m_handler.calls, c.calls) << c.button << " " << c.modifiers.toInt();
    }
}

TEST_F(Mouse, a_point_anywhere_inside_a_pixel_is_that_pixel) {
    double s = m_window.GetScaleFactor();
    // Each point is divided by the scale so that, multiplied back, it lands at 10.6, 3.4 or -0.5
    // pixels. The expected 10, 3 and -1 show the result is floored; truncation toward zero would
    // give 0 for -0.5.
    struct Case {
        QPointF point;
        int x, y;
    } cases[] = {
        {{0, 0}, 0, 0}, {{10.6 / s, 3.4 / s}, 10, 3}, {{-0.5 / s, 0}, -1, 0},  // left of the view, while it is captured
    };
    for (const Case& c : cases) {
        // Sentinel values, so a call that leaves the outputs untouched fails the comparison.
        int x = 99, y = 99;
        ASSERT_TRUE(m_handler.GetEventLocation(m_view, c.point, x, y));
        EXPECT_EQ(x, c.x) << c.point.x();
        EXPECT_EQ(y, c.y) << c.point.y();
    }
}

TEST_F(Mouse, a_double_click_is_reported_once_and_an_up_without_down_never) {
    // As the window system delivers one: press, release, double click, release.
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseDClick(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    std::vector<std::string> kinds;
    for (const std::string& call : m_handler.calls)
        kinds.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"ldown", "lup", "ldbl", "lup"}));
    m_handler.calls.clear();
    // After the last release the button is up, so this release has no matching press and must give
    // no callback.
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_TRUE(m_handler.calls.empty());
}

TEST_F(Mouse, wheel_steps_below_a_notch_add_up) {
    // 40 + 40 = 80 stays under a notch of 120 and reports nothing.
    Wheel(QPoint(0, 40));
    Wheel(QPoint(0, 40));
    EXPECT_TRUE(m_handler.calls.empty());
    // Reaching 120 reports "wheel 120". The -240 is reported at once, and two horizontal 60s add
    // up to "hwheel 120".
    Wheel(QPoint(0, 40));
    Wheel(QPoint(0, -240));
    Wheel(QPoint(60, 0));
    Wheel(QPoint(60, 0));
    EXPECT_EQ(m_handler.calls, (std::vector<std::string>{"wheel 120", "wheel -240", "hwheel 120"}));
}

TEST_F(Mouse, a_detached_handler_hears_nothing) {
    m_handler.Detach();
    EXPECT_EQ(m_view->mouseHandler(), nullptr);
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_TRUE(m_handler.calls.empty());
    int x = 0, y = 0;
    EXPECT_FALSE(m_handler.GetEventLocation(m_view, QPointF(1, 1), x, y));
}

TEST_F(Mouse, a_captured_view_hears_the_mouse_outside_it) {
    auto* other = new QWidget(m_window.RootView());
    other->setGeometry(230, 10, 50, 50);
    other->show();
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    // setCapture returns the handler captured before it: none at first, then m_handler when the
    // second view asks.
    EXPECT_EQ(capture.setCapture(&m_handler, m_view), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), m_view.data());
    EXPECT_EQ(capture.setCapture(&m_handler, other), &m_handler);  // the first view keeps the grab
    EXPECT_EQ(QWidget::mouseGrabber(), m_view.data());
    capture.releaseCapture();
    EXPECT_EQ(capture.getCapture(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// ---- the event monitor, mouse positions, hot areas -------------------------------------------

class WindowMouse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Makes the 300 x 200 window, centres it and waits until it is exposed; returns false at the
    // first step that fails.
    static bool Show(CountingWindow& window) {
        if (!window.CreateNativeWindowResizable(300, 200, nullptr)) return false;
        window.FinishCreate(kPlacementCenterOnScreen, true);
        return QTest::qWaitForWindowExposed(window.NativeWindow());
    }
    // The wait matters because the monitor only reports the active window's events, so a click
    // sent before activation completes would be lost.
    static bool Activate(CountingWindow& window) {
        window.NativeWindow()->activateWindow();
        return QTest::qWaitForWindowActive(window.NativeWindow());
    }
    // A click at a point of the root view, as the window system delivers it.
    static void Click(CountingWindow& window, QPoint point) {
        QWidget* native = window.NativeWindow();
        // The point is mapped into native window coordinates and sent to the QWindow, so Qt itself
        // picks the widget under the point, as with a real click.
        QPoint at = window.RootView()->mapTo(native, point);
        QTest::mouseClick(native->windowHandle(), Qt::LeftButton, {}, at);
    }
    static void Wheel(CountingWindow& window, QPoint angle) {
        QWheelEvent wheel(QPointF(5, 5), window.NativeWindow()->mapToGlobal(QPointF(5, 5)), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.NativeWindow()->windowHandle(), &wheel);
    }
};

TEST_F(WindowMouse, a_monitor_hears_its_own_active_window_in_screen_pixels_and_passes_every_event_on) {
    CountingWindow window;
    ASSERT_TRUE(Show(window));
    // Monitoring is switched on for the root view before attaching. AttachToWindow then monitors
    // instead of becoming the root view's handler, which the next test contrasts.
    LSetViewEventMonitoring(window.RootView(), true);
    Recorder recorder;
    recorder.AttachToWindow(&window);
    ASSERT_TRUE(recorder.IsMonitoring());
    // A second window gives something to activate later, to check that a window which is not
    // active is not heard.
    CountingWindow other;
    ASSERT_TRUE(Show(other));
    ASSERT_TRUE(Activate(window));

    Click(window, QPoint(30, 40));
    // Expected position: the global point minus the primary screen's top-left, times its device
    // pixel ratio, truncated. At ratio 2, a point 100, 50 from the screen corner is expected as
    // "200,100".
    QPointF global = window.RootView()->mapToGlobal(QPointF(30, 40));
    double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    QPointF fromScreen = global - QGuiApplication::primaryScreen()->geometry().topLeft();
    std::string at = std::to_string(int(fromScreen.x() * scale)) + "," + std::to_string(int(fromScreen.y() * scale));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ldown " + at, "lup " + at}));
    EXPECT_EQ(window.counter->presses, 1) << "the event went on to the view under the pointer";

    // Whole notches only, counted after truncation.
    recorder.calls.clear();
    // Unlike the view's handler, the monitor does not accumulate. The 60 is under one notch and is
    // still reported, as "wheel 0", and 130 truncates to one notch, 120.
    Wheel(window, QPoint(0, 60));
    Wheel(window, QPoint(0, -240));
    Wheel(window, QPoint(130, 0));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"wheel 0", "wheel -240", "hwheel 120"}));

    // Another window's clicks, and its own while it is not the active one.
    recorder.calls.clear();
    ASSERT_TRUE(Activate(other));
    Click(other, QPoint(30, 40));
    Click(window, QPoint(30, 40));
    EXPECT_TRUE(recorder.calls.empty());
    recorder.Detach();
    EXPECT_FALSE(recorder.IsMonitoring());
}

TEST_F(WindowMouse, a_window_handler_without_monitoring_is_the_root_views_handler) {
    CountingWindow window;
    ASSERT_TRUE(Show(window));
    Recorder recorder;
    recorder.AttachToWindow(&window);
    EXPECT_FALSE(recorder.IsMonitoring());
    auto* root = static_cast<LCocoaViewBase*>(window.RootView());
    EXPECT_EQ(root->mouseHandler(), &recorder);
    recorder.Detach();
    EXPECT_EQ(root->mouseHandler(), nullptr);
}

TEST_F(WindowMouse, the_cursor_rectangle_is_the_arrows_size_at_the_mouse_in_the_views_pixels) {
    CountingWindow window;
    ASSERT_TRUE(Show(window));
    QCursor::setPos(window.RootView()->mapToGlobal(QPoint(7, 9)));
    // The pointer is placed at root view point (7, 9); where setPos has no effect the test is
    // skipped.
    if (QCursor::pos() != window.RootView()->mapToGlobal(QPoint(7, 9))) GTEST_SKIP() << "no pointer to move";
    double s = window.GetScaleFactor();
    LRectangle rect;
    LGetMouseCursorRect(&rect, window.RootView());
    // The rectangle is 11 x 17 pixels with its top-left at the pointer; at scale 2 that is (14,
    // 18, 25, 35).
    EXPECT_EQ(rect, (LRectangle{int(7 * s), int(9 * s), int(7 * s) + 11, int(9 * s) + 17}));
    QPoint screen;
    LGetMouseScreenPosition(&screen);
    // With no view, the same rectangle is given in screen pixels, starting at the position
    // LGetMouseScreenPosition reports.
    LGetMouseCursorRect(&rect, nullptr);
    EXPECT_EQ(rect, (LRectangle{screen.x(), screen.y(), screen.x() + 11, screen.y() + 17}));
}

TEST_F(WindowMouse, hot_areas_post_their_commands_and_the_newest_wins_where_they_overlap) {
    // Runs with and without event monitoring; the hot areas must behave the same either way.
    for (bool monitoring : {false, true}) {
        CountingWindow window;
        ASSERT_TRUE(Show(window));
        ASSERT_TRUE(Activate(window));
        window.counter->hide();
        for (auto [id, rect] : {std::pair{31, QRect(10, 10, 50, 30)}, std::pair{32, QRect(40, 20, 50, 30)}}) {
            auto* control = new QWidget(window.RootView());
            // The controls are transparent to the mouse, so moves and clicks land on the root view
            // rather than being taken by them. The tag is the control id that AddArea names.
            control->setAttribute(Qt::WA_TransparentForMouseEvents);
            LSetViewTag(control, id);
            control->setGeometry(rect);
            control->show();
        }
        LSetViewEventMonitoring(window.RootView(), monitoring);
        LHotAreaMouseHandler hot;
        hot.Init(&window);
        ASSERT_EQ(hot.IsMonitoring(), monitoring);
        // Area 31 carries two commands, and area 32 one plus a zero. The expected list at the end
        // holds only 3102 and 3201: never 3101, and nothing for the zero.
        hot.AddArea(31, 3101, 3102);
        hot.AddArea(32, 3201, 0);
        ASSERT_EQ(hot.Areas().size(), 2u);
        // Areas are kept newest first, which is why 32, added last, wins in the overlap.
        EXPECT_EQ(hot.Areas()[0].controlId, 32);

        vd::test::SettleAndSweep();
        window.commands.clear();
        QWindow* native = window.NativeWindow()->windowHandle();
        auto point = [&](int x, int y) { return window.RootView()->mapTo(window.NativeWindow(), QPoint(x, y)); };
        // Starting outside both areas makes the next move a real entry into 31.
        QTest::mouseMove(native, point(200, 150));
        QTest::mouseMove(native, point(15, 15));  // only 31
        EXPECT_TRUE(hot.IsHovering()) << monitoring;
        EXPECT_EQ(hot.CurrentArea(), 31);
        // Hovering shows the pointing hand on the root view; leaving restores the arrow, which is
        // checked further down.
        EXPECT_EQ(window.RootView()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(native, point(16, 16));                       // the same area posts its hover once
        QTest::mouseClick(native, Qt::LeftButton, {}, point(45, 25));  // both: the newer
        EXPECT_EQ(hot.CurrentArea(), 32);
        QTest::mouseMove(native, point(46, 26));
        QTest::mouseMove(native, point(200, 150));
        EXPECT_FALSE(hot.IsHovering());
        EXPECT_EQ(hot.CurrentArea(), 0);
        EXPECT_EQ(window.RootView()->cursor().shape(), Qt::ArrowCursor);
        // The commands are posted, so they are compared only after the queued events have run.
        vd::test::SettleAndSweep();
        std::vector<std::uint32_t> expected{3102, 3201};
        EXPECT_EQ(window.commands, expected) << monitoring;
    }
}

}  // namespace
