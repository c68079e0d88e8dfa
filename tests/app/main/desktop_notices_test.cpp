// Notices from background work on a real desktop (Xvfb with openbox, keys
// and clicks from xdotool), where focus and stacking are the X server's and
// the window manager's: a notice that comes while the person types notes
// takes none of the keys, stays up without the focus and goes when its OK
// is clicked; one that comes while a menu or the Preferences are open waits
// until they close, and the keys meant for them reach them; one that comes
// while the archive is open comes up over it without bringing the main
// window in front of it, and stays when the archive closes. A send that
// fails in the background shows, raises and activates no window: with the
// main window closed by its close box, another program keeps the focus, its
// keys and its place on top, and the notice stands alone behind it; with the
// main window up under the other program, that program stays over both the
// main window and the notice, which come in front together when the person
// goes back to the main window; with a drop-down open in the Preferences,
// the drop-down and the sheet keep their keys and their place, and the
// notice waits for the sheet.
//
// Each test runs in two parts: on the build's offscreen platform it starts
// the desktop and runs itself again there as a child, which does the work.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/preferences/preferences_pages.h"
#include "dictation/main_window_notify.h"
#include "foundation/child_process.h"
#include "foundation/settings_store.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/ui/controls/paint_test_support.h"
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

// The notices up now, in no order.
std::vector<QMessageBox*> UpNotices() {
    std::vector<QMessageBox*> up;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(top);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName))
            up.push_back(notice);
    return up;
}

QMessageBox* UpNotice() {
    const std::vector<QMessageBox*> up = UpNotices();
    return up.empty() ? nullptr : up.front();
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

// The same for two windows by their X ids.
bool StackedAbove(unsigned long above, unsigned long below) {
    const std::vector<unsigned long> order = Stacking();
    const auto a = std::find(order.begin(), order.end(), above), b = std::find(order.begin(), order.end(), below);
    return a != order.end() && b != order.end() && a > b;
}

// The window the window manager has made active, 0 for none.
unsigned long ActiveWindow() {
    const ToolResult result = RunTool({"xdotool", "getactivewindow"});
    return result.exitCode == 0 ? std::stoul(result.out) : 0;
}

// The X server maps the window (it is on the screen).
bool Mapped(const QWidget* window) {
    const ToolResult result = RunTool({"xwininfo", "-id", std::to_string(window->winId())});
    return result.out.find("Map State: IsViewable") != std::string::npos;
}

// What the person sees: the whole screen, kept as a picture.
void KeepScreen(const char* name) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) KeepPicture(screen->grabWindow(0).toImage(), name);
}

// Another program the person works in: xev's window, which writes each key
// it is given to its output.
class OtherProgram {
public:
    // Its window where the window manager puts it, or at `place`.
    explicit OtherProgram(QRect place = QRect(0, 0, 320, 200))
        : m_place(place) {}
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    ~OtherProgram() {
        if (m_xev.Pid() <= 0 || m_xev.HasEnded()) return;
        ::kill(m_xev.Pid(), SIGTERM);
        m_xev.Wait(nullptr, 5000);
    }

    bool Start() {
        LChildOptions options;
        options.out = LChildStream::kPipe;
        options.err = LChildStream::kNull;
        const std::string geometry = std::to_string(m_place.width()) + "x" + std::to_string(m_place.height()) + "+" +
                                     std::to_string(m_place.x()) + "+" + std::to_string(m_place.y());
        if (!m_xev.Start({"xev", "-event", "keyboard", "-name", "Other program", "-geometry", geometry}, options))
            return false;
        return ::fcntl(m_xev.OutputFd(), F_SETFL, O_NONBLOCK) == 0;
    }
    // Its window (xev names it first), 0 before it has said.
    unsigned long Window() {
        Read();
        const std::size_t at = m_out.find("Outer window is ");
        return at == std::string::npos ? 0 : std::stoul(m_out.substr(at + 16, 12), nullptr, 16);
    }
    // The keys it has been given, in order: letters as themselves, other
    // keys by name in angle brackets.
    std::string Keys() {
        Read();
        std::string keys;
        for (std::size_t at = m_out.find("KeyPress event"); at != std::string::npos;
             at = m_out.find("KeyPress event", at + 1)) {
            const std::size_t sym = m_out.find("(keysym ", at);
            const std::size_t comma = m_out.find(", ", sym);
            const std::size_t end = m_out.find(')', comma);
            if (sym == std::string::npos || comma == std::string::npos || end == std::string::npos) break;
            const std::string name = m_out.substr(comma + 2, end - comma - 2);
            keys += name.size() == 1 ? name : "<" + name + ">";
        }
        return keys;
    }

private:
    void Read() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_xev.OutputFd(), buffer, sizeof buffer)) > 0;)
            m_out.append(buffer, static_cast<std::size_t>(n));
    }

    QRect m_place;
    LChildProcess m_xev;
    std::string m_out;
};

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

    // A background send of the memo fails, told as the send queue's worker
    // tells it: through the window's status area.
    void FailInBackground() {
        dialog->ReportDictationMessage(LDictationReport{memo.fileNumber, "Memo", false}, "Mail host server error.");
    }
    static bool IsBackgroundFailure(const QMessageBox* notice) {
        return notice && notice->informativeText() == "Mail host server error.\nThe dictation \"Memo\" was not sent.";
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

    // "dear" typed in another program, and a background send fails while
    // " sir" follows: every key reaches that program, which stays in front,
    // and the notice is up behind it without the focus, placed as `placed`
    // says; a moment later nothing has changed.
    void AddFailureWhileTypingThere(XSteps& steps, OtherProgram& other, const unsigned long& otherWindow,
                                    std::function<bool()> otherInFront, std::function<bool(QMessageBox*)> placed,
                                    const char* picture) {
        steps.Do("\"dear\" typed there", [] { XDo({"type", "--delay", "60", "dear"}); });
        steps.Add("the other program has it", [&other] { return other.Keys() == "dear"; });
        steps.Do("the send fails", [this] { FailInBackground(); });
        steps.Do("\" sir\" typed slowly", [] { XDo({"type", "--delay", "120", " sir"}); });
        const auto noticeBehind = [&otherWindow, otherInFront, placed] {
            QMessageBox* notice = UpNotice();
            return IsBackgroundFailure(notice) && placed(notice) && !notice->isActiveWindow() && Mapped(notice) &&
                   StackedAbove(otherWindow, notice->winId()) && otherInFront();
        };
        steps.Add("the notice is up behind the other program, without the focus", noticeBehind);
        steps.Add("every key reached the other program", [&other] { return other.Keys() == "dear<space>sir"; });
        steps.Add("a moment: nothing has changed", [&other, noticeBehind, picture] {
            QTest::qWait(1000);
            KeepScreen(picture);
            return noticeBehind() && other.Keys() == "dear<space>sir";
        });
    }

    // Ctrl+, opens the Preferences, and a click on their User page goes
    // into the company's field, which gets the focus.
    void AddPreferencesAtCompany(XSteps& steps, QPointer<QWidget>& sheet, QPointer<QTabBar>& tabs,
                                 QPointer<QLineEdit>& field) {
        steps.Do("Ctrl+, opens the Preferences", [] { XDo({"key", "ctrl+comma"}); });
        steps.Add("the sheet is up and active", [&] {
            sheet = VisibleTopTitled(kPreferencesTitle);
            tabs = sheet ? sheet->findChild<QTabBar*>() : nullptr;
            return tabs && QApplication::activeWindow() == sheet;
        });
        steps.Do("a click on the User tab", [&] { ClickTab(tabs, "User"); });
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
    }
    // A click on the main window's close box: the window hides, the
    // program runs on.
    static void AddCloseByCloseBox(XSteps& steps, QPointer<QWidget>& main) {
        steps.Do("a click on the main window's close box", [&main] {
            // The close box ends the title bar, in the frame's top right corner.
            const QRect frame = main->frameGeometry();
            const int titleBar = main->geometry().top() - frame.top();
            ASSERT_GT(titleBar, 8) << "the window manager's title bar";
            XDo({"mousemove", "--sync", std::to_string(frame.right() - titleBar / 2),
                 std::to_string(frame.top() + titleBar / 2)});
            XDo({"click", "1"});
        });
        steps.Add("the main window hides", [&main] { return main && !main->isVisible() && !Mapped(main); });
    }

    static void ClickTab(QTabBar* tabs, const char* name) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).remove('&') == name) XMoveTo(tabs, tabs->tabRect(i).center());
        XDo({"click", "1"});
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
    AddPreferencesAtCompany(steps, sheet, tabs, field);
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

// The person closed the main window with its close box (the program runs
// on) and types in another program when a background send fails: the other
// program keeps the focus, its place on top and every key; the main window
// stays hidden, and the notice stands alone, behind the other program and
// without the focus, until it is answered.
TEST_F(DesktopNotices, a_failure_while_the_window_is_closed_leaves_another_program_in_front_with_its_keys) {
    if (!child)
        return RunOnDesktop("a_failure_while_the_window_is_closed_leaves_another_program_in_front_with_its_keys");
    VD_REQUIRE_TOOLS("xev", "xwininfo");
    ShowMain();
    QPointer<QWidget> main = dialog->NativeWindow();
    OtherProgram other;
    unsigned long otherWindow = 0;
    // The other program in front, with the focus, and the main window hidden.
    const auto otherInFront = [&] {
        return otherWindow != 0 && ActiveWindow() == otherWindow && !QApplication::activeWindow() && main &&
               !main->isVisible() && !Mapped(main);
    };
    XSteps steps(CloseEverything);
    AddCloseByCloseBox(steps, main);
    steps.Do("another program starts", [&] { ASSERT_TRUE(other.Start()) << "xev"; });
    steps.Add("the other program is active", [&] { return (otherWindow = other.Window()) != 0 && otherInFront(); });
    AddFailureWhileTypingThere(
        steps, other, otherWindow, otherInFront, [](QMessageBox* notice) { return !notice->parentWidget(); },
        "desktop_notices_window_closed");
    AnswerNoticeByClick(steps);
    steps.Add("the main window is still hidden", [&] { return main && !main->isVisible(); });
    Run(steps);
}

// The main window is up, but the person types in another program whose
// window lies over it when a background send fails: the other program keeps
// the focus, every key and its place over the main window and the notice;
// the main window is not raised. The notice is up behind, and comes in front
// with the main window when the person goes back to it.
TEST_F(DesktopNotices, a_failure_while_another_program_is_over_the_window_leaves_it_in_front_with_its_keys) {
    if (!child)
        return RunOnDesktop("a_failure_while_another_program_is_over_the_window_leaves_it_in_front_with_its_keys");
    VD_REQUIRE_TOOLS("xev", "xwininfo");
    ShowMain();
    QPointer<QWidget> main = dialog->NativeWindow();
    // The other program lies over the middle of the main window, where the
    // notice comes; the main window's title bar stays clear.
    const QRect frame = main->frameGeometry();
    OtherProgram other(QRect(frame.center() - QPoint(200, 120), QSize(400, 300)));
    unsigned long otherWindow = 0;
    // The other program active and over the main window, which is still up.
    const auto otherInFront = [&] {
        return otherWindow != 0 && ActiveWindow() == otherWindow && !QApplication::activeWindow() && main &&
               Mapped(main) && StackedAbove(otherWindow, main->winId());
    };
    XSteps steps(CloseEverything);
    steps.Do("another program starts", [&] { ASSERT_TRUE(other.Start()) << "xev"; });
    steps.Add("the other program is active, over the main window",
              [&] { return (otherWindow = other.Window()) != 0 && otherInFront(); });
    AddFailureWhileTypingThere(
        steps, other, otherWindow, otherInFront, [&](QMessageBox* notice) { return notice->parentWidget() == main; },
        "desktop_notices_other_program_over_window");
    steps.Do("a click on the main window's title bar", [&] {
        const int titleBar = main->geometry().top() - frame.top();
        XDo({"mousemove", "--sync", std::to_string(frame.left() + 60), std::to_string(frame.top() + titleBar / 2)});
        XDo({"click", "1"});
    });
    steps.Add("the main window comes in front, the notice over it", [&] {
        QMessageBox* notice = UpNotice();
        return notice && QApplication::activeWindow() && StackedAbove(main->winId(), otherWindow) &&
               StackedAbove(notice->winId(), otherWindow) && StackedAbove(notice, main);
    });
    steps.Add("a moment: the notice is still up", [&] {
        QTest::qWait(500);
        KeepScreen("desktop_notices_back_to_the_window");
        return UpNotice() != nullptr;
    });
    AnswerNoticeByClick(steps);
    Run(steps);
}

// The Preferences are open, a company name typed on their User page, and the
// Audio Input Channel drop-down open when a background send fails: the
// drop-down stays open and takes Down and Return, a second one Escape; the
// sheet stays active over the main window, its OK keeps the company and
// the channel, and the notice comes once the sheet has closed.
TEST_F(DesktopNotices, a_failure_leaves_an_open_drop_down_in_the_preferences_with_its_keys) {
    if (!child) return RunOnDesktop("a_failure_leaves_an_open_drop_down_in_the_preferences_with_its_keys");
    UseTestSoundCard();
    LSettingsWrite("Settings", "RecordDeviceChannel", "0");
    ShowMain();
    QPointer<QWidget> sheet;
    QPointer<QTabBar> tabs;
    QPointer<QLineEdit> company;
    QPointer<QComboBox> channel;
    const auto listOpen = [&] { return channel && channel->view()->isVisible() && QApplication::activePopupWidget(); };
    // The sheet is active and over the main window, and no notice is up.
    const auto sheetInFront = [&] {
        return sheet && QApplication::activeWindow() == sheet && StackedAbove(sheet, dialog->NativeWindow()) &&
               !UpNotice();
    };
    XSteps steps(CloseEverything);
    AddPreferencesAtCompany(steps, sheet, tabs, company);
    steps.Do("the field emptied, \"Case 12\" typed", [&] {
        company->clear();
        XDo({"type", "--delay", "60", "Case 12"});
    });
    steps.Add("the field has it", [&] { return company && company->text() == "Case 12"; });
    steps.Do("a click on the Audio tab", [&] { ClickTab(tabs, "Audio"); });
    steps.Add("the channel's drop-down shows, with two channels", [&] {
        for (QComboBox* box : sheet ? sheet->findChildren<QComboBox*>() : QList<QComboBox*>())
            if (box->isVisible() && LViewTag(box) == kPrefsRecordChannelId) channel = box;
        return channel && channel->count() >= 2 && channel->currentIndex() == 0;
    });
    steps.Do("a click on the drop-down", [&] {
        XMoveTo(channel, channel->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the drop-down opens", listOpen);
    steps.Do("the send fails", [&] { FailInBackground(); });
    steps.Add("a moment: the drop-down stays open, the sheet in front", [&] {
        QTest::qWait(1000);
        KeepScreen("desktop_notices_drop_down_open");
        return listOpen() && sheetInFront();
    });
    steps.Do("Down, then Return", [] { XDo({"key", "--delay", "150", "Down", "Return"}); });
    steps.Add("Return picks the second channel and closes the drop-down", [&] {
        return channel && !channel->view()->isVisible() && channel->currentIndex() == 1 && sheetInFront();
    });
    steps.Do("a second click on the drop-down", [&] {
        XMoveTo(channel, channel->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the drop-down opens again", listOpen);
    steps.Do("Escape", [] { XDo({"key", "Escape"}); });
    steps.Add("Escape closes the drop-down only", [&] {
        QTest::qWait(500);
        return channel && !channel->view()->isVisible() && channel->currentIndex() == 1 && sheetInFront();
    });
    steps.Do("a click on OK", [&] {
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove('&') == "OK") XMoveTo(button, button->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("the sheet closes", [] { return !VisibleTopTitled(kPreferencesTitle); });
    steps.Add("the notice comes up once the sheet has gone", [] { return IsBackgroundFailure(UpNotice()); });
    AnswerNoticeByClick(steps);
    Run(steps);
    char stored[kLSettingsTextSize] = {};
    LSettingsRead("UserInfo", "Company", "", stored);
    EXPECT_STREQ(stored, "Case 12");
    EXPECT_EQ(LSettingsRead("Settings", "RecordDeviceChannel", "", stored) ? std::string(stored) : "", "1");
}

// Two background sends fail while the main window is closed: their notices
// stand alone, each clear of the other's title line. The person brings the
// window back (the tray menu's Show Window, as a second start does): the
// notices come in front of it, unanswered, and stay there when the person
// clicks into the window.
TEST_F(DesktopNotices, notices_that_came_with_the_window_closed_stand_in_front_of_it_once_it_is_back) {
    if (!child) return RunOnDesktop("notices_that_came_with_the_window_closed_stand_in_front_of_it_once_it_is_back");
    VD_REQUIRE_TOOLS("xwininfo");
    ShowMain();
    QPointer<QWidget> main = dialog->NativeWindow();
    // The notices bottom to top, as the window manager stacks them.
    const auto stacked = [] {
        std::vector<QMessageBox*> up = UpNotices();
        std::sort(up.begin(), up.end(), [](QMessageBox* a, QMessageBox* b) { return StackedAbove(b, a); });
        return up;
    };
    // Both notices are mapped, and the upper one leaves the title line of
    // the one under it clear.
    const auto bothReadable = [stacked] {
        const std::vector<QMessageBox*> up = stacked();
        if (up.size() != 2 || !Mapped(up[0]) || !Mapped(up[1]) || !StackedAbove(up[1], up[0])) return false;
        const QPoint apart = up[1]->frameGeometry().topLeft() - up[0]->frameGeometry().topLeft();
        const int titleBar = up[0]->geometry().top() - up[0]->frameGeometry().top();
        return titleBar > 8 && (apart.x() >= titleBar || apart.y() >= titleBar);
    };
    const auto inFrontOfMain = [&] {
        const std::vector<QMessageBox*> up = UpNotices();
        return main && main->isVisible() && Mapped(main) && up.size() == 2 &&
               std::all_of(up.begin(), up.end(), [&](QMessageBox* notice) {
                   return notice->parentWidget() == main && !notice->isActiveWindow() && StackedAbove(notice, main);
               });
    };
    XSteps steps(CloseEverything);
    AddCloseByCloseBox(steps, main);
    steps.Do("two sends fail", [&] {
        FailInBackground();
        dialog->ReportDictationMessage(LDictationReport{letter.fileNumber, "Letter", false}, "Mail host server error.");
    });
    steps.Add("both notices stand alone, each readable", [&, bothReadable] {
        const std::vector<QMessageBox*> up = UpNotices();
        return bothReadable() && !up[0]->parentWidget() && !up[1]->parentWidget() && !main->isVisible();
    });
    steps.Add("a moment: they stay so", [&, bothReadable] {
        QTest::qWait(500);
        KeepScreen("desktop_notices_alone_with_the_window_closed");
        return bothReadable() && !main->isVisible();
    });
    steps.Do("Show Window from the tray menu", [&] { dialog->OnCommand(MainDialog::kVDCommandShowWindow, 0); });
    steps.Add("the window is back and active, the notices in front of it, each readable",
              [&, inFrontOfMain, bothReadable] {
                  return QApplication::activeWindow() == main && inFrontOfMain() && bothReadable();
              });
    steps.Add("a moment: nothing has changed", [&, inFrontOfMain] {
        QTest::qWait(800);
        KeepScreen("desktop_notices_window_brought_back");
        return QApplication::activeWindow() == main && inFrontOfMain();
    });
    steps.Do("a click into the window's list", [&] {
        QWidget* list = LGetControl(dialog->RootView(), kListId);
        ASSERT_TRUE(list);
        XMoveTo(list, QPoint(20, list->height() - 20));
        XDo({"click", "1"});
    });
    steps.Add("the notices stay in front of the window", [&, inFrontOfMain] {
        QTest::qWait(500);
        return inFrontOfMain();
    });
    steps.Do("a click on the upper notice's OK", [stacked] {
        QAbstractButton* ok = stacked().back()->buttons().front();
        XMoveTo(ok, ok->rect().center());
        XDo({"click", "1"});
    });
    steps.Add("one notice is left", [] { return UpNotices().size() == 1; });
    AnswerNoticeByClick(steps);
    Run(steps);
}

// A background send of the memo failed and its notice is up; the send goes
// later by itself (the send job tells the window): the notice goes, as it
// no longer says what is so.
TEST_F(DesktopNotices, the_not_sent_notice_goes_once_the_dictation_is_sent) {
    if (!child) return RunOnDesktop("the_not_sent_notice_goes_once_the_dictation_is_sent");
    VD_REQUIRE_TOOLS("xwininfo");
    ShowMain();
    QPointer<QMessageBox> notice;
    XSteps steps(CloseEverything);
    steps.Do("the send fails", [&] { FailInBackground(); });
    steps.Add("its notice is up", [&] {
        notice = UpNotice();
        return IsBackgroundFailure(notice) && Mapped(notice);
    });
    steps.Add("a moment: it stays", [&] {
        QTest::qWait(800);
        KeepScreen("desktop_notices_not_sent");
        return notice && Mapped(notice);
    });
    steps.Do("the memo is sent by a later try", [&] { LPostDictationSent(memo.fileNumber); });
    steps.Add("the notice goes", [&] { return !notice && !UpNotice(); });
    steps.Add("a moment: the window is as it was", [&] {
        QTest::qWait(500);
        KeepScreen("desktop_notices_sent_after_all");
        return !UpNotice() && dialog->NativeWindow()->isVisible();
    });
    Run(steps);
}

}  // namespace
