// The info bar in a shown window: the window grows by 32 points once however
// often the bar shows, never past the screen; a press and release on one
// button hides the bar and sends the button's command, the cross hides it
// without one; and the bar's picture.
#include "ui/controls/info_bar.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/windowing/screen_space.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr int kWidth = 480;
constexpr int kHeight = 240;

class InfoBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(kWidth, kHeight);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(m_bar.Create(m_window.get()));
        // Stands in for the window's layout: it counts its calls and puts the bar across the
        // bottom of the client area, kInfoBarHeightPoints times the scale in pixels tall.
        m_bar.SetLayoutHandler([this] {
            ++m_layouts;
            int width = 0, height = 0;
            m_window->GetClientSize(width, height);
            const int barHeight = static_cast<int>(kInfoBarHeightPoints * m_window->GetScaleFactor());
            LMoveControl(m_window.get(), kInfoBarControlId, 0, height - barHeight, width, barHeight);
        });
    }
    void TearDown() override {
        // The window goes before the sweep, so anything its teardown queues is processed before
        // the next test.
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    // The native window's height in pixels.
    int WindowHeight() const {
        // Adding 0.5 before truncating rounds to the nearest pixel, so a fractional scale does not
        // lose one pixel and break the growth comparisons.
        return static_cast<int>(m_window->NativeWindow()->height() * m_window->GetScaleFactor() + 0.5);
    }
    // Commands other than the window's own ready one.
    std::vector<std::uint32_t> Sent() const {
        std::vector<std::uint32_t> sent;
        // The window reports kCommandWindowReady on its own, so it is dropped here and only
        // commands the bar sends are left.
        for (std::uint32_t command : m_window->commands)
            if (command != kCommandWindowReady) sent.push_back(command);
        return sent;
    }
    QPoint CentreOf(const LRectangle& rect) const {
        // Button rectangles are in the bar's pixels, while QTest takes points, so the centre is
        // divided by the scale: at scale 2, a rectangle from 100 to 140 has its centre at 60
        // points.
        const double scale = m_bar.ScaleFactor();
        return QPoint(static_cast<int>((rect.left + rect.right) / 2 / scale),
                      static_cast<int>((rect.top + rect.bottom) / 2 / scale));
    }
    void PressAndRelease(QPoint press, QPoint release) {
        QWidget* native = m_window->NativeWindow();
        QWindow* handle = native->windowHandle();
        // Events go to the native QWindow at the bar view's point mapped into the window, and a
        // move comes before each press and each release.
        QTest::mouseMove(handle, m_bar.View()->mapTo(native, press));
        QTest::mousePress(handle, Qt::LeftButton, {}, m_bar.View()->mapTo(native, press));
        QTest::mouseMove(handle, m_bar.View()->mapTo(native, release));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, m_bar.View()->mapTo(native, release));
    }

    std::unique_ptr<CountingWindow> m_window;
    LInfoBar m_bar;
    int m_layouts = 0;
};

TEST_F(InfoBar, the_window_grows_by_32_points_once_however_often_the_bar_shows) {
    const int before = WindowHeight();
    // The growth in pixels: 32 at scale 1, 64 at scale 2.
    const int grow = static_cast<int>(32 * m_window->GetScaleFactor());
    EXPECT_FALSE(m_bar.OuterView()->isVisible());
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_bar.IsShown());
    EXPECT_TRUE(m_bar.OuterView()->isVisible());
    EXPECT_EQ(WindowHeight(), before + grow);
    // Showing the bar runs the layout handler once.
    EXPECT_EQ(m_layouts, 1);
    // Again while up: text and buttons change, the window does not.
    m_bar.Show("Second message", "Open", 201, nullptr, 0, 7);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before + grow);
    EXPECT_STREQ(m_bar.Text(), "Second message");
    EXPECT_EQ(m_bar.Button(0).command, 201);
    EXPECT_EQ(m_bar.CloseButton().command, 7);
    // The view's tooltip follows the latest text.
    EXPECT_EQ(m_bar.View()->toolTip(), QString("Second message"));
    // Hidden and shown again: still grown once.
    m_bar.Hide();
    // Passing -1 as the close command leaves the cross with command 0, the value it has when it
    // sends nothing.
    m_bar.Show("Third", "OK", 1, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before + grow);
    EXPECT_EQ(m_bar.CloseButton().command, 0);
}

// Runs in a child at a scale factor: the window's height in pixels before
// and after two shows.
TEST_F(InfoBar, child_reports_the_growth) {
    // Runs its body only in the child started by the parent test, where QT_SCALE_FACTOR has been
    // set, and skips in an ordinary run.
    if (!vd::test::IsChild("grow")) GTEST_SKIP() << "runs as the child of the_growth_is_32_pixels_times_the_scale";
    const int before = WindowHeight();
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    // The parent reads these three numbers: the scale, the height before, and the height after.
    std::printf("RESULT %d %d %d\n", static_cast<int>(m_window->GetScaleFactor()), before, WindowHeight());
}

TEST_F(InfoBar, the_growth_is_32_pixels_times_the_scale) {
    for (int scale : {1, 2}) {
        // Each scale needs its own process, because QT_SCALE_FACTOR is read when the application
        // starts.
        std::vector<int> got = vd::test::RunChild("grow", "InfoBar.child_reports_the_growth",
                                                  {"QT_SCALE_FACTOR=" + std::to_string(scale)});
        ASSERT_EQ(got.size(), 3u) << scale;
        EXPECT_EQ(got[0], scale);
        // Two shows in the child still grow the window by 32 points once: 32 pixels at scale 1, 64
        // at scale 2.
        EXPECT_EQ(got[2] - got[1], 32 * scale) << "at scale " << scale;
    }
}

TEST_F(InfoBar, a_window_as_tall_as_the_screen_does_not_grow) {
    vd::windowing::LScreenInfo screen;
    ASSERT_TRUE(vd::windowing::ScreenOfViewInfo(m_window->NativeWindow(), screen));
    const double scale = m_window->GetScaleFactor();
    int width = 0, height = 0;
    m_window->GetClientSize(width, height);
    // The client height is set to 10 pixels under the screen's visible height, too little room for
    // 32 more points, so the window must not grow at all.
    m_window->SetSize(width, static_cast<int>(screen.visibleFrame.height() * scale) - 10);
    vd::test::SettleAndSweep();
    const int before = WindowHeight();
    m_bar.Show("Message", nullptr, 0, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before);
}

TEST_F(InfoBar, a_click_on_a_button_hides_the_bar_and_sends_its_command) {
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    const LRectangle first = m_bar.Button(0).rect, second = m_bar.Button(1).rect;
    ASSERT_GT(first.right, first.left);
    ASSERT_LE(first.right, second.left) << "the first button stands left of the second";
    // Hit testing counts the left and top edges as inside and the right and bottom edges as
    // outside.
    EXPECT_EQ(m_bar.CommandAt(first.left, first.top), 101) << "left and top edges count";
    // The first button's right edge belongs to the second button only when the two touch;
    // otherwise it hits nothing.
    EXPECT_EQ(m_bar.CommandAt(first.right, first.top), second.left == first.right ? 102 : -1);
    EXPECT_EQ(m_bar.CommandAt(first.left, first.bottom), -1) << "the bottom edge does not";

    // Pressed on one button and released on the other: nothing.
    PressAndRelease(CentreOf(first), CentreOf(second));
    EXPECT_TRUE(m_bar.IsShown());
    EXPECT_TRUE(Sent().empty());
    // A release away from the pressed button clears the pressed command back to -1 without sending
    // anything.
    EXPECT_EQ(m_bar.PressedCommand(), -1);
    // A click on the bar's text is no button.
    PressAndRelease(QPoint(10, 10), QPoint(10, 10));
    EXPECT_TRUE(m_bar.IsShown());

    PressAndRelease(CentreOf(second), CentreOf(second));
    EXPECT_FALSE(m_bar.IsShown());
    EXPECT_FALSE(m_bar.OuterView()->isVisible());
    EXPECT_EQ(Sent(), std::vector<std::uint32_t>{102u});
}

TEST_F(InfoBar, the_cross_hides_the_bar_and_sends_only_a_command_it_has) {
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    // With one button, the second button's rectangle is empty.
    EXPECT_EQ(m_bar.Button(1).rect, LRectangle{}) << "no second button";
    PressAndRelease(CentreOf(m_bar.CloseButton().rect), CentreOf(m_bar.CloseButton().rect));
    EXPECT_FALSE(m_bar.IsShown());
    // The cross hides the bar, but with a close command of -1 it sends nothing.
    EXPECT_TRUE(Sent().empty());

    m_bar.Show("Message", "Open", 101, nullptr, 0, 555);
    vd::test::SettleAndSweep();
    PressAndRelease(CentreOf(m_bar.CloseButton().rect), CentreOf(m_bar.CloseButton().rect));
    EXPECT_EQ(Sent(), std::vector<std::uint32_t>{555u});
}

TEST_F(InfoBar, hovering_a_button_notes_its_command) {
    m_bar.Show("Message", "Open", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    QWidget* native = m_window->NativeWindow();
    QTest::mouseMove(native->windowHandle(), m_bar.View()->mapTo(native, CentreOf(m_bar.Button(0).rect)));
    // Hovering over a button records its command, and moving onto the bar's plain ground sets the
    // hover command back to -1.
    EXPECT_EQ(m_bar.HoverCommand(), 101);
    QTest::mouseMove(native->windowHandle(), m_bar.View()->mapTo(native, QPoint(5, 5)));
    EXPECT_EQ(m_bar.HoverCommand(), -1);
}

TEST_F(InfoBar, draws_its_ground_text_buttons_and_cross) {
    // Emphasis is set before Show, so the first button is drawn with the emphasised fill.
    m_bar.SetButtonEmphasis(0, true);
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    QImage picture = m_bar.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(m_window->NativeWindow()->grab().toImage(), "info_bar_window");
    const double scale = m_bar.ScaleFactor();
    // Turns a position in the bar's pixel measures into picture coordinates by dividing by the
    // scale, in the same way as CentreOf.
    auto at = [&](int x, int y) {
        return QColor(picture.pixel(static_cast<int>(x / scale), static_cast<int>(y / scale)));
    };
    EXPECT_EQ(at(m_bar.PixelWidth() / 2, 3), m_bar.Colours().background.ToQColor()) << "the ground";
    const LRectangle first = m_bar.Button(0).rect, second = m_bar.Button(1).rect;
    EXPECT_EQ(at(first.left + 2, first.top + 2), m_bar.Colours().emphasisedFill.ToQColor());
    EXPECT_EQ(at(second.left + 2, second.top + 2), m_bar.Colours().buttonFill.ToQColor());
    // The second button's left edge is its frame, and two pixels inside are its fill.
    EXPECT_EQ(at(second.left, (second.top + second.bottom) / 2), m_bar.Colours().buttonFrame.ToQColor());
}

}  // namespace
