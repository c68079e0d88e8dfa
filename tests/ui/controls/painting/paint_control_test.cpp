// Paint controls in a shown window: their size, the pixels the mouse reports,
// the capture and what destroying the window does to it, dimming and the
// rounded clip in the grabbed picture, the dirty rectangle in pixels at
// scale 1 and 2, and a control drawn inside a scroll view.
#include "ui/controls/painting/paint_control.h"
#include "ui/controls/painting/scroll_paint_control.h"
#include "ui/window/cocoa_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// Id of the paint view that SetUp places; the tests also use kControlId + 1 for a second view and
// the value 999 as an id with no control behind it.
constexpr std::int64_t kControlId = 700;
// Id for the scroll-hosted controls; kScrollId + 1 and + 2 name the strip and the entry made in
// the last test.
constexpr std::int64_t kScrollId = 710;

// Records what reaches it.
class Probe : public LPaintControl {
public:
    // Each mouse call is stored as "<kind> x,y", so whole sequences can be compared with a single
    // EXPECT_EQ.
    std::vector<std::string> calls;
    // Optional drawing hook that Paint runs after counting and recording the area; when it is
    // empty, Paint only records.
    std::function<void(LPaintContext&)> paint;
    // The area of the most recent Paint; the child test reads it after each repaint to get the
    // dirty rectangle.
    QRectF lastArea;
    int paints = 0;
    int sizeChanges = 0;
    // Visibility flags in the order OnShow received them, so a hide followed by a show reads
    // {false, true}.
    std::vector<bool> shows;
    std::vector<std::uint32_t> keys;

    void Note(const char* what, int x, int y) {
        calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnLButtonDown(int x, int y) override { Note("ldown", x, y); }
    void OnLButtonUp(int x, int y) override { Note("lup", x, y); }
    void OnMouseMove(int x, int y) override { Note("move", x, y); }
    // Every key code is recorded and reported as handled, whichever key it is.
    bool OnKeyDown(std::uint32_t code) override {
        keys.push_back(code);
        return true;
    }
    void OnSizeChanged() override { ++sizeChanges; }
    void OnShow(bool visible) override { shows.push_back(visible); }
    void Paint(LPaintContext& context) override {
        ++paints;
        lastArea = context.area;
        if (paint) paint(context);
    }
};

// The button calls only (the window system moves the pointer to a click first).
std::vector<std::string> Buttons(const std::vector<std::string>& calls) {
    std::vector<std::string> buttons;
    for (const std::string& call : calls)
        if (call.rfind("move", 0) != 0) buttons.push_back(call);
    return buttons;
}

class PaintControl : public ::testing::Test {
protected:
    // The application is built once for the whole suite, before any window is created.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // The window is 300 by 200, and the control sits at (20, 10) with size 200 by 150. Later
        // tests rely on this layout: the window point (260, 180) lies outside the control, and
        // control point (x, y) lies at window point (20 + x, 10 + y).
        m_window = vd::test::ShowCountingWindow(300, 200);
        ASSERT_TRUE(m_window);
        m_view = LCreatePaintControlView(m_window.get(), kControlId);
        ASSERT_TRUE(m_view);
        LMoveControl(m_window.get(), kControlId, 20, 10, 200, 150);
    }
    void TearDown() override {
        // The window is released before the sweep so that its widgets are among those the sweep
        // deletes; after a test has reset it already, this does nothing.
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    // A press and release at a point of the view, sent to the native window as
    // the window system sends it (QTest reads a point (0, 0) on a widget as
    // "its centre").
    void ClickAt(QWidget* view, QPoint point) {
        QWidget* native = m_window->NativeWindow();
        // Events go to the native window in its own coordinates, so the view point is mapped up
        // through its parents first.
        QPoint at = view->mapTo(native, point);
        QTest::mousePress(native->windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(native->windowHandle(), Qt::LeftButton, {}, at);
    }

    // The window's picture at the backing pixels.
    QImage WindowPicture() { return m_window->NativeWindow()->grab().toImage(); }

    std::unique_ptr<CountingWindow> m_window;
    // QPointer becomes null when the view is destroyed, which lets a test check that the view went
    // away with its window.
    QPointer<LCocoaPaintControlImpl> m_view;
};

// With no view the size stays 0 by 0, Attach to id 999 fails and leaves the control unattached,
// and CharsToPixels also gives 0.
TEST_F(PaintControl, a_control_without_a_view_measures_0_by_0_and_finds_no_missing_control) {
    Probe probe;
    probe.UpdatePixelSize();
    EXPECT_EQ(probe.PixelWidth(), 0);
    EXPECT_EQ(probe.PixelHeight(), 0);
    EXPECT_FALSE(probe.Attach(m_window.get(), 999));
    EXPECT_FALSE(probe.IsAttached());
    EXPECT_EQ(probe.CharsToPixels(2), 0);
}

// Sizes are points times scale, truncated; at scale 2 the 200 by 150 view measures 400 by 300
// pixels.
TEST_F(PaintControl, attaching_takes_the_views_pixel_size_and_a_same_size_change_reports_once) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    EXPECT_EQ(m_view->paintControl(), &probe);
    double scale = m_window->GetScaleFactor();
    EXPECT_EQ(probe.PixelWidth(), int(200 * scale));
    EXPECT_EQ(probe.PixelHeight(), int(150 * scale));
    EXPECT_EQ(probe.ControlId(), kControlId);
    m_view->resize(150, 100);
    // The resize to 150 by 100 produces exactly one size change.
    EXPECT_EQ(probe.sizeChanges, 1);
    EXPECT_EQ(probe.PixelWidth(), int(150 * scale));
    // The size is taken again before a second resize to the same 150 by 100, which must not count
    // a second change.
    m_view->updatePaintControlSize();
    m_view->resize(150, 100);
    EXPECT_EQ(probe.sizeChanges, 1);
    // Character widths are rounded to the nearest pixel; a char width of 7.3 gives 14.6 + 0.5, so
    // 15.
    EXPECT_EQ(probe.CharsToPixels(2), int(2 * m_window->CharWidthPixels() + 0.5f));
}

TEST_F(PaintControl, a_second_control_on_a_view_takes_it_over_whole) {
    Probe first, second;
    ASSERT_TRUE(first.Attach(m_window.get(), kControlId));
    // Attaching a second control to the same id detaches the first, so keys reach only the newest
    // control.
    ASSERT_TRUE(second.Attach(m_window.get(), kControlId));
    EXPECT_FALSE(first.IsAttached());
    EXPECT_EQ(m_view->paintControl(), &second);
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Right);
    EXPECT_TRUE(first.keys.empty());
    EXPECT_EQ(second.keys.size(), 1u);
}

TEST_F(PaintControl, a_press_on_pixel_0_0_reports_0_0_and_the_last_pixel_reports_itself) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    // Clicking through the native window keeps (0, 0) as the corner pixel instead of QTest's
    // centre.
    ClickAt(m_view, QPoint(0, 0));
    ClickAt(m_view, QPoint(199, 149));
    // The last point (199, 149) at scale 2 is expected as pixel 398,298.
    int last = int(199 * m_window->GetScaleFactor());
    int lastY = int(149 * m_window->GetScaleFactor());
    std::string end = std::to_string(last) + "," + std::to_string(lastY);
    EXPECT_EQ(Buttons(probe.calls), (std::vector<std::string>{"ldown 0,0", "lup 0,0", "ldown " + end, "lup " + end}));
}

TEST_F(PaintControl, a_move_outside_reaches_the_control_only_while_it_holds_the_capture) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    QWidget* root = m_window->RootView();
    // Without capture, a move over the root outside the control produces no call.
    QTest::mouseMove(root, QPoint(260, 180));  // right of and below the control
    QTest::mouseMove(m_view, QPoint(5, 6));
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"move 5,6"}));
    probe.calls.clear();
    probe.CaptureMouse();
    EXPECT_TRUE(probe.HasCapture());
    EXPECT_EQ(QWidget::mouseGrabber(), m_view.data());
    QTest::mouseMove(root, QPoint(260, 180));
    // With capture, the root point (260, 180) reaches the control shifted by its origin (20, 10),
    // giving 240,170.
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"move 240,170"}));
    probe.calls.clear();
    probe.ReleaseMouse();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // After ReleaseMouse, moves outside are ignored again.
    QTest::mouseMove(root, QPoint(261, 181));
    EXPECT_TRUE(probe.calls.empty());
}

TEST_F(PaintControl, destroying_the_window_while_the_control_holds_the_capture_leaves_no_grab) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    // A press comes first, so the capture is taken while a button is down.
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(10, 10));
    probe.CaptureMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), m_view.data());
    // Destroy must release both the Qt grab and the shared capture and detach the control, which
    // itself stays alive.
    m_window->Destroy();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture(), nullptr);
    EXPECT_FALSE(probe.IsAttached());
    EXPECT_EQ(probe.Window(), nullptr);
    // The view is only gone after the sweep runs, so the QPointer is checked after it.
    vd::test::SettleAndSweep();
    EXPECT_FALSE(m_view);  // the view went with the window; the control outlives it
}

TEST_F(PaintControl, deleting_the_window_object_or_the_control_while_captured_leaves_no_capture) {
    {
        // This probe is destroyed at the end of the block while it still holds the capture.
        Probe probe;
        ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
        probe.CaptureMouse();
    }
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture(), nullptr);
    // The view no longer points at the destroyed control.
    EXPECT_EQ(m_view->paintControl(), nullptr);

    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    probe.CaptureMouse();
    // This time the window object itself is deleted while the capture is held; the reset in
    // TearDown then finds nothing left to free.
    m_window.reset();
    vd::test::SettleAndSweep();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture(), nullptr);
    EXPECT_FALSE(probe.IsAttached());
}

TEST_F(PaintControl, a_disabled_dimmed_control_paints_at_half_alpha_inside_its_rounded_clip) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    // The whole control is filled black, so any pixel that is not black shows either dimming or
    // the clip.
    probe.paint = [](LPaintContext& context) {
        int w = 0, h = 0;
        context.GetSize(&w, &h);
        context.Painter()->fillRect(QRect(0, 0, w, h), Qt::black);
    };
    probe.SetDimWhenDisabled(true);
    probe.SetCornerRadius(8);
    QImage enabled = WindowPicture();
    probe.Enable(false);
    EXPECT_FALSE(probe.IsEnabled());
    QImage disabled = WindowPicture();
    vd::test::KeepPicture(disabled, "paint_control_disabled");
    // Control pixel (x, y) sits at window point (20 + x, 10 + y).
    double s = m_window->GetScaleFactor();
    // Window points are multiplied by the scale because the grabbed image is in backing pixels.
    auto at = [&](const QImage& image, int x, int y) { return image.pixelColor(int((20 + x) * s), int((10 + y) * s)); };
    // The point (5, 5) lies left of and above the control, so it shows the plain window
    // background.
    QColor background = disabled.pixelColor(int(5 * s), int(5 * s));
    EXPECT_EQ(at(enabled, 100, 75), QColor(Qt::black));
    QColor half = at(disabled, 100, 75);
    // Black drawn at half alpha over the background gives half the background in each channel,
    // within 1.
    EXPECT_NEAR(half.red(), background.red() / 2, 1);
    EXPECT_NEAR(half.green(), background.green() / 2, 1);
    // Outside the clip: the edge pixel row and the rounded corner.
    EXPECT_EQ(at(disabled, 0, 75), background);
    EXPECT_EQ(at(disabled, 1, 1), background);
    // The corner is clipped even while the control is enabled.
    EXPECT_EQ(at(enabled, 2, 2), background);
    // Inside the straight edge just past the inset.
    EXPECT_NEAR(at(disabled, 100, 2).red(), background.red() / 2, 1);
    // Not dimmed: a disabled control paints as it is.
    probe.SetDimWhenDisabled(false);
    // Each WindowPicture call grabs again, so this check sees the change of setting.
    EXPECT_EQ(at(WindowPicture(), 100, 75), QColor(Qt::black));
}

TEST_F(PaintControl, a_disabled_control_stays_disabled_when_its_window_is_disabled_and_enabled_again) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    // A second view whose enabled state follows only the root.
    LCocoaPaintControlImpl* other = LCreatePaintControlView(m_window.get(), kControlId + 1);
    probe.Enable(false);
    LEnableView(m_window->RootView(), false);
    EXPECT_FALSE(other->isEnabled());
    LEnableView(m_window->RootView(), true);
    EXPECT_TRUE(other->isEnabled());
    // Re-enabling the root turns the other view back on, but the probe keeps its own disabled
    // state.
    EXPECT_FALSE(probe.IsEnabled());
}

TEST_F(PaintControl, a_window_that_is_not_ready_gets_no_painting) {
    // A window that has been created but not finished; until FinishCreate it is not ready.
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(200, 100, nullptr));
    LCocoaPaintControlImpl* view = LCreatePaintControlView(&window, kControlId);
    ASSERT_TRUE(view);
    view->setGeometry(0, 0, 50, 50);
    Probe probe;
    ASSERT_TRUE(probe.Attach(&window, kControlId));
    // Grabbing before FinishCreate must not call Paint.
    view->grab();
    EXPECT_EQ(probe.paints, 0);
    window.FinishCreate(kPlacementCenterOnScreen, true);
    // Painting is only expected once the window has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.NativeWindow()));
    view->grab();
    EXPECT_GE(probe.paints, 1);
}

TEST_F(PaintControl, hiding_and_showing_the_view_and_keys_reach_the_control) {
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    m_view->hide();
    m_view->show();
    EXPECT_EQ(probe.shows, (std::vector<bool>{false, true}));
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Right);
    EXPECT_EQ(probe.keys.size(), 1u);
    // Detach clears both the key handler and the mouse handler of the view.
    probe.Detach();
    EXPECT_EQ(m_view->keyHandler(), nullptr);
    EXPECT_EQ(m_view->mouseHandler(), nullptr);
}

// Runs in a child at a scale factor: the dirty rectangle a repaint of
// (10, 10, 5, 5) points brings, with the control's origin at (3, 4), and
// where a press on the first pixel lands.
VD_CHILD_TEST_F(PaintControl, child_reports_the_dirty_rectangle, vd::test::IsChild("dirty")) {
    // Every check is printed on one RESULT line, which the parent test compares against values
    // worked out for its scale.
    Probe probe;
    ASSERT_TRUE(probe.Attach(m_window.get(), kControlId));
    // The origin is subtracted after the area is converted to pixels; at scale 2 the repaint of
    // (10, 10, 5, 5) arrives as (17, 16, 10, 10).
    probe.SetOrigin(3, 4);
    // Paints already queued run first, so lastArea comes from the repaint below.
    vd::test::SettleAndSweep();
    m_view->repaint(QRect(10, 10, 5, 5));
    QRectF area = probe.lastArea;
    // A rectangle the control marks in pixels comes back as those pixels.
    probe.InvalidateRect(40, 30, 8, 6);
    // The invalidation is only painted once events have been processed; its rectangle, in pixels,
    // still has the origin taken off: (37, 26, 8, 6).
    QCoreApplication::processEvents();
    QRectF marked = probe.lastArea;
    ClickAt(m_view, QPoint(0, 0));
    std::vector<std::string> buttons = Buttons(probe.calls);
    // If no press arrived, -1 -1 is printed, which fails the parent's checks.
    std::string press = buttons.empty() ? "ldown -1,-1" : buttons[0];
    // The comma becomes a space so the press prints as two numbers; +6 below skips "ldown ".
    for (char& c : press)
        if (c == ',') c = ' ';
    std::printf("RESULT %g %g %g %g %g %d %d %s %g %g %g %g\n", LGetBackingScaleFactor(m_view), area.x(), area.y(),
                area.width(), area.height(), probe.PixelWidth(), probe.PixelHeight(), press.c_str() + 6, marked.x(),
                marked.y(), marked.width(), marked.height());
}

TEST_F(PaintControl, the_dirty_rectangle_reaches_paint_in_pixels_at_scale_1_and_2) {
    for (int scale : {1, 2}) {
        // The child runs with QT_SCALE_FACTOR set, and its RESULT line comes back as 13 integers.
        std::vector<int> got = vd::test::RunChild("dirty", "PaintControl.child_reports_the_dirty_rectangle",
                                                  {"QT_SCALE_FACTOR=" + std::to_string(scale)});
        // Order: scale, dirty x y w h, pixel width and height, press x y, marked x y w h.
        ASSERT_EQ(got.size(), 13u) << scale;
        EXPECT_EQ(got[0], scale);
        EXPECT_EQ(got[1], 10 * scale - 3);
        EXPECT_EQ(got[2], 10 * scale - 4);
        EXPECT_EQ(got[3], 5 * scale);
        EXPECT_EQ(got[4], 5 * scale);
        EXPECT_EQ(got[5], 200);  // placed at 200 x 150 pixels
        EXPECT_EQ(got[6], 150);
        EXPECT_EQ(got[7], 0) << "a press on pixel (0, 0) at scale " << scale;
        EXPECT_EQ(got[8], 0);
        EXPECT_EQ(got[9], 40 - 3) << "marked at scale " << scale;
        EXPECT_EQ(got[10], 30 - 4);
        EXPECT_EQ(got[11], 8);
        EXPECT_EQ(got[12], 6);
    }
}

// A list of 20-pixel rows, the first visible row red.
class Rows : public LScrollHostedPaintControl {
public:
    int visibleWidth = 0, visibleHeight = 0;
    int wheel = 0;
    void OnMouseWheel(int, int, int delta) override { wheel += delta; }
    // A measuring call reports content 50 wide and 400 high; a drawing call records the visible
    // size it was given and paints a red band 20 pixels high over white.
    void Content(LPaintContext* context, int* height, int* width, bool measuring) override {
        if (measuring) {
            *height = 400;
            *width = 50;
            return;
        }
        visibleWidth = *width;
        visibleHeight = *height;
        context->Painter()->fillRect(QRect(0, 0, *width, 20), Qt::red);
        context->Painter()->fillRect(QRect(0, 20, *width, *height - 20), Qt::white);
    }
};

TEST_F(PaintControl, a_scroll_hosted_control_draws_its_content_at_the_scroll_position) {
    QWidget* scroll = LCreateScrollPaintControl(m_window.get(), kScrollId, 0, 0, 0, 0, {false, true});
    ASSERT_TRUE(scroll);
    Rows rows;
    ASSERT_TRUE(rows.AttachScroll(m_window.get(), kScrollId));
    EXPECT_TRUE(rows.IsScrollHosted());
    double s = m_window->GetScaleFactor();
    // The arguments are multiplied by s, so the view is 60 by 100 points at any scale.
    LMoveControl(m_window.get(), kScrollId, int(230 * s), int(10 * s), int(60 * s), int(100 * s));
    EXPECT_EQ(rows.PixelHeight(), int(100 * s));
    EXPECT_EQ(rows.GetContentHeight(), 400);
    auto* area = static_cast<LCustomCocoaScrollView*>(scroll);
    // The 400-pixel content is taller than the 100 visible, so there is room to scroll.
    ASSERT_TRUE(area->verticalScrollBar()->maximum() > 0);
    // The bar moves in points; GetScrollY reports the same position in pixels, 40 * s.
    area->verticalScrollBar()->setValue(int(40));
    QImage picture = scroll->grab().toImage();
    vd::test::KeepPicture(picture, "paint_control_scrolled");
    EXPECT_EQ(rows.GetScrollY(), int(40 * s));
    EXPECT_EQ(rows.visibleWidth, area->viewport()->width() * s);
    EXPECT_EQ(rows.visibleHeight, int(100 * s));
    // The first visible row is red at the top of the visible area.
    EXPECT_EQ(picture.pixelColor(int(5 * s), int(5 * s)), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(int(5 * s), int(50 * s)), QColor(Qt::white));

    // The wheel over the content reaches the control and scrolls the view.
    QWidget* document = rows.View();
    QPointF over(10, 10);
    QWheelEvent wheel(over, document->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);  // as the window system sends it: it may travel up
    qApp->notify(document, &wheel);             // sendEvent would make it a program's own event
    EXPECT_EQ(rows.wheel, -120);
    // A wheel delta of -120 scrolls further down, beyond 40.
    EXPECT_GT(area->verticalScrollBar()->value(), 40);
}

TEST_F(PaintControl, scroll_hosted_makers_place_out_of_sight_or_as_a_one_line_strip) {
    QWidget* unplaced = LCreateScrollPaintControlDefaultRect(m_window.get(), kScrollId, {false, true});
    ASSERT_TRUE(unplaced);
    // Until it is placed, the default rectangle lies entirely above the window.
    EXPECT_LT(unplaced->geometry().bottom(), 0);  // above the window until placed
    Rows rows;
    ASSERT_TRUE(rows.AttachScroll(m_window.get(), kScrollId));
    const double s = m_window->GetScaleFactor();
    LMoveControl(m_window.get(), kScrollId, int(10 * s), int(10 * s), int(60 * s), int(100 * s));
    EXPECT_EQ(rows.PixelHeight(), int(100 * s));

    // A one-line strip under its own id, which the root finds through LGetControl.
    QWidget* strip = LCreateScrollPaintControlFixedHeight(m_window.get(), kScrollId + 1, 10, 150, 120, {true, false});
    ASSERT_TRUE(strip);
    EXPECT_EQ(LGetControl(m_window->RootView(), kScrollId + 1), strip);
    // Its height, rounded to whole pixels, is 25.
    EXPECT_EQ(int(strip->height() * s + 0.5), 25);
    EXPECT_TRUE(LCreatePaintControlViewEntry(m_window.get(), kScrollId + 2));
}

}  // namespace
