// Keys, hot keys and controller buttons driving the main window on the test
// sound card, with the hold rule on the test's own clock: F5 tapped leaves
// the recording running, held stops it on release, auto-repeat changes
// nothing; Backspace edits the notes and deletes dictations only from the
// list; the controller's rewind-then-play release plays or stops by its
// memory and the held time; hot-key actions follow the same hold rule.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <string>
#include <vector>

#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "ui/controls/text/edit_view.h"
#include "ui/controls/lists/list_view.h"

namespace {

using namespace vd::test;

constexpr std::uint32_t kF5Word = 0x60u << 24;

class MainDialogKeys : public ::testing::Test {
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
        memo = MakeDictation("Memo", 50, "old notes", 10.0);
        letter = MakeDictation("Letter", 50, "", 1.0);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        dialog->SetKeyClock([this] { return now; });
    }
    void TearDown() override {
        if (dialog) dialog->StopTransport();
        CloseMainDialog(dialog);
        SettleAndSweep();
    }

    void Select(const std::string& name) {
        const int row = RowNamed(w, name);
        ASSERT_GE(row, 0) << name;
        ClickRow(w, row);
        ASSERT_TRUE(WaitWhileRunning([&] { return dialog->GetSelectedDictation() != nullptr; }, 5000));
    }
    QWidget* List() { return LGetListViewImpl(w, kListId); }
    bool WaitForState(std::int32_t state) {
        return WaitWhileRunning([&] { return dialog->TransportState() == state; }, 20000);
    }
    // The key as the desktop delivers it, auto-repeat flag included.
    void SendKey(QWidget* to, QEvent::Type type, Qt::Key key, bool repeat = false,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(to, &event);
    }

    std::uint64_t now = 100000;
    MadeDictation memo, letter;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogKeys, f5_tapped_latches_the_recording_and_held_records_only_while_down) {
    Select("Memo");
    QWidget* list = List();
    ASSERT_TRUE(list);
    list->setFocus();

    struct Case {
        std::uint64_t heldMs;
        bool repeats;
        bool stillRecording;
    };
    const Case cases[] = {{300, false, true}, {900, true, false}, {849, true, true}, {850, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldMs);
        ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
        SendKey(list, QEvent::KeyPress, Qt::Key_F5);
        ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
        if (c.repeats) {
            // The desktop's repeats while the key is down, and the repeated
            // press a menu shortcut would send: nothing changes.
            for (int i = 0; i < 5; ++i) {
                now += c.heldMs / 6;
                SendKey(list, QEvent::KeyPress, Qt::Key_F5, true);
                SendKey(list, QEvent::KeyRelease, Qt::Key_F5, true);
                EXPECT_TRUE(dialog->OnKeyDown(kF5Word));
                QTest::qWait(20);
                EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
            }
        }
        now += c.heldMs - (c.repeats ? 5 * (c.heldMs / 6) : 0);
        SendKey(list, QEvent::KeyRelease, Qt::Key_F5);
        QTest::qWait(200);
        if (c.stillRecording) {
            EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
            // The next tap stops it.
            SendKey(list, QEvent::KeyPress, Qt::Key_F5);
            now += 100;
            SendKey(list, QEvent::KeyRelease, Qt::Key_F5);
        }
        EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
    }
}

// F5's release can reach another window (a box that opened meanwhile, or
// another program once the focus moved): the window never hears it. The next
// press, long after any repeat would have come, is a press of its own.
TEST_F(MainDialogKeys, f5_whose_release_went_elsewhere_starts_the_next_take) {
    Select("Memo");
    QWidget* list = List();
    ASSERT_TRUE(list);
    list->setFocus();
    SendKey(list, QEvent::KeyPress, Qt::Key_F5);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    dialog->StopTransport();
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    now += 2000;
    SendKey(list, QEvent::KeyPress, Qt::Key_F5);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    now += 100;
    SendKey(list, QEvent::KeyRelease, Qt::Key_F5);
    QTest::qWait(200);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
}

TEST_F(MainDialogKeys, backspace_edits_the_notes_and_deletes_dictations_only_from_the_list) {
    MessageBoxAnswers boxes({"Delete"});
    Select("Memo");
    auto* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_TRUE(notes);
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->viewport()->rect().center());
    QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(notes, Qt::Key_Backspace);
    QTest::keyClick(notes, Qt::Key_Backspace);
    // With the caret at the start there is nothing to delete, still nothing else happens.
    QTest::keyClick(notes, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(notes, Qt::Key_Backspace);
    QTest::qWait(50);
    LStringLong shown;
    LGetControlTextLongEntry(w, kNotesId, shown);
    EXPECT_STREQ(shown.c_str(), "old not");
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 2);
    EXPECT_TRUE(FileExists(memo.record));

    // In the list, Backspace is Delete: the question, then the dictation goes.
    Select("Letter");
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Backspace);
    ASSERT_TRUE(WaitWhileRunning([&] { return !FileExists(letter.record); }, 10000));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Confirm Delete");
    // The question names the dictation that goes.
    EXPECT_EQ(boxes.seen[0].text, "Are you sure you want to delete the selected dictation(s)?\n\n\"Letter\"");
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"Memo"});
    EXPECT_EQ(RecordField(memo.record, "notes"), "old not");
}

// Typing notes while listening: the transport keys act from the notes field
// as from the list, the keys the field needs for its text stay with it, and
// notes typed just before a recording ends are kept.
TEST_F(MainDialogKeys, transport_keys_act_while_the_notes_have_the_focus) {
    Select("Memo");
    auto* notes = LGetEditViewImpl(w, kNotesId);
    ASSERT_TRUE(notes);
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->viewport()->rect().center());
    ASSERT_TRUE(notes->hasFocus());
    QWindow* window = w->NativeWindow()->windowHandle();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClicks(notes, " typed");
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t state;
    };
    const Qt::KeyboardModifiers commandOption = Qt::ControlModifier | Qt::AltModifier;
    const Case cases[] = {
        {Qt::Key_F9, Qt::NoModifier, MainDialog::kVDTransportPlaying},
        {Qt::Key_Escape, Qt::ShiftModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F10, Qt::NoModifier, MainDialog::kVDTransportPlaying},
        {Qt::Key_Escape, Qt::ShiftModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F, commandOption, MainDialog::kVDTransportPlaying},
        {Qt::Key_Escape, Qt::ShiftModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F7, Qt::NoModifier, MainDialog::kVDTransportRewindFromStop},
        {Qt::Key_Escape, Qt::ShiftModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F8, Qt::NoModifier, MainDialog::kVDTransportFastForwardFromStop},
        {Qt::Key_Escape, Qt::ShiftModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F5, Qt::ControlModifier, MainDialog::kVDTransportRecording},
        {Qt::Key_F5, Qt::NoModifier, MainDialog::kVDTransportStopped},
        {Qt::Key_F5, Qt::NoModifier, MainDialog::kVDTransportRecording},
        {Qt::Key_F5, Qt::NoModifier, MainDialog::kVDTransportStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        QTest::keyPress(window, c.key, c.modifiers);
        now += 100;  // a tap
        QTest::keyRelease(window, c.key, c.modifiers);
        EXPECT_TRUE(WaitForState(c.state));
        EXPECT_TRUE(notes->hasFocus());
    }
    // Home and typing stay with the text: the caret moves, the position does not.
    const std::int64_t position = dialog->Position();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(window, Qt::Key_Home);
    QTest::keyClick(window, Qt::Key_X);
    QTest::qWait(50);
    LStringLong shown;
    LGetControlTextLongEntry(w, kNotesId, shown);
    EXPECT_STREQ(shown.c_str(), "xold notes typed");
    EXPECT_EQ(dialog->Position(), position);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportStopped);
    EXPECT_TRUE(WaitWhileRunning([&] { return RecordField(memo.record, "notes") == "xold notes typed"; }, 5000))
        << RecordField(memo.record, "notes");
}

TEST_F(MainDialogKeys, the_first_of_two_rows_with_one_key_wins) {
    const LKeyToCommandMap* keys = MainDialog::MainKeys();
    const std::uint32_t saveAsKey = kKeyCommand | kKeyShift | 'S';
    int first = -1;
    for (std::size_t i = 0; i < MainDialog::kVDMainKeyCount && first < 0; ++i)
        if (keys[i].key.code == saveAsKey) first = keys[i].command;
    EXPECT_EQ(first, 1044);
    // The words the window layer makes of Qt's key events are the table's.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t command;
    };
    const Case cases[] = {
        {Qt::Key_F5, Qt::NoModifier, 2001},
        {Qt::Key_F5, Qt::ShiftModifier, 2033},
        {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, 2032},
        {Qt::Key_Escape, Qt::ShiftModifier, 2003},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 2011},
        {Qt::Key_Comma, Qt::ControlModifier, static_cast<std::int32_t>(kCommandPreferences)},
        {Qt::Key_Backspace, Qt::ControlModifier, 1005},
        {Qt::Key_End, Qt::NoModifier, 2024},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const std::uint32_t word = LKeyWordFromEvent(event);
        std::int32_t found = -1;
        for (std::size_t i = 0; i < MainDialog::kVDMainKeyCount && found < 0; ++i)
            if (keys[i].key.code == word) found = keys[i].command;
        EXPECT_EQ(found, c.command) << c.key;
    }
}

TEST_F(MainDialogKeys, controller_rewind_then_play_plays_after_a_hold_and_stops_after_a_tap) {
    Select("Memo");
    dialog->SetPosition(5000);
    dialog->OnControllerAction(21, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportRewindFromStop));
    dialog->OnControllerAction(22, 300);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));

    dialog->OnControllerAction(21, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportRewind));
    dialog->OnControllerAction(22, 100);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // A hold after that plays again; Rec while recording stops, again records.
    dialog->OnControllerAction(21, 0);
    dialog->OnControllerAction(22, 100);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
    dialog->OnControllerAction(8, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
    dialog->OnControllerAction(3, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    dialog->OnControllerAction(3, 0);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
}

TEST_F(MainDialogKeys, hot_key_record_follows_the_hold_rule) {
    Select("Memo");
    // Tapped: the recording runs on, past the release timer too.
    dialog->OnHotKeyAction(3, true);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    now += 300;
    dialog->OnHotKeyAction(3, false);
    QTest::qWait(400);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
    // Record again while recording does nothing; Stop stops.
    dialog->OnHotKeyAction(3, true);
    QTest::qWait(50);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRecording);
    dialog->OnHotKeyAction(17, true);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // Held: the release stops it.
    dialog->OnHotKeyAction(3, true);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRecording));
    now += 900;
    dialog->OnHotKeyAction(3, false);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));
}

TEST_F(MainDialogKeys, arrow_releases_move_to_the_ends_unless_a_control_uses_the_arrows) {
    Select("Memo");
    QWidget* root = w->RootView();
    QWidget* slider = LGetControl(root, MainDialog::kVDPositionSliderId);
    ASSERT_TRUE(slider);
    struct Case {
        QWidget* focus;  // null: no control has the focus
        Qt::Key key;
        std::int64_t from;
        std::int64_t to;
    };
    const std::int64_t end = dialog->Length();
    ASSERT_GT(end, 9000);
    const Case cases[] = {
        {nullptr, Qt::Key_Up, 4000, 0},     {nullptr, Qt::Key_Down, 4000, end},  {slider, Qt::Key_Up, 4000, 4000},
        {List(), Qt::Key_Down, 4000, 4000}, {nullptr, Qt::Key_Left, 4000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.focus ? " with a control focused" : ""));
        dialog->SetPosition(c.from);
        if (c.focus)
            c.focus->setFocus();
        else if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        SendKey(c.focus ? c.focus : root, QEvent::KeyRelease, c.key);
        EXPECT_EQ(dialog->Position(), c.to);
    }
}

TEST_F(MainDialogKeys, transport_tooltips_name_their_keys) {
    struct Case {
        std::int64_t id;
        const char* tip;
    };
    const Case cases[] = {{2001, "Record (F5)"},
                          {2002, "Play (F9)"},
                          {2003, "Stop (Shift+Esc)"},
                          {2021, "Go to Start (Home)"},
                          {2022, "Rewind (F7)"}};
    for (const Case& c : cases) {
        QWidget* button = LGetControl(w->RootView(), c.id);
        ASSERT_TRUE(button) << c.id;
        EXPECT_EQ(button->toolTip().toStdString(), c.tip);
    }
}

TEST_F(MainDialogKeys, f7_tapped_rewinds_until_stop_and_held_returns_to_play) {
    Select("Memo");
    QWidget* list = List();
    list->setFocus();
    // Tapped from a stop: the rewind goes on after the key came up, until Stop.
    dialog->SetPosition(8000);
    SendKey(list, QEvent::KeyPress, Qt::Key_F7);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRewindFromStop));
    now += 200;
    SendKey(list, QEvent::KeyRelease, Qt::Key_F7);
    QTest::qWait(100);
    EXPECT_EQ(dialog->TransportState(), MainDialog::kVDTransportRewindFromStop);
    SendKey(list, QEvent::KeyPress, Qt::Key_Escape, false, Qt::ShiftModifier);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportStopped));

    // Held while playing: play again on release.
    dialog->SetPosition(8000);
    SendKey(list, QEvent::KeyPress, Qt::Key_F9);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
    SendKey(list, QEvent::KeyPress, Qt::Key_F7);
    ASSERT_TRUE(WaitForState(MainDialog::kVDTransportRewind));
    now += 1000;
    SendKey(list, QEvent::KeyRelease, Qt::Key_F7);
    EXPECT_TRUE(WaitForState(MainDialog::kVDTransportPlaying));
}

}  // namespace
