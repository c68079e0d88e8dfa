// Shared by the tests of the modal dialogs of the controls layer: running a
// user's actions once a dialog is up inside its modal loop, and clicks on its
// controls by id.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace vd::test {

// Runs fn once the window is ready, shown and exposed (from inside the modal
// loop that runs it).
inline void WhenUp(LWindow& window, std::function<void()> fn) {
    QTimer::singleShot(20, TestScope(), [&window, fn = std::move(fn)]() mutable {
        if (window.IsReady() && window.IsVisible() && QTest::qWaitForWindowExposed(window.NativeWindow()))
            fn();
        else
            WhenUp(window, std::move(fn));
    });
}

// Lets queued commands and layouts run.
inline void Settle() {
    LWaitForCondition([] { return false; }, 30);
}

// A click on the control with the id, then the queue runs.
inline void ClickControlById(LWindow& window, std::int64_t id) {
    QWidget* control = LGetControl(window.RootView(), id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton);
    Settle();
}

// A test of a dialog that runs over the shown main window m_main.
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        m_main = ShowCountingWindow(600, 500);
        ASSERT_TRUE(m_main);
    }
    void TearDown() override { SettleAndSweep(); }

    std::unique_ptr<CountingWindow> m_main;
};

}  // namespace vd::test
