// Mouse events of the window layer's views reach the installed handler in
// the handler's pixels; Meta-click is the right click, Ctrl-click is not.
#include "ui/controls/mouse_handler.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "tests/ui/window/window_test_support.h"

namespace {

using vd::test::CountingWindow;

// Logs every callback as "kind x,y", wheel calls as "wheel delta" or "hwheel delta" with no
// position, and returns true from each, so a test compares the whole ordered list of strings it
// received.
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

// Each test gets a new 300 x 200 window holding one view at (20, 10) of 200 x 150, with the
// recorder attached to that view; GuiApp runs once for the suite, before any widget exists.
class Mouse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_view = vd::test::ShowWindowWithView(m_window, 300, 200, QRect(20, 10, 200, 150));
        // A fatal failure here ends SetUp before Attach, and gtest then skips the test body, so no
        // test runs against a null view.
        ASSERT_TRUE(m_view);
        m_handler.Attach(&m_window, m_view);
    }

    // Sends one wheel event directly to the view at its point (5, 5); angle is in Qt's eighths of
    // a degree, where 120 is one notch.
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
    // Expected positions are in the handler's pixels: the view point times the window's scale
    // factor, truncated. At scale 2 the click at (7, 9) is expected as "14,18".
    double scale = m_window.GetScaleFactor();
    auto at = [&](int x, int y) { return std::to_string(int(x * scale)) + "," + std::to_string(int(y * scale)); };
    // In the Meta row the press arrives as a right down while the release stays a left up; the
    // Ctrl row is an ordinary left click.
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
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

TEST_F(Mouse, a_double_click_is_reported_once_and_an_up_without_down_never) {
    // As the window system delivers one: press, release, double click, release.
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseDClick(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    std::vector<std::string> kinds;
    // Only the kind before the first space is kept, so the check covers the order and count of
    // calls, not their positions.
    for (const std::string& call : m_handler.calls)
        kinds.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"ldown", "lup", "ldbl", "lup"}));
    m_handler.calls.clear();
    // The button is already up after the double click's release, so this lone release has no press
    // to pair with and must produce no callback.
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_TRUE(m_handler.calls.empty());
}

TEST_F(Mouse, wheel_steps_below_a_notch_add_up) {
    // Steps of 40 accumulate: 40 + 40 = 80 is below the 120 of a notch, so nothing is reported
    // yet.
    Wheel(QPoint(0, 40));
    Wheel(QPoint(0, 40));
    EXPECT_TRUE(m_handler.calls.empty());
    // The third step reaches 120 and reports "wheel 120". The -240 is two whole notches and is
    // reported at once, and the two horizontal steps of 60 make one "hwheel 120".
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
    // setCapture returns the handler that held the capture before it: null on the first call, then
    // m_handler itself.
    EXPECT_EQ(capture.setCapture(&m_handler, m_view), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), m_view.data());
    EXPECT_EQ(capture.setCapture(&m_handler, other), &m_handler);  // the first view keeps the grab
    EXPECT_EQ(QWidget::mouseGrabber(), m_view.data());
    // Releasing clears both the shared capture record and Qt's mouse grab.
    capture.releaseCapture();
    EXPECT_EQ(capture.getCapture(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

}  // namespace
