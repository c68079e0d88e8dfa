// A check that fails inside a box's callback ends the box: the window
// layer's modal dialog, nested dialogs, its message box, a pop-up menu, a Qt
// dialog, and a box that opens after the test has failed all return to the
// code that ran them, so the failed test ends at once; the next test's box
// stays until its own callback answers it. The failing tests run in a child
// process, whose failures are the point.
#include "tests/ui/window/failure_closes_boxes.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/child_test.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/dialog.h"
#include "ui/window/message_box.h"

namespace {

using vd::test::CountingWindow;

constexpr const char* kRole = "boxes-of-a-failed-test";

// Runs fn on the main loop after ms (inside whatever modal loop runs then),
// unless its test has failed and ended meanwhile.
void After(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, vd::test::TestScope(), std::move(fn));
}

// What the parent reads: the box's run returned, and how.
void Returned(const char* box, bool ok) {
    std::printf("RETURNED %s %s\n", box, ok ? "ok" : "cancelled");
    std::fflush(stdout);
}

class OkDialog : public LDialog {
public:
    ~OkDialog() override { Destroy(); }
    void OnCreate() override {
        ok = new QPushButton(QStringLiteral("OK"), RootView());
        ok->setGeometry(10, 10, 80, 30);
        QObject::connect(ok, &QPushButton::clicked, [this] { SendCommand(kCommandOK); });
    }
    QPointer<QPushButton> ok;
};

class BoxesOfAFailedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_main.CreateNativeWindowResizable(400, 300, nullptr));
        m_main.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.NativeWindow()));
    }
    void TearDown() override { vd::test::SettleAndSweep(); }

    bool Open(OkDialog& dialog, LWindow& parent) {
        return dialog.CreateNativeWindow(240, 120, kWindowStyleTitled | kWindowStyleClosable, false, parent.RootView());
    }

    CountingWindow m_main;
};

VD_CHILD_TEST_F(BoxesOfAFailedTest, dialog, vd::test::IsChild(kRole)) {
    OkDialog dialog;
    ASSERT_TRUE(Open(dialog, m_main));
    After(20, [] { ASSERT_TRUE(false) << "the check inside the dialog's callback"; });
    Returned("dialog", dialog.DoModal(&m_main, kPlacementCenterOnParent));
}

VD_CHILD_TEST_F(BoxesOfAFailedTest, dialog_over_a_dialog, vd::test::IsChild(kRole)) {
    OkDialog outer, inner;
    ASSERT_TRUE(Open(outer, m_main));
    After(20, [&] {
        ASSERT_TRUE(Open(inner, outer));
        After(20, [] { ASSERT_TRUE(false) << "the check inside the inner dialog's callback"; });
        Returned("inner", inner.DoModal(&outer, kPlacementCenterOnParent));
    });
    Returned("outer", outer.DoModal(&m_main, kPlacementCenterOnParent));
}

VD_CHILD_TEST_F(BoxesOfAFailedTest, message_box, vd::test::IsChild(kRole)) {
    After(20, [] { ASSERT_TRUE(false) << "the check inside the message box's callback"; });
    LMessageBox box(m_main.RootView(), "Save the changes?", "Vantrel Dictate");
    box.SetButtons("Save", "Don't Save", "Cancel");
    Returned("message-box", box.Run() == kMessageBoxButton1);
}

VD_CHILD_TEST_F(BoxesOfAFailedTest, popup_menu, vd::test::IsChild(kRole)) {
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    After(20, [] { ASSERT_TRUE(false) << "the check inside the menu's callback"; });
    Returned("menu", menu.exec(m_main.NativeWindow()->mapToGlobal(QPoint(20, 20))) != nullptr);
}

VD_CHILD_TEST_F(BoxesOfAFailedTest, qt_dialog, vd::test::IsChild(kRole)) {
    QDialog dialog(m_main.NativeWindow());
    dialog.resize(200, 100);
    After(20, [] { ASSERT_TRUE(false) << "the check inside the Qt dialog's callback"; });
    Returned("qt-dialog", dialog.exec() == QDialog::Accepted);
}

VD_CHILD_TEST_F(BoxesOfAFailedTest, box_that_opens_after_the_failure, vd::test::IsChild(kRole)) {
    ADD_FAILURE() << "the check before the dialog opens";
    OkDialog dialog;
    ASSERT_TRUE(Open(dialog, m_main));
    Returned("later-dialog", dialog.DoModal(&m_main, kPlacementCenterOnParent));
}

// After the failed tests: this one's dialog stays open, well past the
// closer's turn, until its callback clicks OK.
VD_CHILD_TEST_F(BoxesOfAFailedTest, next_test_keeps_its_box_until_answered, vd::test::IsChild(kRole)) {
    OkDialog dialog;
    ASSERT_TRUE(Open(dialog, m_main));
    bool stayed = false;
    After(20, [&] {
        QTest::qWait(500);
        stayed = dialog.IsVisible() && QApplication::activeModalWidget() == dialog.NativeWindow();
        QTest::mouseClick(dialog.ok, Qt::LeftButton);
    });
    const bool ok = dialog.DoModal(&m_main, kPlacementCenterOnParent);
    Returned("answered-dialog", ok);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(ok);
}

TEST(FailureClosesBoxes, a_failed_check_inside_a_box_ends_the_box_and_its_test) {
    // The child's boxes take a second or two; a box left open would hold it
    // until the time-out (exit 124), far beyond that.
    const vd::test::ToolResult child =
        vd::test::RunTool({"env", std::string("VD_TEST_CHILD=") + kRole, "timeout", "-k", "10", "60",
                           vd::test::SelfPath(), "--gtest_filter=BoxesOfAFailedTest.*"});
    ASSERT_NE(child.exitCode, 124) << "a box stayed open:\n" << child.out << child.err;
    EXPECT_EQ(child.exitCode, 1) << child.out << child.err;
    struct Case {
        const char* test;
        const char* returned;  // what each box's run gave back
    };
    const Case failed[] = {
        {"dialog", "RETURNED dialog cancelled\n"},
        {"dialog_over_a_dialog", "RETURNED inner cancelled\nRETURNED outer cancelled\n"},
        {"message_box", "RETURNED message-box cancelled\n"},
        {"popup_menu", "RETURNED menu cancelled\n"},
        {"qt_dialog", "RETURNED qt-dialog cancelled\n"},
        {"box_that_opens_after_the_failure", "RETURNED later-dialog cancelled\n"},
    };
    for (const Case& c : failed) {
        EXPECT_NE(child.out.find(c.returned), std::string::npos) << c.test << "\n" << child.out;
        EXPECT_NE(child.out.find(std::string("[  FAILED  ] BoxesOfAFailedTest.") + c.test + " ("), std::string::npos)
            << c.test << "\n"
            << child.out;
    }
    EXPECT_NE(child.out.find("RETURNED answered-dialog ok\n"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("[       OK ] BoxesOfAFailedTest.next_test_keeps_its_box_until_answered"),
              std::string::npos)
        << child.out;
}

}  // namespace
