// Shared by the hot-key dialog tests: key values as a key press gives them,
// and the "Hotkey" entries written and read as the settings keep them.
#pragma once

#include <QKeyEvent>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/dialogs/preferences/hot_key_editor.h"
#include "devices/hot_keys.h"
#include "foundation/settings_store.h"
#include "tests/devices/hot_key_entries_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/window/shortcuts.h"

namespace vd::test {

// The code word of a key press, through the window layer's own reading of
// Qt's event.
inline std::uint32_t HotKeyWord(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return LKeyWordFromEvent(event);
}

// A value of the entry; "" when missing.
inline std::string HotKeyEntryValue(int entry, const char* name) {
    char value[kLSettingsTextSize] = {};
    HotKeyEntry(entry).GetValueNoDefault(name, value);
    return value;
}

// Answers the next hot-key editor as a user does: "Change Key", the key
// pressed in the capture dialog, the command chosen, OK.
inline void WhenHotKeyEditorShows(int key, const char* command) {
    WhenDialogShows([key, command](LWindow* editor) {
        auto* timer = new QTimer(TestScope());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, editor, key] {
            LWindow* capture = ShownModalWindow();
            if (!capture || capture == editor) return;
            timer->stop();
            timer->deleteLater();
            QTest::keyClick(capture->RootView(), static_cast<Qt::Key>(key));
        });
        timer->start();
        Click(editor, LHotKeyEditor::kChangeKey);
        editor->NativeWindow()->activateWindow();
        Choose(editor, LHotKeyEditor::kCommandList, command);
        Click(editor, kCommandOK);
    });
}

}  // namespace vd::test
