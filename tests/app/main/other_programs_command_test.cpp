// The frame's other-programs command as the toolbar and menu send it: it
// counts the opening ("SuiteUsage"/"oi" from a window on screen, "oe" from
// one that has none) and runs the dialog modally over the frame until it is
// closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

#include "app/dialogs/other_programs/other_programs.h"
#include "app/main/frame_services.h"
#include "app/main/main_window.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/app/dialogs/dialog_test_support.h"

namespace {

using namespace vd::test;

class SuiteFrame : public LMainWindow {
public:
    void Preferences() override {}
    void OpenFile(const char*) override {}
    int RunRemoteCommand(int, const char* const*, char*) override { return 0; }
};

std::string Usage(const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead("SuiteUsage", name, "(none)", value) ? value : "(none)";
}

class OtherProgramsCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        RecordingBrowserFirstOnPath();
    }
    void SetUp() override {
        for (const char* name : {"oi", "oe", "os"})
            LSettingsDelete("SuiteUsage", name);
        LSetMainWindowTerminate([] {});
    }
    void TearDown() override {
        LSetMainWindowTerminate(nullptr);
        SettleAndSweep();
    }

    // Sends the command to the frame; the dialog that shows is noted and
    // closed.
    void SendAndClose(SuiteFrame& frame, LWindow** parentSeen) {
        bool shown = false;
        WhenShown<LSuiteDialog> close([&](LSuiteDialog* dialog) {
            shown = true;
            *parentSeen = dialog->ParentWindow();
            dialog->Cancel();
        });
        frame.OnCommand(kLCommandOtherPrograms, 0);
        EXPECT_TRUE(shown);
    }
};

TEST_F(OtherProgramsCommand, counts_the_opening_and_runs_the_dialog_over_the_frame) {
    const char* const argv[] = {"vantrel-dictate"};
    SuiteFrame frame;
    ASSERT_TRUE(frame.Init(1, argv));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.NativeWindow()));
    LWindow* parent = nullptr;
    SendAndClose(frame, &parent);
    SendAndClose(frame, &parent);
    EXPECT_EQ(Usage("oi"), "2");
    EXPECT_EQ(Usage("oe"), "(none)");
    EXPECT_EQ(parent, &frame);
    EXPECT_NE(Usage("os"), "(none)");
    // The frame is usable again once the dialog has closed.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(OtherProgramsCommand, a_frame_without_a_window_counts_oe_and_shows_the_dialog_alone) {
    SuiteFrame frame;
    LWindow* parent = nullptr;
    SendAndClose(frame, &parent);
    EXPECT_EQ(Usage("oe"), "1");
    EXPECT_EQ(Usage("oi"), "(none)");
    EXPECT_EQ(parent, nullptr);
}

}  // namespace
