// Shared by the progress dialog and progress task tests: a main window on
// screen with a 10 ms tick of its own, and the checks that every test ends
// with no modal session left and no window but the main one on screen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/window_timers.h"

namespace vd::test {

class TickingWindow : public CountingWindow, public LTimerOwner {
public:
    void OnTimer(int id) override {
        ++ticks;
        SetTimer(id, 10);
    }
    int ticks = 0;
};

// Top-level windows of the window layer on screen, but for the one given.
inline int VisibleWindowsBut(const LWindow& except) {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != except.NativeWindow() && dynamic_cast<LCocoaWindowImpl*>(widget)) ++count;
    return count;
}

class ProgressFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }

    void SetUp() override {
        ASSERT_TRUE(m_main.CreateNativeWindowResizable(640, 480, nullptr));
        m_main.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.NativeWindow()));
    }
    void TearDown() override {
        m_main.KillAllTimers();
        SettleAndSweep();
        EXPECT_EQ(LModalDepth(), 0u);
        EXPECT_EQ(VisibleWindowsBut(m_main), 0);
    }

    TickingWindow m_main;
};

}  // namespace vd::test
