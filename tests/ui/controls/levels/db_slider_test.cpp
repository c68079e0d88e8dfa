// The dB slider driven as a user does on a 150 x 20 point view: a press sets
// the value from the pointer's place and sends one command, a drag past the
// end stops at the maximum, the wheel steps without a command; the picture
// shows the bar, the knob and the label where they belong; a slider too
// narrow for its margins still paints and takes presses.
#include "ui/controls/levels/db_slider.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>

#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kSliderId = 6200;

class DbSlider : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 160);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override {
        // Resets the cursor, so a cursor shape set while hovering the knob does not carry over to
        // the next test.
        LGuiCursor::RestoreArrow();
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // A slider of width x 20 points at (10, 40), with its default range.
    LDBEdit* Make(int width) {
        LCocoaPaintControlImpl* view = LCreatePaintControlView(m_window.get(), kSliderId);
        if (!view) return nullptr;
        // LMoveControl takes pixels, so the point geometry is multiplied by the view's backing
        // scale.
        double s = LGetBackingScaleFactor(view);
        LMoveControl(m_window.get(), kSliderId, int(10 * s), int(40 * s), int(width * s), int(20 * s));
        LDBEdit* edit = LCreateDBEdit(m_window.get(), kSliderId);
        m_view = view;
        // The short wait lets the new view settle, and clearing afterwards means commands sent
        // during setup do not count against the tests.
        QTest::qWait(20);
        m_window->commands.clear();
        return edit;
    }
    QWindow* Native() const { return m_window->NativeWindow()->windowHandle(); }
    // Every pointer event is at y = 10, the middle of the 20-point view, mapped into window
    // coordinates because QTest delivers to the native window.
    QPoint InWindow(int x) const { return m_view->mapTo(m_view->window(), QPoint(x, 10)); }
    void Press(int x) { QTest::mousePress(Native(), Qt::LeftButton, Qt::NoModifier, InWindow(x)); }
    void Release(int x) { QTest::mouseRelease(Native(), Qt::LeftButton, Qt::NoModifier, InWindow(x)); }
    void Move(int x) { QTest::mouseMove(Native(), InWindow(x)); }
    void WheelNotches(int notches) {
        // 120 units of angle delta is one wheel notch, and the event goes to the view directly
        // rather than through the window.
        QWheelEvent wheel(QPointF(20, 10), m_view->mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view, &wheel);
    }
    std::size_t Commands() const { return m_window->commands.size(); }
    QImage Picture() const { return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<CountingWindow> m_window;
    // A QPointer, so it becomes null when the view is deleted, as in the last test.
    QPointer<LCocoaPaintControlImpl> m_view;
};

TEST_F(DbSlider, presses_and_a_drag_set_the_value_from_the_pointer_with_one_command_each) {
    LDBEdit* edit = Make(150);
    ASSERT_TRUE(edit);
    ASSERT_EQ(LGetBackingScaleFactor(m_view), 1.0);
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), 0);
    // Drag length 146 px over 48 dB from x = 2.
    struct Case {
        const char* what;
        int pressX;
        int moveX;  // -1: no move
        int expected;
    };
    // Traced with the slope 48/146: x = 75 gives -36 + 73 * 48 / 146 = -12, x = 100 gives -36 +
    // 32.2, rounded to -4, and x = 0 or -40 falls before the start and clamps to -36.
    const Case cases[] = {
        {"press at the middle", 75, -1, -12},           {"press at the left edge", 0, -1, -36},
        {"press two thirds along", 100, -1, -4},        {"drag past the right end", 75, 260, 12},
        {"drag back past the left end", 140, -40, -36},
    };
    for (const Case& c : cases) {
        m_window->commands.clear();
        Press(c.pressX);
        // Each press sends one command, and each move while dragging sends one more.
        EXPECT_EQ(Commands(), 1u) << c.what;
        if (c.moveX != -1) {
            Move(c.moveX);
            EXPECT_EQ(Commands(), 2u) << c.what;
        }
        Release(c.moveX != -1 ? c.moveX : c.pressX);
        EXPECT_FALSE(edit->IsDragging()) << c.what;
        EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), c.expected) << c.what;
        for (std::uint32_t command : m_window->commands)
            EXPECT_EQ(command, static_cast<std::uint32_t>(kSliderId)) << c.what;
    }
    // A move without the button changes nothing and sends nothing.
    m_window->commands.clear();
    Move(100);
    EXPECT_EQ(Commands(), 0u);
    // The last case left the value at -36, and a move with no button pressed keeps it there.
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), -36);
}

TEST_F(DbSlider, a_wheel_notch_steps_two_db_without_a_command) {
    ASSERT_TRUE(Make(150));
    LSetDBEditValue(m_window.get(), kSliderId, 0);
    WheelNotches(1);
    // Each notch adds or removes 2 dB: 0, then 2, then -2; ten notches up would reach 18 but stop
    // at the maximum of 12.
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), 2);
    WheelNotches(-1);
    WheelNotches(-1);
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), -2);
    for (int i = 0; i < 10; ++i)
        WheelNotches(1);
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), 12);
    EXPECT_EQ(Commands(), 0u);
}

TEST_F(DbSlider, values_and_ranges_are_clamped_never_refused) {
    ASSERT_TRUE(Make(150));
    struct Case {
        int minimum, maximum, value, expected;
    } const cases[] = {
        {-36, 12, 20, 12},
        {-36, 12, -99, -36},
        {-128, 12, -128, -127},
        {-36, 300, 200, 127},
    };
    for (const Case& c : cases) {
        LSetDBEditRange(m_window.get(), kSliderId, c.minimum, c.maximum);
        LSetDBEditValue(m_window.get(), kSliderId, c.value);
        EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), c.expected) << c.value;
    }
    // No slider: nothing, and 0.
    LSetDBEditValue(m_window.get(), 999, 5);
    EXPECT_EQ(LGetDBEditValue(m_window.get(), 999), 0);
    EXPECT_EQ(LGetDBEdit(m_window.get(), 999), nullptr);
}

TEST_F(DbSlider, the_command_can_be_changed_or_turned_off) {
    ASSERT_TRUE(Make(150));
    LSetDBEditCommand(m_window.get(), kSliderId, 4711);
    Press(75);
    Release(75);
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{4711}));
    LSetDBEditCommand(m_window.get(), kSliderId, 0);
    // A press at x = 20 still moves the value, to -36 + 18 * 48 / 146 = -30.1, rounded to -30;
    // with command 0 nothing is sent, so the count stays at 1.
    Press(20);
    Release(20);
    EXPECT_EQ(Commands(), 1u);
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), -30);
}

TEST_F(DbSlider, at_the_maximum_the_red_bar_and_the_knob_stand_where_the_scale_puts_them) {
    LDBEdit* edit = Make(150);
    ASSERT_TRUE(edit);
    QPalette palette = m_view->palette();
    // The knob is drawn in the palette's highlight colour, so setting it here gives a colour the
    // test can look for.
    palette.setColor(QPalette::Highlight, QColor(40, 90, 255));
    m_view->setPalette(palette);
    LSetDBEditValue(m_window.get(), kSliderId, 12);
    QImage picture = Picture();
    vd::test::KeepPicture(picture, "db_slider_max");
    // u = 2, 0 dB at x = 105, the dark red frame 37 pixels wide from there,
    // its red inside from 107, the knob at 140.
    const QRgb darkRed = qRgb(135, 10, 22), red = qRgb(192, 0, 85), green = qRgb(102, 153, 51);
    const QRgb lightGreen = qRgb(153, 204, 102), back = qRgb(167, 174, 166);
    EXPECT_EQ(picture.pixel(3, 10), green);
    EXPECT_EQ(picture.pixel(104, 10), lightGreen);
    EXPECT_EQ(picture.pixel(105, 10), darkRed);
    EXPECT_EQ(picture.pixel(106, 10), darkRed);
    EXPECT_EQ(picture.pixel(107, 10), red);
    EXPECT_EQ(picture.pixel(60, 10), lightGreen);
    EXPECT_EQ(picture.pixel(1, 10), back);
    EXPECT_EQ(edit->KnobPosition(), 140);
    EXPECT_EQ(picture.pixel(140, 3), qRgb(40, 90, 255));
    // The inner knob's blue, raised past full, stays full.
    EXPECT_EQ(picture.pixel(143, 10), qRgb(40, 90, 255));
    EXPECT_EQ(picture.pixel(149, 10), back);
    // The label stands left of the 0 dB mark, after two characters' room:
    // the text is ink that is none of the bar's colours.
    int inkLeft = picture.width(), inkRight = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 105; ++x)
            if (qGray(picture.pixel(x, y)) < 90) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    // The label starts at least two characters' width plus two pixels from the left, and it is
    // more than 10 pixels wide.
    EXPECT_GE(inkLeft, edit->CharsToPixels(2) + 2);
    EXPECT_GT(inkRight, inkLeft + 10);
}

TEST_F(DbSlider, at_the_minimum_there_is_no_bar_and_the_knob_is_at_the_frame) {
    LDBEdit* edit = Make(150);
    ASSERT_TRUE(edit);
    LSetDBEditValue(m_window.get(), kSliderId, -36);
    QImage picture = Picture();
    // At the minimum the knob stands at the start of the drag track, x = 2, and the middle of the
    // track shows only the background.
    EXPECT_EQ(edit->KnobPosition(), 2);
    EXPECT_EQ(picture.pixel(100, 10), qRgb(167, 174, 166));
    // Hovering the knob offers the open hand; elsewhere the arrow.
    Move(5);
    EXPECT_EQ(m_view->cursor().shape(), Qt::OpenHandCursor);
    Move(60);
    EXPECT_EQ(m_view->cursor().shape(), Qt::ArrowCursor);
}

VD_CHILD_TEST_F(DbSlider, child_reports_at_scale_2, vd::test::IsChild("scale2")) {
    LDBEdit* edit = Make(150);
    ASSERT_TRUE(edit);
    LSetDBEditValue(m_window.get(), kSliderId, 12);
    QImage picture = Picture();
    int knobAtMaximum = edit->KnobPosition();
    // Pointer positions stay in points, so at scale 2 a press at 75 is still the middle of the
    // track.
    Press(75);  // points
    Release(75);
    std::printf("RESULT %d %d %d %d\n", static_cast<int>(LGetBackingScaleFactor(m_view)), knobAtMaximum,
                LGetDBEditValue(m_window.get(), kSliderId), picture.width());
}

TEST_F(DbSlider, at_scale_2_the_measures_double) {
    std::vector<int> got = vd::test::RunChild("scale2", "DbSlider.child_reports_at_scale_2", {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 2);
    // Track 280 px: 0 dB at 210, +12 dB 70 px on, the knob at 280.
    EXPECT_EQ(got[1], 280);
    EXPECT_EQ(got[2], -12);
    EXPECT_EQ(got[3], 300);
}

TEST_F(DbSlider, a_three_point_slider_paints_and_takes_presses) {
    LDBEdit* edit = Make(3);
    ASSERT_TRUE(edit);
    for (int value : {-36, -10, 0, 5, 12}) {
        LSetDBEditValue(m_window.get(), kSliderId, value);
        QImage picture = Picture();
        // Even three points wide, the slider draws a full 3 x 20 picture at every value.
        EXPECT_EQ(picture.size(), QSize(3, 20));
    }
    vd::test::KeepPicture(Picture(), "db_slider_3pt");
    Press(1);
    Move(2);
    Release(2);
    EXPECT_EQ(Commands(), 2u);
    int value = LGetDBEditValue(m_window.get(), kSliderId);
    // A three-point track leaves no room between the ends, so a short drag puts the value at one
    // extreme or the other; which one is not fixed.
    EXPECT_TRUE(value == -36 || value == 12) << value;
}

TEST_F(DbSlider, a_disabled_slider_ignores_the_mouse_and_the_wheel) {
    LDBEdit* edit = Make(150);
    ASSERT_TRUE(edit);
    edit->Enable(false);
    Press(100);
    Release(100);
    WheelNotches(1);
    // A disabled slider ignores presses and the wheel, so the value stays at 0 and no command is
    // sent.
    EXPECT_EQ(LGetDBEditValue(m_window.get(), kSliderId), 0);
    EXPECT_EQ(Commands(), 0u);
}

TEST_F(DbSlider, the_slider_goes_with_its_view) {
    ASSERT_TRUE(Make(150));
    // A second slider on the same view replaces the first.
    LDBEdit* second = LCreateDBEdit(m_window.get(), kSliderId);
    EXPECT_EQ(LGetDBEdit(m_window.get(), kSliderId), second);
    Press(75);
    Release(75);
    EXPECT_EQ(Commands(), 1u);
    // Deleting the view also removes its slider from the lookup.
    delete m_view.data();
    EXPECT_EQ(LGetDBEdit(m_window.get(), kSliderId), nullptr);
}

}  // namespace
