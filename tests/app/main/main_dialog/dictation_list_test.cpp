// The dictation list on a plain window with a fake host in place of the main
// window: rows sorted naturally by the clicked column in either direction,
// a name edited in place renamed on disk or refused with the bubble, a drop
// of files loading each into the list (the transport stopped first), and new
// dictations numbered one after another, each selected with its empty length
// shown.
#include "app/main/main_dialog/dictation_list.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main/main_dialog/notes_pane.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/lists/list_view.h"

namespace {

using namespace vd::test;

// The notes pane of the fake window: it writes into nothing.
class NoNotes final : public VDNotesPaneHost {
public:
    explicit NoNotes(LWindow& window)
        : m_window(window) {}
    LWindow& NotesWindow() override { return m_window; }
    LDictation* NotesDictation() override { return nullptr; }
    void ChangeNotes(LDictation&, const char*, std::uint32_t) override {}

private:
    LWindow& m_window;
};

struct Calls {
    int stops = 0;
    int selectionsShown = 0;
    std::vector<LSoundTime> lengths;
};

class FakeHost final : public VDDictationListHost {
public:
    FakeHost(LWindow& window, Calls& calls)
        : m_window(window),
          m_calls(calls),
          m_notes(std::make_unique<NoNotes>(window)) {}
    LWindow& ListWindow() override { return m_window; }
    bool ListReady() override { return true; }
    VDNotesPane& Notes() override { return m_notes; }
    void StopTransport() override { ++m_calls.stops; }
    bool IsPlaying() override { return false; }
    void PlaySelected() override { ADD_FAILURE() << "nothing played"; }
    void ShowLength(LSoundTime lengthMs) override { m_calls.lengths.push_back(lengthMs); }
    void SelectionShown() override { ++m_calls.selectionsShown; }
    LSendQueueThread* SendQueue() override { return nullptr; }

private:
    LWindow& m_window;
    Calls& m_calls;
    VDNotesPane m_notes;
};

class DictationList : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        UseFreshDataFolder();
        for (const char* section : {"MainDialogLV100", "MainDialogDictationListView", "Prompt1", "Prompt2"})
            LSettingsDeleteTree(kLSettingsCurrentUser, section);
        LSettingsWrite("Settings", "NewTone", "0");
        MakeDictation("Letter 10", 20, "");
        MakeDictation("letter 9", 100, "");
        MakeDictation("Memo", 50, "");
        window = ShowCountingWindow(700, 400);
        ASSERT_TRUE(window);
        list = std::make_unique<VDDictationListPart>(std::make_unique<FakeHost>(*window, calls));
        list->Create();
        ASSERT_TRUE(LGetListViewImpl(window.get(), kListId));
        QTest::qWait(20);
    }
    void TearDown() override {
        if (list) list->Destroy();
        list.reset();
        window.reset();
        SettleAndSweep();
    }

    void ClickHeader(int column) {
        QHeaderView* header = LGetListViewImpl(window.get(), kListId)->header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QTest::qWait(20);
    }
    void SelectRow(const std::string& name) {
        const int row = RowNamed(window.get(), "Memo");
        ASSERT_GE(row, 0) << name;
        LListViewSelectRow(window.get(), kListId, row);
        ASSERT_NE(list->GetSelectedDictation(), nullptr);
    }

    Calls calls;
    std::unique_ptr<CountingWindow> window;
    std::unique_ptr<VDDictationListPart> list;
};

TEST_F(DictationList, rows_sort_naturally_by_the_clicked_column_in_either_direction) {
    // Filled: by name, digits as numbers, case aside.
    EXPECT_EQ(RowNames(window.get()), (std::vector<std::string>{"letter 9", "Letter 10", "Memo"}));
    EXPECT_EQ(list->GetSortColumn(), 0);
    EXPECT_TRUE(list->IsAscending());

    struct Step {
        int column;
        bool ascending;
        std::vector<std::string> rows;
    };
    // Priorities as texts: "High" < "Low" < "Normal".
    const Step steps[] = {
        {0, false, {"Memo", "Letter 10", "letter 9"}},
        {4, true, {"letter 9", "Letter 10", "Memo"}},
        {4, false, {"Memo", "Letter 10", "letter 9"}},
    };
    for (const Step& step : steps) {
        ClickHeader(step.column);
        EXPECT_EQ(list->GetSortColumn(), step.column);
        EXPECT_EQ(list->IsAscending(), step.ascending) << step.column;
        EXPECT_EQ(RowNames(window.get()), step.rows) << step.column;
    }
}

TEST_F(DictationList, an_edited_name_renames_the_dictation_unless_a_file_name_could_not_hold_it) {
    struct Case {
        const char* typed;
        const char* shown;  // the row's and the dictation's name afterwards
        bool refused;       // the bubble tells why
    };
    const Case cases[] = {
        {"  Zebra  ", "Zebra", false},  // spaces around the name go
        {"Ant", "Ant", false},          // the row moves to its place
        {"a/b", "Ant", true},           // a character no file name holds
        {"   ", "Ant", false},          // nothing typed keeps the name
    };
    SelectRow("Memo");
    LDictation* memo = list->GetSelectedDictation();
    const std::string record = memo->recordPath;
    for (const Case& c : cases) {
        window->HideBubbleTip(window->GetBubbleTip());
        list->OnLabelEditEnded(kListId, static_cast<std::uint32_t>(memo->listId), c.typed);
        EXPECT_STREQ(memo->header.name, c.shown) << c.typed;
        EXPECT_EQ(Cell(window.get(), LListViewGetFirstSelectedRow(window.get(), kListId), 0), c.shown) << c.typed;
        EXPECT_EQ(RecordField(record, "name"), c.shown) << c.typed;
        EXPECT_EQ(MainBubble(window.get()).empty(), !c.refused) << c.typed;
    }
    EXPECT_EQ(RowNames(window.get()), (std::vector<std::string>{"Ant", "letter 9", "Letter 10"}));
    // Another list's edit is not this list's business.
    list->OnLabelEditEnded(kListId + 1, static_cast<std::uint32_t>(memo->listId), "Other");
    EXPECT_STREQ(memo->header.name, "Ant");
}

// One click on the selected row's name opens its editor (after the
// double-click time); a click on another row then ends the edit, after it
// has moved the selection. The edit belongs to the row it began on: the
// clicked dictation keeps its name, with a name typed or none.
TEST_F(DictationList, an_edit_ended_by_a_click_on_another_row_renames_only_the_dictation_edited) {
    struct Case {
        const char* typed;   // null: no key pressed
        const char* edited;  // the edited dictation's name afterwards
    };
    const Case cases[] = {{nullptr, "Memo"}, {"Zebra", "Zebra"}};
    LCocoaListViewImpl* view = LGetListViewImpl(window.get(), kListId);
    for (const Case& c : cases) {
        SelectRow("Memo");
        LDictation* edited = list->GetSelectedDictation();
        ASSERT_TRUE(edited);
        const std::string editedRecord = edited->recordPath;
        const int other = RowNamed(window.get(), "letter 9");
        ASSERT_GE(other, 0);
        const LDictation* clicked =
            list->Dictations().FindById(static_cast<std::int32_t>(LListViewGetRowData(window.get(), kListId, other)));
        ASSERT_TRUE(clicked);
        const std::string clickedRecord = clicked->recordPath;

        const auto nameAt = [view](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, nameAt(RowNamed(window.get(), "Memo")));
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (editor = view->findChild<QLineEdit*>()) && editor->isVisible(); }, 10000))
            << "one click on the selected name opened no editor";
        if (c.typed) {
            editor->selectAll();
            QTest::keyClicks(editor, c.typed);
        }
        // On the desktop the click also selects its row before the edit's
        // end is handled; offscreen it only ends the edit, so the test
        // selects the row in the same turn.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, nameAt(other));
        LListViewSelectRow(window.get(), kListId, other);
        QTest::qWait(50);

        EXPECT_STREQ(clicked->header.name, "letter 9") << (c.typed ? c.typed : "no key");
        EXPECT_EQ(RecordField(clickedRecord, "name"), "letter 9");
        EXPECT_STREQ(edited->header.name, c.edited);
        EXPECT_EQ(RecordField(editedRecord, "name"), c.edited);
        EXPECT_GE(RowNamed(window.get(), "letter 9"), 0);
        EXPECT_GE(RowNamed(window.get(), c.edited), 0);
        if (c.typed) {
            // Back to its name for the next case.
            list->OnLabelEditEnded(kListId, static_cast<std::uint32_t>(edited->listId), "Memo");
        }
    }
}

// An edit whose dictation went before it ended changes nothing, whatever
// row is selected by then.
TEST_F(DictationList, an_edit_whose_dictation_is_gone_changes_nothing) {
    SelectRow("Memo");
    const std::int32_t gone = list->GetSelectedDictation()->listId;
    ASSERT_TRUE(list->Dictations().DeleteById(gone));
    LListViewSelectRow(window.get(), kListId, RowNamed(window.get(), "letter 9"));
    list->OnLabelEditEnded(kListId, static_cast<std::uint32_t>(gone), "Renamed");
    std::vector<std::string> names;
    for (LDictation* d = list->Dictations().dictations.Head(); d; d = d->next)
        names.push_back(RecordField(d->recordPath, "name"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Letter 10", "letter 9"}));
}

TEST_F(DictationList, dropped_files_load_one_by_one_into_the_list_after_the_transport_stops) {
    const std::string folder = MakeTempDir("drop");
    SoxFile(folder + "/one.wav", {"-r", "16000", "-c", "1", "-b", "16"}, 2);
    SoxFile(folder + "/two.wav", {"-r", "8000", "-c", "1", "-b", "16"}, 1);
    ASSERT_TRUE(WriteFileBytes(folder + "/three.txt", "not audio"));

    list->AcceptFileDrops();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/one.wav")),
                  QUrl::fromLocalFile(QString::fromStdString(folder + "/two.wav"))});
    QWidget* view = window->RootView();
    ASSERT_TRUE(view->acceptDrops());
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    MessageBoxAnswers boxes;
    const int stopsBefore = calls.stops;
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(calls.stops - stopsBefore, 2);
    EXPECT_EQ(list->Dictations().GetCount(), 5u);
    EXPECT_EQ(DurationOf(window.get(), "one"), "00:02");
    EXPECT_EQ(DurationOf(window.get(), "two"), "00:01");
    // The last file loaded is the one selected.
    const LDictation* selected = list->GetSelectedDictation();
    ASSERT_NE(selected, nullptr);
    EXPECT_STREQ(selected->header.name, "two");
}

TEST_F(DictationList, new_dictations_take_the_next_file_numbers_and_are_selected_empty) {
    const std::uint32_t first = list->NewDictation();
    ASSERT_NE(first, 0u);
    const std::uint32_t second = list->NewDictation();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(LListViewGetRowCount(window.get(), kListId), 5);
    const LDictation* selected = list->GetSelectedDictation();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->header.fileNumber, second);
    EXPECT_EQ(list->SelectedId(), selected->listId);
    EXPECT_EQ(list->FindRowByFileNumber(second), LListViewGetFirstSelectedRow(window.get(), kListId));
    EXPECT_GE(calls.stops, 2);
}

}  // namespace
