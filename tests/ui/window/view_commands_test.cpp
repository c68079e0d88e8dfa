// Commands posted from views climb to the registered window that owns them.
#include "ui/window/view_commands.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using vd::test::CountingWindow;

// Drops every event; attaching it gives the window the handler record that view commands need, as
// the detach test shows.
class NoEvents : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t, std::uint64_t, std::uint64_t) override {}
};

class ViewCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_window.CreateNativeWindowResizable(300, 200, nullptr));
        m_window.FinishCreate(2, true);
        ASSERT_TRUE(m_handler.Attach(&m_window));
        // The loop is run and the command log cleared, so that commands from creating the window
        // do not count.
        Settle();
        m_window.commands.clear();
    }
    // The condition is never true, so this always runs the event loop for the full 30 ms and lets
    // posted commands arrive.
    static void Settle() {
        LWaitForCondition([] { return false; }, 30);
    }

    CountingWindow m_window;
    NoEvents m_handler;
};

TEST_F(ViewCommands, a_button_posts_its_tag_to_its_window) {
    // The button's tag is the command it posts: 4711 reaches the window once the loop runs.
    auto* button = new QPushButton(m_window.counter);
    LSetViewTag(button, 4711);
    LViewPostCommandFromSender(button);
    EXPECT_TRUE(m_window.commands.empty());  // posted, not sent
    Settle();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{4711});
}

TEST_F(ViewCommands, command_zero_is_ignored) {
    LViewPostCommand(m_window.counter, 0, 0);
    Settle();
    EXPECT_TRUE(m_window.commands.empty());
}

TEST_F(ViewCommands, a_window_view_that_is_not_registered_stops_the_climb) {
    auto* pane = new QWidget(m_window.counter);
    // The climb stops at a window view that is not registered, so command 12 never reaches
    // m_window; once the flag is cleared, the delayed post climbs on and 13 arrives.
    LSetIsWindowView(pane, true);
    auto* inner = new QWidget(pane);
    LViewPostCommand(inner, 12, 0);
    Settle();
    EXPECT_TRUE(m_window.commands.empty());
    LSetIsWindowView(pane, false);
    LViewPostCommandDelayed(inner, 13, 0);
    Settle();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{13});
}

TEST_F(ViewCommands, a_window_without_a_handler_record_gets_no_view_commands) {
    // Without the handler record the window drops view commands, even though the window itself is
    // still open.
    m_handler.Detach();
    LViewPostCommand(m_window.counter, 14, 0);
    Settle();
    EXPECT_TRUE(m_window.commands.empty());
}

// ---- command associations and delivery -------------------------------------------

TEST_F(ViewCommands, commands_are_kept_per_key_and_a_missing_one_is_no_command) {
    auto* button = new QPushButton(m_window.RootView());
    // A view with no command for a key gives kNoCommand; each key keeps its own command, and
    // setting a key again replaces its command, so 33 is sent instead of 31.
    EXPECT_EQ(LGetViewCommandId(button, LCommandKey::kButtonClick), kNoCommand);
    LSetViewCommandId(button, 31, LCommandKey::kButtonClick);
    LSetViewCommandId(button, 32, LCommandKey::kRightClick);
    EXPECT_EQ(LGetViewCommandId(button, LCommandKey::kButtonClick), 31u);
    EXPECT_EQ(LGetViewCommandId(button, LCommandKey::kRightClick), 32u);
    EXPECT_EQ(LGetViewCommandId(button, LCommandKey::kPaste), kNoCommand);
    LSetViewCommandId(button, 33, LCommandKey::kButtonClick);  // replaces
    EXPECT_TRUE(LViewSendCommandWithKey(button, LCommandKey::kButtonClick, &m_window));
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{33});
    EXPECT_EQ(LGetViewCommandId(nullptr, LCommandKey::kButtonClick), kNoCommand);
}

TEST_F(ViewCommands, sending_no_command_only_refreshes_the_window) {
    int updates = m_window.updates;
    // The counter has no command for kControl: the send returns false and delivers nothing, but
    // the window's update count still goes up by exactly one.
    EXPECT_FALSE(LViewSendCommandWithKey(m_window.counter, LCommandKey::kControl, &m_window));
    EXPECT_TRUE(m_window.commands.empty());
    EXPECT_EQ(m_window.updates, updates + 1);
    EXPECT_FALSE(LViewSendCommand(nullptr, 5));
}

TEST_F(ViewCommands, posting_a_negative_command_queues_nothing) {
    // A value with the top bit set counts as negative and, like kNoCommand, is refused without
    // queuing anything; only 44 arrives.
    EXPECT_FALSE(LViewPostCommandToWindow(&m_window, 0x80000000u));
    EXPECT_FALSE(LViewPostCommandToWindow(&m_window, kNoCommand));
    EXPECT_TRUE(LViewPostCommandToWindow(&m_window, 44));
    Settle();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{44});
}

TEST_F(ViewCommands, a_closed_window_gets_nothing) {
    CountingWindow closed;
    ASSERT_TRUE(closed.CreateNativeWindowResizable(100, 100, nullptr));
    closed.FinishCreate(kPlacementNone, false);
    Settle();
    closed.commands.clear();
    // The post is accepted while the window is open. Cancel then closes it, after which sends and
    // posts fail and no command arrives at all, including the 45 posted before.
    EXPECT_TRUE(LViewPostCommandToWindow(&closed, 45));
    closed.SendCommand(kCommandCancel);
    closed.commands.clear();
    EXPECT_FALSE(LViewSendCommand(&closed, 46));
    EXPECT_FALSE(LViewPostCommandToWindow(&closed, 47));
    Settle();
    EXPECT_TRUE(closed.commands.empty());
}

TEST_F(ViewCommands, command_target_is_the_association_else_the_nearest_window_or_router) {
    CountingWindow child;
    // Created with m_window's root view as its parent view.
    ASSERT_TRUE(child.CreateNativeWindow(100, 100, kWindowStyleTitled, false, m_window.RootView()));
    // The parent view given at creation is the child's direct target.
    EXPECT_EQ(LFindCommandTargetView(child.RootView()), m_window.RootView());
    child.SetParentWindow(nullptr);
    // With its parent window taken away, the child's root view is top level and no target is
    // found.
    EXPECT_EQ(LFindCommandTargetView(child.RootView()), nullptr);  // a top-level view has no ancestors

    auto* router = new QWidget(m_window.counter);
    auto* leaf = new QWidget(router);
    EXPECT_EQ(LFindCommandTargetView(leaf), m_window.RootView());
    // Without the flag the leaf's target is the window's root view; once the router may route
    // commands, the router is the nearer target.
    LSetCanRouteCommands(router, true);
    EXPECT_EQ(LFindCommandTargetView(leaf), router);
    EXPECT_EQ(LFindCommandTargetView(nullptr), nullptr);

    // The child posts to its target's window.
    child.SetParentWindow(&m_window);
    child.PostCommandToTarget(48);
    Settle();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{48});
}

class RecordingHandler : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2) override {
        events.push_back({eventId, data1, data2});
    }
    struct Event {
        std::uint32_t id;
        std::uint64_t data1, data2;
    };
    std::vector<Event> events;
};

TEST_F(ViewCommands, window_events_from_a_view) {
    m_handler.Detach();
    RecordingHandler handler;
    // With no handler attached, the event has nowhere to go and the call returns false.
    EXPECT_FALSE(LSendWindowEvent(m_window.RootView(), 12, 1, 2));  // no handler yet
    ASSERT_TRUE(handler.Attach(&m_window));
    EXPECT_TRUE(LSendWindowEvent(m_window.RootView(), 12, 1, 2));
    ASSERT_EQ(handler.events.size(), 1u);
    EXPECT_EQ(handler.events[0].data2, 2u);
    // The command form: command and detail from the low words.
    EXPECT_TRUE(LSendWindowEvent(m_window.RootView(), kNoCommand, 0x100000000ull | 61, 7));
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{61});
    // The counter is not a root view, so the event is refused.
    EXPECT_FALSE(LSendWindowEvent(m_window.counter, kNoCommand, 62, 0));  // not a root view
}

// ---- editing keys -----------------------------------------------------------------------

class EditingKeys : public ViewCommands {
protected:
    void SetUp() override {
        ViewCommands::SetUp();
        // The line edit starts with "hello" and holds the focus, so the edit-key tests act on it.
        m_edit = new QLineEdit(m_window.counter);
        m_edit->setText("hello");
        m_edit->show();
        m_edit->setFocus();
    }
    bool Key(QWidget* view, int key, Qt::KeyboardModifiers modifiers) {
        // The event carries no text, so only the key code and the modifiers decide what happens.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return LPerformKeyEquivalentCommon(view, event);
    }
    QLineEdit* m_edit = nullptr;
};

TEST_F(EditingKeys, command_keys_edit_the_focused_text_view) {
    ASSERT_EQ(m_window.NativeWindow()->focusWidget(), m_edit);
    // Ctrl+A selects all, Ctrl+X cuts, Ctrl+Z restores "hello", and Ctrl+Shift+Z redoes the cut.
    EXPECT_TRUE(Key(m_edit, Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(m_edit->selectedText(), "hello");
    EXPECT_TRUE(Key(m_edit, Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(m_edit->text(), "");
    EXPECT_TRUE(Key(m_edit, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(m_edit->text(), "hello");
    EXPECT_TRUE(Key(m_edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(m_edit->text(), "");
}

TEST_F(EditingKeys, escape_is_never_taken_and_other_keys_come_back_later) {
    EXPECT_FALSE(Key(m_edit, Qt::Key_Escape, Qt::NoModifier));
    m_edit->setText("");
    QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    // A plain key with text is reported as handled but is not typed at once; the "q" appears only
    // after the loop has run.
    EXPECT_TRUE(LPerformKeyEquivalentCommon(m_edit, q));
    EXPECT_EQ(m_edit->text(), "");  // handed back after this event
    Settle();
    EXPECT_EQ(m_edit->text(), "q");
}

TEST_F(EditingKeys, undo_without_an_undo_manager_still_counts_as_handled) {
    auto* plain = new QWidget(m_window.counter);
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->show();
    plain->setFocus();
    // Ctrl+Z on a view without an undo manager is still reported as handled, while a key sent to a
    // view that lacks the focus is not.
    EXPECT_TRUE(Key(plain, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(Key(m_edit, Qt::Key_A, Qt::ControlModifier));  // not the focused view
}

TEST_F(EditingKeys, losing_the_edit_focus_goes_to_the_window_once_per_event) {
    LLoseEditControlFocus(m_edit);
    EXPECT_NE(m_window.NativeWindow()->focusWidget(), m_edit);
    m_edit->setFocus();
    // The second call in the same event is ignored, so the focus set again just before stays on
    // the line edit.
    LLoseEditControlFocus(m_edit);  // the same event: ignored
    EXPECT_EQ(m_window.NativeWindow()->focusWidget(), m_edit);
    Settle();
    auto* text = new QTextEdit(m_window.counter);
    text->show();
    text->setFocus();
    // After the loop has run, a new event has begun, yet a text edit keeps the focus.
    LLoseEditControlFocus(text);  // an edit view keeps the focus
    EXPECT_EQ(m_window.NativeWindow()->focusWidget(), text);
}

}  // namespace
