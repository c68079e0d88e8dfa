// Track bars driven as a user does: a drag sends the track-bar command at
// every step and, with the value tip on, shows the knob's whole-number value
// above the knob until release; positions set by the program send nothing;
// vertical bars report with the maximum at the top; a disabled bar ignores
// the mouse. The scroll bar sends its command for user moves only.
#include "ui/controls/levels/track_bar.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <set>
#include <string>

#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/ui/controls/slider_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/levels/control_api_trackbars.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kBarId = 5100;
// A command number different from the bar's id, so the recorded commands show that the bar sends
// it and not its id.
constexpr std::uint32_t kBarCommand = 5101;

class TrackBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // 420 by 160 holds the horizontal bar up to x 390 and the vertical one up to y 140.
        m_window = vd::test::ShowCountingWindow(420, 160);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    LCocoaTrackBarImpl* MakeBar(bool tip, bool vertical = false) {
        LCocoaTrackBarImpl* bar = LCreateTrackBarStyled(m_window.get(), kBarId, LTrackBarStyle{tip}, vertical);
        if (!bar) return nullptr;
        LSetTrackBarRange(m_window.get(), kBarId, 0, 100);
        LSetTrackBarCommand(m_window.get(), kBarId, kBarCommand);
        // Coordinates are passed multiplied by the backing scale factor; the geometry check in the
        // first test shows they read back unscaled.
        double scale = LGetBackingScaleFactor(bar);
        if (vertical)
            LMoveControl(m_window.get(), kBarId, int(20 * scale), int(10 * scale), int(24 * scale), int(130 * scale));
        else
            LMoveControl(m_window.get(), kBarId, int(10 * scale), int(40 * scale), int(380 * scale), int(24 * scale));
        // Clears any commands sent while the bar was set up, so tests count only their own.
        m_window->commands.clear();
        return bar;
    }
    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(TrackBar, is_made_unplaced_then_placed_in_pixels_and_found_by_its_id) {
    LCocoaTrackBarImpl* bar = LCreateTrackBarDefaultRect(m_window.get(), kBarId);
    ASSERT_TRUE(bar);
    // The default rect places the bar off screen at y -300 until it is moved.
    EXPECT_EQ(bar->geometry(), QRect(0, -300, 500, 20));
    EXPECT_EQ(LGetControl(m_window->RootView(), kBarId), bar);
    double scale = LGetBackingScaleFactor(bar);
    LMoveControl(m_window.get(), kBarId, int(10 * scale), int(40 * scale), int(300 * scale), int(24 * scale));
    EXPECT_EQ(bar->geometry(), QRect(10, 40, 300, 24));
    EXPECT_EQ(bar->tickPosition(), QSlider::TicksBelow);
    // A missing id is a silent no-op that reads 0.
    LSetTrackBarPos(m_window.get(), 999, 5);
    EXPECT_EQ(LGetTrackBarPos(m_window.get(), 999), 0);
}

TEST_F(TrackBar, a_drag_sends_at_every_step_and_shows_whole_number_tips_until_release) {
    LCocoaTrackBarImpl* bar = MakeBar(true);
    ASSERT_TRUE(bar);
    std::set<std::string> tipTexts;
    bool tipAlwaysMatched = true;
    QImage duringDrag;
    // The lambda records each shown tip text and returns early while no tip is up; it keeps only
    // the first picture.
    vd::test::DragKnob(bar, 200, 8, [&] {
        LCocoaTooltipImpl* tip = bar->ValueTip();
        if (!tip || !tip->IsShown()) return;
        std::string text = tip->Text().toStdString();
        tipTexts.insert(text);
        // Compares each tip text with the position reported at the same moment, so the tip never
        // lags the value.
        if (text != std::to_string(LGetTrackBarPos(m_window.get(), kBarId))) tipAlwaysMatched = false;
        if (duringDrag.isNull()) duringDrag = tip->grab().toImage();
    });
    vd::test::KeepPicture(duringDrag, "track_bar_tip");
    EXPECT_GE(tipTexts.size(), 3u);
    EXPECT_TRUE(tipAlwaysMatched);
    for (const std::string& text : tipTexts)
        EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
    ASSERT_TRUE(bar->ValueTip());
    // The tip is gone once the mouse is released.
    EXPECT_FALSE(bar->ValueTip()->IsShown());
    EXPECT_GE(m_window->commands.size(), 3u);
    for (std::uint32_t command : m_window->commands)
        EXPECT_EQ(command, kBarCommand);
    EXPECT_GT(LGetTrackBarPos(m_window.get(), kBarId), 30);
}

TEST_F(TrackBar, without_the_tip_option_no_tip_appears) {
    LCocoaTrackBarImpl* bar = MakeBar(false);
    ASSERT_TRUE(bar);
    vd::test::DragKnob(bar, 150, 5);
    EXPECT_FALSE(bar->ValueTip() && bar->ValueTip()->IsShown());
    EXPECT_GE(m_window->commands.size(), 3u);
}

TEST_F(TrackBar, positions_set_by_the_program_send_nothing) {
    ASSERT_TRUE(MakeBar(true));
    for (int value : {0, 55, 100}) {
        LSetTrackBarPos(m_window.get(), kBarId, value);
        EXPECT_EQ(LGetTrackBarPos(m_window.get(), kBarId), value);
    }
    // Shrinking the range to 0..10 while the value is 100 must also send nothing.
    LSetTrackBarRange(m_window.get(), kBarId, 0, 10);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(TrackBar, a_vertical_bar_reports_its_value_with_the_maximum_at_the_top) {
    LCocoaTrackBarImpl* bar = MakeBar(false, true);
    ASSERT_TRUE(bar);
    LSetTrackBarPos(m_window.get(), kBarId, 30);
    // Inside is inverted within 0..100: a reported 30 is stored as 100 - 30 = 70.
    EXPECT_EQ(bar->value(), 70);
    EXPECT_EQ(LGetTrackBarPos(m_window.get(), kBarId), 30);
    // The knob sits nearer the bottom than the top.
    QRect knob = vd::test::KnobRect(bar);
    EXPECT_GT(knob.center().y(), bar->height() / 2);
    // The Up key moves towards the top: the reported value grows.
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Up);
    QTest::keyClick(bar, Qt::Key_Up);
    EXPECT_GT(LGetTrackBarPos(m_window.get(), kBarId), 30);
    // Each Up key sends one command, just as drag steps do.
    EXPECT_EQ(m_window->commands.size(), 2u);
}

TEST_F(TrackBar, a_disabled_bar_ignores_the_mouse) {
    LCocoaTrackBarImpl* bar = MakeBar(true);
    ASSERT_TRUE(bar);
    bar->setEnabled(false);
    vd::test::DragKnob(bar, 200, 5);
    EXPECT_EQ(LGetTrackBarPos(m_window.get(), kBarId), 0);
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(TrackBar, a_press_ends_text_editing_unless_the_bar_is_disabled) {
    LCocoaTrackBarImpl* bar = MakeBar(false);
    ASSERT_TRUE(bar);
    auto* field = new QLineEdit(m_window->RootView());
    field->setGeometry(10, 100, 200, 24);
    field->show();
    // The disabled case runs first, so the field still has focus when the enabled case starts.
    for (bool enabled : {false, true}) {
        bar->setEnabled(enabled);
        vd::test::SettleAndSweep();
        field->setFocus();
        // Waits up to 2000 ms; kRunLoopWaitCondition means the focus arrived.
        ASSERT_EQ(LWaitForCondition([&] { return field->hasFocus(); }, 2000), kRunLoopWaitCondition);
        // Sent through the window handle at the knob's centre, so the press is routed by the
        // window as a real one would be, disabled bar included.
        QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          bar->mapTo(bar->window(), vd::test::KnobRect(bar).center()));
        EXPECT_EQ(field->hasFocus(), !enabled) << enabled;
    }
}

TEST_F(TrackBar, the_scroll_bar_sends_its_command_for_user_moves_only) {
    auto* scroll =
        new LCocoaScrollBarImpl(m_window.get(), m_window->RootView(), QRect(10, 100, 300, 16), Qt::Horizontal);
    scroll->SetID(5200);
    LSetViewCommandId(scroll, 5201, LCommandKey::kControl);
    scroll->setRange(0, 50);
    scroll->show();
    scroll->minValue = 0;
    scroll->maxValue = 50;
    scroll->thumbSize = 10;
    EXPECT_EQ(LGetControlKind(scroll), LControlKind::kScrollBar);
    vd::test::SettleAndSweep();
    m_window->commands.clear();
    // A value set by the program must not reach the window's commands.
    scroll->setValue(20);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_window->commands.empty());
    scroll->setFocus();
    // The Right key is a user move: exactly one 5201 arrives and the value leaves 20.
    QTest::keyClick(scroll, Qt::Key_Right);
    vd::test::SettleAndSweep();
    ASSERT_EQ(m_window->commands.size(), 1u);
    EXPECT_EQ(m_window->commands[0], 5201u);
    EXPECT_NE(scroll->value(), 20);
}

}  // namespace
