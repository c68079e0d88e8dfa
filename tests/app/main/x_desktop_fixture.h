// The fixture of the tests that drive the main window on a private desktop
// (x_desktop_support.h): in the child run on the desktop, the program's
// application with a fresh data folder, the main window shown and active,
// and the steps run to their end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/app/main/main_dialog_list_support.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/app/main/x_desktop_support.h"

namespace vd::test {

class XDesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        child = InXDesktopChild();
        if (!child) return;
        GuiApp();
        UseFreshDataFolder();
    }
    void TearDown() override {
        if (dialog) CloseMainDialog(dialog);
    }

    // The main window shown and active on the desktop.
    void ShowMain() {
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        dialog->NativeWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->NativeWindow(), 20000));
    }

    // Runs the steps to their end (or their first failure).
    void Run(XSteps& steps) {
        steps.Start();
        ASSERT_TRUE(WaitWhileRunning([&] { return steps.Finished(); }, 600000));
        EXPECT_FALSE(steps.Failed());
    }

    bool child = false;
    std::unique_ptr<MainDialog> dialog;
};

}  // namespace vd::test
