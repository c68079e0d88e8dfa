// Context menus opened as a user sees them: kept 10 px inside the screen
// that holds the asked point (on one screen and on the right one of two
// side by side), placed at a window's client point, and the item chosen with
// the keys reaches the window, which no longer owns the menu afterwards.
#include "ui/window/popup_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/associated_data.h"
#include "ui/window/menus.h"

namespace {

using vd::test::CountingWindow;

constexpr std::uint32_t kCopy = 4100, kPaste = 4101;

class PopupMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_window.CreateNativeWindowResizable(300, 200, nullptr));
        m_window.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.NativeWindow()));
        m_menu.Create(&m_window, "Edit");
        m_menu.AddItem(kCopy, "&Copy");
        m_menu.AddItem(kPaste, "&Paste");
        m_window.commands.clear();
    }
    void TearDown() override {
        m_menu.Release();
        vd::test::SettleAndSweep();
    }

    enum class At { kScreen, kClient, kMouse, kMouseRightAligned };
    // Tracks at the global point (or the client point, or the mouse) and
    // returns where the menu showed; act runs while it is open.
    QRect TrackAt(QPoint at, At how = At::kScreen, const std::function<void(QMenu*)>& act = {}) {
        QRect shown;
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, &shown, act] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            shown = menu->geometry();
            if (act) act(menu);
            if (menu->isVisible()) menu->close();
        });
        poll->start();
        switch (how) {
        case At::kScreen: m_menu.Track(&m_window, nullptr, true, at.x(), at.y()); break;
        case At::kClient: m_menu.TrackAtPoint(&m_window, at.x(), at.y()); break;
        case At::kMouse: m_menu.TrackAtMouse(&m_window, false); break;
        case At::kMouseRightAligned: m_menu.TrackAtMouse(&m_window, true); break;
        }
        return shown;
    }

    CountingWindow m_window;
    LPopupMenu m_menu;
};

TEST(PopupMenuPosition, keeps_the_menu_ten_pixels_inside_the_screen_holding_the_point) {
    const QRect left(0, 0, 800, 600), right(800, 0, 800, 600);
    const QSize menu(200, 100);
    struct Case {
        QRect screen;
        QPoint asked, opens;
    } cases[] = {
        {left, {3, 300}, {10, 300}},                                     // too near the left edge
        {left, {10, 300}, {10, 300}},                                    // at the margin: stays
        {left, {400, 300}, {400, 300}},                                  // nothing to move
        {left, {750, 300}, {590, 300}},                                  // would pass the right edge: ends 10 inside
        {left, {590, 300}, {590, 300}},                                  // ends exactly 10 inside: stays
        {left, {591, 300}, {590, 300}},    {left, {300, 4}, {300, 10}},  // the top edge
        {left, {300, 495}, {300, 490}},                                  // the bottom edge
        {right, {803, 300}, {810, 300}},                                 // the right screen's left edge is 800, not 0
        {right, {1590, 300}, {1390, 300}},                               // and its right edge is 1600
        {right, {1200, 300}, {1200, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LPopupMenuPosition(c.screen, menu, c.asked), c.opens) << c.asked.x() << "," << c.asked.y();
}

TEST_F(PopupMenus, a_menu_asked_at_x_3_opens_at_10_and_one_near_the_right_edge_ends_10_inside) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect shown = TrackAt(QPoint(3, 200));
    EXPECT_EQ(shown.topLeft(), QPoint(10, 200));
    shown = TrackAt(QPoint(screen.right() - 20, 200));
    ASSERT_GT(shown.width(), 0);
    EXPECT_EQ(shown.x() + shown.width(), screen.x() + screen.width() - 10);
    shown = TrackAt(QPoint(200, screen.bottom() - 5));
    EXPECT_EQ(shown.y() + shown.height(), screen.y() + screen.height() - 10);
    EXPECT_TRUE(m_window.commands.empty());  // closed without a choice
}

TEST_F(PopupMenus, a_client_point_opens_where_it_is_on_screen) {
    const QRect shown = TrackAt(QPoint(20, 30), At::kClient);
    EXPECT_EQ(shown.topLeft(), m_window.RootView()->mapToGlobal(QPoint(20, 30)));
}

TEST_F(PopupMenus, at_the_mouse_it_starts_or_right_aligned_ends_at_the_pointer) {
    QCursor::setPos(400, 300);
    ASSERT_EQ(QCursor::pos(), QPoint(400, 300));
    EXPECT_EQ(TrackAt({}, At::kMouse).topLeft(), QPoint(400, 300));
    const QRect aligned = TrackAt({}, At::kMouseRightAligned);
    EXPECT_EQ(aligned.x() + aligned.width(), 400);
    EXPECT_EQ(aligned.y(), 300);
}

TEST_F(PopupMenus, the_chosen_item_reaches_the_window_which_then_no_longer_owns_the_menu) {
    QWidget* menu = m_menu.Menu();
    TrackAt(QPoint(100, 100), At::kScreen, [](QMenu* open) {
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    vd::test::SettleAndSweep();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{kPaste});
    EXPECT_EQ(LAssociatedData::GetDataDirect(menu, LAssociationKey::kWindow), nullptr);
    EXPECT_EQ(m_menu.Window(), nullptr);
    // Tracked again, it is the window's again while it is open.
    m_window.commands.clear();
    TrackAt(QPoint(100, 100), At::kScreen, [](QMenu* open) {
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    vd::test::SettleAndSweep();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{kCopy});
}

TEST_F(PopupMenus, a_menu_that_is_not_a_pop_up_is_not_tracked) {
    LPopupMenu none;
    none.Track(&m_window, nullptr, true, 100, 100);  // no menu: returns at once
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    m_menu.Track(nullptr, nullptr, true, 100, 100);  // no window
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// ---- two screens side by side (a second process: screens are fixed at start) ----

VD_CHILD_TEST_F(PopupMenus, child_reports_positions_on_the_right_screen, vd::test::IsChild("screens")) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    std::printf("RESULT");
    for (QPoint asked : {QPoint(803, 200), QPoint(1595, 200), QPoint(1100, 200)}) {
        const QRect shown = TrackAt(asked);
        std::printf(" %d %d %d", shown.x(), shown.y(), shown.width());
    }
    std::printf("\n");
}

TEST_F(PopupMenus, a_menu_on_the_right_of_two_screens_stays_on_it) {
    const std::string dir = vd::test::MakeTempDir("screens");
    const std::string config = dir + "/screens.json";
    ASSERT_TRUE(vd::test::WriteFileBytes(config, R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "right", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})"));
    const std::vector<int> r = vd::test::RunChild("screens", "PopupMenus.child_reports_positions_on_the_right_screen",
                                                  {"QT_QPA_PLATFORM=offscreen:configfile=" + config});
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0], 810);  // 10 inside the right screen's left edge (800), not left alone
    EXPECT_EQ(r[1], 200);
    EXPECT_EQ(r[3] + r[5], 1600 - 10);  // ends 10 inside the right edge
    EXPECT_GE(r[3], 800);
    EXPECT_EQ(r[6], 1100);  // nothing to move
}

}  // namespace
