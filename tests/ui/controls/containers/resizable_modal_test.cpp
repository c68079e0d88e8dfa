// The resizable modal window: its minimum size and resize handling with and
// without a parent, its end command, and its size coming back in a new
// process from the real settings file.
#include "ui/controls/containers/resizable_modal.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/cocoa_window.h"

namespace {

using vd::test::CountingWindow;

class Explorer : public LResizableModalWindow {
public:
    void OnWindowReady() override {
        // The user's actions, once the modal loop runs.
        if (whileOpen) QTimer::singleShot(0, [this] { whileOpen(*this); });
    }
    void OnResize(int width, int height) override {
        ++resizes;
        lastWidth = width;
        lastHeight = height;
    }

    std::function<void(Explorer&)> whileOpen;
    int resizes = 0;
    int lastWidth = 0;
    int lastHeight = 0;
};

void Settle() {
    LWaitForCondition([] { return false; }, 50);
}

// Resizes the window as a user drags its corner (pixels of its client area).
void DragToSize(Explorer& window, int width, int height) {
    double scale = window.GetScaleFactor();
    window.CocoaWindow()->resize(static_cast<int>(std::lround(width / scale)),
                                 static_cast<int>(std::lround(height / scale)));
    Settle();
}

class ResizableModal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
};

TEST_F(ResizableModal, without_a_parent_it_gets_its_minimum_size_and_resize_handling) {
    Explorer window;
    int minimumWidth = 0, minimumHeight = 0;
    window.whileOpen = [&](Explorer& self) {
        self.GetMinSize(minimumWidth, minimumHeight);
        DragToSize(self, 640, 420);
        self.EndModal(kCommandOK);
    };
    std::uint32_t result = window.DoModalResizable(nullptr, "NoParent", 50, 20, 30, 10);
    EXPECT_EQ(result, kCommandOK);
    EXPECT_NEAR(minimumWidth, std::lround(30 * window.CharWidthPixels()), 2);
    EXPECT_NEAR(minimumHeight, std::lround(10 * window.CharHeightPixels()), 2);
    EXPECT_GE(window.resizes, 1);
    EXPECT_EQ(window.lastWidth, 640);
    EXPECT_EQ(window.lastHeight, 420);
    // Closed with OK: the placement was saved all the same.
    char text[kLSettingsTextSize];
    ASSERT_TRUE(LSettingsRead("NoParent", "Width", "", text));
    EXPECT_STREQ(text, "640");
}

TEST_F(ResizableModal, over_a_parent_it_runs_modally_and_answers_the_closing_command) {
    CountingWindow parent;
    ASSERT_TRUE(parent.CreateNativeWindowResizable(300, 200, nullptr));
    parent.FinishCreate(kPlacementNone, true);
    Explorer window;
    bool parentBlocked = false;
    window.whileOpen = [&](Explorer& self) {
        parentBlocked = QApplication::activeModalWidget() == self.NativeWindow();
        self.Cancel();
    };
    EXPECT_EQ(window.DoModalResizable(&parent, "OverParent", 40, 15, 20, 8), kCommandCancel);
    EXPECT_TRUE(parentBlocked);
    EXPECT_FALSE(window.IsOpen());
}

TEST_F(ResizableModal, an_open_window_is_only_shown_again) {
    Explorer window;
    std::uint32_t inner = 99;
    window.whileOpen = [&](Explorer& self) {
        inner = self.DoModalResizable(nullptr, "Twice", 40, 15, 20, 8);
        self.EndModal(kCommandOK);
    };
    EXPECT_EQ(window.DoModalResizable(nullptr, "Twice", 40, 15, 20, 8), kCommandOK);
    EXPECT_EQ(inner, 0u);
}

// ---- a new process ----------------------------------------------------------------------

// First run: resizes the window to 700 x 500 pixels and closes it with the
// close box. Second run: reports the size the window opened at.
VD_CHILD_TEST_F(ResizableModal, child_resizes_or_reports, vd::test::IsChild("modal")) {
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    bool resize = std::getenv("VD_TEST_RESIZE") != nullptr;
    Explorer window;
    int width = 0, height = 0;
    window.whileOpen = [&](Explorer& self) {
        if (resize) DragToSize(self, 700, 500);
        self.GetClientSize(width, height);
        self.CocoaWindow()->close();
    };
    std::uint32_t result = window.DoModalResizable(nullptr, "Explorer", 60, 25, 30, 10);
    std::printf("RESULT %d %d %d\n", width, height, result == kCommandCancel ? 1 : 0);
}

TEST_F(ResizableModal, its_size_comes_back_in_a_new_process) {
    std::string config = vd::test::MakeTempDir("config");
    std::vector<int> first = vd::test::RunChild("modal", "ResizableModal.child_resizes_or_reports",
                                                {"VD_TEST_CONFIG=" + config, "VD_TEST_RESIZE=1"});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], 700);
    EXPECT_EQ(first[1], 500);
    EXPECT_EQ(first[2], 1);  // the close box cancels
    // The real settings file holds it.
    std::string file = vd::test::ReadFileBytes(config + "/com.korvanesoftware.vantreldictate");
    EXPECT_NE(file.find("700"), std::string::npos) << file;
    std::vector<int> second =
        vd::test::RunChild("modal", "ResizableModal.child_resizes_or_reports", {"VD_TEST_CONFIG=" + config});
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], 700);
    EXPECT_EQ(second[1], 500);
}

}  // namespace
