// The archive and dock windows as a user opens them from the main window
// (Ctrl+R and the "Archived Dictations..." item; Ctrl+D with the cable
// method chosen): the archive window's status bar shows the program's name
// and version below its list, and the help button of each window opens its
// own help topic.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <string>

#include "app/main/archive_window.h"
#include "app/main/dock_transfer_window.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "ui/controls/lists/list_view.h"

namespace {

using namespace vd::test;

std::string g_helpTopic;

// Closes the window with its close box when the checks are done, also when
// one of them gave up early.
class ClosedAtEnd {
public:
    explicit ClosedAtEnd(LWindow* window)
        : m_window(window->NativeWindow()) {}
    ~ClosedAtEnd() {
        if (m_window) m_window->close();
    }

private:
    QPointer<QWidget> m_window;
};

class SecondaryWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        UseFreshDataFolder();
        g_helpTopic.clear();
        LInstallHelpTopicOpener([](QWidget*, const char* topic) { g_helpTopic = topic; });
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
    }
    void TearDown() override {
        CloseMainDialog(dialog);
        LInstallHelpTopicOpener(nullptr);
        SettleAndSweep();
    }

    // A key typed into the main window with its list focused.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        dialog->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->NativeWindow()));
        QWidget* list = LGetListViewImpl(dialog.get(), kListId);
        ASSERT_NE(list, nullptr);
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, key, modifiers);
    }

    std::unique_ptr<MainDialog> dialog;
};

TEST_F(SecondaryWindows, ctrl_r_opens_the_archive_with_the_version_below_its_list_and_help_on_its_topic) {
    bool seen = false;
    WhenShown<LArchiveWindow> act([&](LArchiveWindow* w) {
        seen = true;
        ClosedAtEnd closed(w);
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Archived Dictations");
        EXPECT_STREQ(w->StatusBar().Part(0).text, "Vantrel Dictate Digital Dictation Software v 8.02");
        QWidget* bar = Control(w, kStatusBarControlId);
        QWidget* list = Control(w, LArchiveWindow::kList);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        // At the bottom of the window, across it, with the list above it.
        EXPECT_EQ(bar->geometry().bottom() + 1, w->RootView()->height());
        EXPECT_EQ(bar->width(), w->RootView()->width());
        EXPECT_LE(list->geometry().bottom(), bar->geometry().top());
        // Its one part spans the window, whatever size the window came up at.
        EXPECT_EQ(static_cast<int>(w->StatusBar().Part(0).width), w->RootView()->width());
        KeepPicture(w->NativeWindow()->grab().toImage(), "archive_window_status_bar");
        QWidget* help = Control(w, kCommandHelp);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        Click(w, kCommandHelp);
        EXPECT_EQ(g_helpTopic, "archive");
    });
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(WaitWhileRunning([&] { return seen && !QApplication::activeModalWidget(); }, 10000));
}

TEST_F(SecondaryWindows, the_dictation_menu_opens_the_archive_too) {
    bool seen = false;
    WhenShown<LArchiveWindow> act([&](LArchiveWindow* w) {
        seen = true;
        w->NativeWindow()->close();
    });
    QMenuBar* bar = LGetMainMenu();
    ASSERT_NE(bar, nullptr);
    QMenu* menu = LCocoaMenuImpl::getSubmenuByTitle(bar, "&Dictation");
    if (!menu) menu = LCocoaMenuImpl::getSubmenuByTitle(bar, "Dictation");
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = LCocoaMenuImpl::findFirstItem(menu, MainDialog::kVDCommandArchive);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    EXPECT_TRUE(WaitWhileRunning([&] { return seen && !QApplication::activeModalWidget(); }, 10000));
}

TEST_F(SecondaryWindows, ctrl_d_with_the_cable_method_opens_the_dock_window_whose_help_opens_its_topic) {
    LSettingsWrite("Dock", "Method", "0");
    bool seen = false;
    WhenShown<LDockTransferWindow> act([&](LDockTransferWindow* w) {
        seen = true;
        ClosedAtEnd closed(w);
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Dock (Audio Cable)");
        QWidget* help = Control(w, kCommandHelp);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        // Beside, not over, the Restart button.
        EXPECT_FALSE(help->geometry().intersects(Control(w, LDockTransferWindow::kRestart)->geometry()));
        KeepPicture(w->NativeWindow()->grab().toImage(), "dock_window_help_button");
        Click(w, kCommandHelp);
        EXPECT_EQ(g_helpTopic, "dock");
    });
    Key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(WaitWhileRunning([&] { return seen && !QApplication::activeModalWidget(); }, 10000));
}

}  // namespace
