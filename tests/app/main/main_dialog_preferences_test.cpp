// The main window's Preferences command: it opens the Preferences on their
// first page, and what the sheet saved shows in the window when it closes
// (the play volume a user set with a click on the Audio page's slider).
#include <gtest/gtest.h>

#include "app/dialogs/preferences/preferences_dialog.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/app/main/main_dialog_test_support.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/containers/tab_view.h"

namespace {

using namespace vd::test;
using namespace vd::recipienttest;

TEST(MainDialogPreferences, the_command_opens_the_sheet_and_the_window_takes_its_volume) {
    UseFreshDataFolder();
    UseTestSoundCard();
    LSettingsWrite("Settings", "PlayVolume", "0");
    auto dialog = ShowMainDialog();
    int tab = -1;
    bool ran = false;
    WhenNextModal(dialog->NativeWindow(), [&](QWidget* top) {
        ran = true;
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top, 3000));
        if (auto* tabs = top->findChild<LCocoaTabViewImpl*>()) tab = tabs->GetCurrentTab();
        // A click at the slider's left end: its lowest level.
        QWidget* slider = Find(kPrefsPlayVolumeId);
        ASSERT_NE(slider, nullptr);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
        ClickId(kCommandOK);
    });
    dialog->PostCommand(kCommandPreferences);
    ASSERT_EQ(LWaitForCondition([&] { return ran && !QApplication::activeModalWidget(); }, 30000),
              kRunLoopWaitCondition);
    EXPECT_EQ(tab, kLPrefsAudio);
    char stored[kLSettingsTextSize];
    LSettingsRead("Settings", "PlayVolume", "", stored);
    EXPECT_STREQ(stored, "-127");
    EXPECT_EQ(LGetDBEditValue(dialog.get(), MainDialog::kVDVolumeEditId), -127);
}

}  // namespace
