// Run-loop waits inside a modal window: input for other windows goes nowhere,
// input for the modal window and for a context menu opened over it works.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/menus.h"
#include "ui/window/window_event_pump.h"

namespace {

using vd::test::CountingWindow;

// Each test gets a main window and an application-modal dialog whose parent view is the main
// window's root. Both are waited on until exposed, and the dialog must then be the application's
// modal window.
class ModalWait : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }

    void SetUp() override {
        ASSERT_TRUE(m_main.CreateNativeWindowResizable(400, 300, nullptr));
        m_main.FinishCreate(2, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.NativeWindow()));
        ASSERT_TRUE(
            m_dialog.CreateNativeWindow(200, 150, kWindowStyleTitled | kWindowStyleClosable, true, m_main.RootView()));
        m_dialog.NativeWindow()->setWindowModality(Qt::ApplicationModal);
        m_dialog.FinishCreate(2, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.NativeWindow()));
        ASSERT_EQ(QGuiApplication::modalWindow(), m_dialog.NativeWindow()->windowHandle());
    }

    CountingWindow m_main, m_dialog;
};

TEST_F(ModalWait, click_in_another_window_reaches_no_handler_but_a_click_in_the_dialog_works) {
    QObject scope;
    // The timer is owned by scope, so it cannot fire after the test ends. It fires while
    // LWaitForCondition is running the loop, so every input below arrives during a wait inside the
    // modal state.
    QTimer::singleShot(20, &scope, [&] {
        // Through the other window's QWindow, as the window system delivers it.
        QTest::mouseClick(m_main.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
        // Straight at the other window's widget, and queued for the pump.
        QTest::mouseClick(m_main.counter, Qt::LeftButton, {}, QPoint(5, 5));
        // A posted press is delivered later by the pump rather than at once, and must be dropped
        // there as well.
        QCoreApplication::postEvent(m_main.counter,
                                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QTest::keyClick(m_main.counter, Qt::Key_A);
        // Then in the dialog.
        QTest::mouseClick(m_dialog.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
    });
    // Ends as soon as the dialog counts a press. The large timeout only keeps a broken pump from
    // hanging the run.
    int result = LWaitForCondition([&] { return m_dialog.counter->presses > 0; }, 20000);
    EXPECT_EQ(result, kRunLoopWaitCondition);
    LWaitForCondition([] { return false; }, 50);  // let the queued click go through the pump
    EXPECT_EQ(m_dialog.counter->presses, 1);
    // No press and no key meant for the blocked window reached its counter, whichever of the three
    // ways it was sent.
    EXPECT_EQ(m_main.counter->presses, 0);
    EXPECT_EQ(m_main.counter->keys, 0);
    EXPECT_TRUE(LIsBlockedByModalWindow(m_main.counter));
    EXPECT_FALSE(LIsBlockedByModalWindow(m_dialog.counter));

    // Once the dialog is gone the same click reaches the window.
    m_dialog.SendCommand(kCommandCancel);
    EXPECT_FALSE(m_dialog.IsOpen());
    LWaitForCondition([] { return false; }, 50);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_FALSE(LIsBlockedByModalWindow(m_main.counter));
    QTest::mouseClick(m_main.counter, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(m_main.counter->presses, 1);
}

TEST_F(ModalWait, a_context_menu_over_the_modal_window_takes_the_keyboard_and_the_mouse) {
    LPopupMenu menu;
    menu.Create(&m_dialog, "");
    menu.AddItem(7001, "First");
    menu.AddItem(7002, "Second");
    // Acts on the menu once it shows; a menu that takes nothing is closed
    // after a while so that the test fails rather than hangs.
    bool closedByInput = false;
    // TrackAtPoint blocks until the menu closes, so the action has to run from a timer that fires
    // inside that loop. The timer polls every 20 for the active popup and acts only once it is
    // visible.
    auto whenOpen = [&closedByInput](std::function<void(QMenu*)> act) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, act, &closedByInput] {
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!open || !open->isVisible()) return;
            // Stopped and scheduled for deletion before acting, so the action runs only once per
            // case.
            poll->stop();
            poll->deleteLater();
            EXPECT_FALSE(LIsBlockedByModalWindow(open));
            act(open);
            // Records whether the input closed the menu. Otherwise the menu is closed after 2000,
            // so TrackAtPoint returns and the check below fails instead of hanging.
            closedByInput = !open->isVisible();
            if (!closedByInput) QTimer::singleShot(2000, open, [open] { open->close(); });
        });
        poll->start();
    };
    struct Case {
        const char* how;
        std::function<void(QMenu*)> act;
        std::vector<std::uint32_t> commands;
    };
    const Case cases[] = {
        {"keys",
         [](QMenu* open) {
             // The first Down highlights the first item and the second Down moves to the second,
             // so Return chooses 7002.
             QTest::keyClick(open, Qt::Key_Down);
             QTest::keyClick(open, Qt::Key_Down);
             QTest::keyClick(open, Qt::Key_Return);
         },
         {7002}},
        {"a click",
         [](QMenu* open) {
             // Moves onto the first item before clicking, so the item is highlighted when the
             // release comes.
             const QRect first = open->actionGeometry(open->actions().front());
             QTest::mouseMove(open, first.center());
             QTest::mouseClick(open, Qt::LeftButton, {}, first.center());
         },
         {7001}},
        {"Escape", [](QMenu* open) { QTest::keyClick(open, Qt::Key_Escape); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        m_dialog.commands.clear();
        closedByInput = false;
        whenOpen(c.act);
        // Blocks until the menu closes. Each case clears the dialog's log beforehand, so the log
        // then holds only the chosen command.
        menu.TrackAtPoint(&m_dialog, 10, 10);
        EXPECT_TRUE(closedByInput) << "the menu took nothing";
        EXPECT_EQ(m_dialog.commands, c.commands);
        // Choosing a command or pressing Escape in the menu leaves the dialog open.
        EXPECT_TRUE(m_dialog.IsOpen());
    }
}

TEST_F(ModalWait, window_close_wait_ends_when_the_dialog_is_cancelled) {
    QObject scope;
    // Posted from the timer while LWaitForWindowClose is waiting, so the cancel is handled inside
    // the wait and ends it.
    QTimer::singleShot(20, &scope, [&] { m_dialog.PostCommand(kCommandCancel); });
    EXPECT_EQ(LWaitForWindowClose(&m_dialog, 20000), kRunLoopWaitCondition);
    EXPECT_EQ(m_dialog.destroys, 1);
}

}  // namespace
