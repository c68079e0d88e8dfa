// The hot-key editor driven as a user does: keys captured through the "Press
// Key" dialog from QTest key events, each refusal of OK shown as a bubble at
// its control, and bindings read back from the "Hotkey" settings.
#include "app/dialogs/preferences/hot_key_editor.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>

#include <string>

#include "devices/hot_keys.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/hot_key_test_support.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/shortcuts.h"

namespace {

using namespace vd::test;
using Editor = LHotKeyEditor;

// Runs body on the "Press Key" dialog the editor opens above itself.
void WhenCaptureShows(LWindow* editor, std::function<void(LWindow*)> body) {
    // The timer polls every 10 ms until a shown modal window other than the editor is exposed,
    // then stops and runs body once. It lives on the heap because it outlives this function, and
    // deleteLater frees it after the slot returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, editor, body] {
        LWindow* window = ShownModalWindow();
        // The editor itself is a shown modal window, so it is skipped. Ticks that come before the
        // capture window is exposed simply try again.
        if (!window || window == editor || !QTest::qWaitForWindowExposed(window->NativeWindow())) return;
        timer->stop();
        timer->deleteLater();
        body(window);
    });
    timer->start();
}

// Opens "Press Key" with "Change..." and presses the keys there, one after
// the other (the capture closes at the first key it takes).
void CaptureKeys(LWindow* editor, std::vector<std::pair<int, Qt::KeyboardModifiers>> keys) {
    // keys is captured by value because the lambda runs later, from the timer. Each key goes to
    // the focused widget, or to the root view when nothing has focus.
    WhenCaptureShows(editor, [keys](LWindow* capture) {
        EXPECT_EQ(capture->NativeWindow()->windowTitle().toStdString(), "Press Key");
        for (const auto& [key, modifiers] : keys) {
            // Stops sending keys once the capture has closed on the first key it accepted, so the
            // remaining keys are never delivered.
            if (!capture->IsOpen()) break;
            QTest::keyClick(capture->RootView()->focusWidget() ? capture->RootView()->focusWidget()
                                                               : capture->RootView(),
                            static_cast<Qt::Key>(key), modifiers);
        }
    });
    // The watcher is armed before this click because the click opens the capture dialog, and the
    // already running timer is what finds it.
    Click(editor, Editor::kChangeKey);
    // A window manager hands activation back to the editor; offscreen the
    // test does.
    editor->NativeWindow()->activateWindow();
    // The next step acts on the editor, so it must be active again first.
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor->NativeWindow()));
}

std::string KeyText(LWindow* w) {
    char text[260];
    LGetControlText(w, Editor::kKeyText, text);
    return text;
}

class HotKeyEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        // Every editor test starts with an empty "Hotkey" section, so entry numbers begin at 0.
        LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection);
    }
};

// Checks LHotKeyCheckBinding directly for each key and modifier pair, covering reserved shortcuts,
// keys that need a modifier, function keys (F5 accepted, F2 reserved) and accepted combinations.
TEST(HotKeyBindingCheck, modifiers_function_keys_and_reserved_combinations) {
    GuiApp();  // key events need the application's keyboard
    LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        LHotKeyRefusal expected;
    };
    const Case cases[] = {
        {Qt::Key_Q, Qt::ControlModifier, kLHotKeyReserved},  // Command+Q
        {Qt::Key_Q, Qt::MetaModifier, kLHotKeyAccepted},     // Control+Q
        {Qt::Key_F5, Qt::NoModifier, kLHotKeyAccepted},
        {Qt::Key_F2, Qt::NoModifier, kLHotKeyReserved},
        {Qt::Key_A, Qt::NoModifier, kLHotKeyNoModifier},
        {Qt::Key_Left, Qt::NoModifier, kLHotKeyNoModifier},
        {Qt::Key_Tab, Qt::NoModifier, kLHotKeyNoModifier},
        {Qt::Key_Space, Qt::NoModifier, kLHotKeyNoModifier},
        {Qt::Key_Escape, Qt::NoModifier, kLHotKeyNoModifier},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, kLHotKeyReserved},
        {Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier, kLHotKeyReserved},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, kLHotKeyAccepted},
        {Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, kLHotKeyReserved},
        {Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, kLHotKeyAccepted},
        {Qt::Key_Backspace, Qt::ControlModifier, kLHotKeyReserved},  // Command+Delete
        {Qt::Key_Comma, Qt::ControlModifier, kLHotKeyReserved},
        {Qt::Key_B, Qt::ControlModifier, kLHotKeyAccepted},
        {Qt::Key_Space, Qt::ShiftModifier, kLHotKeyAccepted},
    };
    for (const Case& c : cases) {
        // A zero word would make the check meaningless, hence the assertion. name is the readable
        // key sequence used in failure messages.
        const std::uint32_t key = HotKeyWord(c.key, c.modifiers);
        const std::string name = QKeySequence(c.key | c.modifiers).toString().toStdString();
        ASSERT_NE(key, 0u) << name;
        EXPECT_EQ(LHotKeyCheckBinding(key, 0, 4, nullptr), c.expected) << name;
    }
}

// Two runs of a new editor store entries 0 and 1, Record as command 3 and Play as 4. Deleting
// entry 0 then shows that the next new binding takes the freed number 0.
TEST_F(HotKeyEditorTest, two_new_bindings_take_the_first_free_numbers_and_show_the_keys) {
    for (const auto& [key, modifiers, command] : {std::tuple{Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier, "Record"},
                                                  std::tuple{Qt::Key_F5, Qt::KeyboardModifiers(), "Play"}}) {
        WhenDialogShows([&](LWindow* w) {
            EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Add New Hot-Key");
            EXPECT_EQ(KeyText(w), "Click \"Change...\" to assign key");
            EXPECT_EQ(Selected(w, Editor::kCommandList), "[Select a command]");
            // Shift alone and Return are passed over; the next key is taken.
            CaptureKeys(w, {{Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_Return, {}}, {key, modifiers}});
            // After the capture, the key label shows the captured key sequence as text.
            EXPECT_EQ(KeyText(w), QKeySequence(key | modifiers).toString().toStdString());
            Choose(w, Editor::kCommandList, command);
            KeepPicture(w->NativeWindow()->grab().toImage(), std::string("hot_key_editor_") + command);
            Click(w, kCommandOK);
        });
        // Editor(-1) opens the "Add New Hot-Key" variant.
        Editor editor(-1);
        ASSERT_TRUE(editor.Run(nullptr));
    }
    EXPECT_EQ(HotKeyEntryValue(0, "Command"), "3");
    EXPECT_EQ(HotKeyEntryValue(0, "Key"), std::to_string(HotKeyWord(Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier)));
    EXPECT_EQ(HotKeyEntryValue(1, "Command"), "4");
    EXPECT_EQ(HotKeyEntryValue(1, "Key"), std::to_string(HotKeyWord(Qt::Key_F5, {})));
    EXPECT_EQ(LHotKeyGetCommand(1), 4);

    // A deleted entry leaves a gap that the next new binding fills.
    LSettingsKey::ForPath(kLHotKeyDetailsPath).DeleteSubkey("0");
    WhenDialogShows([&](LWindow* w) {
        CaptureKeys(w, {{Qt::Key_S, Qt::MetaModifier}});
        Choose(w, Editor::kCommandList, "Stop");
        Click(w, kCommandOK);
    });
    Editor editor(-1);
    ASSERT_TRUE(editor.Run(nullptr));
    EXPECT_EQ(editor.Entry(), 0);
    // Stop is stored as command 17.
    EXPECT_EQ(HotKeyEntryValue(0, "Command"), "17");
}

TEST_F(HotKeyEditorTest, each_refusal_shows_its_bubble_at_its_control_and_keeps_the_editor_open) {
    // Entry 0 binds Play to Control+P, giving both a used key and a used command for the duplicate
    // refusals below.
    WriteHotKeyEntry(0, 4, HotKeyWord(Qt::Key_P, Qt::MetaModifier));  // Play on Control+P
    struct Step {
        // With key 0 the step skips the capture, so the first step reaches OK with no key
        // assigned.
        int key;  // 0: no key is captured
        Qt::KeyboardModifiers modifiers;
        const char* command;
        std::int64_t control;
        const char* text;
    };
    const Step steps[] = {
        {0, {}, "Record", Editor::kChangeKey, "Please click here to assign the hot-key."},
        {Qt::Key_P, Qt::MetaModifier, "Record", Editor::kChangeKey,
         "Sorry, the key you have chosen is already in use as a hot-key. Please choose another key."},
        {Qt::Key_A,
         {},
         "Record",
         Editor::kKeyText,
         "Please add one or more modifier keys (Command, Option, Shift, and Control) or you can use function keys "
         "e.g. F3, F4, F5 etc."},
        {Qt::Key_Q, Qt::ControlModifier, "Record", Editor::kKeyText,
         "Sorry, the key you have chosen can't be used as a hot-key. Please choose another key."},
        {Qt::Key_K, Qt::MetaModifier, "[Select a command]", Editor::kCommandList, "Please select a command"},
        {Qt::Key_K, Qt::MetaModifier, "Play", Editor::kCommandList,
         "Sorry, the command you have chosen already has a hot-key associated with it. Please choose another "
         "command."},
    };
    WhenDialogShows([&](LWindow* w) {
        for (const Step& step : steps) {
            // Steps run in order in one editor. Each later step captures its own key before
            // choosing the command and pressing OK.
            if (step.key) CaptureKeys(w, {{step.key, step.modifiers}});
            Choose(w, Editor::kCommandList, step.command);
            Click(w, kCommandOK);
            EXPECT_TRUE(w->IsOpen()) << step.text;
            EXPECT_TRUE(HasFocus(w, step.control)) << step.text;
            // The message is searched for rather than compared whole, so other text in the bubble
            // does not fail the step.
            EXPECT_NE(BubbleText(w).find(step.text), std::string::npos) << BubbleText(w);
            if (step.control == Editor::kKeyText && step.key == Qt::Key_Q)
                KeepPicture(w->NativeWindow()->grab().toImage(), "hot_key_editor_reserved");
        }
        // Cancel makes Run return false, so nothing is written for entry 1 and entry 0 keeps
        // command 4.
        w->Cancel();
    });
    Editor editor(-1);
    EXPECT_FALSE(editor.Run(nullptr));
    EXPECT_EQ(HotKeyEntryValue(1, "Key"), "");
    EXPECT_EQ(HotKeyEntryValue(0, "Command"), "4");
}

// Entry 1 re-saved with its own Control+P key and Play command must not be refused as a duplicate
// of itself. Entry 0 (F3, command 21) makes sure another binding exists alongside it.
TEST_F(HotKeyEditorTest, an_entry_saved_again_with_its_own_key_and_command_passes) {
    const std::uint32_t key = HotKeyWord(Qt::Key_P, Qt::MetaModifier);
    WriteHotKeyEntry(0, 21, HotKeyWord(Qt::Key_F3, {}));
    WriteHotKeyEntry(1, 4, key);
    WhenDialogShows([&](LWindow* w) {
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Change Hot-Key Command");
        EXPECT_EQ(KeyText(w), QKeySequence(Qt::META | Qt::Key_P).toString().toStdString());
        EXPECT_EQ(Selected(w, Editor::kCommandList), "Play");
        // Escape leaves the key as it was.
        CaptureKeys(w, {{Qt::Key_Escape, {}}});
        EXPECT_EQ(KeyText(w), QKeySequence(Qt::META | Qt::Key_P).toString().toStdString());
        Click(w, kCommandOK);
    });
    // Editor(1) opens the existing entry 1 in the "Change Hot-Key Command" variant.
    Editor editor(1);
    ASSERT_TRUE(editor.Run(nullptr));
    EXPECT_EQ(HotKeyEntryValue(1, "Key"), std::to_string(key));
    EXPECT_EQ(HotKeyEntryValue(1, "Command"), "4");
}

}  // namespace
