// The info bar in a shown window: showing it grows the window by 32 points
// (never past the screen) and hiding it takes exactly that back; a press and
// release on one button hides the bar and sends the button's command, the
// cross hides it without one; and the bar's picture.
#include "ui/controls/containers/info_bar.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/windowing/screen_space.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// The window's client size used by each test.
constexpr int kWidth = 480;
constexpr int kHeight = 240;

// A shown window with an info bar created on it. The layout handler stands in for the window's own
// layout and counts its runs.
class InfoBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(kWidth, kHeight);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(m_bar.Create(m_window.get()));
        // Each layout puts the bar along the bottom of the client area, full width. Its height in
        // pixels is the bar height in points times the scale, so at scale 2 it is twice the point
        // height.
        m_bar.SetLayoutHandler([this] {
            ++m_layouts;
            int width = 0, height = 0;
            m_window->GetClientSize(width, height);
            const int barHeight = static_cast<int>(kInfoBarHeightPoints * m_window->GetScaleFactor());
            LMoveControl(m_window.get(), kInfoBarControlId, 0, height - barHeight, width, barHeight);
        });
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    // The native window's height in pixels.
    int WindowHeight() const {
        // height() is in points; times the scale it gives pixels, and + 0.5 rounds to the nearest
        // pixel for fractional scales.
        return static_cast<int>(m_window->NativeWindow()->height() * m_window->GetScaleFactor() + 0.5);
    }
    // Commands other than the window's own ready one.
    std::vector<std::uint32_t> Sent() const {
        // The window sends its ready command by itself, so it is dropped here; the checks see only
        // the commands the bar sends.
        std::vector<std::uint32_t> sent;
        for (std::uint32_t command : m_window->commands)
            if (command != kCommandWindowReady) sent.push_back(command);
        return sent;
    }
    // Button rectangles are in bar pixels, while QTest wants view points. For example, left 100,
    // right 140, top 4, bottom 28 at scale 2 give (60, 8).
    QPoint CentreOf(const LRectangle& rect) const {
        const double scale = m_bar.ScaleFactor();
        return QPoint(static_cast<int>((rect.left + rect.right) / 2 / scale),
                      static_cast<int>((rect.top + rect.bottom) / 2 / scale));
    }
    // The events go to the native window's QWindow, at positions mapped from the bar view, as a
    // real mouse would. Moving before the press and again before the release lets press and
    // release land on different spots.
    void PressAndRelease(QPoint press, QPoint release) {
        QWidget* native = m_window->NativeWindow();
        QWindow* handle = native->windowHandle();
        QTest::mouseMove(handle, m_bar.View()->mapTo(native, press));
        QTest::mousePress(handle, Qt::LeftButton, {}, m_bar.View()->mapTo(native, press));
        QTest::mouseMove(handle, m_bar.View()->mapTo(native, release));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, m_bar.View()->mapTo(native, release));
    }

    std::unique_ptr<CountingWindow> m_window;
    LInfoBar m_bar;
    int m_layouts = 0;
};

// Growth is measured in pixels, truncated from 32 points times the scale.
TEST_F(InfoBar, showing_grows_the_window_by_32_points_and_hiding_takes_it_back) {
    const int before = WindowHeight();
    const int grow = static_cast<int>(32 * m_window->GetScaleFactor());
    EXPECT_FALSE(m_bar.OuterView()->isVisible());
    // The arguments are the message, two label and command pairs, and the close box's command. A
    // close command of −1 reads back as 0 (see the last check).
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_bar.IsShown());
    EXPECT_TRUE(m_bar.OuterView()->isVisible());
    EXPECT_EQ(WindowHeight(), before + grow);
    // Showing runs the layout exactly once.
    EXPECT_EQ(m_layouts, 1);
    // Again while up: text and buttons change, the window does not.
    m_bar.Show("Second message", "Open", 201, nullptr, 0, 7);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before + grow);
    EXPECT_STREQ(m_bar.Text(), "Second message");
    EXPECT_EQ(m_bar.Button(0).command, 201);
    EXPECT_EQ(m_bar.CloseButton().command, 7);
    EXPECT_EQ(m_bar.View()->toolTip(), QString("Second message"));
    // Hidden: the window is as before; a second Hide changes nothing.
    m_bar.Hide();
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before);
    EXPECT_EQ(m_layouts, 2);
    m_bar.Hide();
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before);
    EXPECT_EQ(m_layouts, 2) << "hiding a bar that is not shown does nothing";
    // Shown again: grown again, once.
    m_bar.Show("Third", "OK", 1, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before + grow);
    EXPECT_EQ(m_bar.CloseButton().command, 0);
}

TEST_F(InfoBar, hiding_never_shrinks_below_the_minimum_and_leaves_a_zoomed_window_alone) {
    const int before = WindowHeight();
    const double scale = m_window->GetScaleFactor();
    const int grow = static_cast<int>(32 * scale);
    // The minimum rises above what the window would shrink to.
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    ASSERT_EQ(WindowHeight(), before + grow);
    // Set in points so that, in pixels, the minimum is halfway between the old and the grown
    // height. At scale 1: before 240, grow 32, minimum 256. Hiding then stops at 256 instead of
    // 240.
    m_window->NativeWindow()->setMinimumHeight(static_cast<int>((before + grow / 2) / scale));
    m_bar.Hide();
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before + grow / 2);

    // Zoomed while the bar is up: the size stays, the layout still runs.
    m_window->NativeWindow()->setMinimumHeight(0);
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    // Zoomed with the bar up: hiding leaves the zoomed height as it is but still lays out once.
    m_window->Zoom();
    vd::test::SettleAndSweep();
    const int zoomed = WindowHeight();
    const int layouts = m_layouts;
    m_bar.Hide();
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), zoomed);
    EXPECT_EQ(m_layouts, layouts + 1);
}

// Runs in a child at a scale factor: the window's height in pixels before
// and after two shows.
VD_CHILD_TEST_F(InfoBar, child_reports_the_growth, vd::test::IsChild("grow")) {
    const int before = WindowHeight();
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    const int shown = WindowHeight();
    m_bar.Hide();
    vd::test::SettleAndSweep();
    std::printf("RESULT %d %d %d %d\n", static_cast<int>(m_window->GetScaleFactor()), before, shown, WindowHeight());
}

// Runs the child test once at QT_SCALE_FACTOR 1 and once at 2 and reads the four numbers it
// prints. At scale 2 the growth must be 64 pixels, and hiding must return to the starting height.
TEST_F(InfoBar, the_growth_is_32_pixels_times_the_scale) {
    for (int scale : {1, 2}) {
        std::vector<int> got = vd::test::RunChild("grow", "InfoBar.child_reports_the_growth",
                                                  {"QT_SCALE_FACTOR=" + std::to_string(scale)});
        ASSERT_EQ(got.size(), 4u) << scale;
        EXPECT_EQ(got[0], scale);
        EXPECT_EQ(got[2] - got[1], 32 * scale) << "at scale " << scale;
        EXPECT_EQ(got[3], got[1]) << "hidden again at scale " << scale;
    }
}

// The window is made 10 pixels shorter than the screen's visible height. That is less room than
// the bar's growth, so the window keeps its height.
TEST_F(InfoBar, a_window_as_tall_as_the_screen_does_not_grow) {
    vd::windowing::LScreenInfo screen;
    ASSERT_TRUE(vd::windowing::ScreenOfViewInfo(m_window->NativeWindow(), screen));
    const double scale = m_window->GetScaleFactor();
    int width = 0, height = 0;
    m_window->GetClientSize(width, height);
    m_window->SetSize(width, static_cast<int>(screen.visibleFrame.height() * scale) - 10);
    vd::test::SettleAndSweep();
    const int before = WindowHeight();
    m_bar.Show("Message", nullptr, 0, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    EXPECT_EQ(WindowHeight(), before);
}

// Left and top edges of a button rectangle hit it, but the bottom edge does not. A point on the
// first button's right edge hits the second button only if the two touch, and otherwise hits
// nothing (−1).
TEST_F(InfoBar, a_click_on_a_button_hides_the_bar_and_sends_its_command) {
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    const LRectangle first = m_bar.Button(0).rect, second = m_bar.Button(1).rect;
    ASSERT_GT(first.right, first.left);
    ASSERT_LE(first.right, second.left) << "the first button stands left of the second";
    EXPECT_EQ(m_bar.CommandAt(first.left, first.top), 101) << "left and top edges count";
    EXPECT_EQ(m_bar.CommandAt(first.right, first.top), second.left == first.right ? 102 : -1);
    EXPECT_EQ(m_bar.CommandAt(first.left, first.bottom), -1) << "the bottom edge does not";

    // Pressed on one button and released on the other: nothing.
    PressAndRelease(CentreOf(first), CentreOf(second));
    EXPECT_TRUE(m_bar.IsShown());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_bar.PressedCommand(), -1);
    // A click on the bar's text is no button.
    PressAndRelease(QPoint(10, 10), QPoint(10, 10));
    EXPECT_TRUE(m_bar.IsShown());

    // A press and release on the same button hides the bar and sends that button's command, 102
    // for "Later".
    PressAndRelease(CentreOf(second), CentreOf(second));
    EXPECT_FALSE(m_bar.IsShown());
    EXPECT_FALSE(m_bar.OuterView()->isVisible());
    EXPECT_EQ(Sent(), std::vector<std::uint32_t>{102u});
}

// With the close command −1, the cross hides the bar and sends nothing. With 555 it sends 555.
TEST_F(InfoBar, the_cross_hides_the_bar_and_sends_only_a_command_it_has) {
    m_bar.Show("Message", "Open", 101, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    // With no second label, the second button's rectangle is empty.
    EXPECT_EQ(m_bar.Button(1).rect, LRectangle{}) << "no second button";
    PressAndRelease(CentreOf(m_bar.CloseButton().rect), CentreOf(m_bar.CloseButton().rect));
    EXPECT_FALSE(m_bar.IsShown());
    EXPECT_TRUE(Sent().empty());

    m_bar.Show("Message", "Open", 101, nullptr, 0, 555);
    vd::test::SettleAndSweep();
    PressAndRelease(CentreOf(m_bar.CloseButton().rect), CentreOf(m_bar.CloseButton().rect));
    EXPECT_EQ(Sent(), std::vector<std::uint32_t>{555u});
}

// The hover command follows the pointer: a button's command over it, −1 over the text at (5, 5).
TEST_F(InfoBar, hovering_a_button_notes_its_command) {
    m_bar.Show("Message", "Open", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    QWidget* native = m_window->NativeWindow();
    QTest::mouseMove(native->windowHandle(), m_bar.View()->mapTo(native, CentreOf(m_bar.Button(0).rect)));
    EXPECT_EQ(m_bar.HoverCommand(), 101);
    QTest::mouseMove(native->windowHandle(), m_bar.View()->mapTo(native, QPoint(5, 5)));
    EXPECT_EQ(m_bar.HoverCommand(), -1);
}

// Qt's own gradient of the two colours over the bar's height, as the
// reference the bar's ground is compared with.
QImage ReferenceGround(int width, int height, QColor top, QColor bottom) {
    // RGB32 so its pixels compare directly with the grab, which is converted to the same format.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from y 0 to the image's full height, so row 0 is the top colour.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Button 0 is emphasised before it is shown, so its fill must be the emphasised one.
TEST_F(InfoBar, draws_a_yellow_gradient_with_a_grey_top_line_and_its_parts) {
    m_bar.SetButtonEmphasis(0, true);
    m_bar.Show("A newer version is ready.", "Download", 101, "Later", 102, -1);
    vd::test::SettleAndSweep();
    QImage picture = m_bar.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(m_window->NativeWindow()->grab().toImage(), "info_bar_window");
    const double scale = m_bar.ScaleFactor();
    // Takes a point in bar pixels and divides by the scale to find it in the picture, the same way
    // CentreOf does.
    auto at = [&](int x, int y) {
        return QColor(picture.pixel(static_cast<int>(x / scale), static_cast<int>(y / scale)));
    };
    // The ground left of the text, row by row, against Qt's gradient.
    const QImage reference =
        ReferenceGround(picture.width(), picture.height(), QColor(255, 245, 131), QColor(250, 235, 62));
    // Row 0 is the grey top line, so the comparison starts at row 1. Column 2 lies left of the
    // message, and each channel may differ by 2.
    for (int row = 1; row < picture.height(); ++row) {
        const QColor got(picture.pixel(2, row)), want(reference.pixel(2, row));
        EXPECT_NEAR(got.red(), want.red(), 2) << row;
        EXPECT_NEAR(got.green(), want.green(), 2) << row;
        EXPECT_NEAR(got.blue(), want.blue(), 2) << row;
    }
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, 0)), QColor(0x91, 0x91, 0x91)) << "the top line";
    // The reference colours fall in blue from 131 to 62, so a drop of more than 30 shows the bar
    // is lighter at the top.
    EXPECT_GT(QColor(picture.pixel(2, 1)).blue(), QColor(picture.pixel(2, picture.height() - 1)).blue() + 30)
        << "lighter at the top";

    // The message, centred in the room left of the buttons; the buttons
    // follow it.
    const LRectangle text = m_bar.TextRect(), first = m_bar.Button(0).rect, second = m_bar.Button(1).rect;
    EXPECT_GT(text.right, text.left);
    EXPECT_LT(text.right, first.left);
    EXPECT_LT(first.right, second.left);
    EXPECT_LT(second.right, m_bar.CloseButton().rect.left);
    EXPECT_EQ(at(first.left + 2, first.top + 2), m_bar.Colours().emphasisedFill.ToQColor());
    EXPECT_EQ(at(second.left + 2, second.top + 2), m_bar.Colours().fill.ToQColor());
    // The second button's left edge, at mid-height, is drawn in the frame colour.
    EXPECT_EQ(at(second.left, (second.top + second.bottom) / 2), m_bar.Colours().frame.ToQColor());
}

// With no buttons, both rectangles are empty and the message is centred in the bar width less the
// close box's strip.
TEST_F(InfoBar, a_bar_without_buttons_centres_its_message) {
    m_bar.Show("Only a message", nullptr, 0, nullptr, 0, -1);
    vd::test::SettleAndSweep();
    const LRectangle text = m_bar.TextRect();
    EXPECT_EQ(m_bar.Button(0).rect, LRectangle{});
    EXPECT_EQ(m_bar.Button(1).rect, LRectangle{});
    // Centred in the width less the close box's strip.
    const int room = m_bar.PixelWidth() - 8 - static_cast<int>(std::lround(2 * m_window->CharWidthPixels()));
    EXPECT_NEAR(text.left, room - text.right, 1);
    QImage picture = m_bar.View()->grab().toImage();
    vd::test::KeepPicture(picture, "info_bar_message_only");
    // The crop ends two pixels right of the message rectangle, so ink found at or beyond its left
    // edge lies inside the rectangle.
    EXPECT_GE(vd::test::RightmostInk(
                  picture.copy(0, 0, static_cast<int>(text.right / m_bar.ScaleFactor()) + 2, picture.height()), 120),
              static_cast<int>(text.left / m_bar.ScaleFactor()))
        << "the message is drawn inside its rectangle";
}

}  // namespace
