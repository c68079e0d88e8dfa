// The list view: its columns and cells by index, the column widths kept in
// the real settings file (also under a German locale, and across a new
// process with a hidden column), searching and sorting, in-place label
// editing driven by the mouse and keys, and what it looks like.
#include "ui/controls/lists/list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "foundation/settings_store.h"
#include "tests/ui/controls/list_view_test_support.h"
#include "tests/ui/controls/locale_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/message_box.h"
#include "ui/window/window_event_pump.h"

namespace {

using vd::test::kListId;
using vd::test::ListFixture;
using vd::test::Settle;

class ListView : public ListFixture {};

// ---- rows and cells ---------------------------------------------------------------------

TEST_F(ListView, columns_get_name_index_identifiers_and_rows_fill_cells_by_index) {
    EXPECT_EQ(m_manager->dataColumnCount(), 3);
    EXPECT_EQ(m_manager->dataColumnId(0), "Name_0");
    EXPECT_EQ(m_manager->dataColumnId(2), "Kind_2");
    EXPECT_EQ(m_manager->dataColumnId(3), "");
    EXPECT_EQ(m_view->model()->headerData(1, Qt::Horizontal).toString(), "Size");

    const char* texts[] = {"a", "b", "c", "d"};
    // Four texts for three columns: the fourth is dropped; the index is the
    // old row count.
    EXPECT_EQ(m_manager->addRow(texts, 4, -1, 7), 0);
    const char* two[] = {"x", "y"};
    EXPECT_EQ(m_manager->addRow(two, 2), 1);
    Settle();
    EXPECT_EQ(m_view->model()->rowCount({}), 2);
    EXPECT_EQ(Text(0, 2), "c");
    EXPECT_EQ(Text(1, 2), "");
    EXPECT_EQ(LListViewGetRowData(&m_window, kListId, 0), 7u);

    // Inserting at the row count appends; inside, it takes the place.
    EXPECT_EQ(m_manager->insertRow("end", 2, -1, 0), 2);
    EXPECT_EQ(m_manager->insertRow("first", 0, -1, 0), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "a", "x", "end"}));

    // Out of range: nothing written, "" and 0 read.
    LListViewSetItemText(&m_window, kListId, 9, 0, "nowhere");
    LListViewSetItemText(&m_window, kListId, 0, 3, "nowhere");
    EXPECT_EQ(Text(9, 0), "");
    EXPECT_EQ(Text(0, -1), "");
    EXPECT_EQ(m_manager->getItemData(0, 5), 0u);
    EXPECT_EQ(m_manager->getItemImage(0, 0), -1);
}

TEST_F(ListView, a_long_cell_text_reads_cut_on_a_character_boundary) {
    // 258 ASCII bytes and then "é" (2 bytes): 259 bytes would cut it in two.
    std::string text(258, 'a');
    text += "\xc3\xa9tail";
    AddRows({"r"});
    LListViewSetItemText(&m_window, kListId, 0, 2, text.c_str());
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    m_manager->getItemText(buffer, 0, 2);
    EXPECT_EQ(std::string(buffer), std::string(258, 'a'));
    LStringLongTemplate<char> whole;
    m_manager->getItemLongText(whole, 0, 2);
    EXPECT_EQ(std::string(whole.View()), text);
}

TEST_F(ListView, searches_match_whole_or_leading_text_in_the_columns_asked) {
    AddRows({"Alpha", "beta", "Alphabet", "b"});
    EXPECT_EQ(m_manager->findRowWithText("beta", 0, 0), 1);
    EXPECT_EQ(m_manager->findRowWithText("Beta", 0, 0), -1);
    EXPECT_EQ(m_manager->findRowWithText("Alpha", 0, 1), -1);
    EXPECT_EQ(m_manager->findRowWithText("Alpha", 0, -1), -1);
    EXPECT_EQ(m_manager->findRowWithTextPartialMatch("BE", 0, 0, false), -1);
    EXPECT_EQ(m_manager->findRowWithTextPartialMatch("BE", 0, 0, true), 1);
    // A one-letter cell never matches two letters.
    EXPECT_EQ(m_manager->findRowWithTextPartialMatch("be", 0, 2, true), -1);
    EXPECT_EQ(m_manager->findRowWithTextPartialMatch("Alpha", 0, 1, false), 2);
    const int columns[] = {2, 1, -1};
    EXPECT_EQ(m_manager->findRowWithText("b-size", columns, 0, false, false), 3);
    EXPECT_EQ(m_manager->findRowWithData(102, 0, 0), 2);
    EXPECT_EQ(LListViewFindRowByData(&m_window, kListId, 103), 3);
    m_manager->deleteRowWithText("beta");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Alphabet", "b"}));
}

TEST_F(ListView, fitted_columns_keep_their_minimums_and_share_the_width_the_others_leave) {
    // No columns at all from an array that ends at once.
    static const LVColDynamicGlobal none[] = {{nullptr, 0, 0, false}};
    ASSERT_TRUE(LCreateListView(&m_window, 62, LListStyle{}, 0, 0, 300, 100));
    LListViewAttachManagerEntry(&m_window, 62, none);
    EXPECT_EQ(LGetListViewManager(&m_window, 62)->dataColumnCount(), 0);

    // Name 1 character: 8 - 12 would be negative; Size stretches.
    static const LVColDynamicGlobal fitted[] = {
        {"Name", 1, 0, false}, {"Size", 6, 1, true}, {"Kind", 8, 0, false}, {nullptr, 0, 0, false}};
    m_manager->adjustColumns(fitted);
    EXPECT_EQ(m_manager->minimumColumnWidth(0), 0);
    EXPECT_EQ(m_manager->minimumColumnWidth(1), 8 * 6 - 12);
    EXPECT_EQ(m_manager->minimumColumnWidth(2), 8 * 8 - 12);
    // The fixed columns take their widths and 12 points each, plus 20; the
    // stretched one the rest less 12.
    const double fixed = 20 + m_manager->getColumnWidth(0) + 12 + m_manager->getColumnWidth(2) + 12;
    EXPECT_NEAR(m_manager->getColumnWidth(1), m_view->width() - fixed - 12, 1);

    // Stretching column 2 in a list too narrow for it: at least its minimum.
    m_manager->setColumnWidth(900, 0);
    LListViewResizeColumns(&m_window, kListId, 0, 2, 10);
    EXPECT_EQ(m_manager->getColumnWidth(2), m_manager->minimumColumnWidth(2));
    m_manager->setColumnWidth(20, 0);
    m_manager->setColumnWidth(40, 1);
    LListViewResizeColumns(&m_window, kListId, 0, 2, 10);
    EXPECT_EQ(m_manager->getColumnWidth(2), m_view->viewport()->width() - (20 + 12) - (40 + 12) - 12);

    // Bounds: none for row -1 or a missing row; a row's rectangle otherwise.
    AddRows({"a"});
    EXPECT_EQ(m_view->getRowBounds(-1), LRectangle{});
    EXPECT_EQ(m_view->getRowBounds(4), LRectangle{});
    const LRectangle row = m_view->getRowBounds(0);
    EXPECT_GT(row.right, row.left);
    EXPECT_GT(row.bottom, row.top);
    const LRectangle cell = m_view->getCellBounds(0, 1);
    EXPECT_GE(cell.left, row.left);
    EXPECT_EQ(cell.top, row.top);
}

// ---- sorting -------------------------------------------------------------------------------

class RecordingSorter : public LListViewSorterBase {
public:
    explicit RecordingSorter(LCocoaListViewManager* manager)
        : m_manager(manager) {}
    // By the data word, in the list's direction as the program's sorter answers.
    int Compare(const char*, const char*) override {
        ++calls;
        const int order = dataA() < dataB() ? -1 : dataA() > dataB() ? 1 : 0;
        return m_manager->isSortAscending() ? order : -order;
    }
    int calls = 0;

private:
    LCocoaListViewManager* m_manager;
};

TEST_F(ListView, rows_sort_by_text_with_numbers_by_value_or_through_a_sorter) {
    AddRows({"file10", "File9", "file2", "a"});
    m_manager->sortRowsUsingColumn(0, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "file2", "File9", "file10"}));
    EXPECT_EQ(m_manager->getSortColumn(), 0);
    EXPECT_TRUE(m_manager->isSortAscending());
    m_manager->sortRowsUsingColumn(0, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "File9", "file2", "a"}));
    EXPECT_FALSE(m_manager->isSortAscending());

    // Data words: file10 100, File9 101, file2 102, a 103.
    RecordingSorter sorter(m_manager);
    m_manager->setLvSorter(&sorter);
    EXPECT_TRUE(m_view->sortableHeader());
    m_manager->sortRowsUsingColumn(1, true);
    EXPECT_GT(sorter.calls, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "File9", "file2", "a"}));
    EXPECT_EQ(m_manager->getSortColumn(), 1);
    m_manager->sortRowsUsingColumn(1, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "file2", "File9", "file10"}));

    // A descriptor keyed "Bogus" leaves the order as it is.
    LOutlineSortDescriptor bogus = m_manager->sortDescriptorForColumn("Bogus", true);
    m_manager->setCurrentSort(bogus);
    m_manager->sortRows();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "file2", "File9", "file10"}));
    m_manager->setLvSorter(nullptr);
}

TEST_F(ListView, a_click_on_a_sortable_header_sorts_and_keeps_the_selection) {
    AddRows({"b", "c", "a"});
    m_view->setSortableHeader(true);
    LListViewSelectRow(&m_window, kListId, 1);  // "c"
    QHeaderView* header = m_view->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    Settle();
    const std::vector<std::string> names = Names();
    EXPECT_TRUE(names == (std::vector<std::string>{"a", "b", "c"}) ||
                names == (std::vector<std::string>{"c", "b", "a"}))
        << names[0] << names[1] << names[2];
    char text[260];
    EXPECT_STREQ(LListViewGetRowText(&m_window, kListId, LListViewGetFirstSelectedRow(&m_window, kListId), text), "c");
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 1);
}

// ---- label editing -------------------------------------------------------------------------------

class EditHandler : public LListViewLabelEditHandler {
public:
    void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) override {
        ids.push_back(controlId);
        rows.push_back(rowData);
        texts.push_back(text);
        if (accept) LListViewSetItemText(window, kListId, LListViewFindRowByData(window, kListId, rowData), 0, text);
    }
    LWindow* window = nullptr;
    bool accept = false;
    std::vector<std::int64_t> ids;
    std::vector<std::uint64_t> rows;
    std::vector<std::string> texts;
};

class EditableListView : public ListFixture {
protected:
    LListStyle Style() const override { return vd::test::StyleWith(false, true); }

    // Double-clicks the cell, types the text over it and presses Enter.
    void EditByHand(int row, const char* text) {
        vd::test::DoubleClick(m_view->viewport(), CellPoint(row, 0));
        Settle();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "no editor opened";
        vd::test::KeepShot(m_view->window()->grab().toImage(), "list_view_editing.png");
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
    }
};

TEST_F(EditableListView, an_edited_label_goes_to_the_handler_and_shows_only_when_it_sets_it) {
    AddRows({"Alpha", "Beta"});
    EditHandler handler;
    handler.window = &m_window;
    m_manager->setEditHandler(&handler);

    EditByHand(1, "New");
    ASSERT_EQ(handler.texts.size(), 1u);
    EXPECT_EQ(handler.ids[0], kListId);
    EXPECT_EQ(handler.texts[0], "New");
    EXPECT_EQ(Text(1), "Beta");  // the handler did not take it
    EXPECT_EQ(m_view->model()->data(m_view->model()->index(1, 0)).toString(), "Beta");

    handler.accept = true;
    EditByHand(1, "Newer");
    ASSERT_EQ(handler.texts.size(), 2u);
    EXPECT_EQ(Text(1), "Newer");
    EXPECT_EQ(m_view->model()->data(m_view->model()->index(1, 0)).toString(), "Newer");
    m_manager->setEditHandler(nullptr);
}

// A click on the selected row opens its editor only once the double-click
// time has passed. F2 meanwhile edits at once, and the click's wait then
// opens nothing more; F2 in an open editor leaves it as it is. Every typed
// key is the name, and the edit names the row it began on.
TEST_F(EditableListView, f2_after_a_click_on_the_selected_row_edits_at_once_and_keeps_every_typed_key) {
    struct Case {
        bool waitForTheClicksEditor;  // F2 comes once the click's own editor is open
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.waitForTheClicksEditor ? "F2 in the open editor" : "F2 at once");
        m_manager->deleteAllRows();
        AddRows({"Alpha", "Beta"});
        EditHandler handler;
        handler.window = &m_window;
        m_manager->setEditHandler(&handler);
        LListViewSelectRow(&m_window, kListId, 1);
        m_view->setFocus();
        Settle();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, CellPoint(1, 0));
        QLineEdit* editor = nullptr;
        const auto editorOpen = [&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); };
        if (c.waitForTheClicksEditor) {
            ASSERT_TRUE(QTest::qWaitFor(editorOpen, 10000)) << "a click on the selected row opened no editor";
            QTest::keyClick(editor, Qt::Key_F2);
        } else {
            ASSERT_FALSE(editorOpen()) << "the click opened its editor before the double-click time";
            QTest::keyClick(m_view, Qt::Key_F2);
            ASSERT_TRUE(editorOpen()) << "F2 opened no editor while the click's wait ran";
        }
        EXPECT_EQ(editor->selectedText(), "Beta");
        QTest::keyClicks(editor, "Gamma");
        // The click's wait has passed: nothing took the editor or its keys.
        QTest::qWait(QApplication::doubleClickInterval() + 300);
        ASSERT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(editor->text(), "Gamma");
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
        m_manager->setEditHandler(nullptr);
        EXPECT_EQ(handler.texts, std::vector<std::string>{"Gamma"});
        EXPECT_EQ(handler.rows, std::vector<std::uint64_t>{101});
    }
}

// The handler of a renamed row may reload the rows (a re-sort does): the
// editor has closed by then, and Qt has no editor to complain about.
TEST_F(EditableListView, a_handler_that_reloads_the_rows_leaves_qt_no_editor_to_close) {
    AddRows({"Alpha", "Beta"});
    struct Reloading : EditHandler {
        LCocoaListViewManager* manager = nullptr;
        void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) override {
            EditHandler::OnLabelEditEnded(controlId, rowData, text);
            manager->reloadAndRestoreSelections();
        }
    } handler;
    handler.window = &m_window;
    handler.accept = true;
    handler.manager = m_manager;
    m_manager->setEditHandler(&handler);
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.push_back(text.toStdString()); });
    EditByHand(1, "Gamma");
    qInstallMessageHandler(previous);
    m_manager->setEditHandler(nullptr);
    EXPECT_EQ(handler.texts, std::vector<std::string>{"Gamma"});
    EXPECT_EQ(Text(1), "Gamma");
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Return commits the edit one turn of the event loop later; a list that is
// gone by then hears nothing of it, and nothing touches what is gone.
TEST_F(EditableListView, an_edit_committed_as_the_list_goes_reaches_no_handler) {
    AddRows({"Alpha"});
    EditHandler handler;
    handler.window = &m_window;
    m_manager->setEditHandler(&handler);
    vd::test::DoubleClick(m_view->viewport(), CellPoint(0, 0));
    Settle();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << "no editor opened";
    editor->selectAll();
    QTest::keyClicks(editor, "Late");
    QTest::keyClick(editor, Qt::Key_Return);
    delete m_view;  // in the same turn as the key
    m_view = nullptr;
    m_manager = nullptr;
    Settle();
    EXPECT_TRUE(handler.texts.empty());
}

// An open edit ends as Return would, and its end reaches the handler for
// the row it began on, before anything reloads or re-sorts the rows or a box
// comes up over them: each of these used to throw the editor away with the
// typed name (a box took it only after it had come up, with its keys). An
// edit cancelled with Escape stays cancelled.
TEST_F(EditableListView, an_open_edit_is_reported_before_the_rows_reload_re_sort_or_a_box_comes_up) {
    struct Case {
        const char* what;
        std::function<void()> act;
        bool reported;
    };
    // The handler notes whether a box had come up by the time of its report.
    bool boxSeen = false;
    struct Watching : EditHandler {
        const bool* boxSeen = nullptr;
        std::vector<bool> afterBox;
        void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) override {
            afterBox.push_back(*boxSeen || LModalDepth() != 0 || QApplication::activeModalWidget());
            EditHandler::OnLabelEditEnded(controlId, rowData, text);
        }
    };
    const auto closeBoxes = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxSeen = true;
            box->done(0);
        }
    };
    const Case cases[] = {
        {"a reload", [&] { m_manager->reloadAndRestoreSelections(); }, true},
        {"a row added and selected",
         [&] {
             const int row = LListViewAddRow(&m_window, kListId, "Delta", -1, 102);
             LListViewSelectRow(&m_window, kListId, row);
         },
         true},
        {"a click on a column header",
         [&] {
             QHeaderView* header = m_view->header();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
         },
         true},
        {"the rows emptied", [&] { m_manager->deleteAllRows(); }, true},
        {"a message box",
         [&] {
             QTimer closer;
             QObject::connect(&closer, &QTimer::timeout, closeBoxes);
             closer.start(20);
             LMessageBoxCritical(&m_window, "Another dictation could not be sent.", "Send Failed");
         },
         true},
        {"Escape, then a reload",
         [&] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             m_manager->reloadAndRestoreSelections();
         },
         false},
    };
    m_view->setSortableHeader(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_manager->deleteAllRows();
        AddRows({"Alpha", "Beta"});
        boxSeen = false;
        Watching handler;
        handler.boxSeen = &boxSeen;
        handler.window = &m_window;
        handler.accept = true;
        m_manager->setEditHandler(&handler);
        // Active again after a box.
        m_view->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view->window()));
        LListViewSelectRow(&m_window, kListId, 1);
        LListViewEditSelectedLabel(&m_window, kListId);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "no editor opened";
        editor->selectAll();
        QTest::keyClicks(editor, "Gamma");
        c.act();
        Settle();
        m_manager->setEditHandler(nullptr);
        EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the editor is still open";
        if (!c.reported) {
            EXPECT_TRUE(handler.texts.empty());
            continue;
        }
        EXPECT_EQ(handler.texts, std::vector<std::string>{"Gamma"});
        EXPECT_EQ(handler.rows, std::vector<std::uint64_t>{101});
        EXPECT_EQ(handler.afterBox, std::vector<bool>{false});
    }
}

TEST_F(EditableListView, editing_the_selected_label_selects_its_text_and_needs_a_selection) {
    AddRows({"Alpha"});
    LListViewEditSelectedLabel(&m_window, kListId);
    Settle();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    LListViewSelectRow(&m_window, kListId, 0);
    LListViewEditSelectedLabel(&m_window, kListId);
    Settle();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), "Alpha");
    QTest::keyClick(editor, Qt::Key_Escape);
}

// ---- what it looks like ------------------------------------------------------------------------------

TEST_F(ListView, shows_the_empty_text_then_rows_in_right_aligned_and_left_aligned_columns) {
    LListViewSetDefaultText(&m_window, kListId, "No dictations");
    Settle();
    QImage empty = m_view->grab().toImage();
    vd::test::KeepShot(empty, "list_view_empty.png");
    // Some dark grey text near the top centre, nothing at the bottom.
    auto darkPixels = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 160) ++count;
        return count;
    };
    const int headerHeight = m_view->header()->height();
    const QRect top(empty.width() / 4, headerHeight + 15, empty.width() / 2, 30);
    EXPECT_GT(darkPixels(empty, top), 20);
    EXPECT_EQ(darkPixels(empty, QRect(0, empty.height() - 40, empty.width(), 30)), 0);

    AddRows({"first", "second"});
    QImage rows = m_view->grab().toImage();
    vd::test::KeepShot(rows, "list_view_rows.png");
    EXPECT_EQ(darkPixels(rows, top.translated(0, 30)), 0);  // the empty text is gone
    // The Size column's texts end at its right edge.
    const QRect size = m_view->visualRect(m_view->model()->index(0, 1));
    const QPoint offset = m_view->viewport()->mapTo(m_view, QPoint(0, 0));
    EXPECT_GT(darkPixels(rows, QRect(size.right() - 20, size.top(), 18, size.height()).translated(offset)), 0);
    EXPECT_EQ(darkPixels(rows, QRect(size.left() + 2, size.top(), 6, size.height()).translated(offset)), 0);
}

// ---- column widths in the settings ---------------------------------------------------------------------

const LVColDynamicGlobal* FourColumns() {
    static const LVColDynamicGlobal columns[] = {{"One", 5, 0, false},
                                                 {"Two", 5, 0, false},
                                                 {"Three", 5, 0, false},
                                                 {"Four", 5, 0, false},
                                                 {nullptr, 0, 0, false}};
    return columns;
}

// Saves (VD_TEST_SAVE) or restores the four-column list with the second
// column hidden, under the German numeric locale; prints the widths.
VD_CHILD_TEST_F(ListView, child_saves_or_restores_column_widths, vd::test::IsChild("widths")) {
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    ASSERT_TRUE(vd::test::EnsureGermanLocale());
    vd::test::NumericLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");

    ASSERT_TRUE(LCreateListView(&m_window, 60, LListStyle{}, 0, 0, 380, 200));
    LListViewAttachManager(&m_window, 60, FourColumns(), "Lists/Test");
    LCocoaListViewManager* manager = LGetListViewManager(&m_window, 60);
    ASSERT_TRUE(manager);
    LListViewShowColumn(&m_window, 60, 1, false);
    if (std::getenv("VD_TEST_SAVE")) {
        manager->setColumnWidth(100, 0);
        manager->setColumnWidth(150, 2);
        manager->setColumnWidth(200, 3);
        LListViewDetachManagerSaveColumns(&m_window, 60, "Lists/Test");
        return;
    }
    QHeaderView* header = manager->listView()->header();
    std::printf("RESULT %d %d %d %d\n", header->sectionSize(0), header->sectionSize(2), header->sectionSize(3),
                manager->minimumColumnWidth(1));
    LListViewShowColumn(&m_window, 60, 1, true);
    std::printf("RESULT %d %d %d %d\n", header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                header->sectionSize(3));
}

TEST_F(ListView, column_widths_survive_a_new_process_with_a_hidden_column) {
    const std::string config = vd::test::MakeTempDir("config");
    const std::vector<std::string> env = {"VD_TEST_CONFIG=" + config};
    std::vector<std::string> saving = env;
    saving.push_back("VD_TEST_SAVE=1");
    vd::test::RunChild("widths", "ListView.child_saves_or_restores_column_widths", saving);

    // Exactly three widths, written with a decimal point although the
    // locale writes a comma, numbered over the visible columns.
    std::istringstream file(vd::test::ReadFileBytes(config + "/com.korvanesoftware.vantreldictate"));
    std::vector<std::string> widths;
    for (std::string line; std::getline(file, line);)
        if (line.find("ColumnWidth") != std::string::npos) widths.push_back(line);
    EXPECT_EQ(widths, (std::vector<std::string>{"Lists/Test/ColumnWidth1=100.0000000000000000",
                                                "Lists/Test/ColumnWidth2=150.0000000000000000",
                                                "Lists/Test/ColumnWidth3=200.0000000000000000"}));

    const std::vector<int> restored =
        vd::test::RunChild("widths", "ListView.child_saves_or_restores_column_widths", env);
    ASSERT_EQ(restored.size(), 8u);
    EXPECT_EQ(restored[0], 100);
    EXPECT_EQ(restored[1], 150);
    EXPECT_EQ(restored[2], 200);
    // Shown again, the second column has its own (minimum) width and the
    // others keep theirs.
    EXPECT_EQ(restored[4], 100);
    EXPECT_EQ(restored[5], restored[3]);
    EXPECT_EQ(restored[6], 150);
    EXPECT_EQ(restored[7], 200);
}

// The header and a selected row reach the list's right edge: the last
// column shows over the rest of the width, while the width kept for it
// stays its own; a list without pictures keeps no empty place for them.
TEST_F(ListView, the_last_column_takes_the_rest_and_a_list_without_pictures_has_no_gutter) {
    AddRows({"Letter", "Memo"});
    QHeaderView* header = m_view->header();
    auto rightEdge = [&] { return header->sectionViewportPosition(2) + header->sectionSize(2); };
    const int own = m_manager->getColumnWidth(2);
    ASSERT_LT(header->sectionViewportPosition(2) + own, m_view->viewport()->width());
    EXPECT_EQ(rightEdge(), m_view->viewport()->width());
    EXPECT_EQ(m_manager->getColumnWidth(2), own);

    // A wider first column takes its room from the shown rest, not from the
    // last column's own width.
    m_manager->setColumnWidth(m_manager->getColumnWidth(0) + 30, 0);
    EXPECT_EQ(rightEdge(), m_view->viewport()->width());
    EXPECT_EQ(m_manager->getColumnWidth(2), own);

    // The selected row is drawn in the highlight right up to the edge.
    LListViewSelectRow(&m_window, kListId, 0);
    m_view->clearFocus();
    Settle();
    const QImage shown = m_view->viewport()->grab().toImage();
    const QRect row = m_view->visualRect(m_view->model()->index(0, 0));
    const QColor highlight = m_view->palette().color(QPalette::Inactive, QPalette::Highlight);
    const QColor atEdge = shown.pixelColor(shown.width() - 2, row.center().y());
    EXPECT_LE(std::abs(atEdge.red() - highlight.red()) + std::abs(atEdge.green() - highlight.green()) +
                  std::abs(atEdge.blue() - highlight.blue()),
              30)
        << atEdge.name().toStdString() << " " << highlight.name().toStdString();

    // No pictures in the list: the first cell's text starts at its left
    // edge, with no place kept for a picture.
    const QModelIndex first = m_view->model()->index(0, 0);
    EXPECT_FALSE(m_view->model()->data(first, Qt::DecorationRole).isValid());
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    LGuiIcon icon;
    icon.SetImage(picture);
    m_manager->setIcons({icon});
    LListViewSetRowImage(&m_window, kListId, 0, 0);
    Settle();
    // With pictures, a row without one keeps the place, so the names line up.
    EXPECT_TRUE(m_view->model()->data(m_view->model()->index(1, 0), Qt::DecorationRole).isValid());
}

TEST_F(ListView, a_width_the_user_drags_is_kept_and_never_below_the_minimum) {
    QHeaderView* header = m_view->header();
    const int minimum = m_manager->minimumColumnWidth(0);
    ASSERT_GT(minimum, 0);
    // The divider after column 0, dragged by the mouse.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, y), header->viewport()->mapToGlobal(QPointF(edge + 40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
    EXPECT_NEAR(m_manager->getColumnWidth(0), minimum + 40, 2);
    m_manager->setColumnWidth(3, 0);
    EXPECT_EQ(m_manager->getColumnWidth(0), minimum);
    EXPECT_EQ(header->sectionSize(0), minimum);
}

}  // namespace
