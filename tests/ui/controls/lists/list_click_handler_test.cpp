// Clicks in a list become the window's commands: one for a click, one for a
// double click, one for a right click, counted by the program's own timing;
// clicks that a user would not mean for the list send nothing.
#include "ui/controls/lists/list_click_handler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>

#include "tests/ui/controls/outline_test_support.h"

namespace {

using namespace vd::test;

constexpr std::uint32_t kClick = 101, kDouble = 102, kRight = 103;

class ListClicks : public OutlineFixture {
protected:
    void SetUp() override {
        OutlineFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const char* name : {"a", "b", "c"})
            m_manager->assignRow(TextRow(name), "", -1);
        m_manager->reloadData();
        m_manager->setClickCommand(kClick);
        m_manager->setDoubleClickCommand(kDouble);
        m_manager->setRightClickCommand(kRight);
        ASSERT_TRUE(m_manager->clickHandler() && m_manager->clickHandler()->IsMonitoring());
        m_at = RowPoint(*m_view, 1);
    }
    // The commands the window got once the queued ones ran.
    std::vector<std::uint32_t> Commands() {
        Settle();
        std::vector<std::uint32_t> got = m_window.commands;
        m_window.commands.clear();
        return got;
    }
    // One press with an explicit time stamp, as the platform delivers it.
    void Press(QEvent::Type type, Qt::MouseButton button, std::uint64_t time) {
        QWidget* viewport = m_view->viewport();
        QMouseEvent press(type, m_at, viewport->mapToGlobal(QPointF(m_at)), button, button, Qt::NoModifier);
        press.setTimestamp(time);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, m_at, viewport->mapToGlobal(QPointF(m_at)), button,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(time + 5);
        QApplication::sendEvent(viewport, &release);
    }

    QPoint m_at;
};

TEST_F(ListClicks, a_click_a_double_click_and_a_right_click_post_their_commands_after_the_list_handled_them) {
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    // Posted, so nothing has run yet, but the list already selected the row.
    EXPECT_TRUE(m_window.commands.empty());
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick}));

    // A double click as Qt delivers it: press, release, double-click, release.
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, m_at);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, m_at);
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick, kDouble}));

    QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, m_at);
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kRight}));
}

TEST_F(ListClicks, presses_within_the_double_click_interval_count_on_and_a_third_sends_nothing) {
    const std::uint64_t interval = std::uint64_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const std::uint64_t t = 1'000'000;
    Press(QEvent::MouseButtonPress, Qt::LeftButton, t);
    Press(QEvent::MouseButtonDblClick, Qt::LeftButton, t + 100);
    Press(QEvent::MouseButtonPress, Qt::LeftButton, t + 200);  // Qt calls the third a plain press
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick, kDouble}));
    // Later than the interval: a new single click.
    Press(QEvent::MouseButtonPress, Qt::LeftButton, t + 200 + interval + 1);
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick}));
    // Two plain presses close together are a double click too.
    Press(QEvent::MouseButtonPress, Qt::LeftButton, t + 10 * interval);
    Press(QEvent::MouseButtonPress, Qt::LeftButton, t + 10 * interval + 50);
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick, kDouble}));
}

TEST_F(ListClicks, header_clicks_disabled_or_hidden_lists_and_unbound_commands_send_nothing) {
    QHeaderView* header = m_view->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_TRUE(Commands().empty());

    m_view->scrollView()->setEnabled(false);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());
    m_view->scrollView()->setEnabled(true);

    m_view->scrollView()->hide();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());
    m_view->scrollView()->show();

    m_manager->setClickCommand(kNoCommand);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());

    // A fresh handler has no commands: its first click sends nothing.
    m_manager->destroyClickHandler();
    EXPECT_EQ(m_manager->clickCommand(), kNoCommand);
    m_manager->setRightClickCommand(kRight);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());

    // After invalidation nothing is posted at all.
    m_manager->setClickCommand(kClick);
    m_manager->clickHandler()->Invalidate();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ListClicks, a_click_in_a_window_that_is_not_active_sends_nothing) {
    CommandWindow other;
    ASSERT_TRUE(OpenActiveWindow(other));
    ASSERT_FALSE(m_window.NativeWindow()->isActiveWindow());
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_TRUE(Commands().empty());

    m_window.NativeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.NativeWindow(), 5000));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_at);
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{kClick}));
}

TEST_F(ListClicks, a_handler_for_a_control_that_is_no_scroll_view_never_reacts) {
    LCocoaListControlClickHandler missing(999, &m_window);
    EXPECT_FALSE(missing.IsMonitoring());
    LCocoaListControlClickHandler noWindow(kOutlineId, nullptr);
    EXPECT_FALSE(noWindow.IsMonitoring());
}

}  // namespace
