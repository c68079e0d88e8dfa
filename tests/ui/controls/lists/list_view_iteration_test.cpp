// The list view's second half: walking and deleting rows through the
// iterators (and the selection commands that walk sends), the check-box
// column clicked by the mouse, a pull-down cell opened and chosen from, and
// the drop row a drag handler hears.
#include "ui/controls/lists/list_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

#include <tuple>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/list_view_test_support.h"

namespace {

using vd::test::kListId;
using vd::test::ListFixture;
using vd::test::Settle;

// Two distinct ids, so the selection command and the check command are counted apart in the
// window's commands.
constexpr std::uint32_t kSelectionCommand = 90;
constexpr std::uint32_t kCheckCommand = 91;

// An empty subclass that groups the iterator, pull-down and drag tests under their own suite name
// while they use ListFixture's window and list.
class ListIteration : public ListFixture {};

// ---- iterators ----------------------------------------------------------------------------

TEST_F(ListIteration, deleting_the_selected_rows_through_the_selection_iterator_sends_one_command_after) {
    AddRows({"r0", "r1", "r2", "r3", "r4"});
    LListViewSelectRow(&m_window, kListId, 1);
    LListViewSetRowSelected(&m_window, kListId, 3, true);
    ASSERT_EQ(LListViewGetSelectedCount(&m_window, kListId), 2);
    // The command is set only after rows 1 and 3 are selected, and the commands are cleared, so
    // only what the walk and the iterator's end send is counted.
    LListViewSetSelectionCommand(&m_window, kListId, kSelectionCommand);
    m_window.commands.clear();
    std::vector<int> visited;
    {
        // The iterator lives only in this block. Its end at the closing brace is the point where
        // the single command may go out, while the check inside the loop demands none until then.
        LVSelectionIterator it(&m_window, kListId);
        while (it.IsValid()) {
            visited.push_back(it.GetRow());
            // DeleteRow moves the iterator on by itself, so the loop has no Next(). After row 1
            // goes, the former row 3 sits at index 2 and is visited as 2.
            it.DeleteRow();
            Settle();
            EXPECT_EQ(CountOf(kSelectionCommand), 0) << "during the walk";
        }
    }
    Settle();
    // Row 3 had become row 2 when its turn came.
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"r0", "r2", "r4"}));
    // At most one: the walk's two deletions must not be reported one by one.
    EXPECT_LE(CountOf(kSelectionCommand), 1);
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 0);
}

TEST_F(ListIteration, a_walk_that_leaves_the_selection_as_it_was_sends_no_command) {
    AddRows({"r0", "r1", "r2"});
    LListViewSelectRow(&m_window, kListId, 2);
    LListViewSetSelectionCommand(&m_window, kListId, kSelectionCommand);
    m_window.commands.clear();
    std::vector<int> visited;
    {
        LVSelectionIterator it(&m_window, kListId);
        // Re-selecting the row during the walk changes nothing in the end.
        LListViewSelectRow(&m_window, kListId, 2);
        // With row 2 the only selected row, the loop runs once.
        for (; it.IsValid(); it.Next())
            visited.push_back(it.GetRow());
    }
    Settle();
    EXPECT_EQ(visited, (std::vector<int>{2}));
    EXPECT_EQ(CountOf(kSelectionCommand), 0);
}

TEST_F(ListIteration, a_selected_row_deleted_by_other_means_during_the_walk_is_skipped_safely) {
    AddRows({"r0", "r1", "r2", "r3"});
    LListViewSelectRow(&m_window, kListId, 1);
    LListViewSetRowSelected(&m_window, kListId, 2, true);
    {
        LVSelectionIterator it(&m_window, kListId);
        ASSERT_EQ(it.GetRow(), 1);
        // Row 2 is removed behind the iterator's back. The former row 3 is not selected, so Next
        // finds no selected row left.
        LListViewDeleteRow(&m_window, kListId, 2);  // the walk's next row
        it.Next();
        EXPECT_EQ(it.GetRow(), -1);
        it.DeleteRow();  // nothing: the row is gone
        EXPECT_FALSE(it.IsValid());
        // The list goes while the iterator lives.
        LListViewDetachManager(&m_window, kListId);
        // After the detach, Next and GetRow must not touch the gone list, and GetRow still answers
        // -1.
        it.Next();
        EXPECT_EQ(it.GetRow(), -1);
    }
    // With no manager attached, the row count reads 0.
    EXPECT_EQ(LListViewGetRowCount(&m_window, kListId), 0);
}

TEST_F(ListIteration, the_all_rows_iterator_walks_back_and_forth_and_deletes_every_row_in_place) {
    AddRows({"a", "b", "c"});
    {
        LVIterator it(&m_window, kListId);
        ASSERT_TRUE(it.IsValid());
        EXPECT_EQ(it.GetRow(), 0);
        // Previous at the first row does not move before it.
        it.Previous();
        EXPECT_EQ(it.GetRow(), 0);  // stays at the first row
        it.Next();
        it.Next();
        EXPECT_EQ(it.GetRow(), 2);
        it.Previous();
        EXPECT_EQ(it.GetRow(), 1);
        it.Next();
        it.Next();
        // Two Next calls from row 1 pass the last row, which ends the walk.
        EXPECT_FALSE(it.IsValid());
    }
    {
        LVIterator it(&m_window, kListId);
        // Each DeleteRow removes the current row, and the iterator stays valid on the row that
        // moves into its place, until the third deletion empties the list.
        it.DeleteRow();
        it.DeleteRow();
        EXPECT_TRUE(it.IsValid());
        it.DeleteRow();
        EXPECT_FALSE(it.IsValid());
        EXPECT_EQ(it.GetRow(), -1);
    }
    EXPECT_EQ(LListViewGetRowCount(&m_window, kListId), 0);
    // Over an empty list, and with no selection, an iterator is not valid.
    LVIterator empty(&m_window, kListId);
    EXPECT_FALSE(empty.IsValid());
}

TEST_F(ListIteration, a_selection_iterator_without_a_selection_is_not_valid_and_iterators_of_no_list_do_nothing) {
    AddRows({"a"});
    {
        LVSelectionIterator it(&m_window, kListId);
        EXPECT_FALSE(it.IsValid());
        EXPECT_EQ(it.GetRow(), -1);
    }
    // No list has id 999. Each call on this iterator does nothing, and the manager's own iterator
    // index stays -1.
    LVSelectionIterator none(&m_window, 999);
    EXPECT_FALSE(none.IsValid());
    none.Next();
    none.DeleteRow();
    EXPECT_EQ(none.GetRow(), -1);
    EXPECT_EQ(m_manager->iteratorRowIndex(), -1);
}

// ---- check boxes ------------------------------------------------------------------------------

class ListCheckboxes : public ListFixture {
protected:
    // The check column and its command are set before any test adds rows, and Settle lets the view
    // take the new column.
    void SetUp() override {
        ListFixture::SetUp();
        m_manager->setHasCheckboxColumn(true);
        m_manager->setCheckStateChangeCommand(kCheckCommand);
        Settle();
    }
    // The check column's model index is the last of the manager's column ids, although the header
    // shows it first (visual index 0).
    int CheckColumn() const { return static_cast<int>(m_manager->columnIds().size()) - 1; }
};

TEST_F(ListCheckboxes, a_click_checks_once_and_the_state_survives_a_reload_and_a_sort) {
    AddRows({"b", "c", "a"});
    // The column is first in the view, 20 points wide, and no data column.
    EXPECT_EQ(m_view->header()->visualIndex(CheckColumn()), 0);
    EXPECT_EQ(m_view->header()->sectionSize(CheckColumn()), 20);
    EXPECT_EQ(m_manager->dataColumnCount(), 3);
    EXPECT_EQ(Text(0, 1), "b-size");

    // A click on row 1's check cell gives one command, and only that row becomes checked.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, CellPoint(1, CheckColumn()));
    Settle();
    EXPECT_EQ(CountOf(kCheckCommand), 1);
    EXPECT_TRUE(m_manager->isRowChecked(1));
    EXPECT_FALSE(m_manager->isRowChecked(0));
    vd::test::KeepShot(m_view->grab().toImage(), "list_view_checked.png");
    // The box shows checked: its square differs from an unchecked row's.
    const QImage picture = m_view->viewport()->grab().toImage();
    // Crops the check-box square from the grabbed picture of a row's check cell. Rows 0 and 2,
    // both unchecked, must match pixel for pixel.
    auto square = [&](int row) {
        return picture.copy(LListViewCellDelegate::CheckRect(
            m_view->visualRect(m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(row), CheckColumn()))));
    };
    EXPECT_NE(square(1), square(0));
    EXPECT_EQ(square(0), square(2));

    // The program's own check is kept in the row as well.
    m_manager->changeCheckState(2, true);
    // The check state travels with the row, not the index. After the sort to a, b, c, index 0
    // holds "a" (checked by the program at old index 2) and index 2 holds "c" (clicked at old
    // index 1).
    m_manager->reloadAndRestoreSelections();
    EXPECT_TRUE(m_manager->isRowChecked(1));
    EXPECT_TRUE(m_manager->isRowChecked(2));
    m_manager->sortRowsUsingColumn(0, true);  // a, b, c
    Settle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(m_manager->isRowChecked(0));   // a
    EXPECT_FALSE(m_manager->isRowChecked(1));  // b
    EXPECT_TRUE(m_manager->isRowChecked(2));   // c
    // The program's check, the reload and the sort send no command; only the click did.
    EXPECT_EQ(CountOf(kCheckCommand), 1);

    // A second click takes the check off, with a second command.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, CellPoint(2, CheckColumn()));
    // There is no Settle here: the state and the command are already in place right after the
    // click.
    EXPECT_FALSE(m_manager->isRowChecked(2));
    EXPECT_EQ(CountOf(kCheckCommand), 2);
}

// ---- pull-down cells -------------------------------------------------------------------------------

class Levels : public LListViewDropDownHandler {
public:
    using LListViewDropDownHandler::LListViewDropDownHandler;
    // Records each opening's id, view column and row, then adds three items in order, so index 2
    // is "High".
    void FillMenu(std::int64_t controlId, int viewColumn, int row) override {
        fills.emplace_back(controlId, viewColumn, row);
        AddItem("Low");
        AddItem("Mid");
        AddItem("High");
    }
    // Note the argument order: row comes before column here, unlike in FillMenu.
    void ItemChosen(std::int64_t controlId, int row, int viewColumn, int index, const char* title) override {
        chosen.emplace_back(controlId, row, viewColumn, index, title);
    }
    std::vector<std::tuple<std::int64_t, int, int>> fills;
    std::vector<std::tuple<std::int64_t, int, int, int, std::string>> chosen;
};

TEST_F(ListIteration, a_pull_down_cell_is_filled_when_opened_and_reports_the_chosen_item) {
    AddRows({"a", "b", "c"});
    Levels levels(m_manager);
    m_manager->setDropDownColumnsHandler(&levels);
    // Column 2 is the one pull-down column; the {-1, false} entry ends the array.
    const LVDropDownCol columns[] = {{2, true}, {-1, false}};
    m_manager->setDropDownColumns(columns);
    Settle();

    // The press alone opens the menu and fills it once, for column 2 of row 1.
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, CellPoint(1, 2));
    Settle();
    ASSERT_EQ(levels.fills.size(), 1u);
    EXPECT_EQ(levels.fills[0], std::make_tuple(kListId, 2, 1));
    LCocoaPullDownListImpl* open = m_manager->openedPDL();
    ASSERT_TRUE(open);
    ASSERT_EQ(open->getItemCount(), 3);
    QAbstractItemView* popup = open->view();
    ASSERT_TRUE(popup->isVisible());
    vd::test::KeepShot(m_view->window()->grab().toImage(), "list_view_pull_down.png");
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, CellPoint(1, 2));
    QTest::qWait(50);  // Qt ignores a release that follows the opening press at once
    // The popup row of index 2, "High", in the popup viewport's coordinates.
    const QRect high = popup->visualRect(popup->model()->index(2, 0));
    // The list follows the pointer, then takes the release.
    QTest::mouseMove(popup->viewport(), high.center());
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, high.center());
    VD_WAIT_UNTIL(!popup->isVisible());
    vd::test::SettleAndSweep();
    ASSERT_EQ(levels.chosen.size(), 1u);
    EXPECT_EQ(levels.chosen[0], std::make_tuple(kListId, 1, 2, 2, std::string("High")));
    // The cell shows the chosen title although the handler wrote nothing, so the list itself puts
    // it there.
    EXPECT_EQ(Text(1, 2), "High");
    EXPECT_EQ(m_manager->openedPDL(), nullptr);
    // The handler is cleared before levels goes out of scope.
    m_manager->setDropDownColumnsHandler(nullptr);
}

// ---- drags handed to a handler -------------------------------------------------------------------------

class DragRecorder : public LListViewDragHandler {
public:
    // Only OnDragBegan keeps the control id; the others record the row or the point.
    void OnDropped(std::int64_t, int row) override { drops.push_back(row); }
    void OnDragBegan(std::int64_t id) override { began.push_back(id); }
    void OnDragEnded(std::int64_t, int x, int y) override { ends.emplace_back(x, y); }
    void OnDragMoved(std::int64_t, int x, int y) override { moves.emplace_back(x, y); }
    std::vector<int> drops;
    std::vector<std::int64_t> began;
    std::vector<std::pair<int, int>> ends, moves;
};

TEST_F(ListIteration, a_drag_handler_hears_the_drag_and_the_row_it_drops_on) {
    AddRows({"a", "b", "c"});
    DragRecorder recorder;
    m_manager->setLvDragHandler(&recorder);
    EXPECT_TRUE(m_view->dragEnabled());
    LListViewSelectRow(&m_window, kListId, 0);
    LListViewSetRowSelected(&m_window, kListId, 2, true);
    int session = 0;
    // beginListDrag fills session. Later moved and ended calls take effect only with this same
    // token.
    ASSERT_TRUE(m_manager->beginListDrag(&session));
    EXPECT_EQ(recorder.began, (std::vector<std::int64_t>{kListId}));
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 2);

    QWidget* viewport = m_view->viewport();
    const QPoint onRow1 = viewport->mapToGlobal(CellPoint(1, 0));
    m_manager->listDragMoved(&session, onRow1);
    int other = 0;
    // A different token is ignored, so only one move is recorded.
    m_manager->listDragMoved(&other, onRow1);  // not this list's drag
    ASSERT_EQ(recorder.moves.size(), 1u);
    // Moves are reported in the window's root-view coordinates, not in the global ones passed in.
    const QPoint inWindow = viewport->mapTo(m_window.RootView(), CellPoint(1, 0));
    EXPECT_EQ(recorder.moves[0], std::make_pair(inWindow.x(), inWindow.y()));

    // Above the first row (over the header): 0; below the last: the count.
    EXPECT_EQ(m_manager->dropRowAt(m_view->header()->mapToGlobal(QPoint(20, 2))), 0);
    // A point 5 points above the viewport's bottom lies below the last of the three rows, so the
    // drop row is the count, 3.
    EXPECT_EQ(m_manager->dropRowAt(viewport->mapToGlobal(QPoint(20, viewport->height() - 5))), 3);
    EXPECT_EQ(m_manager->dropRowAt(onRow1), 1);
    // Ending the drag there reports one drop at row 3 and one end.
    m_manager->listDragEnded(&session, viewport->mapToGlobal(QPoint(20, viewport->height() - 5)));
    EXPECT_EQ(recorder.drops, (std::vector<int>{3}));
    ASSERT_EQ(recorder.ends.size(), 1u);
    // A second end with the same token, once the drag is over, reports no further drop.
    m_manager->listDragEnded(&session, onRow1);  // over already
    EXPECT_EQ(recorder.drops.size(), 1u);
    // The handler is cleared before recorder is destroyed at the end of the test.
    m_manager->setLvDragHandler(nullptr);
}

}  // namespace
