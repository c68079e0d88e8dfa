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

    void SetUp() override
    {
        ASSERT_TRUE(main_.CreateNativeWindowResizable(400, 300, nullptr));
        main_.FinishCreate(2, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.NativeWindow()));
        ASSERT_TRUE(dialog_.CreateNativeWindow(200, 150, kWindowStyleTitled | kWindowStyleClosable, true,
                                               main_.RootView()));
        dialog_.NativeWindow()->setWindowModality(Qt::ApplicationModal);
        dialog_.FinishCreate(2, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.NativeWindow()));
        ASSERT_EQ(QGuiApplication::modalWindow(), dialog_.NativeWindow()->windowHandle());
    }

    CountingWindow main_, dialog_;
};

TEST_F(ModalWait, click_in_another_window_reaches_no_handler_but_a_click_in_the_dialog_works)
{
    QObject scope;
    QTimer::singleShot(20, &scope, [&] {
        // Through the other window's QWindow, as the window system delivers it.
        QTest::mouseClick(main_.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
        // Straight at the other window's widget, and queued for the pump.
        QTest::mouseClick(main_.counter, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::postEvent(main_.counter, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5),
                                                                   QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                                                                   Qt::NoModifier));
        QTest::keyClick(main_.counter, Qt::Key_A);
        // Then in the dialog.
        QTest::mouseClick(dialog_.NativeWindow()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
    });
    int result = LWaitForCondition([&] { return dialog_.counter->presses > 0; }, 20000);
    EXPECT_EQ(result, kRunLoopWaitCondition);
    LWaitForCondition([] { return false; }, 50);  // let the queued click go through the pump
    EXPECT_EQ(dialog_.counter->presses, 1);
    EXPECT_EQ(main_.counter->presses, 0);
    EXPECT_EQ(main_.counter->keys, 0);
    EXPECT_TRUE(LIsBlockedByModalWindow(main_.counter));
    EXPECT_FALSE(LIsBlockedByModalWindow(dialog_.counter));

    // Once the dialog is gone the same click reaches the window.
    dialog_.SendCommand(kCommandCancel);
    EXPECT_FALSE(dialog_.IsOpen());
    LWaitForCondition([] { return false; }, 50);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_FALSE(LIsBlockedByModalWindow(main_.counter));
    QTest::mouseClick(main_.counter, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(main_.counter->presses, 1);
}

TEST_F(ModalWait, window_close_wait_ends_when_the_dialog_is_cancelled)
{
    QObject scope;
    QTimer::singleShot(20, &scope, [&] { dialog_.PostCommand(kCommandCancel); });
    EXPECT_EQ(LWaitForWindowClose(&dialog_, 20000), kRunLoopWaitCondition);
    EXPECT_EQ(dialog_.destroys, 1);
}

}  // namespace
