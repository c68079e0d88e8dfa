// The window manager: live resizing with a resize handler and its sizing
// event, zoom and minimise commands, Esc, activation commands, full screen,
// character metrics and radio groups.
#include "ui/window/window_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QRadioButton>
#include <QTest>

#include <cmath>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;

// Waits on a condition that never holds, so it always runs the loop for the whole timeout of 30
// and lets queued events, posted commands and deferred layout go through.
void Settle() {
    LWaitForCondition([] { return false; }, 30);
}

// Resize handler that records every size it is given, so a test can check the size a resize ends
// with and whether layout was held off while it ran.
class Layout : public LResizable {
public:
    explicit Layout(LWindow* window)
        : LResizable(window) {}
    void OnResize(int width, int height) override {
        sizes.emplace_back(width, height);
        // Read inside OnResize, so the value shows the window's state during the resize and not
        // after it.
        layoutAllowedDuring = window->IsLayoutAllowed();
    }
    std::vector<std::pair<int, int>> sizes;
    // Starts true, so reading false after a resize proves that OnResize ran while layout was held
    // off.
    bool layoutAllowedDuring = true;
};

// Keeps the width a multiple of 100 pixels while the user resizes.
class SnapWidth : public LInterWinMessageHandler {
public:
    // The data argument carries the address of the proposed frame, and the handler may change that
    // frame in place. The width is cut down to a whole multiple of 100 with the left edge kept.
    // Example: left 0, right 457 gives 457 / 100 * 100 = 400, so right becomes 400.
    void OnEvent(std::uint32_t eventId, std::uint64_t edge, std::uint64_t data) override {
        lastEvent = eventId;
        lastEdge = static_cast<int>(edge);
        auto* rect = reinterpret_cast<LRectangle*>(data);
        rect->right = rect->left + (rect->right - rect->left) / 100 * 100;
    }
    // Both fields keep the id and edge of the last event received; -1 means no event has come yet.
    std::uint32_t lastEvent = 0;
    int lastEdge = -1;
};

// Each test gets its own 300 by 200 resizable window. The window is settled and its command log is
// cleared, so a test sees only the commands it causes and not those sent while the window was
// created.
class WindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_window.CreateNativeWindowResizable(300, 200, nullptr));
        m_window.FinishCreate(kPlacementNone, true);
        Settle();
        m_window.commands.clear();
    }
    CountingWindow m_window;
};

TEST(ResizeEdge, edges_from_the_frames_before_and_after) {
    // Cocoa coordinates: y grows upwards, the origin is the bottom-left corner.
    QRectF before(100, 100, 200, 100);
    // The before frame runs from y 100 to 200. A bigger height with y unchanged moves the top,
    // from 200 to 250. Example: y 50 with height 150 keeps the top at 200 and moves the bottom.
    struct Case {
        QRectF after;
        LResizeEdge edge;
    } cases[] = {
        {QRectF(100, 100, 200, 150), kResizeEdgeTop},      {QRectF(100, 50, 200, 150), kResizeEdgeBottom},
        {QRectF(100, 100, 250, 100), kResizeEdgeRight},    {QRectF(50, 100, 250, 100), kResizeEdgeLeft},
        {QRectF(50, 50, 250, 150), kResizeEdgeBottomLeft}, {QRectF(100, 50, 250, 150), kResizeEdgeBottomRight},
        {QRectF(50, 100, 250, 150), kResizeEdgeTopLeft},   {QRectF(100, 100, 250, 150), kResizeEdgeTopRight},
    };
    // The after frame is streamed on failure, so the failing case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(LResizeEdgeFromFrames(before, c.after), c.edge) << c.after.x() << "," << c.after.y();
}

// SetSize must reach OnResize with the new size while layout is held off, and layout must be
// allowed again once the resize is over.
TEST_F(WindowManager, a_resize_lays_the_controls_out_with_layout_held_off) {
    Layout layout(&m_window);
    m_window.SetResizableHandler(&layout);
    m_window.SetSize(400, 250);
    Settle();
    ASSERT_FALSE(layout.sizes.empty());
    EXPECT_EQ(layout.sizes.back(), std::make_pair(400, 250));
    EXPECT_FALSE(layout.layoutAllowedDuring);
    EXPECT_TRUE(m_window.IsLayoutAllowed());
    EXPECT_EQ(layout.lastClientWidth, 400);
    // The same size again lays out nothing.
    std::size_t count = layout.sizes.size();
    // A second SetSize to the size the window already has must not call OnResize again.
    m_window.SetSize(400, 250);
    Settle();
    EXPECT_EQ(layout.sizes.size(), count);
    // Detaches the handler before the local Layout is destroyed, because the fixture's window
    // outlives it.
    m_window.SetResizableHandler(nullptr);
}

// A non-zero sizingEventId makes the window send that event id to its attached message handlers
// while the frame changes. The edge is passed as the first argument and the frame address as the
// second, and the handler's edits to the frame are used.
TEST_F(WindowManager, the_sizing_event_may_change_the_new_frame) {
    Layout layout(&m_window);
    layout.sizingEventId = 3000;
    m_window.SetResizableHandler(&layout);
    SnapWidth snap;
    ASSERT_TRUE(snap.Attach(&m_window));
    // Resizes the native window directly rather than through SetSize. Only the width grows, so the
    // edge is the right edge, and SnapWidth brings 457 down to 400.
    m_window.CocoaWindow()->resize(457, 200);  // as a drag of the right edge would
    Settle();
    EXPECT_EQ(snap.lastEvent, 3000u);
    EXPECT_EQ(snap.lastEdge, kResizeEdgeRight);
    int width = 0, height = 0;
    m_window.GetSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 200);
    m_window.SetResizableHandler(nullptr);
}

// With a non-zero zoomCommand, Zoom sends that command instead of zooming. With zero, the native
// window zooms. Once zoomed, a non-zero zoomedCommand is what Zoom sends next.
TEST_F(WindowManager, zoom_sends_the_handlers_command_or_lets_qt_zoom) {
    Layout layout(&m_window);
    layout.zoomCommand = 71;
    m_window.SetResizableHandler(&layout);
    m_window.Zoom();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{71});
    // The command took the place of zooming, so the window's state is unchanged.
    EXPECT_FALSE(m_window.CocoaWindow()->IsZoomed());
    layout.zoomCommand = 0;
    m_window.Zoom();
    Settle();
    EXPECT_TRUE(m_window.CocoaWindow()->IsZoomed());
    layout.zoomedCommand = 72;
    m_window.Zoom();
    EXPECT_EQ(m_window.commands.back(), 72u);
    m_window.SetResizableHandler(nullptr);
}

class MinimizeWindow : public CountingWindow {
public:
    // Counters for the two callbacks, so the test can check that each runs once.
    void OnMinimize() override { ++minimized; }
    void OnRestore() override { ++restored; }
    int minimized = 0, restored = 0;
};

// Uses a window of its own, because only a MinimizeWindow has the overridden callbacks; the
// fixture's window plays no part.
TEST_F(WindowManager, minimising_calls_on_minimize_and_sends_the_minimize_command) {
    MinimizeWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementNone, true);
    Settle();
    Layout layout(&window);
    layout.minimizeCommand = 73;
    window.SetResizableHandler(&layout);
    window.CocoaWindow()->showMinimized();
    Settle();
    EXPECT_EQ(window.minimized, 1);
    EXPECT_EQ(window.commands.back(), 73u);
    // While minimised, the root view counts as not showing.
    EXPECT_FALSE(LIsViewShowing(window.RootView()));
    window.CocoaWindow()->showNormal();
    Settle();
    EXPECT_EQ(window.restored, 1);
    window.SetResizableHandler(nullptr);
}

// A modeless window that closes by Esc treats the key as a cancel command and closes.
TEST_F(WindowManager, esc_closes_a_modeless_window) {
    CountingWindow modeless;
    ASSERT_TRUE(
        modeless.CreateNativeWindow(200, 100, kWindowStyleTitled | kWindowStyleClosable, true, m_window.RootView()));
    EXPECT_TRUE(modeless.ShowModeless(&m_window, kPlacementCenterOnParent, true));
    EXPECT_TRUE(modeless.Manager()->closeWindowByEsc());
    QTest::keyClick(modeless.CocoaWindow(), Qt::Key_Escape);
    EXPECT_FALSE(modeless.IsOpen());
    EXPECT_EQ(modeless.commands.back(), kCommandCancel);
    // Without closing by Esc the window stays.
    QTest::keyClick(m_window.CocoaWindow(), Qt::Key_Escape);
    EXPECT_TRUE(m_window.IsOpen());
}

TEST_F(WindowManager, activation_sends_the_key_and_resign_commands) {
    // The key command is sent when the window becomes key, and the resign command when it stops
    // being key.
    m_window.Manager()->setKeyCommand(81);
    m_window.Manager()->setResignCommand(82);
    CountingWindow other;
    ASSERT_TRUE(other.CreateNativeWindowResizable(200, 100, nullptr));
    other.FinishCreate(kPlacementNone, true);
    m_window.CocoaWindow()->activateWindow();
    // Some platforms, such as offscreen ones, never activate windows; the test is skipped there
    // rather than failed.
    if (!QTest::qWaitForWindowActive(m_window.CocoaWindow(), 2000))
        GTEST_SKIP() << "this platform does not activate windows";
    // Activating the second window makes the fixture's window resign, which must send the resign
    // command.
    other.CocoaWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.CocoaWindow(), 5000));
    Settle();
    // Searches the whole log, because other commands may arrive in between and the order is not
    // checked.
    auto has = [&](std::uint32_t command) {
        return std::find(m_window.commands.begin(), m_window.commands.end(), command) != m_window.commands.end();
    };
    EXPECT_TRUE(has(81));
    EXPECT_TRUE(has(82));
}

TEST_F(WindowManager, destroying_a_full_screen_window_leaves_full_screen_first_then_closes_it) {
    // Allocated on the heap so it can be deleted in the middle of the test.
    auto* window = new CountingWindow;
    ASSERT_TRUE(window->CreateNativeWindowResizable(300, 200, nullptr));
    window->FinishCreate(kPlacementNone, true);
    window->CocoaWindow()->showFullScreen();
    Settle();
    ASSERT_TRUE(window->IsFullScreen());
    // QPointer becomes null once the native widget is deleted, even when the deletion is deferred.
    QPointer<QWidget> native = window->NativeWindow();
    bool wasFullScreenWhenHidden = true;
    // Event filter that records whether the widget was still full screen at the moment it was
    // hidden; it never consumes the event.
    struct Watch : QObject {
        bool* flag;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Hide) *flag = static_cast<QWidget*>(object)->isFullScreen();
            return false;
        }
    } watch;
    watch.flag = &wasFullScreenWhenHidden;
    native->installEventFilter(&watch);
    delete window;
    // Flushes deferred deletions on each check, because the native widget may go through
    // deleteLater after the window is deleted.
    LWaitForCondition(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return native.isNull();
        },
        5000);
    EXPECT_TRUE(native.isNull());
    // False proves that full screen ended before the hide happened.
    EXPECT_FALSE(wasFullScreenWhenHidden);
}

TEST_F(WindowManager, hiding_a_full_screen_window_leaves_full_screen_and_hides_it) {
    m_window.CocoaWindow()->showFullScreen();
    Settle();
    // Hiding a full-screen window must first leave full screen, and then hide it.
    m_window.Show(false);
    Settle();
    EXPECT_FALSE(m_window.CocoaWindow()->isFullScreen());
    EXPECT_FALSE(m_window.IsVisible());
    m_window.Show(true);
    EXPECT_TRUE(m_window.IsVisible());
}

TEST_F(WindowManager, character_metrics_come_from_the_system_font) {
    // Expected values come from the application font. The width is the advance of the 62 letters
    // and digits divided by 62, then rounded.
    QFontMetricsF metrics(QApplication::font());
    float width =
        std::round(metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") / 62);
    EXPECT_EQ(m_window.CharWidthPoints(), width);
    EXPECT_EQ(m_window.CharHeightPoints(), static_cast<float>(std::round(metrics.height())));
    EXPECT_EQ(m_window.CharWidthPixels(), width);  // scale 1
}

TEST_F(WindowManager, radio_buttons_join_the_current_group) {
    auto* first = new QRadioButton("a", m_window.RootView());
    auto* second = new QRadioButton("b", m_window.RootView());
    LMacWindowManager* manager = m_window.Manager();
    // Buttons added one after another, with no new group made in between, join the same current
    // group, and that group records its window.
    manager->addRadioButton(first, &m_window);
    manager->addRadioButton(second, &m_window);
    EXPECT_EQ(manager->currentRadioButtonGroup()->buttons().size(), 2);
    EXPECT_EQ(manager->currentRadioButtonGroup()->Window(), &m_window);
    // Adding an explicitly made group leaves no current group. The next radio button added then
    // gets a fresh group of its own.
    manager->addRadioButtonGroup(new LCocoaRadioButtonGroupImpl(&m_window, manager));
    EXPECT_EQ(manager->currentRadioButtonGroup(), nullptr);
    auto* third = new QRadioButton("c", m_window.RootView());
    manager->addRadioButton(third, &m_window);  // a new group is made for it
    ASSERT_NE(manager->currentRadioButtonGroup(), nullptr);
    EXPECT_EQ(manager->currentRadioButtonGroup()->buttons().size(), 1);
}

TEST_F(WindowManager, after_close_window_every_callback_does_nothing) {
    // After Destroy, the manager stays alive until deferred deletion. Meanwhile it has no window,
    // every delegate callback does nothing, and windowShouldClose allows the close.
    LMacWindowManager* manager = m_window.Manager();
    QPointer<LMacWindowManager> guard(manager);
    m_window.Destroy();
    ASSERT_FALSE(guard.isNull());  // deleted later
    EXPECT_EQ(guard->llibWindow(), nullptr);
    guard->windowDidBecomeKey();
    guard->windowDidResize();
    EXPECT_TRUE(guard->windowShouldClose());
    guard->cancel();
    // Runs the deferred deletions that finally free the manager.
    vd::test::SettleAndSweep();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(WindowManager, a_plain_space_reaches_the_window_never_a_shortcut) {
    // A shortcut on Space is set up on the native window. The key must still go to the focused
    // widget as a key press and must not trigger the action.
    QAction action(m_window.CocoaWindow());
    action.setShortcut(QKeySequence(Qt::Key_Space));
    m_window.CocoaWindow()->addAction(&action);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    m_window.counter->setFocusPolicy(Qt::StrongFocus);
    m_window.counter->setFocus();
    QTest::keyClick(m_window.counter, Qt::Key_Space);
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(m_window.counter->keys, 1);
}

// A modeless window shown over a parent becomes a floating panel that stays on top. Changing its
// flags leaves it visible.
TEST_F(WindowManager, a_modeless_panel_floats) {
    CountingWindow panel;
    ASSERT_TRUE(
        panel.CreateNativeWindow(200, 100, kWindowStyleTitled | kWindowStyleClosable, true, m_window.RootView()));
    ASSERT_TRUE(panel.ShowModeless(&m_window, kPlacementCenterOnParent, true));
    auto* native = dynamic_cast<LCocoaPanelImpl*>(panel.CocoaWindow());
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->IsFloatingPanel());
    EXPECT_TRUE(native->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(native->isVisible());  // changing its flags did not hide it
    EXPECT_TRUE(native->CanBecomeKeyWindow());
    // With its layer disabled, the panel can no longer become key.
    native->SetLayerEnabled(false);
    EXPECT_FALSE(native->CanBecomeKeyWindow());
}

}  // namespace
