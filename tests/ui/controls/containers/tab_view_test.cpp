// The tab view driven as a user does: every change of the selected tab sends
// the selecting command first and the selected command after it, and the
// window updates its controls both times; renumbering the current tab is no
// change; pages the view made go with their tab, pages handed in stay.
#include "ui/controls/containers/tab_view.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>

#include <functional>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

// The id the view is created with in SetUp; the first test finds the view under the root view by
// this id and reads it back as the view's tag.
constexpr std::int64_t kTabsId = 7000;
// Command values the tests give the view as its selected and selecting commands; they must differ
// from each other and from the update mark so the log tells all three apart.
constexpr std::uint32_t kSelected = 700;
constexpr std::uint32_t kSelecting = 701;

// What the window saw: its commands, with a mark where it updated.
class RecordingWindow : public CountingWindow {
public:
    // One mark for a run of updates (the window itself updates again after
    // each command).
    void UpdateControls() override {
        // Pushing a mark only when the log does not already end in one collapses a run of updates
        // into a single U, so an expected log such as {kSelecting, U, kSelected, U} holds however
        // often the window updates between two commands.
        CountingWindow::UpdateControls();
        if (log.empty() || log.back() != kUpdate) log.push_back(kUpdate);
    }
    // The current tab is read before the base class handles the command, so each entry shows where
    // the view stood when that command arrived.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        log.push_back(command);
        if (tabs) currentAtCommand.push_back(tabs->GetCurrentTab());
        CountingWindow::OnCommand(command, detail);
    }
    // Sentinel kept in the same log as command values; no command a test sets may equal it.
    static constexpr std::uint32_t kUpdate = 0xFFFF0000u;
    std::vector<std::uint32_t> log;
    // Null unless a test sets it, and then OnCommand records no current tab; not owned here.
    LCocoaTabViewImpl* tabs = nullptr;
    std::vector<int> currentAtCommand;
};

class TabView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = std::make_unique<RecordingWindow>();
        ASSERT_TRUE(m_window->CreateNativeWindowResizable(400, 240, nullptr));
        m_window->FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->NativeWindow()));
        // Three tabs are added, so every test starts on tab 0 of three (General, Sound, Sending).
        m_tabs = new LCocoaTabViewImpl(m_window->RootView(), QRect(10, 10, 360, 200), kTabsId, m_window.get());
        for (const char* label : {"General", "Sound", "Sending"})
            m_tabs->AddTab(label);
        m_tabs->show();
        QTest::qWait(50);  // the window's ready command arrives
        // Cleared after the wait, so the ready command and the updates from building the view
        // appear in no test's log or commands.
        m_window->log.clear();
        m_window->commands.clear();
    }
    void TearDown() override {
        // The window goes first and the sweep then lets deferred deletions run; m_tabs is not
        // deleted directly here.
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // Clicks the centre of the tab's rectangle in the bar, so the whole path from mouse event to
    // commands runs as for a user; index must name an existing tab, because QTabBar gives an empty
    // rectangle for any other.
    void ClickTab(int index) {
        QTabBar* bar = m_tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    using Log = std::vector<std::uint32_t>;
    // Short name so the expected logs below stay readable.
    static constexpr std::uint32_t U = RecordingWindow::kUpdate;
    std::unique_ptr<RecordingWindow> m_window;
    LCocoaTabViewImpl* m_tabs = nullptr;
};

TEST_F(TabView, is_a_control_found_by_its_id_with_both_commands_unset) {
    EXPECT_EQ(LGetControl(m_window->RootView(), kTabsId), m_tabs);
    EXPECT_EQ(m_tabs->Tag(), kTabsId);
    EXPECT_EQ(m_tabs->SelectingCmd(), -1);
    EXPECT_EQ(m_tabs->SelectedCmd(), -1);
    EXPECT_EQ(m_tabs->Count(), 3);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 0);
    EXPECT_EQ(m_tabs->GetTabLabel(1), "Sound");
    // With three tabs index 3 is past the end and reads as an empty string; after AddTab(nullptr)
    // the same index is a real tab whose label still reads empty until SetTabLabel sets one, which
    // must keep non-ASCII text.
    EXPECT_EQ(m_tabs->GetTabLabel(3), "");
    m_tabs->AddTab(nullptr);
    EXPECT_EQ(m_tabs->GetTabLabel(3), "");
    m_tabs->SetTabLabel(3, "Über");
    EXPECT_EQ(m_tabs->GetTabLabel(3), "Über");
}

TEST_F(TabView, a_click_on_a_tab_sends_selecting_then_selected_and_updates_both_times) {
    m_tabs->SetSelectingCmd(kSelecting);
    m_tabs->SetSelectedCmd(kSelected);
    // Taken before the click so only the tab row of the two pictures is compared below.
    QImage before = m_tabs->grab().toImage();
    ClickTab(1);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 1);
    EXPECT_EQ(m_window->log, (Log{kSelecting, U, kSelected, U}));
    // The tab row shows the new selection.
    QImage after = m_tabs->grab().toImage();
    vd::test::KeepPicture(after, "tab_view_second_tab");
    QRect row = m_tabs->tabBar()->geometry();
    // The tab bar's geometry is in the view's coordinates, so the same rectangle cuts the tab row
    // out of both grabs and page content plays no part.
    EXPECT_NE(before.copy(row), after.copy(row));
    // A click on the selected tab is no change.
    m_window->log.clear();
    ClickTab(1);
    EXPECT_TRUE(m_window->log.empty());
}

// No selecting command is sent, but the window still updates before the selected command, so the
// log starts with U while commands holds kSelected alone.
TEST_F(TabView, with_the_selecting_command_unset_only_the_selected_one_is_sent) {
    m_tabs->SetSelectedCmd(kSelected);
    ClickTab(2);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 2);
    EXPECT_EQ(m_window->log, (Log{U, kSelected, U}));
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{kSelected}));
}

TEST_F(TabView, the_selecting_command_comes_while_the_old_tab_is_still_shown) {
    m_tabs->SetSelectingCmd(kSelecting);
    m_tabs->SetSelectedCmd(kSelected);
    m_window->tabs = m_tabs;
    ClickTab(2);
    // At the selecting command the view still shows tab 0; at the selected command it already
    // shows tab 2.
    EXPECT_EQ(m_window->currentAtCommand, (std::vector<int>{0, 2}));
}

TEST_F(TabView, program_keys_and_removal_all_send_the_pair_once) {
    m_tabs->SetSelectingCmd(kSelecting);
    m_tabs->SetSelectedCmd(kSelected);
    struct Case {
        const char* what;
        std::function<void()> act;
        int expectedTab;
    };
    // The cases run in order on one view, each starting where the last ended: 0 to 1, Right to 2,
    // Left to 1, Ctrl+PageDown to 2, Ctrl+Tab from the last tab wraps to 0, Ctrl+PageUp from the
    // first wraps to 2, and removing the selected last tab leaves 1.
    const Case cases[] = {
        {"SelectTab", [&] { m_tabs->SelectTab(1); }, 1},
        {"Right key", [&] { QTest::keyClick(m_tabs->tabBar(), Qt::Key_Right); }, 2},
        {"Left key", [&] { QTest::keyClick(m_tabs->tabBar(), Qt::Key_Left); }, 1},
        {"Ctrl+PageDown", [&] { QTest::keyClick(m_tabs, Qt::Key_PageDown, Qt::ControlModifier); }, 2},
        {"Ctrl+Tab wraps", [&] { QTest::keyClick(m_tabs, Qt::Key_Tab, Qt::ControlModifier); }, 0},
        {"Ctrl+PageUp wraps", [&] { QTest::keyClick(m_tabs, Qt::Key_PageUp, Qt::ControlModifier); }, 2},
        {"removing the selected last tab", [&] { m_tabs->RemoveTab(2); }, 1},
    };
    for (const Case& c : cases) {
        m_window->log.clear();
        c.act();
        EXPECT_EQ(m_tabs->GetCurrentTab(), c.expectedTab) << c.what;
        EXPECT_EQ(m_window->log, (Log{kSelecting, U, kSelected, U})) << c.what;
    }
}

TEST_F(TabView, nothing_is_sent_without_a_change) {
    m_tabs->SetSelectingCmd(kSelecting);
    m_tabs->SetSelectedCmd(kSelected);
    // Selecting the current tab, index 3 past the end of three, and -1 all leave the view where it
    // is, as does Left on the first tab.
    m_tabs->SelectTab(0);
    m_tabs->SelectTab(3);
    m_tabs->SelectTab(-1);
    QTest::keyClick(m_tabs->tabBar(), Qt::Key_Left);  // already the first
    // Removing a tab before the selected one renumbers it: same page.
    m_tabs->SelectTab(2);
    m_window->log.clear();
    // The selected tab moves from index 2 to 1 but shows the same page, so nothing is sent.
    m_tabs->RemoveTab(0);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 1);
    EXPECT_EQ(m_tabs->GetTabLabel(1), "Sending");
    EXPECT_TRUE(m_window->log.empty());
}

TEST_F(TabView, a_disabled_tab_is_skipped_by_keys_and_ignores_clicks) {
    m_tabs->SetSelectedCmd(kSelected);
    m_tabs->setTabEnabled(1, false);
    // A disabled tab takes no click, so tab 0 stays and no command is sent; Right from tab 0 then
    // lands on tab 2, passing over tab 1.
    ClickTab(1);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 0);
    EXPECT_TRUE(m_window->commands.empty());
    QTest::keyClick(m_tabs->tabBar(), Qt::Key_Right);
    EXPECT_EQ(m_tabs->GetCurrentTab(), 2);
}

TEST_F(TabView, pages_made_by_the_view_go_with_their_tab_and_handed_in_pages_stay) {
    // The page the view made for tab 0 in AddTab; the QPointer turns null once that page is
    // deleted.
    QPointer<QWidget> own = m_tabs->widget(0);
    auto* page = new QWidget(m_window->RootView());
    QPointer<QWidget> given = page;
    m_tabs->InsertTab("Given", page, 1);
    EXPECT_EQ(m_tabs->widget(1), page);
    // Removing the handed-in tab leaves the page alive and hidden; removing tab 0 deletes the
    // view's own page, and three tabs plus one inserted minus two removed leaves two.
    m_tabs->RemoveTab(1);
    EXPECT_TRUE(given);
    EXPECT_TRUE(given->isHidden());
    m_tabs->RemoveTab(0);
    EXPECT_FALSE(own);
    EXPECT_EQ(m_tabs->Count(), 2);
}

TEST_F(TabView, the_tab_height_is_half_of_what_the_tab_row_and_frame_take) {
    QWidget* page = m_tabs->currentWidget();
    // Height of the view minus height of the current page, that is the tab row and frame together.
    int taken = m_tabs->height() - page->height();
    EXPECT_GT(m_tabs->GetTabHeight(), 0);
    // The page area Qt lays out is the one the style computes.
    EXPECT_NEAR(m_tabs->GetTabHeight(), taken / 2, 2);
}

}  // namespace
