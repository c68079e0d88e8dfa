// Shared by the main window's tests: the window made and shown as the
// program shows it, its controls found by id, clicked as a user clicks, and
// the test sound card of the audio tests as its record and play device.
// Controls are found and clicked with the dialog tests' Control and Click.
#pragma once

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

#include "app/main/main_dialog.h"
#include "dictation/data_folders.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/cocoa_window.h"

namespace vd::test {

// A fresh working data folder for the window to list.
inline void UseFreshDataFolder() {
    LSettingsWrite("Settings", "WorkingDataFolder", (MakeTempDir("data") + "/Vantrel").c_str());
    LSetUpWorkingFoldersAgainForTesting();
}

// The main window, made and shown by the frame, at the size in pixels; its
// close opens no page and asks nothing.
inline std::unique_ptr<MainDialog> ShowMainDialog(int width = 800, int height = 600) {
    GuiApp();
    PresetFeedbackDone();
    auto dialog = std::make_unique<MainDialog>();
    if (!dialog->Init(0, nullptr)) {
        // A frame that cannot set itself up yet: the window as the frame would make it.
        if (!dialog->RootView()) dialog->CreateNativeWindowResizable(width, height, nullptr);
        dialog->FinishCreate(kPlacementCenterOnScreen, true);
    }
    dialog->Show(true);
    dialog->SetSize(width, height);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog->NativeWindow()));
    int w = 0, h = 0;
    dialog->GetClientSize(w, h);
    dialog->OnResize(w, h);
    LWaitForCondition([] { return false; }, 50);
    return dialog;
}

}  // namespace vd::test
