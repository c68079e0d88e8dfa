// Window geometry: sizes and positions in pixels, placement saved in the
// settings file and restored by another process, high-DPI scaling, the
// standard button row, control frames and the screens.
#include "ui/window/window_geometry.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;
using vd::test::IsChild;
using vd::test::RunChild;

// The condition never holds, so this always returns on its 30 ms timeout, having served the run
// loop for that long.
void Settle() {
    LWaitForCondition([] { return false; }, 30);
}

class WindowGeometry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // A fixed window is titled and closable but not resizable. kPlacementNone leaves the position
    // alone so the tests can set it themselves.
    void Open(CountingWindow& window, int width, int height, bool resizable = true) {
        if (resizable)
            ASSERT_TRUE(window.CreateNativeWindowResizable(width, height, nullptr));
        else
            ASSERT_TRUE(
                window.CreateNativeWindow(width, height, kWindowStyleTitled | kWindowStyleClosable, false, nullptr));
        window.FinishCreate(kPlacementNone, true);
        Settle();
    }
};

// ---- the other process ----------------------------------------------------------------

VD_CHILD_TEST_F(WindowGeometry, child_restores_placement, IsChild("restore")) {
    // The child reads the parent's settings file because its XDG_CONFIG_HOME is pointed at the
    // directory the parent passes in VD_TEST_CONFIG.
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    CountingWindow window;
    Open(window, 100, 100);
    const char* section = std::getenv("VD_TEST_SECTION");
    // The section falls back to TestPlacement. The defaults are 300 x 200 with a 120 x 80 minimum,
    // not maximized.
    window.RestorePlacement(section ? section : "TestPlacement", 300, 200, 120, 80, false);
    Settle();
    int x = 0, y = 0, width = 0, height = 0;
    window.GetPosition(x, y);
    window.GetSize(width, height);
    // The parent gets these five numbers back, in this order, from RunChild: x, y, width, height,
    // then 1 if zoomed.
    std::printf("RESULT %d %d %d %d %d\n", x, y, width, height, window.CocoaWindow()->IsZoomed() ? 1 : 0);
}

// This window is made 800 x 600 in pixels and not resizable. Setting the position to 0,0 first
// means the second move to 20,10 is read back as a real change.
VD_CHILD_TEST_F(WindowGeometry, child_reports_scaled_sizes, IsChild("scale")) {
    CountingWindow window;
    Open(window, 800, 600, false);
    int width = 0, height = 0, clientWidth = 0, clientHeight = 0, x = 0, y = 0;
    window.GetSize(width, height);
    window.GetClientSize(clientWidth, clientHeight);
    QSize points = window.RootView()->size();
    window.SetPosition(0, 0);
    window.SetPosition(20, 10);
    Settle();
    window.GetPosition(x, y);
    int screenWidth = 0, screenHeight = 0;
    LGetScreenSize(1, screenWidth, screenHeight);
    std::printf("RESULT %d %d %d %d %d %d %d %d %d %d %d\n", static_cast<int>(window.GetScaleFactor()), width, height,
                clientWidth, clientHeight, points.width(), points.height(), x, y, screenWidth, screenHeight);
}

TEST_F(WindowGeometry, placement_survives_a_new_process_within_one_pixel) {
    CountingWindow window;
    Open(window, 300, 200);
    window.SetSize(360, 240);
    window.SetPosition(120, 90);
    Settle();
    // Saving writes the size as plain text, so "360" is what the settings file holds. An
    // unmaximized window stores "0".
    window.SavePlacement("TestPlacement");
    char text[kLSettingsTextSize];
    ASSERT_TRUE(LSettingsRead("TestPlacement", "Width", "", text));
    EXPECT_STREQ(text, "360");
    ASSERT_TRUE(LSettingsRead("TestPlacement", "Maximized", "", text));
    EXPECT_STREQ(text, "0");

    std::string config = std::getenv("XDG_CONFIG_HOME");
    // The restore in the child must land within one pixel of the saved 120,90 and 360 x 240.
    std::vector<int> got = RunChild("restore", "WindowGeometry.child_restores_placement", {"VD_TEST_CONFIG=" + config});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NEAR(got[0], 120, 1);
    EXPECT_NEAR(got[1], 90, 1);
    EXPECT_NEAR(got[2], 360, 1);
    EXPECT_NEAR(got[3], 240, 1);
    EXPECT_EQ(got[4], 0);
}

// With an empty config directory nothing is saved. The child gets the 300 x 200 size passed to
// RestorePlacement, placed at 200,200.
TEST_F(WindowGeometry, with_no_saved_values_a_new_process_uses_the_defaults_at_200_200) {
    std::string empty = vd::test::MakeTempDir("config");
    std::vector<int> got = RunChild("restore", "WindowGeometry.child_restores_placement", {"VD_TEST_CONFIG=" + empty});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], 200);
    EXPECT_EQ(got[1], 200);
    EXPECT_EQ(got[2], 300);
    EXPECT_EQ(got[3], 200);
    EXPECT_EQ(got[4], 0);
}

TEST_F(WindowGeometry, a_saved_maximized_window_comes_back_maximized) {
    // Only the Maximized key is written in this section. The child's fifth value, IsZoomed, must
    // come back 1.
    ASSERT_TRUE(LSettingsWrite("TestMaximized", "Maximized", "1"));
    std::string config = std::getenv("XDG_CONFIG_HOME");
    std::vector<int> got = RunChild("restore", "WindowGeometry.child_restores_placement",
                                    {"VD_TEST_CONFIG=" + config, "VD_TEST_SECTION=TestMaximized"});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], 1);
}

TEST_F(WindowGeometry, scale_factor_2_gives_800_by_600_pixels_for_400_by_300_points) {
    // QT_SCALE_FACTOR goes only into the child's environment, so this process keeps scale 1.
    std::vector<int> got = RunChild("scale", "WindowGeometry.child_reports_scaled_sizes", {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[0], 2);    // backing scale
    EXPECT_EQ(got[1], 800);  // size in pixels
    EXPECT_EQ(got[2], 600);
    EXPECT_EQ(got[3], 800);  // client size
    EXPECT_EQ(got[4], 600);
    EXPECT_EQ(got[5], 400);  // points
    EXPECT_EQ(got[6], 300);
    EXPECT_EQ(got[7], 20);  // position round trip
    EXPECT_EQ(got[8], 10);
    EXPECT_EQ(got[9], 800);  // the offscreen screen (400 x 400 points) in pixels
    EXPECT_EQ(got[10], 800);
}

// ---- in this process -------------------------------------------------------------------

TEST_F(WindowGeometry, set_size_zero_gives_one_pixel) {
    CountingWindow window;
    Open(window, 300, 200);
    // A zero size is raised to the smallest allowed, 1 x 1 pixels.
    window.SetSize(0, 0);
    Settle();
    int width = 0, height = 0;
    window.GetSize(width, height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
}

// Shrinking from 300 x 200 to 200 x 100 must not move the window's origin from 50,40.
TEST_F(WindowGeometry, set_size_keeps_the_top_edge) {
    CountingWindow window;
    Open(window, 300, 200);
    window.SetPosition(50, 40);
    window.SetSize(200, 100);
    Settle();
    int x = 0, y = 0;
    window.GetPosition(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 40);
}

// The frame is measured from a probe window as frameGeometry minus geometry. fw and fh are the
// extra width and height the platform adds.
TEST_F(WindowGeometry, restore_clamps_into_the_screen) {
    // The offscreen screen is 800 x 800. The whole window stays on it: its
    // size and place leave room for the frame the platform draws around it.
    QSize frame;
    {
        CountingWindow probe;
        Open(probe, 300, 200);
        Settle();
        frame = probe.NativeWindow()->frameGeometry().size() - probe.NativeWindow()->geometry().size();
    }
    const int fw = frame.width(), fh = frame.height();
    struct Case {
        const char* width;
        const char* height;
        const char* x;
        const char* y;
        int minimumWidth;
        int expectWidth, expectHeight, expectX, expectY;
    } cases[] = {
        {"5000", "4000", "10", "10", 100, 800 - fw, 800 - fh, 0, 0},       // larger than the screen: cut to it
        {"50", "40", "790", "790", 100, 100, 80, 700 - fw, 720 - fw / 2},  // below the minimum; kept on screen
        {"300", "200", "-40", "-30", 2000, 800 - fw, 200, 0, 0},  // a minimum larger than the screen is cut too
    };
    // Each case writes all four keys into the Clamp section, then restores with the case's minimum
    // width and a minimum height of 80. SCOPED_TRACE labels any failure with the case's width
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        LSettingsWrite("Clamp", "Width", c.width);
        LSettingsWrite("Clamp", "Height", c.height);
        LSettingsWrite("Clamp", "X", c.x);
        LSettingsWrite("Clamp", "Y", c.y);
        CountingWindow window;
        Open(window, 300, 200);
        window.RestorePlacement("Clamp", 300, 200, c.minimumWidth, 80, false);
        Settle();
        int x = -1, y = -1, width = 0, height = 0;
        window.GetSize(width, height);
        window.GetPosition(x, y);
        EXPECT_EQ(width, c.expectWidth);
        EXPECT_EQ(height, c.expectHeight);
        // Qt's offscreen platform keeps a window's 2-pixel frame on the
        // screen: one placed at 0 lands at 2.
        EXPECT_NEAR(x, c.expectX, c.expectX == 0 ? 2 : 0);
        EXPECT_NEAR(y, c.expectY, c.expectY == 0 ? 2 : 0);
    }
}

// A saved "0" beats the maximized default. An empty value counts as nothing saved, so the default
// of true applies, and saving that window then writes "1".
TEST_F(WindowGeometry, saved_not_maximized_overrides_a_maximized_default_but_empty_does_not) {
    LSettingsWrite("Zoom", "Maximized", "0");
    CountingWindow window;
    Open(window, 300, 200);
    window.RestorePlacement("Zoom", 300, 200, 100, 100, true);
    Settle();
    EXPECT_FALSE(window.CocoaWindow()->IsZoomed());

    LSettingsWrite("Zoom", "Maximized", "");
    CountingWindow other;
    Open(other, 300, 200);
    other.RestorePlacement("Zoom", 300, 200, 100, 100, true);
    Settle();
    EXPECT_TRUE(other.CocoaWindow()->IsZoomed());
    other.SavePlacement("Zoomed");
    char text[kLSettingsTextSize];
    LSettingsRead("Zoomed", "Maximized", "", text);
    EXPECT_STREQ(text, "1");
}

// The status bar is found by its tag. While it shows, its 30 pixels come off the 200-pixel height,
// giving 170. Hidden, it counts 0.
TEST_F(WindowGeometry, status_bar_height_is_left_out_of_the_saved_height) {
    CountingWindow window;
    Open(window, 300, 200);
    auto* bar = new QWidget(window.RootView());
    LSetViewTag(bar, kStatusBarControlId);
    bar->show();
    EXPECT_EQ(window.StatusBarHeight(), 30);
    int width = 0, height = 0;
    window.GetSizeExcludingStatusBar(width, height);
    EXPECT_EQ(height, 170);
    bar->hide();
    EXPECT_EQ(window.StatusBarHeight(), 0);
}

// A 200 x 100 child on a 400 x 300 parent at 0,0 centres at ((400-200)/2, (300-100)/2) =
// (100,100).
TEST_F(WindowGeometry, centring_on_the_screen_and_on_the_parent) {
    CountingWindow parent;
    Open(parent, 400, 300);
    parent.SetPosition(0, 0);
    CountingWindow child;
    ASSERT_TRUE(child.CreateNativeWindow(200, 100, kWindowStyleTitled, false, parent.RootView()));
    child.FinishCreate(kPlacementCenterOnParent, true);
    Settle();
    EXPECT_EQ(child.PlacementMode(), kPlacementCenterOnParent);
    int x = 0, y = 0;
    child.GetPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    // A parent far to the top-left: the child stays inside the visible area.
    parent.SetPosition(-300, -250);
    // With the parent at -300,-250, the centre would be -200,-150; it is clamped to 0,0.
    child.CenterOnParent();
    child.GetPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Centring on the 800 x 800 screen gives ((800-200)/2, (800-100)/2) = (300,350). It also
    // switches the placement mode.
    child.CenterOnScreen();
    child.GetPosition(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 350);
    EXPECT_EQ(child.PlacementMode(), kPlacementCenterOnScreen);
}

TEST_F(WindowGeometry, pixel_rect_to_frame_flips_against_the_main_screen) {
    CountingWindow window;
    Open(window, 300, 200);
    // Flipping takes y from the screen's bottom: 800 - (20 + 50) = 730. Without the flip the
    // rectangle is unchanged.
    QRectF frame = window.PixelRectToFrame(10, 20, 100, 50, true);
    EXPECT_EQ(frame, QRectF(10, 800 - 70, 100, 50));
    EXPECT_EQ(window.PixelRectToFrame(10, 20, 100, 50, false), QRectF(10, 20, 100, 50));
    window.SetPosition(100, 50);
    Settle();
    QPointF corner = window.ClientToScreenPoint(0, 0);
    // With the window at 100,50, the client origin flips to 800 - 50 = 750.
    EXPECT_EQ(corner, QPointF(100, 750));
}

// Help, OK and Cancel buttons are tagged with their command ids, and a check box tagged 42 serves
// as the extra control. The flags are read in OnCreate, so they must be set before the window is
// created.
class ButtonsWindow : public CountingWindow {
public:
    void OnCreate() override {
        for (std::uint32_t id : {kCommandHelp, kCommandOK, kCommandCancel}) {
            if ((id == kCommandOK && !withOK) || (id == kCommandHelp && !withHelp)) continue;
            auto* button = new QPushButton(id == kCommandHelp ? "?" : id == kCommandOK ? "OK" : "Cancel", RootView());
            LSetViewTag(button, id);
        }
        auto* check = new QCheckBox("Do not ask again", RootView());
        LSetViewTag(check, 42);
    }
    bool withOK = true;
    bool withHelp = true;
};

QRect PixelsOf(LWindow& window, std::int64_t id) {
    // The control must exist; a missing id would be dereferenced here.
    return LGetControl(window.RootView(), id)->geometry();  // scale 1: points are pixels
}

TEST_F(WindowGeometry, standard_button_row_places_ok_cancel_and_help) {
    ButtonsWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(500, 300, nullptr));
    window.FinishCreate(kPlacementNone, true);
    window.LayoutStandardButtonsAndExtra(42, 0, 0, 500, 300);
    // The button height is round(1.23 × char height), and the row sits round(0.94 × char height)
    // above the bottom. With a 16-pixel char height that is 20 and 15, so top = 300 - 20 - 15 =
    // 265. The right margin is round(2 × char width).
    int buttonHeight = static_cast<int>(1.23 * window.CharHeightPixels() + 0.5);
    int top = 300 - buttonHeight - static_cast<int>(0.94 * window.CharHeightPixels() + 0.5);
    int right = 500 - static_cast<int>(2 * window.CharWidthPixels() + 0.5);
    // Every button gets exactly the rectangle asked (Qt draws no bezel outside it).
    QRect ok = PixelsOf(window, kCommandOK);
    EXPECT_EQ(ok.right() + 1, right);
    EXPECT_EQ(ok.y(), top);
    EXPECT_EQ(ok.height(), buttonHeight);
    // OK is never narrower than 96 pixels.
    EXPECT_GE(ok.width(), 96);
    QRect cancel = PixelsOf(window, kCommandCancel);
    // Cancel ends one gap, round(1.25 × char width), to the left of OK. The check box ends one gap
    // to the left of Cancel, and Help starts at the left margin.
    int gap = static_cast<int>(1.25 * window.CharWidthPixels() + 0.5);
    EXPECT_EQ(cancel.right() + 1, right - ok.width() - gap);
    QRect help = PixelsOf(window, kCommandHelp);
    EXPECT_EQ(help.x(), static_cast<int>(2 * window.CharWidthPixels() + 0.5));
    QRect check = PixelsOf(window, 42);
    EXPECT_EQ(check.right() + 1, cancel.x() - gap);
}

TEST_F(WindowGeometry, a_row_without_ok_puts_cancel_at_the_right_edge) {
    ButtonsWindow window;
    window.withOK = false;
    ASSERT_TRUE(window.CreateNativeWindowResizable(500, 300, nullptr));
    window.FinishCreate(kPlacementNone, true);
    // Without OK, Cancel takes the rightmost place at the margin. Its width follows the same
    // 96-pixel floor that LGetCancelButtonWidth reports.
    window.LayoutStandardButtons(0, 0, 500, 300);
    int right = 500 - static_cast<int>(2 * window.CharWidthPixels() + 0.5);
    EXPECT_EQ(PixelsOf(window, kCommandCancel).right() + 1, right);
    EXPECT_EQ(LGetCancelButtonWidth(&window), std::max(LGetButtonWidth(&window, kCommandCancel), 96));
}

TEST_F(WindowGeometry, every_control_kind_gets_the_rectangle_asked) {
    CountingWindow window;
    Open(window, 400, 300);
    struct Case {
        QWidget* view;
        QRect expected;
    };
    auto* push = new QPushButton("x", window.RootView());
    auto* check = new QCheckBox("x", window.RootView());
    auto* pull = new QComboBox(window.RootView());
    auto* combo = new QComboBox(window.RootView());
    combo->setEditable(true);
    auto* plain = new QWidget(window.RootView());
    auto* cool = new QWidget(window.RootView());
    LSetControlKind(cool, LControlKind::kCoolButton);
    Case cases[] = {
        {push, QRect(10, 20, 100, 30)},  {check, QRect(10, 20, 100, 30)}, {pull, QRect(10, 20, 100, 30)},
        {combo, QRect(10, 20, 100, 30)}, {plain, QRect(10, 20, 100, 30)}, {cool, QRect(10, 20, 100, 30)},
    };
    // The pre-increment gives the six controls ids 501 to 506, tagged just before each move.
    std::int64_t id = 500;
    for (const Case& c : cases) {
        LSetViewTag(c.view, ++id);
        LMoveControl(&window, id, 10, 20, 100, 30);
        EXPECT_EQ(c.view->geometry(), c.expected) << id;
    }
    // An id with no control is ignored.
    LMoveControl(&window, 9999, 1, 2, 3, 4);  // missing: nothing
}

TEST_F(WindowGeometry, shift_out_of_view_moves_a_range_2000_pixels_right) {
    CountingWindow window;
    Open(window, 400, 300);
    for (int id = 10; id <= 12; ++id) {
        auto* view = new QWidget(window.RootView());
        LSetViewTag(view, id);
        view->setGeometry(5, 5, 10, 10);
    }
    // Starting at 10 and shifting through 11 moves ids 10 and 11 from 5 to 2005 at scale 1. It
    // records 11 as lastId and leaves 12 where it was.
    LControlRange range{&window, 10, 0};
    range.ShiftOutOfView(11);
    EXPECT_EQ(range.lastId, 11);
    EXPECT_EQ(LGetControl(window.RootView(), 10)->x(), 2005);
    EXPECT_EQ(LGetControl(window.RootView(), 11)->x(), 2005);
    EXPECT_EQ(LGetControl(window.RootView(), 12)->x(), 5);
}

TEST_F(WindowGeometry, screen_queries_in_pixels) {
    int width = -1, height = -1;
    LGetScreenSize(0, width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 800);
    width = height = -1;
    // An out-of-range index, here 2 and then -1, leaves the outputs as they were.
    LGetScreenSize(2, width, height);  // beyond the one screen: untouched
    EXPECT_EQ(width, -1);
    LGetScreenSize(-1, width, height);
    EXPECT_EQ(width, -1);
    LRectangle rect{1, 1, 1, 1};
    LGetScreenRect(1, rect);
    EXPECT_EQ(rect, (LRectangle{0, 0, 800, 800}));
    // Unlike the size query, the rectangle query with -1 overwrites the output with an empty
    // rectangle.
    LGetScreenRect(-1, rect);
    EXPECT_EQ(rect, LRectangle{});
    // With no window, the work area is the whole 800 x 800 screen and the backing scale is 1.0.
    LGetScreenWorkArea(nullptr, rect);
    EXPECT_EQ(rect, (LRectangle{0, 0, 800, 800}));
    EXPECT_EQ(LGetBackingScaleFactor(nullptr), 1.0);
}

TEST_F(WindowGeometry, min_size_round_trips) {
    CountingWindow window;
    Open(window, 300, 200);
    // The minimum size set is read back unchanged.
    window.SetMinSize(150, 120);
    int width = 0, height = 0;
    window.GetMinSize(width, height);
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 120);
}

}  // namespace
