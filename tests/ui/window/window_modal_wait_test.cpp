// Run-loop waits inside a modal window: input for other windows goes nowhere,
// input for the modal window works.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWindow>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/window_event_pump.h"

namespace {

using vd::test::CountingWindow;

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
    QTimer::singleShot(20, &scope, [&] {
        // Through the other window's QWindow, as the window system delivers it.
        QTest::mouseClick(m_main.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
        // Straight at the other window's widget, and queued for the pump.
        QTest::mouseClick(m_main.counter, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::postEvent(m_main.counter,
                                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QTest::keyClick(m_main.counter, Qt::Key_A);
        // Then in the dialog.
        QTest::mouseClick(m_dialog.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
    });
    int result = LWaitForCondition([&] { return m_dialog.counter->presses > 0; }, 20000);
    EXPECT_EQ(result, kRunLoopWaitCondition);
    LWaitForCondition([] { return false; }, 50);  // let the queued click go through the pump
    EXPECT_EQ(m_dialog.counter->presses, 1);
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

TEST_F(ModalWait, window_close_wait_ends_when_the_dialog_is_cancelled) {
    QObject scope;
    QTimer::singleShot(20, &scope, [&] { m_dialog.PostCommand(kCommandCancel); });
    EXPECT_EQ(LWaitForWindowClose(&m_dialog, 20000), kRunLoopWaitCondition);
    EXPECT_EQ(m_dialog.destroys, 1);
}

}  // namespace
