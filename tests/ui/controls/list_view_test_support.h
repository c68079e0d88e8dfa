// Shared by the list view tests: a shown, active window that records its
// commands, with a list view (control 50) of three data columns made
// through the control API, and rows put in through it.
#pragma once

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include <string>
#include <vector>

#include "tests/ui/controls/outline_test_support.h"
#include "ui/controls/lists/control_api_lists.h"

namespace vd::test {

constexpr std::int64_t kListId = 50;

// Name (12 characters), Size (12, right-aligned), Kind (8).
inline const LVColDynamicGlobal* ThreeColumns() {
    static const LVColDynamicGlobal columns[] = {
        {"Name", 12, 0, false}, {"Size", 12, 1, false}, {"Kind", 8, 0, false}, {nullptr, 0, 0, false}};
    return columns;
}

// The style with the flags set (byte n of the record is flag n).
inline LListStyle StyleWith(bool sortable, bool editable) {
    LListStyle style;
    if (sortable) style.settings |= 0x01;
    if (editable) style.settings |= 0x01000000;
    return style;
}

// A double click as the system delivers it: a click, then a press that
// comes with a double-click event, then the release. (QTest's own sends no
// first click.)
inline void DoubleClick(QWidget* widget, const QPoint& point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QTest::mousePress(widget, Qt::LeftButton, {}, point);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(point), widget->mapToGlobal(QPointF(point)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &twice);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

class ListFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(OpenActiveWindow(m_window));
        m_view = LCreateListView(&m_window, kListId, Style(), 10, 10, 360, 260);
        ASSERT_TRUE(m_view);
        LListViewAttachManagerEntry(&m_window, kListId, ThreeColumns());
        m_manager = LGetListViewManager(&m_window, kListId);
        ASSERT_TRUE(m_manager);
        Settle();
        m_window.commands.clear();
    }
    virtual LListStyle Style() const { return LListStyle{}; }

    // Appends rows with these names (column 0) and "<name>-size" in column 1;
    // row i carries the data word 100 + i.
    void AddRows(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const int row = LListViewAddRow(&m_window, kListId, name.c_str(), -1, 0);
            LListViewSetItemText(&m_window, kListId, row, 1, (name + "-size").c_str());
            m_manager->setItemData(100 + static_cast<std::uint64_t>(row), row, 0);
        }
        Settle();
    }
    std::string Text(int row, int column = 0) {
        char buffer[260];
        LListViewGetItemText(&m_window, kListId, row, column, buffer);
        return buffer;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int row = 0; row < LListViewGetRowCount(&m_window, kListId); ++row)
            names.push_back(Text(row));
        return names;
    }
    int CountOf(std::uint32_t command) const {
        return static_cast<int>(std::count(m_window.commands.begin(), m_window.commands.end(), command));
    }
    // The centre of a cell (model column) in the viewport.
    QPoint CellPoint(int row, int modelColumn) {
        const QModelIndex index = m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(row), modelColumn);
        return m_view->visualRect(index).center();
    }

    CommandWindow m_window;
    LCocoaListViewImpl* m_view = nullptr;
    LCocoaListViewManager* m_manager = nullptr;
};

}  // namespace vd::test
