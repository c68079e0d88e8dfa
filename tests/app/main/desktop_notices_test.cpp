// Notices from background work on a real desktop (Xvfb with openbox, keys
// and clicks from xdotool), where focus and stacking are the X server's and
// the window manager's: a notice that comes while the person types notes
// takes none of the keys, stays up without the focus and goes when its OK
// is clicked; one that comes while a menu or the Preferences are open waits
// until they close, and the keys meant for them reach them; one that comes
// while the archive is open comes up over it without bringing the main
// window in front of it, and stays when the archive closes.
//
// Each test runs in two parts: on the build's offscreen platform it starts
// the desktop and runs itself again there as a child, which does the work.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>

#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/preferences/preferences_pages.h"
#include "foundation/settings_store.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/associated_data.h"
#include "ui/window/message_box.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/app/main/x_desktop_fixture.h"

namespace {

using namespace vd::test;

constexpr const char* kPreferencesTitle = "Vantrel Dictate Preferences";
constexpr const char* kArchiveTitle = "Archived Dictations";
constexpr const char* kNoticeText = "Mail host server error: the dictation \"Memo\" was not sent.";

void RunOnDesktop(const char* test) {
    XDesktop desktop;
    ASSERT_EQ(desktop.Start(), "");
    EXPECT_EQ(desktop.RunTest(std::string("DesktopNotices.") + test), 0) << "the child failed or hung";
}

QMessageBox* UpNotice() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(top);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName))
            return notice;
    return nullptr;
}

// The client windows bottom to top, as the window manager stacks them.
std::vector<unsigned long> Stacking() {
    const ToolResult result = RunTool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    std::vector<unsigned long> windows;
    const std::size_t hash = result.out.find('#');
    if (hash == std::string::npos) return windows;
    std::string list = result.out.substr(hash + 1);
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream in(list);
    std::string id;
    while (in >> id)
        windows.push_back(std::stoul(id, nullptr, 16));
    return windows;
}

// Whether the window manager stacks the window `above` over `below`.
bool StackedAbove(const QWidget* above, const QWidget* below) {
    const std::vector<unsigned long> order = Stacking();
    const auto find = [&](const QWidget* w) {
        return std::find(order.begin(), order.end(), static_cast<unsigned long>(w->winId())) - order.begin();
    };
    const auto a = find(above), b = find(below);
    return a < static_cast<long>(order.size()) && b < static_cast<long>(order.size()) && a > b;
}

class DesktopNotices : public XDesktopWindowTest {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("Xvfb", "openbox", "xdotool", "xprop", "sox");
        XDesktopWindowTest::SetUp();
        if (!child) return;
        LSettingsWrite("Settings", "ViewNotes", "1");
        memo = MakeDictation("Memo", 50, "", 2.0);
        letter = MakeDictation("Letter", 50, "", 2.0);
    }

    // A background send's failure told now, as the send queue tells it.
    void Fail() {
        LMessageBoxNotice(
            dialog.get(), [] { return std::string(kNoticeText); }, nullptr, kMessageBoxCritical);
    }

    // The notice is up, has not got the focus, and the window is still active.
    std::function<bool()> NoticeUpBeside(std::function<QWidget*()> active) {
        return [active] {
            QMessageBox* notice = UpNotice();
            return notice && notice->informativeText() == kNoticeText && !notice->isActiveWindow() &&
                   QApplication::activeWindow() == active();
        };
    }

    // A click on the notice's OK: it goes.
    void AnswerNoticeByClick(XSteps& steps) {
        steps.Add("a moment: the notice stays unanswered", [] { return QTest::qWait(1500), UpNotice() != nullptr; });
        steps.Do("a click on the notice's OK", [] {
            QMessageBox* notice = UpNotice();
            ASSERT_TRUE(notice);
            QAbstractButton* ok = notice->buttons().front();
            XMoveTo(ok, ok->rect().center());
            XDo({"click", "1"});
        });
        steps.Add("the notice goes", [] { return UpNotice() == nullptr; });
    }

    MadeDictation memo, letter;
};

TEST_F(DesktopNotices, notes_typed_while_a_notice_comes_keep_every_key) {
    if (!child) return RunOnDesktop("notes_typed_while_a_notice_comes_keep_every_key");
    ShowMain();
    ClickRow(dialog.get(), RowNamed(dialog.get(), "Letter"));
    QPointer<QWidget> notes = LGetControl(dialog->RootView(), MainDialog::kVDNotesViewId);
    ASSERT_TRUE(notes && notes->isVisible());
    const std::string typed = "The follow up is booked for Tuesday";

    XSteps steps(CloseEverything);
    steps.Do("a click into the notes", [&] {
        XMoveTo(notes, notes->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the notes have the focus", [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == notes || notes->isAncestorOf(focus));
    });
    steps.Do("\"The follow\" typed", [&] { XDo({"type", "--delay", "60", typed.substr(0, 10)}); });
    steps.Do("the send fails", [&] { Fail(); });
    steps.Add("the notice is up beside the main window, which keeps the focus",
              NoticeUpBeside([&] { return dialog->NativeWindow(); }));
    steps.Do("the rest typed", [&] { XDo({"type", "--delay", "60", typed.substr(10)}); });
    steps.Add("the notice is still up without the focus", NoticeUpBeside([&] { return dialog->NativeWindow(); }));
    AnswerNoticeByClick(steps);
    Run(steps);
    dialog->CommitNotes();
    EXPECT_EQ(RecordField(letter.record, "notes"), typed);
}

TEST_F(DesktopNotices, a_notice_waits_for_an_open_menu_whose_keys_stay_its_own) {
    if (!child) return RunOnDesktop("a_notice_waits_for_an_open_menu_whose_keys_stay_its_own");
    ShowMain();
    QMenuBar* bar = dialog->NativeWindow()->findChild<QMenuBar*>();
    ASSERT_TRUE(bar && !bar->actions().isEmpty());
    QAction* first = bar->actions().front();
    QPointer<QMenu> menu = first->menu();
    ASSERT_TRUE(menu && menu->actions().size() >= 2);
    // The item that Up reaches in a menu just opened: its last.
    QAction* last = nullptr;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()) last = action;
    ASSERT_TRUE(last);

    XSteps steps(CloseEverything);
    steps.Do("a click on the first menu's title", [&] {
        XMoveTo(bar, bar->actionGeometry(first).center());
        XDo({"click", "1"});
    });
    steps.Add("the menu is open", [&] { return menu && menu->isVisible() && QApplication::activePopupWidget(); });
    steps.Do("the send fails", [&] { Fail(); });
    steps.Add("no notice over the open menu", [&] { return QTest::qWait(800), !UpNotice() && menu->isVisible(); });
    steps.Do("Up", [] { XDo({"key", "Up"}); });
    steps.Add("Up reaches the menu's last item, and the menu stays open",
              [&] { return menu->isVisible() && menu->activeAction() == last && !UpNotice(); });
    steps.Do("Escape", [] { XDo({"key", "Escape"}); });
    steps.Add("the menu closes", [&] { return !menu->isVisible() && !QApplication::activePopupWidget(); });
    steps.Add("the notice comes up after the menu, without the focus",
              NoticeUpBeside([&] { return dialog->NativeWindow(); }));
    AnswerNoticeByClick(steps);
    Run(steps);
}

TEST_F(DesktopNotices, a_notice_waits_for_the_preferences_whose_fields_keep_every_key) {
    if (!child) return RunOnDesktop("a_notice_waits_for_the_preferences_whose_fields_keep_every_key");
    ShowMain();
    QPointer<QWidget> sheet;
    QPointer<QLineEdit> field;
    XSteps steps(CloseEverything);
    QPointer<QTabBar> tabs;
    steps.Do("Ctrl+, opens the Preferences", [] { XDo({"key", "ctrl+comma"}); });
    steps.Add("the sheet is up and active", [&] {
        sheet = VisibleTopTitled(kPreferencesTitle);
        tabs = sheet ? sheet->findChild<QTabBar*>() : nullptr;
        return tabs && QApplication::activeWindow() == sheet;
    });
    steps.Do("a click on the User tab", [&] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).remove('&') == "User") XMoveTo(tabs, tabs->tabRect(i).center());
        XDo({"click", "1"});
    });
    steps.Add("the company's field shows", [&] {
        for (QLineEdit* edit : sheet ? sheet->findChildren<QLineEdit*>() : QList<QLineEdit*>())
            if (edit->isVisible() && LViewTag(edit) == kPrefsCompanyId) field = edit;
        return field != nullptr;
    });
    steps.Do("a click into the field", [&] {
        XMoveTo(field, field->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the field has the focus", [&] { return field && QApplication::focusWidget() == field; });
    steps.Do("the field emptied", [&] { field->clear(); });
    steps.Do("\"Case\" typed", [] { XDo({"type", "--delay", "60", "Case"}); });
    steps.Do("the send fails", [&] { Fail(); });
    steps.Do("\" 12 slowly\" typed", [] { XDo({"type", "--delay", "120", " 12 slowly"}); });
    std::string typedThere;
    steps.Add("every key reached the field, and no notice came over the sheet", [&] {
        if (field) typedThere = field->text().toStdString();
        return typedThere == "Case 12 slowly" && !UpNotice() && QApplication::activeWindow() == sheet;
    });
    steps.Do("a click on OK", [&] {
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove('&') == "OK") XMoveTo(button, button->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the sheet closes", [] { return !VisibleTopTitled(kPreferencesTitle); });
    steps.Add("the notice comes up once the sheet has gone", [] { return UpNotice() != nullptr; });
    AnswerNoticeByClick(steps);
    Run(steps);
    EXPECT_EQ(typedThere, "Case 12 slowly");
    char stored[kLSettingsTextSize] = {};
    LSettingsRead("UserInfo", "Company", "", stored);
    EXPECT_STREQ(stored, "Case 12 slowly");
}

TEST_F(DesktopNotices, a_notice_comes_over_the_archive_without_raising_the_main_window) {
    if (!child) return RunOnDesktop("a_notice_comes_over_the_archive_without_raising_the_main_window");
    ShowMain();
    QPointer<QWidget> archive;
    XSteps steps(CloseEverything);
    steps.Do("Ctrl+R opens the archive", [] { XDo({"key", "ctrl+r"}); });
    steps.Add("the archive is up, active and over the main window", [&] {
        archive = VisibleTopTitled(kArchiveTitle);
        return archive && QApplication::activeWindow() == archive && StackedAbove(archive, dialog->NativeWindow());
    });
    steps.Do("the send fails", [&] { Fail(); });
    steps.Add("the notice comes up over the archive, which keeps the focus",
              NoticeUpBeside([&] { return archive.data(); }));
    steps.Add("a moment: the main window stays behind the archive", [&] {
        QTest::qWait(1000);
        QMessageBox* notice = UpNotice();
        return archive && notice && StackedAbove(archive, dialog->NativeWindow()) && StackedAbove(notice, archive);
    });
    // It can be answered there: the archive does not keep its clicks.
    AnswerNoticeByClick(steps);
    steps.Do("the next send fails", [&] { Fail(); });
    steps.Add("its notice comes up over the archive too", NoticeUpBeside([&] { return archive.data(); }));
    steps.Do("Escape closes the archive", [] { XDo({"key", "Escape"}); });
    steps.Add("the archive closes", [] { return !VisibleTopTitled(kArchiveTitle); });
    steps.Add("the notice is still up", [] { return QTest::qWait(500), UpNotice() != nullptr; });
    AnswerNoticeByClick(steps);
    Run(steps);
}

}  // namespace
