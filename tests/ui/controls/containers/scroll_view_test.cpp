// The scroll host: placed through the window layer by control id, keeps its
// document view at least as large as the visible area, reports scrolling,
// and leaves nothing behind when it goes first.
#include "ui/controls/containers/scroll_view.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include "tests/ui/window/window_test_support.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;

// Counts each OnBoundsChanged call in moves, so a test can see that scrolling the view reached the
// host.
class CountingHost : public LScrollView {
public:
    void OnBoundsChanged() override { ++moves; }
    int moves = 0;
};

class ScrollHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Builds a 400 x 300 parent with an embedded pane inside it, then tags the pane's scroll view
    // with id 300; LMoveControl and Create find that view by this id, so every test that uses 300
    // depends on this step.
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

// With content 50 x 30, smaller than the viewport, the document view is stretched to the visible
// size, and GetContentWidth reports that width rather than 50. With 500 x 400 the content wins.
// Moving the vertical scroll bar afterwards must reach OnBoundsChanged at least once.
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
    // Deleting the host while the pane lives on must clear both back pointers, the pane's and the
    // scroll view's; the scroll bar change below then runs with no host to call.
    delete host;
    EXPECT_EQ(m_pane.ScrollHost(), nullptr);
    EXPECT_EQ(m_pane.PaneScrollView()->Host(), nullptr);
    LMoveControl(&m_parent, 300, 1, 2, 30, 40);  // placed as a plain view now
    EXPECT_EQ(m_pane.PaneScrollView()->geometry(), QRect(1, 2, 30, 40));
    m_pane.PaneScrollView()->verticalScrollBar()->setValue(10);
}

TEST_F(ScrollHost, create_makes_a_scroll_view_with_a_paint_document_or_adopts_the_windows_own) {
    CountingHost made;
    // Id 0 names no view, so Create makes a new scroll view with a paint control as its document;
    // a second Create on the same host fails.
    ASSERT_TRUE(made.Create(&m_parent, 0));
    EXPECT_FALSE(made.Create(&m_parent, 0)) << "already created";
    auto* document = dynamic_cast<LCocoaPaintControlImpl*>(made.DocumentView());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(LViewTag(document), 0);
    EXPECT_EQ(made.HostWindow(), &m_parent);
    double s = m_parent.GetScaleFactor();
    // SetRect takes pixels: at scale 2 it is given (60, 80, 240, 160), and GetFrame returns the
    // same values except that y also counts the parent's toolbar height.
    made.SetRect(int(30 * s), int(40 * s), int(120 * s), int(80 * s));
    int x = 0, y = 0, w = 0, h = 0;
    made.GetFrame(&x, &y, &w, &h);
    EXPECT_EQ(x, int(30 * s));
    EXPECT_EQ(y, int(40 * s) + m_parent.ToolbarHeight());
    EXPECT_EQ(w, int(120 * s));
    EXPECT_EQ(h, int(80 * s));
    // Visible sizes are the viewport's point size times the scale factor, truncated to int.
    EXPECT_EQ(made.GetVisibleWidth(), int(made.ScrollView()->viewport()->width() * s));
    EXPECT_EQ(made.GetVisibleHeight(), int(made.ScrollView()->viewport()->height() * s));

    // The pane's scroll view (id 300) holds a window-layer view: adopted.
    CountingHost adopted;
    ASSERT_TRUE(adopted.Create(&m_parent, 300));
    EXPECT_EQ(adopted.ScrollView(), m_pane.PaneScrollView());
    EXPECT_EQ(adopted.DocumentView(), m_pane.RootView());

    CountingHost unbound;
    // Outputs start at -1, so a frame that leaves some of them unwritten shows up in the sum.
    int fx = -1, fy = -1, fw = -1, fh = -1;
    unbound.GetFrame(&fx, &fy, &fw, &fh);
    EXPECT_EQ(fx + fy + fw + fh, 0);
    EXPECT_EQ(unbound.GetVisibleWidth(), 0);
    EXPECT_FALSE(unbound.SetDocument(0));
}

TEST_F(ScrollHost, a_pane_shows_in_its_parents_native_window) {
    EXPECT_EQ(m_pane.GetTopLevelWindow(), &m_parent);
    EXPECT_EQ(m_parent.GetTopLevelWindow(), &m_parent);
    // A window never created has no top-level window, and Redraw on it is still called.
    CountingWindow unmade;
    EXPECT_EQ(unmade.GetTopLevelWindow(), nullptr);
    unmade.Redraw();  // nothing to draw, nothing happens
}

}  // namespace
