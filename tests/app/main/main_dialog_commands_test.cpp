// The main window's command table as a user meets it: the menu bar's and
// the toolbars' enabling over the states of the selection and the transport,
// the Undo and Redo items naming their step, items chosen by click and by
// their shortcut (the first row of a key wins), the list's context menu,
// the notes pane switch, the dock menu, and the Preferences from the program
// menu, the toolbar and Ctrl+, wherever the focus is. Records are read back with the
// independent Python reader; recording runs on the test sound card.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/list_view.h"
#include "ui/window/tray_icon.h"
#include "ui/window/view_commands.h"
#include "tests/ui/controls/paint_test_support.h"

namespace {

using namespace vd::test;

QAction* MenuItem(std::uint32_t command) {
    return LCocoaMenuImpl::findFirstItem(LGetMainMenu(), command);
}

bool MenuEnabled(std::uint32_t command) {
    QAction* item = MenuItem(command);
    EXPECT_NE(item, nullptr) << command;
    return item && item->isEnabled();
}

std::string MenuTitle(std::uint32_t command) {
    char title[260] = {};
    LCocoaMenuImpl::getItemTitle(LGetMainMenu(), command, title);
    return title;
}

// While it lives, runs act on the next pop-up menu that opens (then closes
// the menu when act left it open).
class MenuWatch {
public:
    explicit MenuWatch(std::function<void(QMenu*)> act) {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, act = std::move(act)] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            m_poll.stop();
            act(menu);
            if (menu->isVisible()) menu->close();
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

// The item of the command in an open menu, by its tag.
QAction* ItemIn(QMenu* menu, std::uint32_t command) {
    return LCocoaMenuImpl::findFirstItem(menu, command);
}

// Opens a menu of the menu bar with a click on its title, as a user does,
// and runs act while it is open.
void OpenMenuBarMenu(const char* title, const std::function<void(QMenu*)>& act) {
    QMenuBar* bar = LGetMainMenu();
    ASSERT_NE(bar, nullptr);
    QMenu* menu = LCocoaMenuImpl::getSubmenuByTitle(bar, title);
    ASSERT_NE(menu, nullptr) << title;
    bool ran = false;
    MenuWatch watch([&](QMenu* open) {
        ran = true;
        EXPECT_EQ(open, menu);
        act(open);
    });
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(WaitWhileRunning([&] { return ran; }, 5000)) << title;
    if (menu->isVisible()) menu->close();
    QTest::qWait(20);
}

// Clicks the item of the open menu as a user does.
void ClickItem(QMenu* menu, std::uint32_t command) {
    QAction* item = ItemIn(menu, command);
    ASSERT_NE(item, nullptr) << command;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

class CommandTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        UseTestSoundCard();
    }
    void SetUp() override {
        VD_REQUIRE_TOOLS("sox");
        UseFreshDataFolder();
        LSettingsWrite("Settings", "RecordMode", "0");
        LSettingsWrite("Settings", "PlaySpeed", "1");
        LSettingsWrite("Settings", "ViewNotes", "1");
        LSettingsWrite("Hotkey", "Enabled", "1");
        LSettingsDeleteTree(kLSettingsCurrentUser, "MainDialogLV100");
        letter = MakeDictation("Letter", 50, "call the client", 2.0);
        memo = MakeDictation("Memo", 50, "", 1.0);
        empty = MakeDictation("Empty", 50, "", 0);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
    }
    void TearDown() override {
        for (const SeenMessageBox& box : boxes.seen)
            ADD_FAILURE() << "message box: " << box.title << " / " << box.text;
        CloseMainDialog(dialog);
        SettleAndSweep();
    }

    void Select(const std::string& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const int row = RowNamed(w, name);
        ASSERT_GE(row, 0) << name;
        ClickRow(w, row, modifiers);
    }
    // A key typed into the window where the list has the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The offscreen desktop leaves a closed pop-up menu the active window.
        w->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(WaitWhileRunning(
            [&] {
                LSetFocus(w, kListId);
                return QApplication::focusWidget() != nullptr;
            },
            5000));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QTest::qWait(20);
    }
    bool Enabled(std::int64_t id) {
        QWidget* control = Control(w, id);
        EXPECT_NE(control, nullptr) << id;
        return control && control->isEnabled();
    }

    MessageBoxAnswers boxes;
    MadeDictation letter, memo, empty;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

// ---- enabling over the states ---------------------------------------------------------

struct EnablingCase {
    const char* state;
    // Menu items, in the order of kMenuColumns, as '1' enabled, '0' not.
    const char* menu;
    // Transport buttons Play, Go to Start, Fast Forward; the notes pane.
    const char* controls;
    // Toolbar Send; small toolbar Rename, Delete.
    const char* bars;
};

constexpr std::uint32_t kMenuColumns[] = {1004, 1005, 1006, 1047, 2002, 2003, 2021, 2023, 2024, 9403, 1055};

// Send waits for every selected dictation to hold audio ("all" takes in
// the one without).
const EnablingCase kEnablingCases[] = {
    //                 1004..1055      Pl/GS/FF/notes  Send/Ren/Del
    {"no selection", "00000000011", "0000", "000"},     {"one at end", "11111010011", "1101", "111"},
    {"one at start", "11111001111", "1011", "111"},     {"one without audio", "11000000011", "0001", "011"},
    {"several", "01100000011", "0000", "101"},          {"all", "01000000001", "0000", "001"},
    {"recording at end", "11111100011", "1001", "111"},
};

TEST_F(CommandTable, menus_toolbars_and_transport_follow_the_selection_and_the_transport) {
    const std::map<std::string, std::function<void()>> reach = {
        {"no selection", [] {}},
        {"one at end", [&] { Select("Letter"); }},
        {"one at start",
         [&] {
             Select("Letter");
             Click(w, MainDialog::kVDCommandGoToStart);
         }},
        {"one without audio", [&] { Select("Empty"); }},
        {"several",
         [&] {
             Select("Letter");
             Select("Memo", Qt::ControlModifier);
         }},
        {"all",
         [&] {
             Select("Letter");
             Key(Qt::Key_A, Qt::ControlModifier);  // Select All by its shortcut
         }},
        {"recording at end",
         [&] {
             Select("Letter");
             MakeAlsaInput({{"20", "sine", "440", "vol", "0.5"}},
                           static_cast<int>(w->GetSelectedDictation()->header.sampleRate), 1);
             Click(w, MainDialog::kVDCommandRecord);
             ASSERT_TRUE(WaitWhileRunning([&] { return w->IsRecording() && w->RecordedMs() > 200; }, 10000));
         }},
    };
    for (const EnablingCase& c : kEnablingCases) {
        SCOPED_TRACE(c.state);
        LListViewSelectRow(w, kListId, -1);
        w->SendCommand(3999);
        ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 0);
        reach.at(c.state)();
        QTest::qWait(50);
        w->UpdateControls();

        std::string menu;
        for (std::uint32_t command : kMenuColumns)
            menu += MenuEnabled(command) ? '1' : '0';
        EXPECT_EQ(menu, c.menu);
        std::string controls;
        for (std::int64_t id : {2002, 2021, 2023, 151})
            controls += Enabled(id) ? '1' : '0';
        EXPECT_EQ(controls, c.controls);
        std::string bars;
        bars += w->ToolBar().IsItemEnabled(1006) ? '1' : '0';
        bars += w->SmallToolBar().IsItemEnabled(1004) ? '1' : '0';
        bars += w->SmallToolBar().IsItemEnabled(1005) ? '1' : '0';
        EXPECT_EQ(bars, c.bars);

        if (std::string(c.state) == "several") KeepPicture(w->NativeWindow()->grab().toImage(), "commands_several");
        if (std::string(c.state) == "recording at end") {
            KeepPicture(w->NativeWindow()->grab().toImage(), "commands_recording");
            Click(w, MainDialog::kVDCommandStop);
            ASSERT_TRUE(WaitWhileRunning([&] { return !w->IsRecording(); }, 30000));
        }
    }
}

TEST_F(CommandTable, the_notes_pane_prompts_for_audio_first_when_the_dictation_has_none) {
    const struct {
        const char* name;
        const char* prompt;
    } cases[] = {
        {"Empty", "<After you have recorded some audio you can type notes for your dictation here>"},
        {"Memo", "<Type notes for the currently selected dictation here>"},
    };
    for (const auto& c : cases) {
        Select(c.name);
        QTextEdit* notes = LGetEditViewImpl(w, kNotesId);
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(notes->placeholderText().toStdString(), c.prompt) << c.name;
    }
}

// ---- Undo and Redo -------------------------------------------------------------------

TEST_F(CommandTable, undo_and_redo_items_name_their_step_and_run_by_click_and_by_shortcut) {
    Select("Memo");
    EXPECT_EQ(MenuTitle(9401), "Undo");
    EXPECT_FALSE(MenuEnabled(9401));
    EXPECT_FALSE(MenuEnabled(9402));

    // Set High Priority from the Dictation menu, by click.
    OpenMenuBarMenu("Dictation", [](QMenu* menu) { ClickItem(menu, 1041); });
    EXPECT_EQ(RecordField(memo.record, "priority"), "100");
    EXPECT_EQ(MenuTitle(9401), "Undo Change Priority");
    EXPECT_EQ(MenuTitle(9402), "Redo");
    EXPECT_TRUE(MenuEnabled(9401));
    EXPECT_FALSE(MenuEnabled(9402));
    EXPECT_TRUE(w->SmallToolBar().IsItemEnabled(9401));
    EXPECT_FALSE(w->SmallToolBar().IsItemEnabled(9402));

    // Ctrl+Z undoes it; the items swap.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(RecordField(memo.record, "priority"), "50");
    EXPECT_EQ(MenuTitle(9401), "Undo");
    EXPECT_EQ(MenuTitle(9402), "Redo Change Priority");
    EXPECT_FALSE(MenuEnabled(9401));
    EXPECT_TRUE(MenuEnabled(9402));
    EXPECT_TRUE(w->SmallToolBar().IsItemEnabled(9402));

    // Ctrl+Shift+Z redoes it.
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(RecordField(memo.record, "priority"), "100");
    EXPECT_EQ(MenuTitle(9401), "Undo Change Priority");

    // Typed notes are the newest step once kept.
    QTextEdit* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_NE(notes, nullptr);
    notes->setFocus();
    QTest::keyClicks(notes, "ring back");
    ASSERT_TRUE(WaitWhileRunning([&] { return RecordField(memo.record, "notes") == "ring back"; }, 5000));
    w->UpdateControls();
    EXPECT_EQ(MenuTitle(9401), "Undo Change Notes");
    // Undo from the Edit menu, by click, brings the empty notes back.
    OpenMenuBarMenu("Edit", [](QMenu* menu) {
        KeepPicture(menu->grab().toImage(), "commands_edit_menu");
        ClickItem(menu, 9401);
    });
    EXPECT_EQ(RecordField(memo.record, "notes"), "");
    EXPECT_EQ(MenuTitle(9402), "Redo Change Notes");
}

// ---- items by click and by shortcut ---------------------------------------------------

TEST_F(CommandTable, a_key_two_rows_carry_runs_the_first_row_save_as) {
    Select("Letter");
    ASSERT_NE(MenuItem(1044), nullptr);
    EXPECT_EQ(MenuItem(1044)->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_TRUE(MenuItem(2055)->shortcut().isEmpty());
    const std::int32_t markStart = w->GetSelectedDictation()->markStart;
    FilePanelAnswers panels(std::deque<FilePanelAnswers::Answer>{{"", ""}});  // the Save As panel, cancelled
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitWhileRunning([&] { return !panels.titles.empty(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(w->GetSelectedDictation()->markStart, markStart);
}

TEST_F(CommandTable, items_run_their_command_by_click_and_by_shortcut) {
    struct ByKey {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> done;
    };
    Select("Letter");
    const int rows = LListViewGetRowCount(w, kListId);
    const ByKey keys[] = {
        {"Ctrl+Alt+F plays fast", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier,
         [] { return LSettingsReadInt("Settings", "PlaySpeed", -1) == 2; }},
        {"F10 plays at normal speed", Qt::Key_F10, Qt::NoModifier,
         [] { return LSettingsReadInt("Settings", "PlaySpeed", -1) == 1; }},
        // A change of speed plays the end again.
        {"Shift+Esc stops", Qt::Key_Escape, Qt::ShiftModifier,
         [&] { return w->TransportState() == MainDialog::kVDTransportStopped; }},
        {"Home goes to the start", Qt::Key_Home, Qt::NoModifier, [&] { return w->Position() == 0; }},
        {"End goes to the end", Qt::Key_End, Qt::NoModifier,
         [&] { return w->Position() == MainDialog::DictationLengthMs(*w->GetSelectedDictation()); }},
        {"Ctrl+N makes a new dictation", Qt::Key_N, Qt::ControlModifier,
         [&] { return LListViewGetRowCount(w, kListId) == rows + 1; }},
    };
    for (const ByKey& k : keys) {
        Key(k.key, k.modifiers);
        EXPECT_TRUE(WaitWhileRunning(k.done, 3000)) << k.what;
    }

    // F2 edits the selected name in place.
    Select("Letter");
    Key(Qt::Key_F2);
    EXPECT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "no name editor";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // With two rows selected Rename does nothing.
    Select("Memo", Qt::ControlModifier);
    w->SendCommand(1004);
    QTest::qWait(20);
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);

    // Default Record Mode > Record Insert, by click on the submenu item.
    OpenMenuBarMenu("Control", [](QMenu* menu) {
        QMenu* modes = LCocoaMenuImpl::getSubmenuByTitle(menu, "Default Record Mode");
        ASSERT_NE(modes, nullptr);
        modes->popup(menu->mapToGlobal(menu->actionGeometry(modes->menuAction()).topRight()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(modes));
        ClickItem(modes, 2042);
    });
    EXPECT_EQ(LSettingsReadInt("Settings", "RecordMode", -1), 1);
    EXPECT_TRUE(LCocoaMenuImpl::isItemChecked(LGetMainMenu(), 2042));
}

TEST_F(CommandTable, show_dictation_notes_flips_the_setting_and_the_pane) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"1", "0"}, {"0", "1"}, {"", "0"}, {"yes", "0"}};
    for (const auto& c : cases) {
        LSettingsWrite("Settings", "ViewNotes", c.before);
        OpenMenuBarMenu("Dictation", [](QMenu* menu) { ClickItem(menu, 6030); });
        char value[kLSettingsTextSize];
        LSettingsRead("Settings", "ViewNotes", "", value);
        EXPECT_STREQ(value, c.after) << "from \"" << c.before << "\"";
        EXPECT_EQ(Control(w, kNotesId)->isVisible(), c.after[0] == '1') << c.before;
        EXPECT_EQ(LCocoaMenuImpl::isItemChecked(LGetMainMenu(), 6030), c.after[0] == '1');
    }
}

// ---- context menus ----------------------------------------------------------------------

TEST_F(CommandTable, the_list_context_menu_enables_by_the_selection_and_sends_its_items) {
    Select("Letter");
    Select("Memo", Qt::ControlModifier);
    std::map<std::uint32_t, bool> seen;
    std::string shortcut;
    MenuWatch watch([&](QMenu* menu) {
        KeepPicture(menu->grab().toImage(), "commands_list_menu");
        for (std::uint32_t command : {1001u, 1004u, 1005u, 1006u, 1044u, 1048u, 9401u, 9403u})
            seen[command] = ItemIn(menu, command) && ItemIn(menu, command)->isEnabled();
        shortcut = ItemIn(menu, 1001)->shortcut().toString().toStdString();
        ClickItem(menu, 1043);  // Set Low Priority
    });
    // On a row of the selection, which stays as it is.
    LCocoaListViewImpl* list = LGetListViewImpl(w, kListId);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->visualRect(list->model()->index(RowNamed(w, "Letter"), 1)).center());
    ASSERT_TRUE(WaitWhileRunning([&] { return !seen.empty(); }, 5000));
    const std::map<std::uint32_t, bool> expected = {{1001, true},  {1004, false}, {1005, true},  {1006, true},
                                                    {1044, false}, {1048, false}, {9401, false}, {9403, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(shortcut, "Ctrl+N");
    EXPECT_TRUE(WaitWhileRunning([&] { return RecordField(letter.record, "priority") == "20"; }, 3000));
    EXPECT_EQ(RecordField(memo.record, "priority"), "20");
}

// A right click on a row that is not selected selects it alone first, and
// the menu acts on it; on a row of the selection it keeps the selection.
TEST_F(CommandTable, a_right_click_selects_its_row_before_the_menu_opens) {
    struct Case {
        std::vector<std::string> selectedBefore;
        const char* clicked;
        std::vector<std::string> selectedAfter;
    };
    const Case cases[] = {
        {{}, "Memo", {"Memo"}},                             // nothing selected
        {{"Letter"}, "Memo", {"Memo"}},                     // another row selected
        {{"Letter", "Memo"}, "Letter", {"Letter", "Memo"}}  // a row of the selection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        LCocoaListViewImpl* list = LGetListViewImpl(w, kListId);
        list->clearSelection();
        for (const std::string& name : c.selectedBefore)
            Select(name, name == c.selectedBefore.front() ? Qt::NoModifier : Qt::ControlModifier);
        std::map<std::uint32_t, bool> seen;
        MenuWatch watch([&](QMenu* menu) {
            for (std::uint32_t command : {1004u, 1005u, 1006u})
                seen[command] = ItemIn(menu, command) && ItemIn(menu, command)->isEnabled();
        });
        const int row = RowNamed(w, c.clicked);
        ASSERT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                          list->visualRect(list->model()->index(row, 1)).center());
        ASSERT_TRUE(WaitWhileRunning([&] { return !seen.empty(); }, 5000));
        std::vector<std::string> selected;
        for (const char* name : {"Empty", "Letter", "Memo"})
            if (LListViewIsRowSelected(w, kListId, RowNamed(w, name))) selected.push_back(name);
        EXPECT_EQ(selected, c.selectedAfter);
        // Rename wants exactly one; Delete and Send at least one.
        const std::map<std::uint32_t, bool> expected = {
            {1004, c.selectedAfter.size() == 1}, {1005, true}, {1006, true}};
        EXPECT_EQ(seen, expected);
        QTest::qWait(50);
    }
}

TEST_F(CommandTable, the_column_menu_checks_the_shown_columns) {
    LSettingsWrite("MainDialogLV100", "HideCols", "8");  // Duration hidden
    std::map<std::uint32_t, bool> checked;
    MenuWatch watch([&](QMenu* menu) {
        for (std::uint32_t command : {4061u, 4062u, 4064u, 4065u, 4066u})
            checked[command] = ItemIn(menu, command) && ItemIn(menu, command)->isChecked();
    });
    w->SendCommand(4002);
    const std::map<std::uint32_t, bool> expected = {
        {4061, true}, {4062, true}, {4064, false}, {4065, true}, {4066, true}};
    EXPECT_EQ(checked, expected);
}

TEST_F(CommandTable, the_notes_menu_enables_by_the_text_selection_and_selects_all) {
    Select("Letter");
    QTextEdit* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_NE(notes, nullptr);
    std::map<std::uint32_t, bool> seen;
    MenuWatch watch([&](QMenu* menu) {
        for (std::uint32_t command : {2059u, 2060u, 2061u, 2062u, 2063u})
            seen[command] = ItemIn(menu, command) && ItemIn(menu, command)->isEnabled();
        ClickItem(menu, 2063);
    });
    // The right click as the desktop reports it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), notes->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(notes->viewport(), &click);
    ASSERT_TRUE(WaitWhileRunning([&] { return !seen.empty(); }, 5000));
    // No text selected: Cut, Copy and Clear wait for a selection.
    const std::map<std::uint32_t, bool> expected = {
        {2059, false}, {2060, false}, {2061, true}, {2062, false}, {2063, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(WaitWhileRunning([&] { return notes->textCursor().selectedText() == "call the client"; }, 3000));
}

// Ctrl+Backspace is the Delete item's shortcut; in a text being edited it
// deletes the word before the caret instead.
TEST_F(CommandTable, ctrl_backspace_in_the_notes_or_the_name_editor_edits_text_and_deletes_no_dictation) {
    Select("Letter");
    QTextEdit* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_NE(notes, nullptr);
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(notes, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_EQ(notes->toPlainText().toStdString(), "call the ");

    Key(Qt::Key_F2);
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no name editor";
    editor->end(false);
    QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::qWait(50);
    ASSERT_NE(editor, nullptr) << "the name editor went";
    EXPECT_EQ(editor->text().toStdString(), "");
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(50);

    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 3);
    EXPECT_TRUE(FileExists(letter.record));
}

TEST_F(CommandTable, select_all_takes_the_notes_text_while_the_notes_have_the_focus) {
    Select("Letter");
    QTextEdit* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_NE(notes, nullptr);
    notes->setFocus();
    ASSERT_TRUE(WaitWhileRunning([&] { return notes->hasFocus(); }, 3000));
    w->SendCommand(9403);
    EXPECT_EQ(notes->textCursor().selectedText().toStdString(), "call the client");
    EXPECT_EQ(LListViewGetSelectedCount(w, kListId), 1);
    // Elsewhere it selects every row.
    LSetFocus(w, kListId);
    w->SendCommand(9403);
    EXPECT_EQ(LListViewGetSelectedCount(w, kListId), 3);
}

TEST_F(CommandTable, a_click_on_the_record_mode_part_of_the_status_bar_offers_the_modes) {
    QWidget* bar = w->StatusBar().View();
    ASSERT_NE(bar, nullptr);
    const int width = bar->width();
    // Part 1 lies between the message part and the disk-space part.
    const int x = (std::max(width - 350, 240) + width - 110) / 2;
    std::vector<std::string> titles;
    MenuWatch watch([&](QMenu* menu) {
        for (QAction* item : menu->actions())
            titles.push_back(item->text().remove('&').toStdString());  // without the mnemonic marks
        ClickItem(menu, 2042);
    });
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    ASSERT_TRUE(WaitWhileRunning([&] { return !titles.empty(); }, 5000));
    EXPECT_EQ(titles, (std::vector<std::string>{"Record Overwrite", "Record Insert", "Record at End"}));
    EXPECT_TRUE(WaitWhileRunning([] { return LSettingsReadInt("Settings", "RecordMode", -1) == 1; }, 3000));
}

// Shows how the sheet opened: runs act and closes the Preferences with
// Cancel once they show; their title, or "" when they did not come.
std::string PreferencesOpenedBy(const std::function<void()>& act) {
    std::string title;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        QWidget* cancel = nullptr;
        for (QWidget* child : top && top->isVisible() ? top->findChildren<QWidget*>() : QList<QWidget*>())
            if (LViewTag(child) == kCommandCancel && child->isVisible()) cancel = child;
        if (!cancel) return;
        closer.stop();
        title = top->windowTitle().toStdString();
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    });
    closer.start();
    act();
    WaitWhileRunning([&] { return !title.empty() && !QApplication::activeModalWidget(); }, 5000);
    closer.stop();
    return title;
}

TEST_F(CommandTable, the_program_menu_the_toolbar_and_ctrl_comma_anywhere_in_the_window_open_the_preferences) {
    Select("Letter");
    ASSERT_NE(w->GetSelectedDictation(), nullptr);
    constexpr const char* kTitle = "Vantrel Dictate Preferences";

    // "Preferences..." of the program menu, picked with the mouse.
    auto* bar = w->NativeWindow()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* program = nullptr;
    for (QAction* action : bar->actions())
        if (action->text().remove('&') == "Vantrel Dictate") program = action->menu();
    ASSERT_NE(program, nullptr);
    QAction* item = nullptr;
    for (QAction* action : program->actions())
        if (action->text().remove('&') == "Preferences...") item = action;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(PreferencesOpenedBy([&] {
                  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(program->menuAction()).center());
                  ASSERT_TRUE(QTest::qWaitForWindowExposed(program));
                  QTest::mouseClick(program, Qt::LeftButton, {}, program->actionGeometry(item).center());
              }),
              kTitle);

    // The main toolbar's button.
    QToolButton* button = w->ToolBar().Bar()->ButtonOf(static_cast<std::int32_t>(kCommandPreferences));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(PreferencesOpenedBy([&] { QTest::mouseClick(button, Qt::LeftButton); }), kTitle);

    // Ctrl+, whichever control of the window has the focus.
    const std::int64_t focused[] = {kLDictationListControlId,    MainDialog::kVDNotesViewId,
                                    MainDialog::kVDVolumeEditId, MainDialog::kVDPositionSliderId,
                                    MainDialog::kVDCommandPlay,  MainDialog::kVDCommandRecord};
    for (std::int64_t id : focused) {
        SCOPED_TRACE(id);
        // The offscreen desktop leaves a closed pop-up the active window.
        w->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
        QWidget* control = LGetControl(w->RootView(), id);
        ASSERT_NE(control, nullptr);
        if (auto* list = LGetListViewImpl(w, id)) control = list;
        control->setFocus(Qt::OtherFocusReason);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus == control || control->isAncestorOf(focus)) << focus->metaObject()->className();
        EXPECT_EQ(PreferencesOpenedBy([&] { QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier); }), kTitle);
    }
    // And with no control holding the focus.
    w->NativeWindow()->windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(PreferencesOpenedBy([&] { QTest::keyClick(w->NativeWindow(), Qt::Key_Comma, Qt::ControlModifier); }),
              kTitle);
}

TEST_F(CommandTable, the_dock_button_offers_the_methods_until_one_is_chosen) {
    QToolButton* dock = w->ToolBar().Bar() ? w->ToolBar().Bar()->ButtonOf(300) : nullptr;
    ASSERT_NE(dock, nullptr);
    EXPECT_NE(dock->toolTip().toStdString().find("(Ctrl+D)"), std::string::npos) << dock->toolTip().toStdString();
    const struct {
        const char* method;
        bool offered;
    } cases[] = {{"-1", true}, {"7", false}};
    for (const auto& c : cases) {
        LSettingsWrite("Dock", "Method", c.method);
        std::vector<std::uint32_t> items;
        MenuWatch watch([&](QMenu* menu) {
            for (QAction* item : menu->actions())
                items.push_back(LMenuItemTag(item));
        });
        QTest::mouseClick(dock, Qt::LeftButton, {}, QPoint(dock->width() / 3, dock->height() / 2));
        QTest::qWait(200);
        const std::vector<std::uint32_t> expected =
            c.offered ? std::vector<std::uint32_t>{1011, 1012} : std::vector<std::uint32_t>{};
        EXPECT_EQ(items, expected) << c.method;
    }
}

// ---- the dock menu and the quit request ---------------------------------------------------

TEST_F(CommandTable, the_dock_menu_names_the_hot_key_switch_and_quit_ends_the_window) {
    // The offscreen desktop has no tray: no icon, no menu.
    EXPECT_EQ(w->DockMenu(), nullptr);

    LPopupMenu menu;
    menu.Create(w, "");
    w->FillDockMenu(menu);
    char title[260] = {};
    ASSERT_TRUE(LCocoaMenuImpl::getItemTitle(menu.Menu(), 2025, title));
    EXPECT_STREQ(title, "Disable System-Wide Hot-Keys");
    LSettingsWrite("Hotkey", "Enabled", "0");
    w->EnableDockMenu(menu);
    LCocoaMenuImpl::getItemTitle(menu.Menu(), 2025, title);
    EXPECT_STREQ(title, "Enable System-Wide Hot-Keys");
    EXPECT_EQ(LCocoaMenuImpl::isItemEnabled(menu.Menu(), 801), w->IsActive());
    EXPECT_TRUE(LCocoaMenuImpl::isItemEnabled(menu.Menu(), 6000));

    w->SendCommand(801);
    EXPECT_TRUE(WaitWhileRunning([&] { return w->IsCloseDone(); }, 5000));
}

// A click on the tray icon does what its menu's Open does: the hidden main
// window comes back shown and in front, the active window. The offscreen
// desktop has no tray: the test acts as the desktop.
TEST_F(CommandTable, a_click_on_the_tray_icon_shows_and_raises_the_hidden_window) {
    LPopupMenu menu;
    menu.Create(w, "");
    w->FillDockMenu(menu);
    LTrayIcon::AssumeTrayForTests(true);
    LTrayIcon tray;
    const bool shown = tray.Show(menu, "Vantrel Dictate", {});
    LTrayIcon::AssumeTrayForTests(false);
    ASSERT_TRUE(shown);
    QWidget* main = w->NativeWindow();
    for (QSystemTrayIcon::ActivationReason reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
        SCOPED_TRACE(static_cast<int>(reason));
        main->hide();
        QWidget other;
        other.setGeometry(50, 50, 200, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        emit tray.Icon()->activated(reason);
        EXPECT_TRUE(WaitWhileRunning([&] { return main->isVisible() && main->isActiveWindow(); }, 5000));
    }
}

// ---- pictures ----------------------------------------------------------------------------

// How many colours (up to 16) a picture holds inside a rectangle given in the
// grabbed widget's own pixels: a plain fill gives 1, a title or an icon more.
int ColoursIn(const QImage& picture, const QRect& area) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels = QRect(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                               QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)))
                             .intersected(picture.rect());
    std::set<QRgb> seen;
    for (int y = pixels.top(); y <= pixels.bottom() && seen.size() < 16; ++y)
        for (int x = pixels.left(); x <= pixels.right() && seen.size() < 16; ++x)
            seen.insert(picture.pixel(x, y));
    return static_cast<int>(seen.size());
}

// The picture of a widget: its whole size, and each item rectangle lies
// inside it (nothing clipped) and shows something (its title or its icon).
void ExpectItemsShown(const QWidget* widget, const QImage& picture, const std::vector<QRect>& items, const char* what) {
    ASSERT_FALSE(picture.isNull()) << what;
    EXPECT_EQ(picture.size(), widget->size() * picture.devicePixelRatio()) << what;
    EXPECT_FALSE(items.empty()) << what;
    for (const QRect& item : items) {
        EXPECT_FALSE(item.isEmpty()) << what;
        EXPECT_TRUE(widget->rect().contains(item)) << what << " item at " << item.x() << "," << item.y();
        EXPECT_GE(ColoursIn(picture, item), 2) << what << " item at " << item.x() << "," << item.y();
    }
}

// The visible, non-separator items of a menu bar or a menu.
template <class Menu> std::vector<QRect> ShownItems(Menu* menu) {
    std::vector<QRect> items;
    for (QAction* item : menu->actions())
        if (item->isVisible() && !item->isSeparator()) items.push_back(menu->actionGeometry(item));
    return items;
}

TEST_F(CommandTable, pictures_of_the_menu_bar_and_the_toolbars) {
    Select("Letter");
    QMenuBar* bar = LGetMainMenu();
    ASSERT_NE(bar, nullptr);
    const QImage barPicture = bar->grab().toImage();
    KeepPicture(barPicture, "commands_menu_bar");
    ExpectItemsShown(bar, barPicture, ShownItems(bar), "menu bar");

    QWidget* window = w->NativeWindow();
    const QImage windowPicture = window->grab().toImage();
    KeepPicture(windowPicture, "commands_window");
    LCocoaToolbarImpl* toolbar = w->ToolBar().Bar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->isVisible());
    std::vector<QRect> buttons;
    for (QToolButton* button : toolbar->findChildren<QToolButton*>())
        if (button->isVisible() && !button->icon().isNull())
            buttons.push_back(QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    ExpectItemsShown(window, windowPicture, buttons, "toolbar");

    for (const char* title : {"Dictation", "Control"}) {
        OpenMenuBarMenu(title, [&](QMenu* menu) {
            const QImage picture = menu->grab().toImage();
            KeepPicture(picture, std::string("commands_") + (title[0] == 'D' ? "dictation" : "control") + "_menu");
            ExpectItemsShown(menu, picture, ShownItems(menu), title);
        });
    }
}

}  // namespace
