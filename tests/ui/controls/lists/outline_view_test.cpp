// The outline view as a user meets it: selections that survive deletes and
// sorts, header sorting, a three-level tree with collapsing, searching and
// finding parents, dragging rows inside the program, editing, and images.
#include "ui/controls/lists/outline_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>

#include <filesystem>

#include "tests/ui/controls/outline_test_support.h"
#include "ui/controls/drag_drop/drop_target.h"

namespace {

using namespace vd::test;
namespace fs = std::filesystem;

// Adds helpers that fill the fixture's manager with rows and click the sort header; m_manager,
// m_view and m_window come from OutlineFixture.
class Outline : public OutlineFixture {
protected:
    // Each name becomes a top row: parent "" and position -1, which appends, as the Delta row
    // landing at index 7 in the search test shows.
    void Fill(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            m_manager->assignRow(TextRow(name), "", -1);
        // One reload after all the assignments; the tests read rows back only after a reload or a
        // sort.
        m_manager->reloadData();
    }
    // Alpha, Bravo, Charlie with children; Bravo has B1 (with B1a, B1b) and B2.
    void FillTree() {
        // Hierarchical mode counts child rows too; the collapsing test shows that a flat view
        // counts only the three top rows.
        m_view->setHierarchical(true);
        m_manager->assignRow(TextRow("Alpha"), "", -1);
        // The true flag is given only to Bravo and B1, the two rows that receive children.
        m_manager->assignRow(TextRow("Bravo", true), "", -1);
        // The parent is named by its name text, not by a node pointer.
        m_manager->assignRow(TextRow("B1", true), "Bravo", -1);
        m_manager->assignRow(TextRow("B1a"), "B1", -1);
        m_manager->assignRow(TextRow("B1b"), "B1", -1);
        m_manager->assignRow(TextRow("B2"), "Bravo", -1);
        m_manager->assignRow(TextRow("Charlie"), "", -1);
        m_manager->reloadData();
        // Bravo and B1 are found by their name column and expanded after the reload, so all seven
        // rows are shown at once.
        for (const char* name : {"Bravo", "B1"})
            m_manager->expandRow(m_manager->treeNodeOfRow(name, "name", nullptr)->rowModel());
    }
    // Clicks the middle of the first header section, 8 pixels down, inside the header's own
    // viewport.
    void ClickHeader() {
        QHeaderView* header = m_view->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionSize(0) / 2, 8));
    }
};

// Ten rows "row 0" to "row 9"; single digits, so the numeric ordering plays no part in this sort.
TEST_F(Outline, deleting_a_row_keeps_exactly_the_other_selected_rows_and_a_sort_keeps_the_same_items) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("row " + std::to_string(i));
    Fill(names);
    // The user clicks row 3 and Ctrl-clicks row 7.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, RowPoint(*m_view, 3));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier, RowPoint(*m_view, 7));
    // ASSERT stops here, because every later expectation assumes exactly rows 3 and 7 are
    // selected.
    ASSERT_EQ(m_manager->selectedRows(), (std::vector<int>{3, 7}));

    // Rows below row 5 move up by one, so selected index 7 becomes 6 while 3 stays put.
    m_manager->deleteRow(5);
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{3, 6}));
    std::vector<std::string> walked;
    // nextSelectedRow(-1) starts the walk, and a negative answer ends it.
    for (int row = m_manager->nextSelectedRow(-1); row >= 0; row = m_manager->nextSelectedRow(row))
        walked.push_back(NameOf(*m_manager, row));
    EXPECT_EQ(walked, (std::vector<std::string>{"row 3", "row 7"}));

    // Sorting descending moves them; the same two items stay selected.
    m_view->setSortableHeader(true);
    // Calls the sort directly rather than by a header click; the nine rows left run row 9, 8, 7,
    // 6, 4, 3, 2, 1, 0, which puts "row 7" at index 2 and "row 3" at index 5.
    m_manager->sortDescriptorsDidChange(0, Qt::DescendingOrder);
    walked.clear();
    for (int row : m_manager->selectedRows())
        walked.push_back(NameOf(*m_manager, row));
    EXPECT_EQ(walked, (std::vector<std::string>{"row 7", "row 3"}));
    // selectedRows stays in ascending index order, which is why the names above come out as "row
    // 7" then "row 3".
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{2, 5}));
}

TEST_F(Outline, a_header_click_sorts_case_insensitively_with_numbers_by_value_and_a_second_click_reverses) {
    // Ascending order compares case-insensitively, so "b" comes before every "item", and the
    // trailing numbers compare by value: 1 < 2 < 10.
    Fill({"item10", "Item2", "item1", "b"});
    // The header is not sortable yet, so the click changes nothing.
    ClickHeader();  // not sortable yet: nothing moves
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"item10", "Item2", "item1", "b"}));

    m_view->setSortableHeader(true);
    ClickHeader();
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"b", "item1", "Item2", "item10"}));
    EXPECT_EQ(m_view->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    KeepShot(m_view->scrollView()->grab().toImage(), "outline_sorted.png");
    // A second click on the same column flips the order and the header's sort indicator.
    ClickHeader();
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"item10", "Item2", "item1", "b"}));
    EXPECT_EQ(m_view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // What the view shows is what the rows say.
    EXPECT_EQ(m_view->model()->index(0, 0, {}).data().toString(), QString("item10"));

    // sortRows applies the kept order again after new rows came.
    m_manager->assignRow(TextRow("item3"), "", -1);
    m_manager->sortRows();
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"item10", "item3", "Item2", "item1", "b"}));
}

TEST_F(Outline, collapsing_renumbers_the_rows_below_and_the_hierarchical_count_keeps_them) {
    FillTree();
    EXPECT_EQ(ShownNames(*m_manager),
              (std::vector<std::string>{"Alpha", "Bravo", "B1", "B1a", "B1b", "B2", "Charlie"}));
    EXPECT_EQ(m_manager->rowCount(), 7);
    // Row 4 is B1b: child 1 of B1, which is child 0 of Bravo, which is top row 1, so the path is
    // {1, 0, 1}.
    EXPECT_EQ(m_manager->indexPathOfRow(4), (std::vector<int>{1, 0, 1}));

    // The user collapses B1 by its arrow key.
    m_manager->selectRow(2, false);
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Left);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"Alpha", "Bravo", "B1", "B2", "Charlie"}));
    // Hiding B1a and B1b moves Charlie up from row 6 to row 4.
    EXPECT_EQ(m_manager->indexOfNode(m_manager->treeNodeOfRow("Charlie", "name", nullptr)), 4);
    // The hierarchical count still includes the two hidden rows: 7, not 5.
    EXPECT_EQ(m_manager->rowCount(), 7);
    // Bravo's subtree counts B1, B1a, B1b and B2, but not Bravo itself.
    EXPECT_EQ(m_manager->rowCountOfTree(m_manager->treeNodeOfRow("Bravo", "name", nullptr)), 4);
    // Only rows 0 to 4 are shown now, so 5 is out of range, as is any negative row.
    EXPECT_FALSE(m_manager->isRowValid(5));
    EXPECT_FALSE(m_manager->isRowValid(-1));

    // Collapsing Bravo also hides B1 and B2, leaving the three top rows.
    m_manager->collapseRow(m_manager->treeNodeOfRow("Bravo", "name", nullptr)->rowModel());
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    // A flat view counts only the top rows.
    m_view->setHierarchical(false);
    EXPECT_EQ(m_manager->rowCount(), 3);
}

TEST_F(Outline, a_search_never_answers_a_row_before_its_start_and_an_unknown_parent_makes_a_top_row) {
    FillTree();
    auto startsWithB = [](LOutlineTreeNode* node) { return node->rowModel()->getColumnText("name")[0] == 'B'; };
    // The search starts at the given shown row: from 0 the first B name is Bravo at 1; from 3 it
    // is B1a at 3; from 6 only Charlie is left, so -1.
    EXPECT_EQ(m_manager->searchForTreeNode(nullptr, 0, startsWithB), 1);
    EXPECT_EQ(m_manager->searchForTreeNode(nullptr, 3, startsWithB), 3);
    EXPECT_EQ(m_manager->searchForTreeNode(nullptr, 6, startsWithB), -1);

    // When no row has the name, the call returns its third argument, here the root.
    EXPECT_EQ(m_manager->treeNodeOfRow("nobody", "name", m_manager->rootNode()), m_manager->rootNode());
    // An unknown parent name places the row at the top level, appended after Charlie, so it is
    // shown at row 7.
    LOutlineTreeNode* added = m_manager->assignRow(TextRow("Delta"), "nobody", -1);
    m_manager->reloadAndRestoreSelections();
    EXPECT_EQ(added->parent(), m_manager->rootNode());
    EXPECT_EQ(m_manager->indexOfNode(added), 7);
    // Position 0 makes B0 Bravo's first child, shown right after Bravo at row 2.
    LOutlineTreeNode* first = m_manager->assignRow(TextRow("B0"), "Bravo", 0);
    m_manager->reloadAndRestoreSelections();
    EXPECT_EQ(m_manager->indexOfNode(first), 2);
}

TEST_F(Outline, expansion_survives_a_reload_and_a_sort) {
    FillTree();
    // B1 is collapsed, Bravo stays expanded; the reload below must keep both states.
    m_manager->collapseRow(m_manager->treeNodeOfRow("B1", "name", nullptr)->rowModel());
    m_manager->reloadAndRestoreSelections();
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"Alpha", "Bravo", "B1", "B2", "Charlie"}));
    EXPECT_TRUE(m_view->isExpanded(m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(1))));
    EXPECT_FALSE(m_view->isExpanded(m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(2))));

    m_view->setSortableHeader(true);
    // The descending sort reorders every level, Bravo's children included (B2 before B1), and
    // Bravo still shows as expanded afterwards.
    m_manager->sortDescriptorsDidChange(0, Qt::DescendingOrder);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"Charlie", "Bravo", "B2", "B1", "Alpha"}));
    EXPECT_TRUE(m_view->isExpanded(m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(1))));
}

// Both queued reloads wait for the event loop, then run as a single model reset.
TEST_F(Outline, queued_reloads_in_one_pass_run_once) {
    Fill({"a", "b"});
    int resets = 0;
    QObject::connect(m_view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    m_manager->queueReloadAndRestoreSelections();
    m_manager->queueReloadAndRestoreSelections();
    EXPECT_EQ(resets, 0);
    // Settle lets the event loop run the queued work.
    Settle();
    EXPECT_EQ(resets, 1);
}

// A drop target that takes the outline's rows and moves them where dropped.
struct RowMover : LDropTarget {
    // Set by the test before any drop; OnDrop forwards the drop to it.
    LCocoaOutlineViewManager* manager = nullptr;
    // Counts every drop that reaches this target, whether or not the move succeeds.
    int drops = 0;
    // Takes only the outline-row flavour.
    bool CanAccept(std::uint32_t flavour) override { return flavour == kFlavourOutlineRows; }
    bool OnDrop(std::uint32_t, int x, int y, const LDropData& data) override {
        ++drops;
        // The drop's bytes and point go to the manager, whose answer becomes the result of the
        // drop.
        return manager->moveDraggedRows(data.bytes, x, y);
    }
};

// Sends enter, move and drop to the viewport in that order, the way a real drag arrives; returns
// false at once when the enter is refused, so a refused drag never gets a drop.
bool SendDrop(LCocoaOutlineViewImpl& view, const QMimeData& data, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(Outline, a_row_dragged_onto_another_moves_there_and_a_foreign_drag_is_refused) {
    // Sets the drag source, the start command and the drop target before dragging.
    Fill({"one", "two", "three", "four", "five"});
    LDragSource source;
    RowMover mover;
    mover.manager = m_manager;
    m_manager->setDragSource(&source);
    m_manager->setDragStartCommand(77);
    m_manager->setDropTarget(&mover);

    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, RowPoint(*m_view, 1));
    int session = 0;
    // beginDragging hands the mime data to the caller, held by unique_ptr, and reports the start
    // command 77 to the window.
    std::unique_ptr<QMimeData> data(m_manager->beginDragging(&session));
    ASSERT_TRUE(data);
    EXPECT_EQ(m_window.commands, (std::vector<std::uint32_t>{77}));
    EXPECT_EQ(LCocoaOutlineViewManager::draggedView(), m_view);
    EXPECT_TRUE(data->hasFormat(LFlavourMimeType(kFlavourOutlineRows)));
    // Dropping "two" (row 1) onto "four" (row 3) leaves the dragged row at index 3, after "four".
    EXPECT_TRUE(SendDrop(*m_view, *data, RowPoint(*m_view, 3)));
    m_manager->endDragging(&session);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"one", "three", "four", "two", "five"}));
    // The selection follows the moved row to its new index 3.
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{3}));
    // endDragging clears the source's session and the manager's list of dragged nodes.
    EXPECT_EQ(source.session, nullptr);
    EXPECT_TRUE(m_manager->draggedNodes().empty());

    // Upwards: "five" onto "one" takes its place.
    m_manager->selectRow(4, false);
    data.reset(m_manager->beginDragging(&session));
    // Moving up, "five" (row 4) takes row 0 and "one" shifts down to 1.
    EXPECT_TRUE(SendDrop(*m_view, *data, RowPoint(*m_view, 0)));
    m_manager->endDragging(&session);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"five", "one", "three", "four", "two"}));

    // Another program's drag (no mark), even with our flavour, is refused.
    QMimeData foreign;
    foreign.setText("one");
    // Carries the outline flavour but lacks the program's drag mark, so it is refused.
    foreign.setData(LFlavourMimeType(kFlavourOutlineRows), "1 1 0");
    EXPECT_FALSE(SendDrop(*m_view, foreign, RowPoint(*m_view, 2)));
    // Our own mark with a type the target does not take is refused too.
    QMimeData other;
    // The mark is present, but the only data is text/plain, which CanAccept rejects.
    LMarkDragFromProgram(&other);
    other.setData("text/plain", "one");
    EXPECT_FALSE(SendDrop(*m_view, other, RowPoint(*m_view, 2)));
    // Only the two drags of the program's own rows reached OnDrop.
    EXPECT_EQ(mover.drops, 2);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"five", "one", "three", "four", "two"}));

    // Without a drag source nothing can be dragged.
    m_manager->setDragSource(nullptr);
    // beginDragging returns null when no drag source is set.
    EXPECT_EQ(m_manager->beginDragging(&session), nullptr);
    // Cleared before mover, a local, goes out of scope.
    m_manager->setDropTarget(nullptr);
}

TEST_F(Outline, pressing_a_row_and_moving_the_mouse_starts_a_drag_of_it_that_ends_cleanly) {
    Fill({"one", "two", "three"});
    LDragSource source;
    m_manager->setDragSource(&source);
    m_manager->setDragStartCommand(78);
    // Row 2 is "three"; the moves go upwards from its point.
    const QPoint from = RowPoint(*m_view, 2);
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(m_view->viewport(), from + QPoint(0, -20));  // the view takes it for a drag
    QTest::mouseMove(m_view->viewport(), from + QPoint(0, -40));  // and starts it
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, from + QPoint(0, -40));
    // The drag ran (the test platform drops nothing) and ended.
    EXPECT_EQ(m_window.commands, (std::vector<std::uint32_t>{78}));
    EXPECT_EQ(LCocoaOutlineViewManager::draggedView(), m_view);
    EXPECT_EQ(source.session, nullptr);
    EXPECT_EQ(m_manager->dragSession(), nullptr);
    EXPECT_EQ(ShownNames(*m_manager), (std::vector<std::string>{"one", "two", "three"}));
    // Cleared before source, a local, goes out of scope.
    m_manager->setDragSource(nullptr);
}

struct EditRecorder : LOutlineViewLabelEditHandler {
    std::vector<std::pair<std::int64_t, std::string>> edits;
    // Keeps the control id and text; the unsigned value in the middle is ignored.
    void OnLabelEditEnded(std::int64_t controlId, std::uint64_t, const char* text) override {
        edits.emplace_back(controlId, text);
    }
};

TEST_F(Outline, an_edited_cell_reaches_the_edit_handler_with_the_control_id_and_the_row_is_unchanged) {
    Fill({"first", "second"});
    EditRecorder recorder;
    m_manager->setEditHandler(&recorder);
    m_view->setEditable(true);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, RowPoint(*m_view, 1));
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_F2);  // the platform's edit key
    auto* editor = m_view->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Selects the old text so that typing replaces it.
    editor->selectAll();
    QTest::keyClicks(editor, "renamed ");
    // Sends a two-byte UTF-8 character as key text with no key code, so the handler must receive
    // the bytes unchanged.
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString::fromUtf8("\xc3\xa9"), Qt::NoModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits after the editor had the key
    // Cleared before the ASSERTs, since a failing ASSERT returns and destroys recorder while the
    // manager could still point to it.
    m_manager->setEditHandler(nullptr);
    ASSERT_EQ(recorder.edits.size(), 1u);
    EXPECT_EQ(recorder.edits[0].first, kOutlineId);
    EXPECT_EQ(recorder.edits[0].second, "renamed \xc3\xa9");
    // The handler gets the new text, but the row's own text stays "second".
    EXPECT_EQ(NameOf(*m_manager, 1), "second");

    // A column that is not editable takes no edits.
    m_manager->setColumnEditable("name", false);
    // Row 0's cell now lacks Qt::ItemIsEditable.
    EXPECT_FALSE(m_view->model()->flags(m_view->model()->index(0, 0, {})) & Qt::ItemIsEditable);
}

TEST_F(Outline, an_image_that_fails_keeps_its_slot_and_the_next_row_shows_the_right_image) {
    const std::string folder = MakeTempDir("images");
    LSetImageResourceFolder(folder.c_str());
    fs::create_directories(folder + "/tiff");
    // Makes 16x16 solid red and blue images for 501 and 503 with ImageMagick's convert; no file is
    // made for 502.
    for (auto [name, colour] : {std::pair{"501", "#ff0000"}, std::pair{"503", "#0000ff"}}) {
        ToolResult made = RunTool({"convert", "-size", "16x16", std::string("xc:") + colour, "-depth", "8", "-alpha",
                                   "off", folder + "/tiff/" + name + ".tiff"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // The trailing 0 ends the list and is not counted, so three slots are loaded.
    const std::int32_t numbers[] = {501, 502, 503, 0};  // 502 does not exist
    m_manager->setImages(numbers);
    // The folder is reset after setImages, whose loading finds the files there.
    LSetImageResourceFolder(nullptr);
    ASSERT_EQ(m_manager->imageCount(), 3);
    // The missing image keeps slot 1 as a null image, so 503 stays at slot 2 instead of sliding
    // into slot 1.
    EXPECT_TRUE(m_manager->imageAt(1).isNull());

    for (int i = 0; i < 3; ++i) {
        auto row = TextRow("image " + std::to_string(i));
        row->setImage(m_manager->imageAt(i), "name");
        m_manager->assignRow(std::move(row), "", -1);
    }
    m_manager->reloadData();
    Settle();
    QImage shot = m_view->viewport()->grab().toImage();
    KeepShot(shot, "outline_images.png");
    // The colour in each row's image area (the image sits at the row's left).
    auto colourIn = [&](int row) {
        QRect rect = m_view->visualRect(m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(row)));
        const qreal ratio = shot.devicePixelRatio();
        int reds = 0, blues = 0;
        for (int x = rect.left(); x < rect.left() + 30; ++x) {
            QColor c = shot.pixelColor(int(x * ratio), int(rect.center().y() * ratio));
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++reds;
            if (c.blue() > 200 && c.green() < 60 && c.red() < 60) ++blues;
        }
        return std::pair{reds, blues};
    };
    // A 16-pixel image gives up to 16 hits, so more than 8 means the image is drawn.
    EXPECT_GT(colourIn(0).first, 8);
    // The null image in slot 1 draws no colour.
    EXPECT_EQ(colourIn(1), (std::pair{0, 0}));
    EXPECT_GT(colourIn(2).second, 8);
    // Row 2 shows blue, with no red from slot 0 mixed in.
    EXPECT_EQ(colourIn(2).first, 0);
}

TEST_F(Outline, begin_and_end_updates_nest_and_an_unpaired_end_does_nothing) {
    // An end with no begin leaves the depth at 0 and updates on.
    m_view->endUpdates();
    EXPECT_EQ(m_view->updateDepth(), 0u);
    EXPECT_TRUE(m_view->updatesEnabled());
    m_view->beginUpdates();
    m_view->beginUpdates();
    EXPECT_TRUE(m_view->isRedrawSuspended());
    bool ran = false;
    // The block runs with updates enabled even while suspended, and the suspension returns
    // afterwards.
    m_view->runBlockEvenIfSuspended([&] { ran = m_view->updatesEnabled(); });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(m_view->updatesEnabled());
    // One end leaves depth 1, so updates stay off until the second end.
    m_view->endUpdates();
    EXPECT_FALSE(m_view->updatesEnabled());
    m_view->endUpdates();
    EXPECT_TRUE(m_view->updatesEnabled());
    EXPECT_EQ(m_view->updateDepth(), 0u);
}

TEST_F(Outline, a_selection_change_sends_its_command_but_not_while_a_reload_restores_it) {
    Fill({"a", "b", "c"});
    m_manager->setSelectionChangeCommand(55);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, RowPoint(*m_view, 2));
    EXPECT_EQ(m_window.commands, (std::vector<std::uint32_t>{55}));
    // The reload restores the selection of row 2 without sending command 55 again.
    m_manager->reloadAndRestoreSelections();
    EXPECT_EQ(m_window.commands.size(), 1u);
    EXPECT_EQ(m_view->firstSelectedRow(), 2);
}

}  // namespace
