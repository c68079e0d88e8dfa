// Pop-ups on a real desktop (Xvfb with openbox, pointer and keys from
// xdotool), where grabs and focus are the X server's and not the offscreen
// platform's: the context menu of Archived Dictations, opened inside the
// archive's modal run, follows the pointer, takes its click and closes with
// Escape; an open pull-down list in the Preferences takes its own Escape and
// Return, and neither closes the sheet nor presses its OK; Ctrl+, opens the
// Preferences wherever the focus is in the main window.
//
// Each test runs in two parts: on the build's offscreen platform it starts
// the desktop and runs itself again there as a child, which does the work.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <string>

#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/main/archive_window.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/lists/list_view.h"
#include "ui/window/view_commands.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/app/main/x_desktop_fixture.h"

namespace {

using namespace vd::test;

constexpr const char* kPreferencesTitle = "Vantrel Dictate Preferences";
// The command that opens the Preferences on their "Creation" page.
constexpr std::uint32_t kPreferencesCreation = 3005;

// In the parent: runs the same test as a child on a private desktop.
void RunOnDesktop(const char* test) {
    XDesktop desktop;
    ASSERT_EQ(desktop.Start(), "");
    EXPECT_EQ(desktop.RunTest(std::string("DesktopPopups.") + test), 0) << "the child failed or hung";
}

// The control with the tag inside the top-level widget.
QWidget* Tagged(QWidget* top, std::int64_t id) {
    for (QWidget* child : top ? top->findChildren<QWidget*>() : QList<QWidget*>())
        if (LViewTag(child) == id && child->isVisible()) return child;
    return nullptr;
}

class DesktopPopups : public XDesktopWindowTest {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("Xvfb", "openbox", "xdotool");
        XDesktopWindowTest::SetUp();
    }
};

// The guard of these tests' own runs: a child that ran no test (a name
// renamed on one side only) ends with 0 all the same, and fails its parent.
TEST_F(DesktopPopups, a_child_that_runs_no_test_fails_its_parent) {
    if (child) return;  // never run by this name in a child
    XDesktop desktop;
    ASSERT_EQ(desktop.Start(), "");
    int code = 0;
    EXPECT_NONFATAL_FAILURE(code = desktop.RunTest("DesktopPopups.no_test_of_this_name"),
                            "the child ran 0 tests for the name DesktopPopups.no_test_of_this_name, not one");
    EXPECT_EQ(code, 1);
}

TEST_F(DesktopPopups, the_archives_context_menu_follows_the_pointer_and_takes_escape_and_clicks) {
    if (!child) return RunOnDesktop("the_archives_context_menu_follows_the_pointer_and_takes_escape_and_clicks");
    LDictation sent;
    sent.SetName("Letter");
    sent.header.recipient = kLRecipientNone;
    sent.header.sentTime = 1700000000;
    std::snprintf(sent.header.statusText, sizeof sent.header.statusText, "Sent");
    ASSERT_TRUE(sent.Save());
    ASSERT_TRUE(sent.MoveToFolder(LGetSendFolder())) << sent.Result().Text();
    ASSERT_TRUE(sent.Save());
    const std::string record = sent.recordPath;
    ShowMain();

    QWidget* archive = nullptr;
    LCocoaListViewImpl* list = nullptr;
    QMenu* menu = nullptr;
    QAction* remove = nullptr;
    auto menuOpen = [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    };
    auto rightClickRow = [&] {
        const QRect cell = list->visualRect(list->model()->index(0, 2));
        XMoveTo(list->viewport(), cell.center());
        XDo({"click", "3"});
    };
    XSteps steps(CloseEverything);
    steps.Do("Ctrl+R opens the archive", [] { XDo({"key", "ctrl+r"}); });
    steps.Add("the archive is up and active", [&] {
        archive = VisibleTopTitled("Archived Dictations");
        if (!archive || QApplication::activeWindow() != archive) return false;
        for (LCocoaListViewImpl* view : archive->findChildren<LCocoaListViewImpl*>())
            if (view->isVisible() && view->model()->rowCount() == 1) list = view;
        return list != nullptr;
    });
    steps.Do("a right-click on the row", rightClickRow);
    steps.Add("the menu opens", menuOpen);
    steps.Do("Escape", [] { XDo({"key", "Escape"}); });
    steps.Add("Escape closes the menu and only the menu",
              [&] { return !QApplication::activePopupWidget() && archive->isVisible(); });
    steps.Do("a second right-click on the row", rightClickRow);
    steps.Add("the menu opens again", menuOpen);
    steps.Do("the pointer over \"Delete dictation(s)\"", [&] {
        for (QAction* action : menu->actions())
            if (action->text().remove('&') == "Delete dictation(s)") remove = action;
        ASSERT_NE(remove, nullptr);
        XMoveTo(menu, menu->actionGeometry(remove).center());
    });
    steps.Add("the item under the pointer is the active one", [&] { return menu->activeAction() == remove; });
    steps.Do("a click on it", [] { XDo({"click", "1"}); });
    steps.Add("the click deletes: it asks first", [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() && !QApplication::activePopupWidget() &&
               box->informativeText().startsWith("Are you sure you want to delete");
    });
    steps.Do("Escape answers Cancel", [] { XDo({"key", "Escape"}); });
    steps.Add("the box goes, the archive stays",
              [&] { return QApplication::activeModalWidget() == archive && archive->isVisible(); });
    steps.Do("Escape in the archive", [] { XDo({"key", "Escape"}); });
    steps.Add("the archive closes", [&] { return !VisibleTopTitled("Archived Dictations"); });
    Run(steps);
    // Cancel kept the dictation.
    EXPECT_TRUE(LFileExists(record.c_str()));
}

TEST_F(DesktopPopups, an_open_pull_down_list_takes_its_own_escape_and_return) {
    if (!child) return RunOnDesktop("an_open_pull_down_list_takes_its_own_escape_and_return");
    LSettingsDelete("Settings", "DefaultPriority");
    ShowMain();

    // The sheet's widgets go when a stray key closes it.
    QPointer<QWidget> sheet;
    QPointer<QComboBox> priority;
    auto clickList = [&] {
        if (priority && XMoveTo(priority, priority->rect().center())) XDo({"click", "1"});
    };
    auto listOpen = [&] { return priority && priority->view()->isVisible(); };
    XSteps steps(CloseEverything);
    steps.Do("the Preferences on their Creation page", [&] { dialog->PostCommand(kPreferencesCreation); });
    steps.Add("the sheet is up and active", [&] {
        sheet = VisibleTopTitled(kPreferencesTitle);
        priority = qobject_cast<QComboBox*>(Tagged(sheet, kPrefsPriorityId));
        return priority && QApplication::activeWindow() == sheet;
    });
    steps.Do("a click on the default priority's list", clickList);
    steps.Add("the list opens", listOpen);
    steps.Do("Escape", [] { XDo({"key", "Escape"}); });
    steps.Add("Escape closes the list", [&] { return !listOpen(); });
    steps.Do("a moment for a stray Cancel", [] { QTest::qWait(500); });
    steps.Add(
        "the sheet is still open", [&] { return sheet && VisibleTopTitled(kPreferencesTitle) == sheet; }, 1000);
    steps.Do("a second click on the list", clickList);
    steps.Add("the list opens again", listOpen);
    steps.Do("Down, then Return", [] { XDo({"key", "Down", "Return"}); });
    steps.Add("Return picks \"High\" and closes the list",
              [&] { return !listOpen() && priority && priority->currentText() == "High"; });
    steps.Do("a moment for a stray OK", [] { QTest::qWait(500); });
    steps.Add(
        "the sheet is still open", [&] { return sheet && VisibleTopTitled(kPreferencesTitle) == sheet; }, 1000);
    steps.Do("Escape with the list closed", [] { XDo({"key", "Escape"}); });
    steps.Add("the sheet closes", [&] { return !VisibleTopTitled(kPreferencesTitle); });
    Run(steps);
    // The sheet was cancelled: the picked priority was never stored.
    char stored[kLSettingsTextSize];
    EXPECT_STREQ(LSettingsRead("Settings", "DefaultPriority", "(none)", stored) ? stored : "(none)", "(none)");
}

TEST_F(DesktopPopups, ctrl_comma_opens_the_preferences_wherever_the_focus_is_in_the_main_window) {
    if (!child) return RunOnDesktop("ctrl_comma_opens_the_preferences_wherever_the_focus_is_in_the_main_window");
    VD_REQUIRE_TOOLS("sox");
    MakeDictation("Memo", 50, "", 2.0);
    ShowMain();
    ClickRow(dialog.get(), RowNamed(dialog.get(), "Memo"));
    ASSERT_NE(dialog->GetSelectedDictation(), nullptr);

    XSteps steps(CloseEverything);
    // Ctrl+, opens the sheet, Escape closes it.
    auto ctrlComma = [&steps] {
        steps.Do("Ctrl+,", [] { XDo({"key", "ctrl+comma"}); });
        steps.Add("the Preferences open", [] {
            QWidget* sheet = VisibleTopTitled(kPreferencesTitle);
            return sheet && QApplication::activeWindow() == sheet;
        });
        steps.Do("Escape", [] { XDo({"key", "Escape"}); });
        steps.Add("they close", [] { return !VisibleTopTitled(kPreferencesTitle); });
    };
    for (std::int64_t id : {kLDictationListControlId, MainDialog::kVDNotesViewId, MainDialog::kVDVolumeEditId,
                            MainDialog::kVDPositionSliderId, std::int64_t{MainDialog::kVDCommandPlay}}) {
        steps.Add("the focus on the control", [this, id] {
            QWidget* control = LGetControl(dialog->RootView(), id);
            if (LCocoaListViewImpl* list = LGetListViewImpl(dialog.get(), id)) control = list;
            if (!control || QApplication::activeWindow() != dialog->NativeWindow()) return false;
            control->setFocus(Qt::OtherFocusReason);
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == control || control->isAncestorOf(focus));
        });
        ctrlComma();
    }
    steps.Add("no control holding the focus", [this] {
        if (QApplication::activeWindow() != dialog->NativeWindow()) return false;
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        return QApplication::focusWidget() == nullptr;
    });
    ctrlComma();
    Run(steps);
}

}  // namespace
