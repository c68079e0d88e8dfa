// The control API of tab views and hyperlinks by control id, and the view
// look-ups: a missing control or one of another kind is a silent no-op; a
// tab label is copied bounded and cut on a character boundary; a list view
// is found through its scroll view and an edit or tree view is not taken
// for one; a pane's view has no title bar of its own.
#include "ui/controls/containers/control_api_views.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstring>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/hyperlink.h"
#include "ui/controls/lists/outline_view.h"
#include "ui/controls/containers/tab_view.h"
#include "ui/controls/lists/tree_view.h"
#include "ui/controls/containers/view_lookup.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// Ids for the controls made in these tests; 999 is used below as an id no control carries.
constexpr std::int64_t kTabsId = 310;
constexpr std::int64_t kLinkId = 320;
constexpr std::int64_t kButtonId = 330;
constexpr std::int64_t kListId = 340;
constexpr std::int64_t kTreeId = 350;

// Each test gets a fresh 500 x 400 counting window, which records every command sent to it.
class ControlApiViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(500, 400);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // Short form for the window pointer that every control API call takes.
    LWindow* W() const { return m_window.get(); }
    std::unique_ptr<CountingWindow> m_window;
};

// Made without a rectangle, the tab view spans the window's 500-pixel width and is 30 high. It
// sits at y −300, above the window's visible area, until it is moved.
TEST_F(ControlApiViews, a_tab_view_is_made_unplaced_filled_and_driven_by_its_id) {
    LCocoaTabViewImpl* tabs = LCreateTabViewDefaultRect(W(), kTabsId);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->geometry(), QRect(0, -300, 500, 30));
    EXPECT_EQ(LGetControl(W()->RootView(), kTabsId), tabs);
    EXPECT_EQ(LGetControlKind(tabs), LControlKind::kTabView);
    const char* labels[] = {"General", "Sound", "Sending", nullptr};
    // The label array ends with nullptr. The later insert at index 0 puts "First" before the
    // three, so the count is 4 and index 3 holds "Sending".
    LTabViewInsertTabs(W(), kTabsId, labels);
    LTabViewInsertTab(W(), kTabsId, "First", 0);
    EXPECT_EQ(LTabViewGetCount(W(), kTabsId), 4);
    char label[260];
    LTabViewGetTabLabel(W(), kTabsId, 0, label);
    EXPECT_STREQ(label, "First");
    LTabViewGetTabLabel(W(), kTabsId, 3, label);
    EXPECT_STREQ(label, "Sending");

    // Selecting a tab by its id sends the chosen selection command exactly once, here 700.
    LTabViewSetSelectionCommand(W(), kTabsId, 700);
    m_window->commands.clear();
    LTabViewSelectTab(W(), kTabsId, 2);
    EXPECT_EQ(LTabViewGetCurrentTab(W(), kTabsId), 2);
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{700}));
    LTabViewRemoveTab(W(), kTabsId, 0);
    EXPECT_EQ(LTabViewGetCount(W(), kTabsId), 3);
    // Once every tab is removed, the current tab reads as 0, the same as for a missing control.
    LTabViewRemoveAll(W(), kTabsId);
    EXPECT_EQ(LTabViewGetCount(W(), kTabsId), 0);
    EXPECT_EQ(LTabViewGetCurrentTab(W(), kTabsId), 0);
}

// With a rectangle given, each edge times the backing scale must be a whole number of device
// pixels. QRect::right() is left + width − 1, hence the +1 on right and bottom.
TEST_F(ControlApiViews, a_placed_tab_view_sits_on_whole_backing_pixels) {
    LCocoaTabViewImpl* tabs = LCreateTabView(W(), kTabsId, 10, 20, 300, 200);
    ASSERT_TRUE(tabs);
    double s = LGetBackingScaleFactor(tabs);
    QRect r = tabs->geometry();
    for (int edge : {r.left(), r.top(), r.right() + 1, r.bottom() + 1})
        EXPECT_DOUBLE_EQ(edge * s, std::round(edge * s));
    // Snapping the edges to whole pixels may move the width by up to one pixel.
    EXPECT_NEAR(r.width(), 300, 1);
}

// The buffer size bounds the copy, terminator included, and a cut never splits a multi-byte
// character.
TEST_F(ControlApiViews, tab_labels_are_copied_bounded_on_character_boundaries) {
    ASSERT_TRUE(LCreateTabViewDefaultRect(W(), kTabsId));
    std::string longLabel(300, 'a');
    std::string accented = "\xC3\xA9t\xC3\xA9";  // "été", 5 bytes
    const char* labels[] = {longLabel.c_str(), accented.c_str(), nullptr};
    LTabViewInsertTabs(W(), kTabsId, labels);
    // Traced: 300 'a's in 260 bytes keep 259 plus the terminator; the first accented character
    // needs 2 bytes plus the terminator, which 2 bytes cannot hold; 4 bytes hold 2 + 1 +
    // terminator, but not the next 2-byte character.
    struct Case {
        int index;
        std::size_t size;
        std::string expected;
    } const cases[] = {
        {0, 260, std::string(259, 'a')},
        {1, 260, accented},
        {1, 2, ""},           // the first character needs 2 bytes
        {1, 4, "\xC3\xA9t"},  // the second é does not fit
        {7, 260, ""},         // no such tab
    };
    for (const Case& c : cases) {
        char buffer[300];
        // Filling with 'x' makes a missing terminator, or bytes left from an earlier call, show up
        // in the string compared.
        std::memset(buffer, 'x', sizeof buffer);
        LTabViewGetTabLabel(W(), kTabsId, c.index, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected) << c.index << " " << c.size;
    }
}

// 999 names no control and kButtonId names a push button. Every call must then do nothing, and
// each getter must give 0 or an empty label.
TEST_F(ControlApiViews, missing_controls_and_other_kinds_are_silent) {
    LCreatePushButtonDefaultRect(W(), kButtonId, "Push");
    // Starts as "junk" so the check below proves the label call emptied the buffer.
    char label[8] = "junk";
    for (std::int64_t id : {std::int64_t(999), kButtonId}) {
        LTabViewInsertTab(W(), id, "x", 0);
        LTabViewSelectTab(W(), id, 1);
        LTabViewRemoveAll(W(), id);
        EXPECT_EQ(LTabViewGetCount(W(), id), 0);
        EXPECT_EQ(LTabViewGetCurrentTab(W(), id), 0);
        LTabViewGetTabLabel(W(), id, 0, label, sizeof label);
        EXPECT_STREQ(label, "");
        LSetHyperLinkURL(W(), id, "https://example.org/");
        LSetHyperLinkText(W(), id, "x");
        LSetDBEditValue(W(), id, 3);
        // A DB edit is not made under an id that is missing or taken by another kind of control.
        EXPECT_EQ(LCreateDBEdit(W(), id), nullptr);
    }
    // A null window is also a silent no-op, even with a null label array.
    LTabViewInsertTabs(nullptr, kTabsId, nullptr);
    EXPECT_EQ(LTabViewGetCount(nullptr, kTabsId), 0);
}

// The link is made directly with its id set. The API calls then find it by that id, and it still
// sends the id when clicked after its address is cleared.
TEST_F(ControlApiViews, a_hyperlink_gets_and_loses_its_address_and_then_sends_its_id) {
    auto* link = new LCocoaHyperLinkImpl(W(), W()->RootView(), QRect(10, 10, 200, 20));
    link->SetID(kLinkId);
    link->show();
    LSetHyperLinkURL(W(), kLinkId, "https://www.korvanesoftware.com/");
    EXPECT_EQ(link->URL(), "https://www.korvanesoftware.com/");
    LSetHyperLinkText(W(), kLinkId, "Home page");
    EXPECT_EQ(link->text(), "Home page");
    LClearHyperLinkURL(W(), kLinkId);
    EXPECT_EQ(link->URL(), "");
    m_window->commands.clear();
    // (5, 5) lies inside the link's 200 x 20 area.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{kLinkId}));
}

// Lists and trees are made inside scroll views, and the look-up reaches the view held by the
// scroll view with the id. It gives null for a button, a missing id, a null window, or a view of
// another type.
TEST_F(ControlApiViews, a_view_is_found_through_its_scroll_view_only_as_its_own_kind) {
    auto* list = LCocoaOutlineViewImpl::CreateInWindow<LCocoaOutlineViewImpl>(W(), kListId, QRect(10, 10, 200, 100));
    auto* tree = LCocoaOutlineViewImpl::CreateInWindow<LCocoaTreeViewImpl>(W(), kTreeId, QRect(10, 120, 200, 100));
    ASSERT_TRUE(list && tree);
    LCreatePushButtonDefaultRect(W(), kButtonId, "Push");
    EXPECT_EQ(LGetScrollHostedView<LCocoaOutlineViewImpl>(W(), kListId), list);
    EXPECT_EQ(LGetScrollHostedView<LCocoaOutlineViewImpl>(W(), kButtonId), nullptr);
    EXPECT_EQ(LGetScrollHostedView<LCocoaOutlineViewImpl>(W(), 999), nullptr);
    EXPECT_EQ(LGetScrollHostedView<LCocoaOutlineViewImpl>(nullptr, kListId), nullptr);
    // Another kind of document view is not a list view.
    EXPECT_EQ(LGetScrollHostedView<LCocoaTreeViewImpl>(W(), kListId), nullptr);
    EXPECT_EQ(LGetScrollHostedView<LCocoaTreeViewImpl>(W(), kTreeId), tree);
}

// The title-bar inset is 0 for a null view, for a plain control, and for a view embedded in
// another window.
TEST_F(ControlApiViews, there_is_no_title_bar_inset_without_a_window_or_for_a_scrolling_pane) {
    EXPECT_EQ(LGetWindowFrameTopInset(nullptr), 0);
    // A control carries no window of its own.
    EXPECT_EQ(LGetWindowFrameTopInset(m_window->counter), 0);
    // A second counting window turned into a view inside the test's window.
    CountingWindow pane;
    QWidget* paneView = pane.CreateEmbeddedView(W(), false, true);
    ASSERT_TRUE(paneView);
    EXPECT_EQ(LGetWindowFrameTopInset(paneView), 0);
}

}  // namespace
