// The first piece of LWindow: creation, the base command handling, the close
// box and commands that reach the window from other threads.
#include "ui/window/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <thread>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Runs the loop for the whole timeout of 30, because the condition never holds, so queued work
    // can run.
    static void Settle() {
        LWaitForCondition([] { return false; }, 30);
    }
};

TEST_F(Window, four_character_codes_read_big_endian) {
    // Each constant is four characters packed with the first one in the highest byte.
    EXPECT_EQ(kCommandOK, 0x6F6B2020u);
    EXPECT_EQ(kCommandCancel, 0x6E6F7421u);
    EXPECT_EQ(kCommandHelp, 0x61686C70u);
    EXPECT_EQ(kCommandWindowReady, 0x77726479u);
}

TEST_F(Window, creation_builds_the_controls_and_ready_arrives_after_the_current_event) {
    CountingWindow window;
    EXPECT_FALSE(window.IsOpen());
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    // A window can be created only once: a second call fails while the first window exists.
    EXPECT_FALSE(window.CreateNativeWindowResizable(300, 200, nullptr));  // once
    window.FinishCreate(2, true);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(window.IsVisible());
    EXPECT_TRUE(window.IsReady());
    EXPECT_EQ(window.creates, 1);
    // The ready notice is posted rather than sent, so it has not arrived while the creating code
    // is still running, and Settle delivers it.
    EXPECT_EQ(window.readies, 0);
    // A live window has a non-zero root view id.
    EXPECT_NE(window.RootViewId(), 0u);
    EXPECT_EQ(LGetWindowFromView(window.RootView()), &window);
    EXPECT_EQ(LGetWindowFromView(window.counter), nullptr);  // the association is the root view's
    Settle();
    EXPECT_EQ(window.readies, 1);
}

TEST_F(Window, cancel_with_can_close_false_keeps_the_window_and_refreshes_it) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    // When closing is refused, cancel keeps the window and refreshes it. When closing is allowed,
    // cancel destroys it and drops the root view.
    window.allowClose = false;
    int updates = window.updates;
    window.SendCommand(kCommandCancel);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_GT(window.updates, updates);
    window.allowClose = true;
    window.SendCommand(kCommandCancel);
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.destroys, 1);
    EXPECT_EQ(window.RootView(), nullptr);
}

TEST_F(Window, hidden_window_runs_the_command_without_a_refresh) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    // Created hidden; the command still runs but brings no refresh.
    window.FinishCreate(2, false);
    int updates = window.updates;
    window.SendCommand(1234);
    EXPECT_EQ(window.commands.back(), 1234u);
    EXPECT_EQ(window.updates, updates);
}

TEST_F(Window, close_box_asks_can_close) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    window.allowClose = false;
    // The close box goes through the same check. QWidget::close returns false when the close is
    // refused.
    EXPECT_FALSE(window.NativeWindow()->close());
    EXPECT_TRUE(window.IsOpen());
    window.allowClose = true;
    EXPECT_TRUE(window.NativeWindow()->close());
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.destroys, 1);
}

TEST_F(Window, command_posted_from_a_worker_arrives_on_the_main_thread) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        // PostCommand may be called off the main thread; it returns whether a command was queued.
        posted = window.PostCommand(77);
        EXPECT_FALSE(window.PostCommand(0x80000001u));  // negative: nothing queued
    });
    worker.join();
    EXPECT_TRUE(posted);
    // The command runs later on the main thread, so the test waits until the log ends with it.
    EXPECT_EQ(LWaitForCondition([&] { return !window.commands.empty() && window.commands.back() == 77; }, 20000),
              kRunLoopWaitCondition);
    EXPECT_EQ(window.commands.size(), 2u);  // 'wrdy' then 77
}

TEST_F(Window, command_posted_before_the_window_closed_is_dropped) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    std::size_t before = window.commands.size();
    // Queued from a worker just before the window is destroyed, so the post is still pending when
    // the window goes.
    std::thread worker([&] { window.PostCommand(55); });
    worker.join();
    window.Destroy();
    Settle();
    EXPECT_EQ(window.commands.size(), before);
    // Created again, it has a new root view: the old post still finds nothing.
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    // The window was made again and given a new root view, so the last command is the new ready
    // notice and the old post 55 never arrived.
    EXPECT_EQ(window.commands.back(), kCommandWindowReady);
}

class EventCounter : public LInterWinMessageHandler {
public:
    // Counts every event it receives, whatever the id and arguments.
    void OnEvent(std::uint32_t, std::uint64_t, std::uint64_t) override { ++events; }
    int events = 0;
};

TEST_F(Window, waiting_event_to_a_window_that_closes_first_returns_and_is_never_handled) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    EventCounter handler;
    ASSERT_TRUE(handler.Attach(&window));
    LViewId view = window.RootViewId();
    LSignalObject posting;
    std::atomic<bool> returned{false};
    // LSendWindowEvent blocks the worker until the main thread has dealt with the event.
    std::thread worker([&] {
        // Set just before the send, so the main thread knows the worker is about to block.
        posting.Set();
        LSendWindowEvent(view, 3, 0, 0);  // blocks until the main thread dealt with it
        returned = true;
        // Posts an empty task to the main thread after returned is set, so the loop running in
        // LWaitForCondition has one more event to process.
        vd::eventloop::PostToMainThread([] {});
    });
    ASSERT_TRUE(posting.Wait(20000));
    // Gives the send time to reach the main queue before the window is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window.SendCommand(kCommandCancel);  // closes before the event is handled
    EXPECT_EQ(LWaitForCondition([&] { return returned.load(); }, 20000), kRunLoopWaitCondition);
    worker.join();
    // The send returned, but the handler never ran, because the window closed first.
    EXPECT_EQ(handler.events, 0);
}

// ---- parents, panes and controls ------------------------------------------------------

// A window running its own modal loop: EndModal only marks it closing.
class ModalWindow : public CountingWindow {
public:
    void RunModal() { m_modal = true; }
};

// Destroying a child re-enables its parent's layer. This only happens while the parent is open,
// not while it is closing.
TEST_F(Window, destroying_a_child_re_enables_its_parent_only_while_the_parent_is_open) {
    ModalWindow parent;
    ASSERT_TRUE(parent.CreateNativeWindowResizable(400, 300, nullptr));
    parent.FinishCreate(kPlacementNone, true);
    CountingWindow child;
    ASSERT_TRUE(child.CreateNativeWindow(200, 100, kWindowStyleTitled, false, parent.RootView()));
    child.SetParentWindow(&parent);
    child.FinishCreate(kPlacementCenterOnParent, true);
    EXPECT_EQ(child.ParentWindow(), &parent);
    // Disables the parent's layer, as a dialog shown over it does.
    parent.CocoaWindow()->SetLayerEnabled(false);  // as a dialog over it does
    child.SendCommand(kCommandCancel);
    EXPECT_FALSE(child.IsOpen());
    EXPECT_TRUE(parent.CocoaWindow()->IsLayerEnabled());

    // The parent is closing (its modal loop has not destroyed it yet).
    ASSERT_TRUE(child.CreateNativeWindow(200, 100, kWindowStyleTitled, false, parent.RootView()));
    child.SetParentWindow(&parent);
    child.FinishCreate(kPlacementCenterOnParent, true);
    parent.CocoaWindow()->SetLayerEnabled(false);
    // Puts the parent in a modal run, so EndModal only marks it closing. The child's destroy then
    // leaves the parent's layer disabled.
    parent.RunModal();
    parent.EndModal(kCommandOK);
    EXPECT_TRUE(parent.IsClosing());
    child.Destroy();
    EXPECT_FALSE(parent.CocoaWindow()->IsLayerEnabled());
}

TEST_F(Window, deleting_a_parent_before_its_child_leaves_no_dangling_parent) {
    auto* parent = new CountingWindow;
    ASSERT_TRUE(parent->CreateNativeWindowResizable(400, 300, nullptr));
    parent->FinishCreate(kPlacementNone, true);
    CountingWindow child;
    ASSERT_TRUE(child.CreateNativeWindow(200, 100, kWindowStyleTitled, false, parent->RootView()));
    child.SetParentWindow(parent);
    child.FinishCreate(kPlacementCenterOnParent, true);
    delete parent;
    Settle();
    // Deleting the parent clears the child's parent link. The calls below then have no parent to
    // act on.
    EXPECT_EQ(child.ParentWindow(), nullptr);
    child.CenterOnParent();  // no parent window any more: nothing
    child.Destroy();         // nothing to re-enable
    SUCCEED();
}

TEST_F(Window, deleting_open_windows_in_any_order_is_clean) {
    // Deleted from inside its own command, with posts in flight, and while
    // a view of it is still referenced: AddressSanitizer sees every access.
    auto* window = new CountingWindow;
    // A window deleted with two posts still queued. After the delete, its root view is no longer
    // linked to a window, and the sweep then frees both the native widget and the root view.
    ASSERT_TRUE(window->CreateNativeWindowResizable(300, 200, nullptr));
    window->FinishCreate(kPlacementNone, true);
    QPointer<QWidget> root = window->RootView();
    QPointer<QWidget> native = window->NativeWindow();
    window->PostCommand(5);
    window->PostCommand(6);
    delete window;
    EXPECT_EQ(LGetWindowFromView(root), nullptr);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(native.isNull());
    EXPECT_TRUE(root.isNull());

    // The native window deleted under the window's feet.
    CountingWindow survivor;
    ASSERT_TRUE(survivor.CreateNativeWindowResizable(300, 200, nullptr));
    survivor.FinishCreate(kPlacementNone, true);
    // With the native widget deleted directly, the window reports that it is neither open nor
    // visible. Commands sent or posted to it are dropped.
    delete survivor.NativeWindow();
    EXPECT_FALSE(survivor.IsOpen());
    EXPECT_FALSE(survivor.IsVisible());
    std::size_t before = survivor.commands.size();
    survivor.SendCommand(1);
    survivor.PostCommand(2);
    Settle();
    EXPECT_EQ(survivor.commands.size(), before);
    survivor.Destroy();
}

TEST_F(Window, an_embedded_pane_lives_in_its_parent_and_routes_to_it) {
    CountingWindow parent;
    ASSERT_TRUE(parent.CreateNativeWindowResizable(400, 300, nullptr));
    parent.FinishCreate(kPlacementNone, true);
    Settle();
    // Each pass runs once as a plain pane and once as a scrolling one. An embedded view can be
    // made only once. It shares its parent's native window, it is linked to the pane, and commands
    // from it target the parent's root view.
    for (bool scrolling : {false, true}) {
        SCOPED_TRACE(scrolling);
        CountingWindow pane;
        QWidget* view = pane.CreateEmbeddedView(&parent, false, scrolling);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(pane.CreateEmbeddedView(&parent, false, scrolling), nullptr);  // once
        EXPECT_FALSE(pane.IsTopLevel());
        EXPECT_EQ(pane.NativeWindow(), parent.NativeWindow());
        EXPECT_EQ(LGetWindowFromView(view), &pane);
        EXPECT_EQ(pane.PaneScrollView() != nullptr, scrolling);
        pane.FinishCreate(kPlacementNone, true);
        EXPECT_TRUE(pane.IsOpen());
        EXPECT_TRUE(pane.IsVisible());
        EXPECT_TRUE(pane.IsActive());
        EXPECT_EQ(LFindCommandTargetView(view), parent.RootView());
        pane.Show(false);
        EXPECT_FALSE(pane.IsVisible());
        pane.Show(true);
        // Its help goes to the window around it.
        pane.SetParentWindow(&parent);
        parent.commands.clear();
        // With the parent set, a help command posted to the target reaches the parent window.
        pane.PostCommandToTarget(kCommandHelp);
        Settle();
        EXPECT_EQ(parent.commands, std::vector<std::uint32_t>{kCommandHelp});
        QPointer<QWidget> gone = view;
        pane.Destroy();
        // Destroying the pane frees its view once the sweep runs, and leaves the parent open.
        vd::test::SettleAndSweep();
        EXPECT_TRUE(gone.isNull());
        EXPECT_TRUE(parent.IsOpen());
    }
}

TEST_F(Window, controls_by_id_show_hide_focus_and_compound_controls) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementNone, true);
    QWidget* views[4];
    for (int i = 0; i < 4; ++i) {
        views[i] = new QWidget(window.RootView());
        LSetViewTag(views[i], 100 + i);
        views[i]->show();
    }
    auto* compound = new QWidget(window.RootView());
    LSetViewTag(compound, 200);
    auto* inner = new QWidget(compound);
    LSetViewTag(inner, 201);
    auto* deeper = new QWidget(inner);
    LSetViewTag(deeper, 202);
    // LGetControl does not search inside a child by default. A compound control opens one level:
    // its direct child is found, but that child's own child is not.
    EXPECT_EQ(LGetControl(window.RootView(), 201), nullptr);
    LMarkCompoundControl(compound);
    EXPECT_EQ(LGetControl(window.RootView(), 201), inner);
    EXPECT_EQ(LGetControl(window.RootView(), 202), nullptr);  // nothing deeper
    EXPECT_EQ(LGetControl(window.RootView(), 100), views[0]);

    // The range is inclusive; a first id above the last selects nothing.
    LShowControlRange(&window, 102, 101, false);  // first > last: nothing
    EXPECT_FALSE(views[1]->isHidden());
    LShowControlRange(&window, 101, 102, false);
    EXPECT_FALSE(views[0]->isHidden());
    EXPECT_TRUE(views[1]->isHidden());
    EXPECT_TRUE(views[2]->isHidden());
    EXPECT_FALSE(views[3]->isHidden());
    const std::int64_t ids[] = {100, 103, 999, 0};
    // Id 999 has no control and is skipped; the two existing controls are hidden.
    LShowControls(&window, ids, false);
    EXPECT_TRUE(views[0]->isHidden());
    EXPECT_TRUE(views[3]->isHidden());
    LEnableView(views[0], false);
    EXPECT_FALSE(views[0]->isEnabled());
    LSetFocus(&window, 999);  // missing: nothing

    // A text field's editor while it has the focus; a scroll view's document.
    auto* field = new QLineEdit(window.RootView());
    LSetViewTag(field, 300);
    field->show();
    // A text field gives its editor only while it has the focus. A control that is not a text
    // field gives null.
    EXPECT_EQ(LGetControlFieldEditor(&window, 300), nullptr);
    LSetFocus(&window, 300);
    EXPECT_EQ(LGetControlFieldEditor(&window, 300), field);
    EXPECT_EQ(LGetControlFieldEditor(&window, 100), nullptr);
    auto* scroll = new LCustomCocoaScrollView(window.RootView(), 301);
    auto* document = new QWidget;
    scroll->SetSubView(document);
    // A scroll view gives the document view set on it. A plain control gives itself.
    EXPECT_EQ(LGetControlDocumentView(&window, 301), document);
    EXPECT_EQ(LGetControlDocumentView(&window, 100), views[0]);
}

TEST_F(Window, toolbar_command_toggles_the_toolbar) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementNone, true);
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(24);
    window.SetToolbarView(toolbar);
    Settle();
    EXPECT_EQ(window.ToolbarHeight(), 24);
    // Each toggle command switches the toolbar between its full height and 0.
    window.SendCommand(kCommandToggleToolbar);
    EXPECT_EQ(window.ToolbarHeight(), 0);
    window.SendCommand(kCommandToggleToolbar);
    EXPECT_EQ(window.ToolbarHeight(), 24);
}

TEST_F(Window, help_opens_the_index_topic_through_the_installed_service) {
    // Static, so the lambda can reach it without a capture and stay a plain function.
    static std::string opened;
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { opened = topic; });
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementNone, true);
    int updates = window.updates;
    // Calls the base class handler directly, so any override in CountingWindow is skipped.
    window.LWindow::OnCommand(kCommandHelp, 0);
    EXPECT_EQ(opened, "index");
    EXPECT_EQ(window.updates, updates);  // help returns at once, without a refresh
    // Removes the opener, so later tests do not call into this test's lambda.
    LInstallHelpTopicOpener(nullptr);
}

TEST_F(Window, destroy_observers_see_the_native_window) {
    QWidget* seen = nullptr;
    // Observers get the native widget of each window that is destroyed; the id returned is used to
    // remove the observer.
    int id = LAddWindowDestroyObserver([&](QWidget* native) { seen = native; });
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    QWidget* native = window.NativeWindow();
    window.Destroy();
    EXPECT_EQ(seen, native);
    LRemoveWindowDestroyObserver(id);
}

TEST_F(Window, titles_go_through_the_c_string_conversion) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    // The final byte does not start a complete UTF-8 sequence, and the expected title leaves it
    // out.
    window.SetTitle("Diktat f\xC3\xBCr caf\xE9");
    EXPECT_EQ(window.NativeWindow()->windowTitle(), QString::fromUtf8("Diktat f\xC3\xBCr caf"));
    // Closable controls the close-button hint in the native window's flags.
    window.SetClosable(false);
    EXPECT_FALSE(window.NativeWindow()->windowFlags() & Qt::WindowCloseButtonHint);
    window.SetClosable(true);
    EXPECT_TRUE(window.NativeWindow()->windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
