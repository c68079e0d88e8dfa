// The scroll host: placed through the window layer by control id, keeps its
// document view at least as large as the visible area, reports scrolling,
// and leaves nothing behind when it goes first.
#include "ui/controls/scroll_view.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;

class CountingHost : public LScrollView {
public:
    void OnBoundsChanged() override { ++moves; }
    int moves = 0;
};

class ScrollHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_parent.CreateNativeWindowResizable(400, 300, nullptr));
        m_parent.FinishCreate(kPlacementNone, true);
        ASSERT_NE(m_pane.CreateEmbeddedView(&m_parent, true, true), nullptr);
        m_pane.FinishCreate(kPlacementNone, true);
        LSetViewTag(m_pane.PaneScrollView(), 300);
    }
    CountingWindow m_parent;
    CountingWindow m_pane;
};

TEST_F(ScrollHost, the_window_layer_places_a_hosted_scroll_view_through_its_host) {
    CountingHost host;
    host.Attach(&m_pane, m_pane.PaneScrollView(), m_pane.RootView());
    EXPECT_EQ(m_pane.ScrollHost(), &host);
    LMoveControl(&m_parent, 300, 10, 20, 200, 100);  // no frame growth: the host places it
    EXPECT_EQ(m_pane.PaneScrollView()->geometry(), QRect(10, 20, 200, 100));
}

TEST_F(ScrollHost, the_document_view_is_the_larger_of_content_and_visible_size) {
    CountingHost host;
    host.Attach(&m_pane, m_pane.PaneScrollView(), m_pane.RootView());
    host.SetRect(0, 0, 200, 100);
    QSize visible = m_pane.PaneScrollView()->viewport()->size();
    host.SetContentSize(50, 30);
    EXPECT_EQ(m_pane.RootView()->size(), visible);
    EXPECT_EQ(host.GetContentWidth(), visible.width());
    host.SetContentSize(500, 400);
    EXPECT_EQ(m_pane.RootView()->size(), QSize(500, 400));
    EXPECT_EQ(host.GetContentHeight(), 400);
    m_pane.PaneScrollView()->verticalScrollBar()->setValue(50);
    EXPECT_GE(host.moves, 1);
}

TEST_F(ScrollHost, a_host_that_goes_first_leaves_no_pointer_behind) {
    auto* host = new CountingHost;
    host->Attach(&m_pane, m_pane.PaneScrollView(), m_pane.RootView());
    delete host;
    EXPECT_EQ(m_pane.ScrollHost(), nullptr);
    EXPECT_EQ(m_pane.PaneScrollView()->Host(), nullptr);
    LMoveControl(&m_parent, 300, 1, 2, 30, 40);  // placed as a plain view now
    EXPECT_EQ(m_pane.PaneScrollView()->geometry(), QRect(1, 2, 30, 40));
    m_pane.PaneScrollView()->verticalScrollBar()->setValue(10);
}

}  // namespace
