// The window's bubble through the tip-panel interface, with a recording
// panel standing in for the controls layer's: what a window asks of its
// bubble when it shows, places and hides it, and that nothing happens
// without an installed maker or a control with the id.
#include "ui/window/tip_panel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/shortcuts.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// One log for the whole file, shared by the maker lambda and every RecordingPanel, so a test can
// check the order of calls across making a panel and driving it.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Turns each call a window makes on its tip panel into a log string; MoveToControl logs the
// control's view tag, so an expected list can say which control the bubble went to.
class RecordingPanel : public LTipPanel {
public:
    // A null window is logged as "no parent", so a window dropping the panel's parent would show
    // up in the log.
    void SetParentWindow(QWidget* window) override { Calls().push_back(window ? "parent" : "no parent"); }
    void SetText(const char* text) override { Calls().push_back(std::string("text ") + (text ? text : "")); }
    void MoveToControl(QWidget* control) override { Calls().push_back("move to " + std::to_string(LViewTag(control))); }
    void MoveToPoint(const QPointF&) override { Calls().push_back("move to point"); }
    void Show() override {
        shown = true;
        Calls().push_back("show");
    }
    void Hide() override {
        shown = false;
        Calls().push_back("hide");
    }
    // Reports the last Show or Hide, which is the only state this panel keeps.
    bool IsShown() const override { return shown; }
    bool shown = false;
};

class WindowBubble : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // The maker logs whether a bubble or a plain panel was asked for and hands back a fresh
        // recording panel; TearDown installs null again, so later windows get no panel from this
        // maker.
        LInstallTipPanelMaker([](bool bubble) -> std::unique_ptr<LTipPanel> {
            Calls().push_back(bubble ? "made bubble" : "made plain");
            return std::make_unique<RecordingPanel>();
        });
        Calls().clear();
        ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
        window.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.NativeWindow()));
        // The field is the only control in the window, with tag 104; the tests pass 555 as an id
        // no control has.
        auto* field = new QLineEdit(window.RootView());
        LSetViewTag(field, 104);
        // Cleared a second time so that only the test's own calls are in the log.
        Calls().clear();
    }
    void TearDown() override {
        window.Destroy();
        LInstallTipPanelMaker(nullptr);
        vd::test::SettleAndSweep();
    }
    vd::test::CountingWindow window;
};

TEST_F(WindowBubble, shows_beside_the_control_and_hides_on_request) {
    window.ShowBubbleTip(window.GetBubbleTip(), 104, "Invalid port", 2, "Error");
    // The bubble is made once and parented both before and after its text is set, then moved
    // beside control 104 and shown last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"made bubble", "parent", "text Invalid port", "parent", "move to 104",
                                                 "show"}));
    EXPECT_TRUE(window.GetBubbleTip().control);
    Calls().clear();
    window.HideBubbleTip(window.GetBubbleTip());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(window.GetBubbleTip().control);
}

TEST_F(WindowBubble, a_second_bubble_hides_the_first_and_a_missing_control_shows_none) {
    window.ShowBubbleTip(window.GetBubbleTip(), 104, "Invalid port", 2, nullptr);
    Calls().clear();
    // Id 555 has no control, so the first bubble is hidden, nothing is shown, and the bubble no
    // longer names a control.
    window.ShowBubbleTip(window.GetBubbleTip(), 555, "Invalid address", 2, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(window.GetBubbleTip().control);
}

TEST_F(WindowBubble, a_hidden_window_hides_its_bubble_instead) {
    window.Show(false);
    window.ShowBubbleTip(window.GetBubbleTip(), 104, "Invalid port", 2, nullptr);
    ASSERT_FALSE(Calls().empty());
    // Only the last call is checked: with the window hidden, the request ends in a hide rather
    // than a show.
    EXPECT_EQ(Calls().back(), "hide");
}

TEST_F(WindowBubble, without_a_maker_there_is_no_bubble) {
    // With no maker, no panel is made, nothing reaches the log and the bubble's tip stays null.
    LInstallTipPanelMaker(nullptr);
    window.ShowBubbleTip(window.GetBubbleTip(), 104, "Invalid port", 2, nullptr);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(window.GetBubbleTip().tip);
}

TEST_F(WindowBubble, a_controls_tooltip_names_its_commands_shortcut) {
    auto* button = new QLineEdit(window.RootView());
    LSetViewTag(button, 2001);
    const LKeyToCommandMap table[] = {
        {{LKeyWordForCode(kVirtualKeyEscape)}, 2005}, {{kKeyCommandDelete}, 2001}, {{kKeyDelete}, 2001}};
    const LControlToolTip tips[] = {{2001, "Delete the dictation"}, {104, "Server port"}, {777, "nobody"}};
    window.SetControlToolTips(tips, 3, table, 3);
    char shortcut[260];
    LGetShortcutText(table[1].key, shortcut);
    EXPECT_EQ(button->toolTip().toStdString(), std::string("Delete the dictation (") + shortcut + ")");
    EXPECT_EQ(LGetControl(window.RootView(), 104)->toolTip().toStdString(), "Server port");
    // A long text is cut at 259 bytes.
    const std::string longText(300, 'x');
    window.SetControlToolTipWithShortcut(104, longText.c_str(), nullptr, 0);
    // 300 bytes are given and 259 are kept.
    EXPECT_EQ(LGetControl(window.RootView(), 104)->toolTip().size(), 259);
}

}  // namespace
