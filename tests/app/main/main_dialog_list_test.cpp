// The main window's dictation list and notes pane, driven as a user does:
// the columns of each dictation (dates as Python's time module writes them),
// renaming in place with the refusal bubble, priorities with undo and redo,
// typed notes kept and undone, deleting after the question, and the columns
// shown or hidden. Records are checked with the independent Python reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <QLineEdit>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/preferences/prompts_dialog.h"
#include "app/main/app_delegate.h"
#include "app/main/free_disk_space.h"
#include "dictation/kept_changes.h"
#include "dictation/kept_changes_told.h"
#include "dictation/move_journal.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/support/wait_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/toolbar.h"
#include "ui/controls/lists/list_view.h"
#include "ui/window/associated_data.h"
#include "ui/window/gui_image.h"
#include "ui/window/menus.h"

namespace {

using namespace vd::test;

// Python's local date and time of a record's creation time.
std::pair<std::string, std::string> PythonDateTime(const std::string& seconds) {
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import sys,time\nt=time.localtime(int(sys.argv[1]))\n"
                                  "print(time.strftime('%Y-%m-%d',t));print(time.strftime('%H:%M:%S',t))",
                                  seconds});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t cut = r.out.find('\n');
    return {r.out.substr(0, cut), r.out.substr(cut + 1, r.out.find('\n', cut + 1) - cut - 1)};
}

// The dictation's audio as the program plays it, back in 16-bit samples.
std::vector<int16_t> PlayedSamples(const LDictation& dictation) {
    LSoundSource source;
    dictation.CreateSoundSource(source);
    std::vector<int32_t> wide(static_cast<size_t>(source->GetLength()));
    if (!wide.empty()) source->Read(wide.data(), source->GetLength());
    std::vector<int16_t> samples;
    for (const int32_t s : wide)
        samples.push_back(static_cast<int16_t>(s / 16));
    return samples;
}

// The row carries the "not saved" picture (the error picture) in place of
// its attachment picture.
bool RowShowsUnsaved(LWindow* w, int row) {
    LCocoaListViewManager* manager = LGetListViewManager(w, kListId);
    if (!manager || row < 0) return false;
    const QVariant shown = manager->modelIndexOfNode(manager->treeNodeOfRow(row)).data(Qt::DecorationRole);
    LGuiImage unsaved;
    LLoadResourceImage(unsaved, "375");
    return !unsaved.Image().isNull() && shown.value<QImage>() == unsaved.Image();
}

class MainDialogList : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        LSettingsDeleteTree(kLSettingsCurrentUser, "MainDialogLV100");
        letter10 = MakeDictation("Letter 10", 20, "line one\nline\ttwo", 2.5);
        letter9 = MakeDictation("Letter 9", 60, "");
        memo = MakeDictation("Memo", 100, "old notes");
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
    }
    void TearDown() override { CloseMainDialog(dialog); }

    void Select(const std::string& name) {
        const int row = RowNamed(w, name);
        ASSERT_GE(row, 0) << name;
        ClickRow(w, row);
    }

    // Renames the selected row in place: the rename road opens the editor,
    // the user types over the name and presses Return.
    void RenameByHand(const char* text) {
        LListViewEditSelectedLabel(w, kListId);
        QTest::qWait(20);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "no editor opened";
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit is committed and reported over the next turns of the
        // event loop, however busy the machine.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QTest::qWait(20);
    }

    // The row of that name selected, its name editor open, the name
    // selected to be typed over.
    void EditName(const std::string& name, QLineEdit*& editor) {
        ASSERT_NO_FATAL_FAILURE(Select(name));
        w->HideBubbleTip(w->GetBubbleTip());
        LListViewEditSelectedLabel(w, kListId);
        VD_WAIT_UNTIL((editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())));
        editor->selectAll();
    }

    // ", call back" typed at the end of the selected memo's notes, written
    // when the next dictation is selected.
    void AddCallBackToMemoNotes() {
        auto* view = LGetEditViewImpl(w, kNotesId);
        ASSERT_TRUE(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, ", call back");
        Select("Letter 9");
    }

    // The memo renamed in a folder that takes no file: the person is told,
    // and the new name stays in the window only.
    void RenameMemoUnsaved(const MessageBoxAnswers& answers) {
        Select("Memo");
        RenameByHand("Letter to Mrs Jones");
        ASSERT_EQ(LWaitForCondition([&] { return !answers.seen.empty(); }, 5000), 1) << "nothing was said";
    }

    MadeDictation letter10, letter9, memo;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogList, each_dictation_shows_its_name_date_time_duration_priority_and_notes) {
    EXPECT_EQ(RowNames(w), (std::vector<std::string>{"Letter 9", "Letter 10", "Memo"}));
    struct Expected {
        const MadeDictation* made;
        const char* duration;
        const char* priority;
        const char* notes;
    };
    const Expected rows[] = {{&letter9, "00:01", "Normal", ""},
                             {&letter10, "00:02", "Low", "line one line two"},
                             {&memo, "00:01", "High", "old notes"}};
    for (int row = 0; row < 3; ++row) {
        const auto [date, time] = PythonDateTime(RecordField(rows[row].made->record, "created"));
        EXPECT_EQ(Cell(w, row, 1), date);
        EXPECT_EQ(Cell(w, row, 2), time);
        EXPECT_EQ(Cell(w, row, 3), rows[row].duration);
        EXPECT_EQ(Cell(w, row, 4), rows[row].priority);
        EXPECT_EQ(Cell(w, row, 5), rows[row].notes);
    }
    Select("Letter 10");
    LStringLong notes;
    LGetControlTextLongEntry(w, kNotesId, notes);
    EXPECT_STREQ(notes.c_str(), "line one\nline\ttwo");
    KeepPicture(w->NativeWindow()->grab().toImage(), "main_dialog_list");
}

TEST_F(MainDialogList, a_name_is_changed_in_place_unless_a_file_name_could_not_hold_it) {
    struct Case {
        const char* typed;
        const char* shown;  // the name afterwards
        bool refused;
    };
    const std::string longName(120, 'n');
    const std::string cutName(95, 'n');
    const Case cases[] = {
        {"a:b", "Memo", true},
        {"a/b", "Memo", true},
        {".hidden", "Memo", true},
        {"   ", "Memo", false},
        {" Trimmed ", "Trimmed", false},
        {"x*y?", "x*y?", false},  // only what a file name cannot hold is refused
        {longName.c_str(), cutName.c_str(), false},
    };
    // Qt's complaints about the editor, which a rename must not cause.
    static std::vector<std::string> editorWarnings;
    editorWarnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains("closeEditor")) editorWarnings.push_back(text.toStdString());
        });
    std::string current = "Memo";
    for (const Case& c : cases) {
        Select(current);
        w->HideBubbleTip(w->GetBubbleTip());
        RenameByHand(c.typed);
        SCOPED_TRACE(c.typed);
        EXPECT_GE(RowNamed(w, c.shown), 0);
        EXPECT_EQ(RecordField(memo.record, "name"), c.shown);
        if (c.refused) {
            EXPECT_EQ(MainBubble(w), "A file name can't contain any of the following characters: \\ / : * ? \" < > |");
            if (auto* tip = dynamic_cast<LCocoaTooltipImpl*>(w->GetBubbleTip().tip.get()))
                KeepPicture(tip->grab().toImage(), "main_dialog_rename_bubble");
        } else {
            EXPECT_EQ(MainBubble(w), "");
        }
        current = c.shown;
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(editorWarnings.empty()) << editorWarnings.size() << ": " << editorWarnings.front();
}

TEST_F(MainDialogList, priorities_change_for_every_selected_row_and_undo_per_dictation) {
    Select("Memo");
    ClickRow(w, RowNamed(w, "Letter 9"), Qt::ControlModifier);
    ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 2);
    w->OnCommand(1043, 0);
    EXPECT_EQ(Cell(w, RowNamed(w, "Memo"), 4), "Low");
    EXPECT_EQ(Cell(w, RowNamed(w, "Letter 9"), 4), "Low");
    EXPECT_EQ(RecordField(memo.record, "priority"), "20");
    EXPECT_EQ(RecordField(letter9.record, "priority"), "20");

    Select("Memo");
    w->OnCommand(9401, 0);  // Undo
    EXPECT_EQ(RecordField(memo.record, "priority"), "100");
    EXPECT_EQ(Cell(w, RowNamed(w, "Memo"), 4), "High");
    EXPECT_EQ(RecordField(letter9.record, "priority"), "20");
    w->OnCommand(9402, 0);  // Redo
    EXPECT_EQ(RecordField(memo.record, "priority"), "20");

    // Cycling: 60 (Normal) goes to 20, then 50, 100 and 20 again.
    Select("Letter 9");
    w->OnCommand(9401, 0);
    ASSERT_EQ(RecordField(letter9.record, "priority"), "60");
    for (const char* next : {"20", "50", "100", "20"}) {
        w->CyclePriority();
        EXPECT_EQ(RecordField(letter9.record, "priority"), next);
    }
}

TEST_F(MainDialogList, typed_notes_are_kept_when_another_row_is_chosen_and_undo_brings_the_old_ones_back) {
    Select("Memo");
    QWidget* notes = LGetControl(w->RootView(), kNotesId);
    ASSERT_TRUE(notes);
    ASSERT_NO_FATAL_FAILURE(AddCallBackToMemoNotes());
    EXPECT_EQ(RecordField(memo.record, "notes"), "old notes, call back");
    EXPECT_EQ(Cell(w, RowNamed(w, "Memo"), 5), "old notes, call back");

    Select("Memo");
    LStringLong shown;
    LGetControlTextLongEntry(w, kNotesId, shown);
    EXPECT_STREQ(shown.c_str(), "old notes, call back");
    w->OnCommand(9401, 0);
    LGetControlTextLongEntry(w, kNotesId, shown);
    EXPECT_STREQ(shown.c_str(), "old notes");
    EXPECT_EQ(RecordField(memo.record, "notes"), "old notes");

    // Clearing the pane is one more edit of its own.
    w->OnCommand(2062, 0);
    EXPECT_EQ(RecordField(memo.record, "notes"), "");
    w->OnCommand(9401, 0);
    EXPECT_EQ(RecordField(memo.record, "notes"), "old notes");
}

TEST_F(MainDialogList, delete_asks_first_and_deletes_only_what_is_selected) {
    {
        MessageBoxAnswers answers;
        LListViewSelectRow(w, kListId, -1);
        w->OnCommand(1005, 0);
        EXPECT_TRUE(answers.seen.empty());
    }
    Select("Memo");
    ClickRow(w, RowNamed(w, "Letter 10"), Qt::ControlModifier);
    MessageBoxAnswers answers({"Cancel", "Delete"});
    answers.picture = "main_dialog_confirm_delete";
    w->OnCommand(1005, 0);
    EXPECT_EQ(RowNames(w).size(), 3u);
    EXPECT_TRUE(vd::test::FileExists(memo.record));
    w->OnCommand(1005, 0);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Confirm Delete");
    // The question names the dictations that go, in the list's order.
    EXPECT_EQ(answers.seen[0].text,
              "Are you sure you want to delete the selected dictation(s)?\n\n\"Letter 10\"\n\"Memo\"");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"Letter 9"});
    EXPECT_FALSE(vd::test::FileExists(memo.record));
    EXPECT_FALSE(vd::test::FileExists(letter10.record));
    EXPECT_TRUE(vd::test::FileExists(letter9.record));
}

// The question names what goes: a selection that moves while it is open
// (a click, a refresh) changes nothing of what its answer deletes.
TEST_F(MainDialogList, the_delete_question_deletes_what_it_named_whatever_is_selected_when_answered) {
    Select("Memo");
    MessageBoxAnswers answers({"Delete"});
    QTimer::singleShot(0, [this] { LListViewSelectRow(w, kListId, RowNamed(w, "Letter 9")); });
    w->OnCommand(1005, 0);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Are you sure you want to delete the selected dictation(s)?\n\n\"Memo\"");
    EXPECT_FALSE(vd::test::FileExists(memo.record));
    EXPECT_TRUE(vd::test::FileExists(letter9.record));
    EXPECT_TRUE(vd::test::FileExists(letter10.record));
}

TEST_F(MainDialogList, column_commands_hide_and_show_columns_and_remember_them) {
    LCocoaListViewManager* manager = LGetListViewManager(w, kListId);
    ASSERT_TRUE(manager);
    struct Case {
        std::uint32_t command;
        int column;
        const char* stored;
    };
    const Case cases[] = {{4062, 2, "4"}, {4066, 5, "36"}, {4062, 2, "32"}, {4061, 1, "34"}};
    for (const Case& c : cases) {
        const bool hidden = manager->isColumnHidden(c.column);
        w->OnCommand(c.command, 0);
        EXPECT_NE(manager->isColumnHidden(c.column), hidden) << c.command;
        char stored[kLSettingsTextSize];
        LSettingsRead("MainDialogLV100", "HideCols", "", stored);
        EXPECT_STREQ(stored, c.stored);
    }
    EXPECT_FALSE(manager->isColumnHidden(0));
}

TEST_F(MainDialogList, a_marked_region_is_deleted_after_the_question_and_a_reversed_one_after_the_swap) {
    Select("Letter 10");  // 2.5 s of sox tone
    LDictation* dictation = w->GetSelectedDictation();
    ASSERT_TRUE(dictation);
    const int rate = static_cast<int>(dictation->header.sampleRate);
    ASSERT_EQ(PlayedSamples(*dictation), letter10.samples);

    // Equal marks: nothing to delete, nothing asked.
    {
        MessageBoxAnswers answers;
        dictation->markStart = dictation->markEnd = rate;
        w->OnCommand(2057, 0);
        EXPECT_TRUE(answers.seen.empty());
    }
    struct Case {
        int32_t start, end;  // frames
        std::deque<std::string> answers;
        bool deleted;
    };
    const Case cases[] = {
        {rate / 2, rate, {"Cancel"}, false},
        {rate, rate / 2, {"Delete", "Cancel"}, false},
        {rate, rate / 2, {"Delete", "Swap and Delete"}, true},
    };
    for (const Case& c : cases) {
        MessageBoxAnswers answers(c.answers);
        dictation->markStart = c.start;
        dictation->markEnd = c.end;
        w->OnCommand(2057, 0);
        ASSERT_EQ(answers.seen.size(), c.answers.size());
        EXPECT_EQ(answers.seen[0].text, "Are you sure you want to delete the marked region?");
        if (answers.seen.size() > 1) {
            EXPECT_EQ(answers.seen[1].title, "Invalid Delete Region");
        }
        if (!c.deleted) {
            EXPECT_EQ(PlayedSamples(*dictation), letter10.samples);
        }
    }
    // Half a second from 0.5 s on is gone; the marks are back at 0.
    std::vector<int16_t> expected(letter10.samples.begin(), letter10.samples.begin() + rate / 2);
    expected.insert(expected.end(), letter10.samples.begin() + rate, letter10.samples.end());
    EXPECT_EQ(PlayedSamples(*dictation), expected);
    EXPECT_EQ(dictation->markStart, 0);
    EXPECT_EQ(dictation->markEnd, 0);
    EXPECT_EQ(Cell(w, RowNamed(w, "Letter 10"), 3), "00:02");
    w->OnCommand(9401, 0);
    EXPECT_EQ(PlayedSamples(*dictation), letter10.samples);
}

// Window > Maximize as a user picks it: the window fills the screen and
// the list, not the notes, takes the room; picked again, the window and the
// list return to their size and the notes never changed.
TEST_F(MainDialogList, maximize_zooms_the_window_and_the_list_takes_the_room) {
    CloseMainDialog(dialog);
    LSettingsWrite("Settings", "ViewNotes", "1");
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    QWidget* native = dialog->NativeWindow();
    QWidget* list = LGetControl(dialog->RootView(), kListId);
    QWidget* notes = LGetControl(dialog->RootView(), kNotesId);
    ASSERT_TRUE(list && notes && notes->isVisible());
    const int listHeight = list->height();
    const int notesHeight = notes->height();
    QAction* maximize = LCocoaMenuImpl::findFirstItem(LGetMainMenu(), kLCommandMaximize);
    ASSERT_TRUE(maximize);
    ASSERT_TRUE(maximize->isEnabled());
    maximize->trigger();
    ASSERT_TRUE(WaitWhileRunning([&] { return native->isMaximized() && list->height() > listHeight; }, 5000))
        << list->height() << " from " << listHeight;
    EXPECT_EQ(notes->height(), notesHeight);
    KeepPicture(native->grab().toImage(), "main_window_maximized");
    maximize->trigger();
    ASSERT_TRUE(WaitWhileRunning([&] { return !native->isMaximized() && list->height() == listHeight; }, 5000))
        << list->height() << " from " << listHeight;
    EXPECT_EQ(notes->height(), notesHeight);
}

// With dictations in the list the window never opens with none chosen:
// the one of the last run, else the top row.
TEST_F(MainDialogList, the_window_opens_with_a_dictation_chosen) {
    for (const char* current : {"-1", "57"}) {  // none kept, and one that is gone
        SCOPED_TRACE(current);
        CloseMainDialog(dialog);
        LSettingsWrite("Settings", "Current", current);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(LListViewGetSelectedCount(dialog.get(), kListId), 1);
        EXPECT_TRUE(LListViewIsRowSelected(dialog.get(), kListId, 0));
        LStringLong shown;
        LGetControlTextLongEntry(dialog.get(), kNotesId, shown);
        EXPECT_STREQ(shown.c_str(), "");  // "Letter 9" on top has none
        EXPECT_EQ(RowNames(dialog.get()).front(), "Letter 9");
    }
}

TEST_F(MainDialogList, next_and_previous_move_the_selection_one_row_and_stop_at_the_ends) {
    Select("Letter 9");
    const std::vector<std::pair<bool, const char*>> steps = {{true, "Letter 10"}, {true, "Memo"},
                                                             {true, "Memo"},      {false, "Letter 10"},
                                                             {false, "Letter 9"}, {false, "Letter 9"}};
    for (const auto& [next, name] : steps) {
        if (next)
            w->SelectNext();
        else
            w->SelectPrevious();
        ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 1);
        EXPECT_EQ(Cell(w, LListViewGetFirstSelectedRow(w, kListId), 0), name);
        // The pane shows the notes of the row now selected.
        const std::map<std::string, const MadeDictation*> made = {
            {"Letter 9", &letter9}, {"Letter 10", &letter10}, {"Memo", &memo}};
        LStringLong notes;
        LGetControlTextLongEntry(w, kNotesId, notes);
        EXPECT_EQ(notes.c_str(), RecordField(made.at(name)->record, "notes"));
    }
}

TEST_F(MainDialogList, a_name_too_long_for_a_file_name_is_refused_for_its_length_and_handed_back_to_correct) {
    Select("Memo");
    w->HideBubbleTip(w->GetBubbleTip());
    const std::string typed(300, 'n');
    RenameByHand(typed.c_str());
    EXPECT_EQ(MainBubble(w), "A file name can't be longer than 259 bytes; this name has 300.");
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
    EXPECT_GE(RowNamed(w, "Memo"), 0);
    // The typed text is back in the editor, to be corrected there.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << "the typed name was thrown away";
    EXPECT_EQ(editor->text().toStdString(), typed);
    editor->setText(QString::fromStdString(typed.substr(0, 40)));
    QTest::keyClick(editor, Qt::Key_Return);
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(RecordField(memo.record, "name"), typed.substr(0, 40));
    EXPECT_GE(RowNamed(w, typed.substr(0, 40)), 0);
}

// A name typed over Memo's, its editor still open, reaches Memo before
// whatever comes next reloads or re-sorts the list or opens a box over it:
// a new dictation (Ctrl+N, the toolbar's New, Dictation > New, also with
// the new dictation's prompt), a click on a column header, a box from
// elsewhere. A name the rules refuse is said as on Return, and Memo keeps
// its name.
TEST_F(MainDialogList, a_name_typed_reaches_its_dictation_before_the_list_reloads_or_a_box_comes_up) {
    struct Case {
        const char* what;
        const char* typed;
        std::function<void(QLineEdit* editor)> act;
        bool refused;
    };
    LCocoaListViewImpl* list = LGetListViewImpl(w, kListId);
    ASSERT_NE(list, nullptr);
    const auto clickMenuItem = [&](const char* title, std::uint32_t command) {
        QMenuBar* bar = LGetMainMenu();
        ASSERT_NE(bar, nullptr);
        QMenu* menu = LCocoaMenuImpl::getSubmenuByTitle(bar, title);
        ASSERT_NE(menu, nullptr) << title;
        QAction* item = LCocoaMenuImpl::findFirstItem(menu, command);
        ASSERT_NE(item, nullptr) << command;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "the menu " << title << " to open";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    };
    MessageBoxAnswers answers;
    answers.expect = ShownAs::kNotice;  // the only box is the low-disk warning's
    const Case cases[] = {
        {"Ctrl+N", "Memo by Ctrl+N", [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier); },
         false},
        {"the toolbar's New", "Memo by the toolbar",
         [&](QLineEdit*) {
             QToolButton* button = w->ToolBar().Bar()->ButtonOf(1001);
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         },
         false},
        {"Dictation > New", "Memo by the menu", [&](QLineEdit*) { clickMenuItem("Dictation", 1001); }, false},
        {"Ctrl+N with the new dictation's prompt", "Memo before the prompt",
         [&](QLineEdit* editor) {
             LSettingsWrite("Prompt1", "Prompt", "1");
             WhenDialogShows([](LWindow* prompts) {
                 Type(prompts, LPromptsDialog::kValue1, "4711");
                 Click(prompts, kCommandOK);
             });
             QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
             LSettingsWrite("Prompt1", "Prompt", "0");
         },
         false},
        {"a click on the Date header", "Memo by the header",
         [&](QLineEdit*) {
             QHeaderView* header = list->header();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
         },
         false},
        // A box the person's keys did not bring up waits for the edit: the
        // name reaches Memo by Return, and the box comes up after.
        {"a box from elsewhere, then Return", "Memo under a box",
         [&](QLineEdit* editor) {
             const std::size_t before = answers.seen.size();
             w->OnDiskSpaceNotice(kVDNotifyDiskSpaceLow);
             QTest::qWait(100);
             EXPECT_EQ(answers.seen.size(), before) << "the box came up over the name being typed";
             QTest::keyClick(editor, Qt::Key_Return);
         },
         false},
        {"Ctrl+N after a name the rules refuse", "Memo: refused",
         [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier); }, true},
    };
    std::string name = "Memo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The offscreen desktop leaves the window inactive after a dialog.
        w->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
        QLineEdit* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(EditName(name, editor));
        QTest::keyClicks(editor, c.typed);
        const std::size_t boxes = answers.seen.size();
        c.act(editor);
        QTest::qWait(100);
        if (c.refused) {
            EXPECT_EQ(MainBubble(w), "A file name can't contain any of the following characters: \\ / : * ? \" < > |");
            EXPECT_EQ(RecordField(memo.record, "name"), name);
            continue;
        }
        const bool named = QTest::qWaitFor([&] { return RecordField(memo.record, "name") == c.typed; }, 5000);
        EXPECT_TRUE(named) << "Memo is named " << RecordField(memo.record, "name");
        if (!named) continue;
        EXPECT_GE(RowNamed(w, c.typed), 0);
        const bool boxed = std::string(c.what).rfind("a box from elsewhere", 0) == 0;
        VD_WAIT_EQ(answers.seen.size(), boxes + (boxed ? 1 : 0));
        name = c.typed;
    }
}

// A name typed over Memo's, its editor still open, reaches Memo on every
// way out: the whole name is in the record before the window goes, as on
// Return. A failed send's box that waited for the name comes up before the
// end when someone is there to answer it, else it is written to the debug
// log. A name the rules refuse keeps the window at Quit, as Return would
// (the editor comes back with it); a quit signal ends with Memo's own name
// and says why in the debug log.
TEST_F(MainDialogList, a_typed_name_reaches_its_dictation_on_every_way_out) {
    const auto chooseQuit = [&] {
        QMenuBar* bar = LGetMainMenu();
        ASSERT_NE(bar, nullptr);
        QMenu* menu = LCocoaMenuImpl::getSubmenuByTitle(bar, "Vantrel Dictate");
        ASSERT_NE(menu, nullptr);
        QAction* item = LCocoaMenuImpl::findFirstItem(menu, kCommandQuit);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        VD_WAIT_UNTIL(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    };
    struct Case {
        const char* what;
        const char* typed;
        std::function<void(QLineEdit* editor)> act;
        bool unattended;
        bool closes;  // the window goes (else it hides, or stays)
        bool refused;
    };
    const Case cases[] = {
        {"Ctrl+Q", "Memo by Ctrl+Q", [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier); },
         false, true, false},
        {"the Quit menu item", "Memo by the Quit item", [&](QLineEdit*) { chooseQuit(); }, false, true, false},
        {"the close box", "Memo by the close box", [&](QLineEdit*) { w->NativeWindow()->close(); }, false, false,
         false},
        {"a quit signal", "Memo by a quit signal",
         [&](QLineEdit*) {
             w->SetUnattendedQuit(true);
             w->QuitRequest();
         },
         true, true, false},
        {"a logout", "Memo by a logout",
         [&](QLineEdit*) {
             // The session's save request, as Qt sends it at a logout, through
             // the program's own connection: the name is in its record once it
             // is answered, as the session may end the program then.
             auto* session = qApp->findChild<QSessionManager*>();
             ASSERT_NE(session, nullptr) << "the application has no session manager";
             const QMetaObject::Connection request = LConnectSessionSaveRequest(*qApp, [&] { return w; });
             emit qApp->commitDataRequest(*session);
             QObject::disconnect(request);
             EXPECT_EQ(RecordField(memo.record, "name"), "Memo by a logout") << "once the save request was answered";
             w->QuitRequest();
         },
         true, true, false},
        {"Ctrl+Q after a name the rules refuse", "Memo: refused at Ctrl+Q",
         [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier); }, false, false, true},
        {"a quit signal after a name the rules refuse", "Memo: refused at a quit signal",
         [&](QLineEdit*) {
             w->SetUnattendedQuit(true);
             w->QuitRequest();
         },
         true, true, true},
    };
    const std::string log = MakeTempDir("quit-log") + "/log.txt";
    std::string name = "Memo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxAnswers answers;
        // The window going, the failure must be answered before it goes;
        // one that stays tells it in a notice.
        answers.expect = c.closes ? ShownAs::kBox : ShownAs::kNotice;
        LDebugLog::Program().SetPath(log.c_str());
        if (!dialog || dialog->IsCloseDone()) {
            dialog.reset();
            dialog = OpenMainDialog();
            ASSERT_TRUE(dialog);
            w = dialog.get();
        }
        w->BringToFront();
        w->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
        QLineEdit* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(EditName(name, editor));
        // A background send fails while the name is being typed.
        const std::string half = std::string(c.typed).substr(0, 6);
        QTest::keyClicks(editor, QString::fromStdString(half));
        const std::string failure = std::string("Mail server not responding, while ") + c.what;
        w->ReportMessage(failure.c_str());
        QTest::keyClicks(editor, QString::fromStdString(std::string(c.typed).substr(half.size())));
        QTest::qWait(50);
        EXPECT_TRUE(answers.seen.empty()) << "a box came up over the name being typed: " << answers.seen[0].text;
        c.act(editor);
        if (c.closes) {
            VD_WAIT_UNTIL(w->IsCloseDone());
        }
        QTest::qWait(100);
        EXPECT_EQ(RecordField(memo.record, "name"), c.refused ? name : std::string(c.typed));
        if (!c.refused) name = c.typed;
        if (c.refused && !c.unattended) {
            // The window stays, the editor back with the refused name, and
            // the box waits on for it.
            EXPECT_FALSE(w->IsCloseDone());
            EXPECT_EQ(MainBubble(w), "A file name can't contain any of the following characters: \\ / : * ? \" < > |");
            VD_WAIT_UNTIL((editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())));
            EXPECT_EQ(editor->text().toStdString(), c.typed);
            EXPECT_TRUE(answers.seen.empty());
            QTest::keyClick(editor, Qt::Key_Escape);
            VD_WAIT_EQ(answers.seen.size(), 1u);
        }
        const std::string logged = ReadFileBytes(log);
        // Told once: in its box, or, with nobody to answer, in the debug log,
        // which keeps every failure as it comes in either case.
        const std::size_t first = logged.find(failure);
        EXPECT_NE(first, std::string::npos) << logged;
        if (c.unattended) {
            EXPECT_TRUE(answers.seen.empty());
            // The box's title, then its text.
            const std::size_t notShown = logged.find("Not shown, as the program ended: ");
            ASSERT_NE(notShown, std::string::npos) << logged;
            EXPECT_NE(logged.find(failure, notShown), std::string::npos) << logged;
        } else {
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].text, failure);
            EXPECT_EQ(logged.find(failure, first + 1), std::string::npos) << logged;
        }
        if (c.refused && c.unattended) {
            EXPECT_NE(logged.find(std::string("The name \"") + c.typed + "\" typed for the dictation \"" + name +
                                  "\" was refused as the program ended"),
                      std::string::npos)
                << logged;
        }
        LDebugLog::Program().SetPath("");
        remove(log.c_str());
    }
}

TEST_F(MainDialogList, notes_and_a_name_the_folder_does_not_take_are_told_kept_marked_and_written_once_it_does) {
    Select("Memo");
    MessageBoxAnswers answers;
    answers.picture = "main_dialog_changes_not_saved";
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_NO_FATAL_FAILURE(AddCallBackToMemoNotes());

    // Told at once: which folder, and the system's reason on a line of its own.
    ASSERT_EQ(LWaitForCondition([&] { return !answers.seen.empty(); }, 5000), 1) << "nothing was said";
    const std::string told = Shown(answers.seen[0]);
    EXPECT_NE(told.find(std::string(LGetCurrentFolder()) + "."), std::string::npos) << told;
    EXPECT_NE(told.find(std::string("\n") + "Cannot write into the folder of"), std::string::npos) << told;
    EXPECT_NE(told.find(std::strerror(locked.Error())), std::string::npos) << told;
    // Nothing on disk, and the window does not show it as kept: the notes
    // stay, marked as not saved.
    EXPECT_EQ(RecordField(memo.record, "notes"), "old notes");
    EXPECT_EQ(Cell(w, RowNamed(w, "Memo"), 5), "old notes, call back");
    EXPECT_TRUE(RowShowsUnsaved(w, RowNamed(w, "Memo")));
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Letter 9")));

    // The box has gone: the window is the person's again.
    w->NativeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
    RenameByHand("Letter nine");
    EXPECT_EQ(RecordField(letter9.record, "name"), "Letter 9");
    ASSERT_GE(RowNamed(w, "Letter nine"), 0);
    EXPECT_TRUE(RowShowsUnsaved(w, RowNamed(w, "Letter nine")));
    // A reload of the list from disk keeps them too.
    w->RefreshList();
    EXPECT_EQ(Cell(w, RowNamed(w, "Memo"), 5), "old notes, call back");
    EXPECT_TRUE(RowShowsUnsaved(w, RowNamed(w, "Letter nine")));
    QTest::qWait(100);
    EXPECT_EQ(answers.seen.size(), 1u) << "said again while the folder stays as it was";

    // Quitting with them says so; Cancel keeps the window.
    answers.Then("Cancel", ShownAs::kBox);
    EXPECT_FALSE(w->CanClose());
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_NE(Shown(answers.seen[1]).find("2 dictation(s) have changes that could not be saved"), std::string::npos)
        << Shown(answers.seen[1]);

    // The folder takes files again: both are written without a word from
    // the person, and the marks go.
    locked.Release();
    EXPECT_EQ(LWaitForCondition([&] { return RecordField(memo.record, "notes") == "old notes, call back"; },
                                VDDictationListPart::kSaveRetryMs * 3),
              1);
    EXPECT_EQ(RecordField(letter9.record, "name"), "Letter nine");
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Memo")));
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Letter nine")));
    EXPECT_NE(w->ShownStatusMessage().find("now saved"), std::string::npos) << w->ShownStatusMessage();
    EXPECT_TRUE(w->CanClose());
    EXPECT_EQ(answers.seen.size(), 2u);
}

// "Changes Not Saved" left unanswered while the folder takes no file: once
// it takes files again and the change is saved, the notice goes with the
// marks, and the status bar says the changes are saved.
TEST_F(MainDialogList, the_changes_not_saved_notice_goes_once_the_change_is_saved) {
    Select("Memo");
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_NO_FATAL_FAILURE(AddCallBackToMemoNotes());
    QPointer<QMessageBox> notice;
    ASSERT_TRUE(WaitWhileRunning([&] { return (notice = BoxOrNoticeUp()) != nullptr; }, 5000)) << "nothing was said";
    ASSERT_EQ(notice->windowTitle().toStdString(), "Changes Not Saved");
    ASSERT_TRUE(RowShowsUnsaved(w, RowNamed(w, "Memo")));

    locked.Release();
    ASSERT_TRUE(WaitWhileRunning([&] { return RecordField(memo.record, "notes") == "old notes, call back"; },
                                 VDDictationListPart::kSaveRetryMs * 3))
        << "the notes were not saved once the folder took files";
    EXPECT_NE(w->ShownStatusMessage().find("now saved"), std::string::npos) << w->ShownStatusMessage();
    EXPECT_TRUE(WaitWhileRunning([&] { return !notice; }, 5000))
        << "still up once the change was saved: " << (notice ? notice->informativeText().toStdString() : "");
}

TEST_F(MainDialogList, the_quit_question_keeps_the_window_unless_quit_without_saving_is_clicked) {
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_NO_FATAL_FAILURE(RenameMemoUnsaved(answers));

    // Return takes the default button; Escape and the close box give no
    // answer at all: each of them keeps the window with the change.
    const struct {
        std::string answer;
        bool quits;
    } cases[] = {{kAnswerEscape, false}, {kAnswerCloseBox, false}, {"Cancel", false}, {"Quit Without Saving", true}};
    for (const auto& c : cases) {
        const size_t before = answers.seen.size();
        answers.Then(c.answer, ShownAs::kBox);
        EXPECT_EQ(w->CanClose(), c.quits) << c.answer;
        ASSERT_EQ(answers.seen.size(), before + 1) << c.answer;
        const SeenMessageBox& asked = answers.seen.back();
        EXPECT_EQ(asked.title, "Changes Not Saved");
        EXPECT_NE(asked.text.find("If you quit now, these changes are lost."), std::string::npos) << asked.text;
        // It warns of lost work.
        EXPECT_EQ(asked.icon, QMessageBox::Warning) << c.answer;
        EXPECT_GE(RowNamed(w, "Letter to Mrs Jones"), 0) << c.answer;
    }
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
}

// Nobody answers the quit's question, and meanwhile the folder takes files
// again: the retry writes the change, and the question, about changes that
// would be lost, goes by itself; the quit goes on, nothing kept or lost.
TEST_F(MainDialogList, the_quit_question_goes_and_the_quit_goes_on_once_the_folder_has_taken_the_changes) {
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_NO_FATAL_FAILURE(RenameMemoUnsaved(answers));
    const std::size_t told = answers.seen.size();
    answers.Then(kAnswerNone, ShownAs::kBox);
    answers.whileUp = [&](const SeenMessageBox&) { locked.Release(); };
    EXPECT_TRUE(w->QuitRequest());
    EXPECT_TRUE(w->IsCloseDone());
    ASSERT_EQ(answers.seen.size(), told + 1);
    EXPECT_EQ(answers.seen.back().title, "Changes Not Saved");
    EXPECT_NE(answers.seen.back().text.find("If you quit now, these changes are lost."), std::string::npos)
        << answers.seen.back().text;
    EXPECT_EQ(RecordField(memo.record, "name"), "Letter to Mrs Jones");
    EXPECT_TRUE(KeptChangeFiles().empty());
}

TEST_F(MainDialogList, a_quit_signal_asks_nothing_and_the_next_start_writes_the_kept_change_and_says_so) {
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_NO_FATAL_FAILURE(RenameMemoUnsaved(answers));
    // Nobody is there to answer a quit signal: the window closes at once,
    // without a question.
    w->SetUnattendedQuit(true);
    EXPECT_TRUE(w->QuitRequest());
    EXPECT_TRUE(w->IsCloseDone());
    EXPECT_EQ(answers.seen.size(), 1u) << "asked: " << Shown(answers.seen.back());
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
    EXPECT_EQ(KeptChangeFiles().size(), 1u);
    dialog.reset();
    locked.Release();

    // The next start, with a folder that takes files again.
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    w = dialog.get();
    EXPECT_EQ(LWaitForCondition([&] { return RecordField(memo.record, "name") == "Letter to Mrs Jones"; }, 10000), 1);
    EXPECT_EQ(RecordField(memo.record, "notes"), "old notes");
    EXPECT_EQ(RecordField(memo.record, "priority"), "100");
    EXPECT_GE(RowNamed(w, "Letter to Mrs Jones"), 0);
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Letter to Mrs Jones")));
    const std::string status = w->ShownStatusMessage();
    EXPECT_EQ(status, "\"Letter to Mrs Jones\": changes kept from the last run are saved now.");
    EXPECT_TRUE(KeptChangeFiles().empty());
    EXPECT_EQ(answers.seen.size(), 1u);
}

TEST_F(MainDialogList, a_kept_change_the_folder_still_does_not_take_waits_in_the_window_until_it_does) {
    {
        // What an earlier run kept for the memo when it had to end.
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
    }
    CloseMainDialog(dialog);
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    w = dialog.get();
    ASSERT_EQ(LWaitForCondition([&] { return RowNamed(w, "Letter to Mrs Jones") >= 0; }, 10000), 1);
    EXPECT_TRUE(RowShowsUnsaved(w, RowNamed(w, "Letter to Mrs Jones")));
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
    EXPECT_EQ(KeptChangeFiles().size(), 1u);

    // Once the folder takes files, the change is written like any other
    // and its kept file goes.
    locked.Release();
    EXPECT_EQ(LWaitForCondition([&] { return RecordField(memo.record, "name") == "Letter to Mrs Jones"; },
                                VDDictationListPart::kSaveRetryMs * 3),
              1);
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Letter to Mrs Jones")));
    EXPECT_TRUE(KeptChangeFiles().empty());
}

// The start lengthens a record whose audio runs past its duration (a
// recording the last run could not finish); that write comes after the
// change the last run kept for it, not between the change and its record.
TEST_F(MainDialogList, a_kept_rename_survives_the_starts_duration_fix_up_and_the_duration_is_the_audios) {
    CloseMainDialog(dialog);
    // The memo's audio runs 2.5 s past the second its record counts.
    const std::string segment = LGetCurrentFolder() + std::string("/") + std::to_string(memo.fileNumber) + "_0.dau";
    ASSERT_TRUE(FileExists(segment));
    std::string more;
    for (const int16_t sample : SoxTone(2.5, kLDefaultDictationRate, 440)) {
        more.push_back(static_cast<char>(sample & 0xFF));
        more.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
    ASSERT_TRUE(WriteFileBytes(segment, ReadFileBytes(segment) + more));
    ASSERT_EQ(RecordField(memo.record, "duration"), "1");
    const std::string seconds = std::to_string(ReadFileBytes(segment).size() / 2 / kLDefaultDictationRate);
    {
        // What the last run kept at its quit signal: a rename and notes.
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        kept.notes.Assign("Call the client back on Monday.");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
    }
    MessageBoxAnswers answers;
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    w = dialog.get();
    ASSERT_EQ(LWaitForCondition([&] { return w->ShownStatusMessage().find("saved now") != std::string::npos; }, 10000),
              1)
        << w->ShownStatusMessage();
    EXPECT_EQ(w->ShownStatusMessage(), "\"Letter to Mrs Jones\": changes kept from the last run are saved now.");
    EXPECT_EQ(RecordField(memo.record, "name"), "Letter to Mrs Jones");
    EXPECT_EQ(RecordField(memo.record, "notes"), "Call the client back on Monday.");
    EXPECT_EQ(RecordField(memo.record, "duration"), seconds);
    const int row = RowNamed(w, "Letter to Mrs Jones");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(w, row, 3), "00:0" + seconds);
    EXPECT_TRUE(KeptChangeFiles().empty());
    EXPECT_TRUE(answers.seen.empty());
}

// A kept change reaches its record once, ever. Written at a start whose
// folder of kept changes would not let its file go, it is not written again
// at a later start once the person renamed the dictation back (its record
// holds again what the change was made over), nor told as not applied
// after later work; its file goes without a word. What those starts say is
// of another change only, kept at the same quit.
TEST_F(MainDialogList, a_kept_change_is_written_once_ever_and_not_told_at_later_starts) {
    CloseMainDialog(dialog);
    const std::string madeOver = ReadFileBytes(memo.record);
    {
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
    }
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    MessageBoxAnswers answers;
    // The start that writes it; its file stays.
    const auto start = [&](const std::string& said) {
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        ASSERT_EQ(LWaitForCondition([&] { return !w->ShownStatusMessage().empty(); }, 10000), 1);
        EXPECT_EQ(w->ShownStatusMessage(), "\"" + said + "\": changes kept from the last run are saved now.");
        // Nothing is told as not applied: the window of those would be up
        // with the status bar's line.
        if (QWidget* notice = KeptChangesNoticeUp()) {
            ADD_FAILURE() << "told as not applied:\n" << KeptChangesNoticeText(notice);
            notice->close();
        }
        CloseMainDialog(dialog);
    };
    {
        RefusingFolder keeping(folder);
        VD_REQUIRE_PRESENT(keeping.Missing());
        ASSERT_NO_FATAL_FAILURE(start("Letter to Mrs Jones"));
    }
    ASSERT_EQ(RecordField(memo.record, "name"), "Letter to Mrs Jones");
    ASSERT_EQ(KeptChangeFiles().size(), 1u);
    const struct {
        const char* what;
        std::function<void()> work;  // the person's, in the run after
        const char* other;           // the name another kept change gives
        bool keeping;                // the folder still keeps every file
    } runs[] = {
        {"renamed back",
         [&] {
             LDictation d(memo.record.c_str());
             ASSERT_TRUE(d.SetName("Memo"));
             ASSERT_EQ(ReadFileBytes(memo.record), madeOver) << "not the record the change was made over";
         },
         "Letter nine", true},
        {"notes edited",
         [&] {
             LDictation d(memo.record.c_str());
             ASSERT_TRUE(d.SetNotes("later notes"));
         },
         "Letter 9 again", false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_NO_FATAL_FAILURE(run.work());
        const std::string memoBytes = ReadFileBytes(memo.record);
        {
            LDictation kept(letter9.record.c_str());
            LDictationCopyField(kept.header.name, sizeof kept.header.name, run.other);
            ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        }
        std::unique_ptr<RefusingFolder> keeping;
        if (run.keeping) {
            keeping = std::make_unique<RefusingFolder>(folder);
            VD_REQUIRE_PRESENT(keeping->Missing());
        }
        ASSERT_NO_FATAL_FAILURE(start(run.other));
        EXPECT_TRUE(ReadFileBytes(memo.record) == memoBytes) << "the memo's record was written again";
        EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
    }
    EXPECT_TRUE(KeptChangeFiles().empty());
    EXPECT_TRUE(answers.seen.empty()) << Shown(answers.seen[0]);
}

// What a start told as not applied and could not move aside (its folder of
// kept changes would not let it go) stays where it is, and no later start
// applies it or tells it again: not the memo's rename, though the person
// renamed the memo back to the very record the change was made over, nor a
// file others may write. What those starts say is of another change only.
TEST_F(MainDialogList, a_kept_change_told_where_it_stays_is_neither_applied_nor_told_at_later_starts) {
    CloseMainDialog(dialog);
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    const auto keptOf = [&](const std::string& record) { return std::string(folder) + "/" + KeptChangeName(record); };
    const std::string madeOver = ReadFileBytes(memo.record);
    {
        // The memo's rename, then later work: another rename.
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        LDictation later(memo.record.c_str());
        ASSERT_TRUE(later.SetName("Draft"));
    }
    const std::string open = keptOf(LGetCurrentFolder() + std::string("/99.ddf"));
    ASSERT_TRUE(WriteFileBytes(open, "anything"));
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    MessageBoxAnswers answers;
    {
        RefusingFolder keeping(folder);
        VD_REQUIRE_PRESENT(keeping.Missing());
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        VD_WAIT_UNTIL(KeptChangesNoticeUp() != nullptr);
        QWidget* notice = KeptChangesNoticeUp();
        const std::string told = KeptChangesNoticeText(notice);
        for (const std::string& part : {"\"Draft\": its record was saved since.\nIt would name it \"Letter to Mrs "
                                        "Jones\"; its notes, priority and audio are as they are now.\nIt stays in " +
                                            keptOf(memo.record),
                                        "A file of kept changes: others may write it.\nIt stays in " + open})
            EXPECT_NE(told.find(part), std::string::npos) << part << "\nin:\n" << told;
        notice->close();
        CloseMainDialog(dialog);
    }
    {
        LDictation back(memo.record.c_str());
        ASSERT_TRUE(back.SetName("Memo"));
    }
    ASSERT_EQ(ReadFileBytes(memo.record), madeOver) << "not the record the change was made over";
    for (const char* other : {"Letter nine", "Letter 9 again"}) {
        SCOPED_TRACE(other);
        {
            LDictation kept(letter9.record.c_str());
            LDictationCopyField(kept.header.name, sizeof kept.header.name, other);
            ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        }
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        ASSERT_EQ(LWaitForCondition([&] { return !w->ShownStatusMessage().empty(); }, 10000), 1);
        EXPECT_EQ(w->ShownStatusMessage(),
                  "\"" + std::string(other) + "\": changes kept from the last run are saved now.");
        if (QWidget* notice = KeptChangesNoticeUp()) {
            ADD_FAILURE() << "told again:\n" << KeptChangesNoticeText(notice);
            notice->close();
        }
        EXPECT_TRUE(ReadFileBytes(memo.record) == madeOver) << "the memo's record was written";
        EXPECT_GE(RowNamed(w, "Memo"), 0);
        CloseMainDialog(dialog);
    }
    EXPECT_EQ(KeptChangeFiles().size(), 2u);
    EXPECT_TRUE(answers.seen.empty()) << Shown(answers.seen[0]);
    // Later tests of this program start with no kept change.
    for (const std::string& path : {keptOf(memo.record), open})
        EXPECT_EQ(unlink(path.c_str()), 0) << path;
}

// The folder of the kept changes refused as a whole (others may write it) is
// told by the start that meets it, and by no later start while it stays as
// it was: the start's own pass leaves it to the window, which asks whether
// it was told before.
TEST_F(MainDialogList, a_kept_changes_folder_refused_as_a_whole_is_told_once_and_not_at_later_starts) {
    CloseMainDialog(dialog);
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    {
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
    }
    const std::string keptFile = std::string(folder) + "/" + KeptChangeName(memo.record);
    const std::string memoBytes = ReadFileBytes(memo.record);
    ASSERT_EQ(chmod(folder, 0777), 0);
    // Later tests of this program start with a private folder and no kept change.
    const std::unique_ptr<char, void (*)(char*)> mended(folder, [](char* path) {
        chmod(path, 0700);
        RunTool({"find", path, "-mindepth", "1", "-delete"});
    });
    const std::string why = "it is not the user's own private folder, so nothing in it is read";
    MessageBoxAnswers answers;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that meets it" : "start " + std::to_string(start + 1));
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        if (start == 0) {
            VD_WAIT_UNTIL(KeptChangesNoticeUp() != nullptr);
            QWidget* notice = KeptChangesNoticeUp();
            const std::string told = KeptChangesNoticeText(notice);
            const std::string part = "The folder of the kept changes: " + why + ".\nIt stays in " + folder;
            EXPECT_NE(told.find(part), std::string::npos) << part << "\nin:\n" << told;
            EXPECT_EQ(w->ShownStatusMessage(),
                      "The folder of the changes kept from the last run is not read, " + why + ": " + folder + ".");
            notice->close();
        } else {
            // The window's start-up steps ran while it came up: by now it
            // has said whatever it says of the kept changes.
            QCoreApplication::processEvents();
            EXPECT_EQ(w->ShownStatusMessage(), "");
            if (QWidget* notice = KeptChangesNoticeUp()) {
                ADD_FAILURE() << "told again:\n" << KeptChangesNoticeText(notice);
                notice->close();
            }
        }
        EXPECT_EQ(ReadFileBytes(memo.record), memoBytes) << "the memo's record was written";
        EXPECT_TRUE(Exists(keptFile)) << keptFile;
        CloseMainDialog(dialog);
    }
    EXPECT_TRUE(answers.seen.empty()) << Shown(answers.seen[0]);
}

// A record written after the change was kept (later work, on a share whose
// clock runs behind) keeps that work: the window names the change not
// applied, says why and the folder its file is moved to, with the error picture.
TEST_F(MainDialogList, a_kept_change_over_a_record_saved_since_is_named_in_the_status_bar_and_its_file_moved_aside) {
    CloseMainDialog(dialog);
    {
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        LDictation later(memo.record.c_str());
        ASSERT_TRUE(later.SetNotes("later notes"));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, memo.record.c_str(), times, 0), 0);
    }
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    const std::string kept = std::string(folder) + "/" + KeptChangeName(memo.record);
    MessageBoxAnswers answers;
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    w = dialog.get();
    ASSERT_EQ(LWaitForCondition([&] { return !w->ShownStatusMessage().empty(); }, 10000), 1);
    // Told, its file is moved aside, where no later start reads it.
    char aside[260];
    ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
    const std::string moved = std::string(aside) + "/" + KeptChangeName(memo.record);
    EXPECT_EQ(w->ShownStatusMessage(), "\"Memo\": the change kept from the last run is not applied, its record was "
                                       "saved since; it is moved to " +
                                           std::string(aside) + ".");
    EXPECT_FALSE(w->StatusBar().Part(0).image.IsEmpty());
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo");
    EXPECT_EQ(RecordField(memo.record, "notes"), "later notes");
    EXPECT_TRUE(KeptChangeFiles().empty());
    EXPECT_EQ(KeptChangeFiles(true), std::vector<std::string>{moved});
    EXPECT_GE(RowNamed(w, "Memo"), 0);
    EXPECT_FALSE(RowShowsUnsaved(w, RowNamed(w, "Memo")));
    // The notice that says it again, whole, with what the change would have
    // made, is no box: none came.
    EXPECT_TRUE(answers.seen.empty());
    QWidget* notice = KeptChangesNoticeUp();
    ASSERT_TRUE(notice);
    const std::string told = KeptChangesNoticeText(notice);
    EXPECT_NE(told.find("\"Memo\": its record was saved since.\nIt would name it \"Letter to Mrs Jones\"; its notes "
                        "differ.\nMoved to " +
                        moved),
              std::string::npos)
        << told;
    notice->close();
    // Later tests of this program start with no kept change.
    EXPECT_EQ(unlink(moved.c_str()), 0);
}

// What the start could not apply of the changes the last run kept is told in
// a window that stays until the person closes it, long after the status
// bar's line has gone, and holds nothing up: each dictation, why, what it
// would have changed and the full path of its file, moved aside, and a kept
// file that cannot be read. A change its record already holds goes without
// a word.
TEST_F(MainDialogList, kept_changes_not_applied_are_told_in_a_window_that_stays_until_it_is_closed) {
    CloseMainDialog(dialog);
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    const auto keptOf = [&](const std::string& record) { return std::string(folder) + "/" + KeptChangeName(record); };
    {
        // The memo's rename, over a record saved since.
        LDictation kept(memo.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter to Mrs Jones");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        LDictation later(memo.record.c_str());
        ASSERT_TRUE(later.SetNotes("later notes"));
    }
    {
        // Letter 9's notes, their file cut short inside its last cut record.
        LDictation kept(letter9.record.c_str());
        kept.notes.Assign("Dictated on the train.");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        const std::string bytes = ReadFileBytes(keptOf(letter9.record));
        ASSERT_TRUE(WriteFileBytes(keptOf(letter9.record), bytes.substr(0, bytes.size() - 4)));
        ASSERT_EQ(chmod(keptOf(letter9.record).c_str(), 0600), 0);
    }
    {
        // Letter 10's rename, written by a start that ended before its file
        // went.
        LDictation kept(letter10.record.c_str());
        LDictationCopyField(kept.header.name, sizeof kept.header.name, "Letter ten");
        ASSERT_TRUE(LKeepUnsavedChanges(kept)) << LFailureText();
        ASSERT_TRUE(kept.Save()) << kept.Result().Text();
    }
    // A file others may write.
    const std::string open = keptOf(LGetCurrentFolder() + std::string("/99.ddf"));
    ASSERT_TRUE(WriteFileBytes(open, "anything"));
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    std::map<std::string, std::string> records;
    for (const MadeDictation* made : {&memo, &letter9, &letter10})
        records[made->record] = ReadFileBytes(made->record);

    // The notice is a window of its own that holds nothing: no modal window
    // runs while it is up, it is still up once the status bar has put its
    // line away, and it goes when its Close button is clicked.
    MessageBoxAnswers answers;
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    w = dialog.get();
    VD_WAIT_UNTIL(KeptChangesNoticeUp() != nullptr);
    QPointer<QWidget> notice = KeptChangesNoticeUp();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(notice->isModal());
    KeepPicture(notice->grab().toImage(), "main_dialog_kept_changes_not_applied");
    // The line's hold ends and the banner comes back.
    w->OnTimer(VDStatusArea::kTimerMessageHold);
    w->OnTimer(VDStatusArea::kTimerBanner);
    EXPECT_EQ(w->ShownStatusMessage(), "") << "the status bar's line did not go";
    QTest::qWait(300);
    EXPECT_TRUE(notice && notice->isVisible()) << "the notice went before it was closed";
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->windowTitle().toStdString(), "Kept Changes Not Applied");
    auto* icon = notice->findChild<QLabel*>("icon");
    ASSERT_TRUE(icon);
    const int iconSize = notice->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, notice);
    EXPECT_EQ(icon->pixmap().toImage(),
              notice->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize).toImage());
    char aside[260];
    ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
    const auto asideOf = [&](const std::string& kept) { return aside + kept.substr(kept.rfind('/')); };
    const std::string told = KeptChangesNoticeText(notice);
    for (const std::string& part : {"Their files are moved to the folder " + std::string(aside) + ", where they stay.",
                                    "\"Memo\": its record was saved since.\nIt would name it \"Letter to Mrs Jones\"; "
                                    "its notes differ.\nMoved to " +
                                        asideOf(keptOf(memo.record)),
                                    std::string("\"Letter 9\": it is cut short: its record has "),
                                    "\nMoved to " + asideOf(keptOf(letter9.record)),
                                    "A file of kept changes: others may write it.\nMoved to " + asideOf(open)})
        EXPECT_NE(told.find(part), std::string::npos) << part << "\nin:\n" << told;
    EXPECT_EQ(told.find("Letter 10"), std::string::npos) << told;
    EXPECT_EQ(told.find("Letter ten"), std::string::npos) << told;
    QPushButton* close = nullptr;
    for (QPushButton* button : notice->findChildren<QPushButton*>())
        if (button->text().remove('&') == "Close") close = button;
    ASSERT_TRUE(close) << "the notice has no Close button";
    QTest::mouseClick(close, Qt::LeftButton);
    VD_WAIT_UNTIL(!notice);
    // Once: nothing comes again, and no box came.
    QTest::qWait(200);
    EXPECT_EQ(KeptChangesNoticeUp(), nullptr);
    EXPECT_TRUE(answers.seen.empty());
    // Nothing was applied; each file but the one its record holds is moved
    // aside as it was, and none is left among the kept changes.
    for (const auto& [record, bytes] : records)
        EXPECT_EQ(ReadFileBytes(record), bytes) << record;
    EXPECT_GE(RowNamed(w, "Memo"), 0);
    EXPECT_GE(RowNamed(w, "Letter ten"), 0);
    EXPECT_TRUE(KeptChangeFiles().empty());
    std::vector<std::string> moved;
    for (const std::string& kept : {keptOf(memo.record), keptOf(letter9.record), open})
        moved.push_back(asideOf(kept));
    std::vector<std::string> files = KeptChangeFiles(true);
    std::sort(files.begin(), files.end());
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(files, moved);
    // Later tests of this program start with no kept change.
    for (const std::string& path : moved)
        EXPECT_EQ(unlink(path.c_str()), 0) << path;
}

TEST_F(MainDialogList, new_in_a_folder_that_takes_no_file_says_so_with_the_folder_and_why) {
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    EXPECT_EQ(w->NewDictation(), 0u);
    ASSERT_EQ(LWaitForCondition([&] { return !answers.seen.empty(); }, 5000), 1) << "nothing was said";
    const std::string told = Shown(answers.seen[0]);
    EXPECT_NE(told.find(std::string("A new dictation could not be made in the folder ") + LGetCurrentFolder()),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(std::strerror(locked.Error())), std::string::npos) << told;
    EXPECT_EQ(RowNames(w).size(), 3u);
}

TEST(MainDialogEmptyList, says_how_to_make_the_first_dictation) {
    GuiApp();
    UseFreshDataFolder();
    auto dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    LCocoaListViewImpl* view = LGetListViewImpl(dialog.get(), kListId);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->defaultText().toStdString(), "Press Ctrl+N to create a new dictation.");
    EXPECT_EQ(LListViewGetRowCount(dialog.get(), kListId), 0);
    KeepPicture(dialog->NativeWindow()->grab().toImage(), "main_dialog_empty");
    CloseMainDialog(dialog);
}

// The folders as a kill at the move's second step would leave them: the
// segment in Send, the record and the journal still in Current.
std::string g_killedAt;

void KeepFoldersAtStepOne(size_t step) {
    if (step != 1) return;
    EXPECT_TRUE(LCopyFolderTree(LGetCurrentFolder(), (g_killedAt + "/Current").c_str()));
    EXPECT_TRUE(LCopyFolderTree(LGetSendFolder(), (g_killedAt + "/Send").c_str()));
}

TEST(MainDialogStart, a_dictation_split_by_a_move_cut_short_is_listed_whole_with_its_length) {
    GuiApp();
    UseFreshDataFolder();
    const MadeDictation made = MakeDictation("Split", 50, "", 2.5);
    g_killedAt = MakeTempDir("killed");
    {
        LDictation d(made.record.c_str());
        LSetDictationMoveStopForTesting(&KeepFoldersAtStepOne);
        const bool moved = d.MoveToFolder(LGetSendFolder());
        LSetDictationMoveStopForTesting(nullptr);
        ASSERT_TRUE(moved) << d.Result().Text();
    }
    for (const char* folder : {LGetCurrentFolder(), LGetSendFolder()}) {
        ASSERT_TRUE(LDeleteFolderTree(folder));
        ASSERT_TRUE(
            LCopyFolderTree((g_killedAt + "/" + (folder == LGetCurrentFolder() ? "Current" : "Send")).c_str(), folder));
    }
    const std::string audio = "/" + std::to_string(made.fileNumber) + "_0.dau";
    ASSERT_TRUE(FileExists(LGetSendFolder() + audio));

    auto dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(RowNames(dialog.get()), std::vector<std::string>{"Split"});
    EXPECT_EQ(Cell(dialog.get(), 0, 3), "00:02");
    EXPECT_TRUE(FileExists(LGetCurrentFolder() + audio));
    EXPECT_FALSE(FileExists(LGetSendFolder() + audio));
    EXPECT_EQ(PlayedSamples(LDictation(made.record.c_str())), made.samples);
    CloseMainDialog(dialog);
}

}  // namespace

TEST(MainDialogStart, a_data_folder_that_takes_no_file_is_said_at_start) {
    GuiApp();
    UseFreshDataFolder();
    MakeDictation("Letter", 50, "");
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    MessageBoxAnswers answers;
    std::unique_ptr<MainDialog> dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(LWaitForCondition([&] { return !answers.seen.empty(); }, 5000), 1) << "nothing was said";
    const std::string told = Shown(answers.seen[0]);
    EXPECT_NE(told.find(std::string("The data folder ") + LGetCurrentFolder() + " cannot be written"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(std::strerror(locked.Error())), std::string::npos) << told;
    CloseMainDialog(dialog);
}
