// A shifted range of controls comes back when its scope ends (controls never
// made move nothing), and the visible toolbar's height is reported only for a
// top-level window's root view while the toolbar shows.
#include "ui/window/window_geometry.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolBar>

#include <memory>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;

// Each test gets a fresh resizable 400 x 300 window, centred and waited on until Qt reports it
// exposed, so the geometry it reads belongs to a window that is actually shown.
class WindowGeometryScopes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = std::make_unique<CountingWindow>();
        ASSERT_TRUE(m_window->CreateNativeWindowResizable(400, 300, nullptr));
        m_window->FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->NativeWindow()));
    }
    void TearDown() override {
        // The window is destroyed before SettleAndSweep, so the settle pass runs after its
        // teardown rather than with it still alive.
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // The control is a child of the root view, so the window deletes it along with itself; the tag
    // is what the range and lookup functions find it by.
    QWidget* AddControl(std::int64_t id, int x) {
        auto* control = new QWidget(m_window->RootView());
        LSetViewTag(control, id);
        control->setGeometry(x, 10, 20, 20);
        control->show();
        return control;
    }

    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(WindowGeometryScopes, a_shifted_range_comes_back_when_its_scope_ends) {
    QWidget* first = AddControl(301, 10);
    QWidget* third = AddControl(303, 50);
    QWidget* outside = AddControl(304, 90);
    {
        // Id 302 is never made, and the range passes over the gap. ShiftOutOfView moves by 2000
        // pixels, which the widget sees as 2000 divided by the scale factor in points: at scale 1,
        // first goes from 10 to 2010.
        LOffsetControlRange scope(m_window.get(), 301, 303);
        LControlRange range{m_window.get(), 301, 0};
        range.ShiftOutOfView(303);
        EXPECT_EQ(first->x(), 10 + static_cast<int>(2000 / m_window->GetScaleFactor()));
    }
    // Once the scope ends, every shifted control is back where it was. Control 304 lies outside
    // 301..303 and never moved.
    EXPECT_EQ(first->x(), 10);
    EXPECT_EQ(third->x(), 50);
    EXPECT_EQ(outside->x(), 90);
    // Controls never made: nothing moves, nothing breaks.
    { LOffsetControlRange none(m_window.get(), 500, 510); }
    { LOffsetControlRange noWindow(nullptr, 301, 303); }
    EXPECT_EQ(first->x(), 10);
}

TEST_F(WindowGeometryScopes, the_visible_toolbar_height_is_the_root_views_only) {
    EXPECT_EQ(LGetVisibleToolbarHeight(m_window->RootView()), 0) << "no toolbar";
    auto* toolbar = new QToolBar(m_window->NativeWindow());
    toolbar->addAction("Record");
    m_window->SetToolbarView(toolbar);
    toolbar->show();
    vd::test::SettleAndSweep();
    // The toolbar's height in points times the scale factor gives pixels. At scale 1 this is
    // simply toolbar->height().
    const int expected = static_cast<int>(toolbar->height() * m_window->GetScaleFactor());
    ASSERT_GT(expected, 0);
    EXPECT_EQ(LGetVisibleToolbarHeight(m_window->RootView()), expected);
    // A control other than the root view gets 0 even while the toolbar shows.
    EXPECT_EQ(LGetVisibleToolbarHeight(AddControl(310, 0)), 0) << "not the root view";
    EXPECT_EQ(LGetVisibleToolbarHeight(nullptr), 0);
    m_window->SendCommand(kCommandToggleToolbar);
    EXPECT_TRUE(toolbar->isHidden());
    EXPECT_EQ(LGetVisibleToolbarHeight(m_window->RootView()), 0) << "hidden";
}

}  // namespace
