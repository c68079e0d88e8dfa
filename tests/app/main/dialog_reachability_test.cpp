// Every dialog and window of the program, opened from the place a user opens
// it from: the menu item, toolbar button, key, list action or button of
// another dialog, or the start-up step that shows it. Each row of the table
// names the window (by its title), that place, and the steps a user takes to
// get there from the main window; the row passes when the window comes up.
// Everything that opened is closed again the way a user closes it (its close
// box), innermost first.
//
// A window the program defines but that nothing opens yet is in the table
// too, with the reason: such a row passes only while the window stays out of
// reach, so the day something opens it the row fails and asks for its entry
// in kNotYetReachable to go.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/controllers/controller_command_map.h"
#include "app/dialogs/controllers/controller_options_page.h"
#include "app/dialogs/controllers/controller_wizard.h"
#include "app/dialogs/preferences/hot_key_editor.h"
#include "app/dialogs/preferences/hot_key_options_page.h"
#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/dialogs/recipients/recipient_properties.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "app/dialogs/about/update_language_offer.h"
#include "app/main/archive_window.h"
#include "app/main/crash_detection.h"
#include "app/main/frame_services.h"
#include "app/main/main_window.h"
#include "app/main/startup.h"
#include "app/tasks/dictation_tasks.h"
#include "dictation/sending/recipient_access.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/install/version_server_support.h"
#include "tests/platform/hotkeys/x_test_server.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/lists/list_view.h"

namespace {

using namespace vd::test;

// Rows whose window nothing opens yet, with the reason. Empty a row's entry
// once something opens its window.
const std::map<std::string, std::string> kNotYetReachable = {
    {"Select Color", "no window of the program asks for a colour (the colour panel has no caller)"},
    {"Preset Name", "no window of the program lists the effects, whose presets it names"},
    {"Save Preset(s)", "no window of the program lists the effects, whose presets it saves"},
    {"Import a Preset", "no window of the program lists the effects, whose presets it imports"},
};

// The Hot-Keys page offers its keys only where hot keys can be had: an X
// server of the test's own.
void UseXServerForHotKeys() {
    // The server is a function-local static, so it starts on the first hot-key row and stays up
    // for the rest of the process; later rows that call this reuse the same display instead of
    // starting another.
    static std::unique_ptr<XTestServer> server;
    if (!server) server = std::make_unique<XTestServer>();
    // An empty display name means the server never came up; the fatal assertion returns from this
    // helper only, and the row's test is marked failed.
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    UseTestXServerForHotKeys(*server);
}

// ---- acting as a user ---------------------------------------------------------------------

// The LWindow holding the widget's window (the dialog of a modal widget).
LWindow* WindowOf(QWidget* top) {
    // Null in, null out, so a caller can pass whatever window lookup it has without checking it
    // first.
    if (!top) return nullptr;
    // The widget itself is tried first; failing that, the first descendant (in findChildren order)
    // whose LWindow is ready stands for it, which is how a modal widget wrapping a dialog's view
    // finds that dialog.
    if (LWindow* window = LGetWindowFromView(top)) return window;
    for (QWidget* child : top->findChildren<QWidget*>())
        if (LWindow* window = LGetWindowFromView(child); window && window->IsReady()) return window;
    return nullptr;
}

// The control with the id in the window or any pane of it.
QWidget* FindControl(QWidget* top, std::int64_t id) {
    // The window's own root view is searched first, and a control found there is returned even if
    // hidden, so it wins over a control with the same id in a pane.
    if (LWindow* window = WindowOf(top))
        if (QWidget* control = LGetControl(window->RootView(), id)) return control;
    // Panes are descendants that are themselves an LWindow's view, such as a tab's page; here only
    // a visible control counts, so the page of the shown tab supplies the match.
    for (QWidget* child : top->findChildren<QWidget*>())
        if (LWindow* pane = LGetWindowFromView(child))
            if (QWidget* control = LGetControl(pane->RootView(), id); control && control->isVisible()) return control;
    return nullptr;
}

void ClickControl(QWidget* top, std::int64_t id) {
    // A missing or disabled control fails the assertion and returns before any click is posted, so
    // the row's step does nothing and the row later counts as not reached.
    QWidget* control = FindControl(top, id);
    ASSERT_NE(control, nullptr) << "no control " << id << " in \"" << top->windowTitle().toStdString() << "\"";
    ASSERT_TRUE(control->isEnabled()) << "control " << id << " is disabled";
    // A modal loop the click starts returns only once its window has gone.
    QTimer::singleShot(0, control,
                       [control] { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); });
}

// Replaces the text of an input as typed.
void TypeInto(QWidget* top, std::int64_t id, const char* text) {
    QWidget* input = FindControl(top, id);
    ASSERT_NE(input, nullptr) << "no input " << id;
    // Focus first so the shortcut and keys below go to this input and not to whatever held the
    // focus.
    input->setFocus();
    // Ctrl+A selects the whole existing text and Delete removes it, so the typed text replaces,
    // rather than adds to, what the page filled in; keyClicks then types one character at a time,
    // as a user does.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Delete);
    QTest::keyClicks(input, text);
}

void ClickTab(QWidget* top, const char* label) {
    // Labels are compared with their '&' mnemonic markers removed; the first matching tab over all
    // tab bars of the window is clicked.
    for (QTabBar* bar : top->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove('&') == label) {
                // The click is direct, not posted: switching a tab starts no modal loop, and the
                // 50 ms wait lets the new page show before the step's next action looks for its
                // controls.
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                QTest::qWait(50);
                return;
            }
    // A nonfatal failure: the step carries on against whatever page is showing.
    ADD_FAILURE() << "no tab \"" << label << "\"";
}

// A click on the first row of a list view of the window or of a pane of it.
void ClickFirstRow(QWidget* top, std::int64_t id) {
    LCocoaListViewImpl* list = nullptr;
    // Only descendants are searched, never top itself, and the !list test keeps the first pane
    // that has a list with the id.
    for (QWidget* child : top->findChildren<QWidget*>())
        if (LWindow* pane = LGetWindowFromView(child); pane && !list) list = LGetListViewImpl(pane, id);
    ASSERT_NE(list, nullptr) << "no list " << id;
    ASSERT_GT(list->model()->rowCount(), 0) << "list " << id << " is empty";
    // Column 0 of row 0; the click is direct, and the short wait lets handlers that react to the
    // new selection run, so a following ClickControl finds buttons enabled by it.
    const QRect rect = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::qWait(50);
}

// The menu bar's item of the command, chosen with clicks through its menus.
void ChooseMenuItem(std::uint32_t command) {
    // Finds the path to the item first, then opens each menu on that path by clicking and
    // hovering, and posts the final click.
    QMenuBar* bar = LGetMainMenu();
    ASSERT_NE(bar, nullptr);
    // The chain of menus down to the item.
    std::vector<QAction*> chain;
    // A std::function, because the lambda calls itself for each submenu; the chain is grown and
    // shrunk as the search goes down and back up.
    std::function<bool(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                chain.push_back(action);
                if (find(action->menu())) return true;
                // Backtracking: the submenu held no match, so its action leaves the chain before
                // the next sibling is tried.
                chain.pop_back();
            } else if (LCocoaMenuImpl::findFirstItem(menu, command) == action) {
                chain.push_back(action);
                return true;
            }
        }
        return false;
    };
    for (QAction* top : bar->actions()) {
        if (!top->menu()) continue;
        // Each top-level menu starts a new chain holding just its own action.
        chain = {top};
        if (find(top->menu())) break;
        // Cleared after a failed top menu, so if no menu holds the command the chain ends empty
        // and the size check below fails.
        chain.clear();
    }
    // At least the top menu and the item; a submenu adds one more, so an item one level down gives
    // a chain of three.
    ASSERT_GE(chain.size(), 2u) << "no menu item " << command;
    QMenu* open = chain[0]->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(chain[0]).center());
    // The top menu must be on screen before positions inside it mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QAction* action = chain[i];
        ASSERT_TRUE(action->isEnabled()) << "menu item " << action->text().toStdString() << " is disabled";
        if (action->menu()) {
            // Resting on the item opens its submenu; a click opens it too.
            QTest::mouseMove(open, open->actionGeometry(action).center());
            // Hovering normally opens the submenu after a short delay; if it has not shown within
            // a second, a click on the item opens it instead, and then up to three seconds are
            // allowed.
            if (!QTest::qWaitFor([&] { return action->menu()->isVisible(); }, 1000))
                QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(action).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return action->menu()->isVisible(); }, 3000));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(action->menu()));
            open = action->menu();
        } else {
            QMenu* menu = open;
            const QPoint at = menu->actionGeometry(action).center();
            // The leaf's click is posted with the menu as context: the command may open a dialog
            // whose modal loop would block here, and Qt drops the call if the menu is destroyed
            // first.
            QTimer::singleShot(0, menu, [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, {}, at); });
        }
    }
}

void ClickToolbarButton(MainDialog* w, std::int32_t command) {
    // Bar() may be null when the toolbar is not built; the button is then treated as missing.
    QToolButton* button = w->ToolBar().Bar() ? w->ToolBar().Bar()->ButtonOf(command) : nullptr;
    ASSERT_NE(button, nullptr) << "no toolbar button " << command;
    ASSERT_TRUE(button->isVisible());
    // Posted, so a dialog the button opens runs its modal loop from the event loop, not inside
    // this call.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

void MainKey(MainDialog* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The shortcut only reaches the main window when it is active, so activation is asked for and
    // awaited before the key.
    w->NativeWindow()->windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
    QWidget* list = LGetListViewImpl(w, kListId);
    ASSERT_NE(list, nullptr);
    // The list gets the focus as the key's receiver; the key itself is posted because Ctrl+R opens
    // a modal window.
    list->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, list, [list, key, modifiers] { QTest::keyClick(list, key, modifiers); });
}

void SelectFirstDictation(MainDialog* w) {
    // SetUp makes the dictation "Letter" for every row, so row 0 is normally that one, the name
    // the Attachment List row's title expects.
    ASSERT_GT(LListViewGetRowCount(w, kListId), 0);
    ClickRow(w, 0);
}

// ---- the table ----------------------------------------------------------------------------

// One step: acts on the window titled `on` once it is the one in front (the
// main window for the first step).
struct Step {
    // Compared with Titled, so a message box matches by its bold text as well as its title.
    const char* on;
    // Called once, with the front modal widget; it must not block, so anything that opens a window
    // is posted rather than done in place.
    std::function<void(QWidget* top)> act;
};

// One parameter of the test; RowName makes its test name from the title and its index.
struct Row {
    const char* title;  // the window that must come up
    const char* from;   // where a user opens it
    // Runs before the main window opens, so settings it writes are read at start-up; null means
    // nothing to prepare.
    std::function<void()> prepare;
    // The first step acts on the main window; null: the row's window is the
    // main window itself.
    std::function<void(MainDialog*)> start;
    // Consumed in order, each step once, and only when the front modal window bears the step's
    // title.
    std::vector<Step> then;
};

// Lets gtest print a row by its title in failure messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.title;
}

// A recipient in slot 0 with the send method.
void PrepareRecipient(int method) {
    // Adding slot 0 gives the settings section "SendTo1", under which the name and the send method
    // are then written.
    ASSERT_TRUE(LRecipientAdd(0));
    LSettingsWrite("SendTo1", "Name", "Typing pool");
    ASSERT_TRUE(LRecipientSetSendMethod("SendTo1", method));
    LSettingsWrite("Send", "Default", "0");
}

// The Preferences from the main toolbar, then the tab.
std::vector<Step> PreferencesTab(const char* tab, std::function<void(QWidget*)> act) {
    // One step on the Preferences window: the tab first, then the page's action.
    return {{"Vantrel Dictate Preferences", [tab, act](QWidget* top) {
                 ClickTab(top, tab);
                 act(top);
             }}};
}

std::function<void(MainDialog*)> Preferences() {
    // Opens the Preferences from the toolbar, the last of the places the row names.
    return [](MainDialog* w) { ClickToolbarButton(w, static_cast<std::int32_t>(kCommandPreferences)); };
}

// The recipient's Properties from the Sending page, then its tab.
std::vector<Step> RecipientTab(const char* tab, std::function<void(QWidget*)> act) {
    // The recipient list's first row must exist, so rows using this prepare a recipient first;
    // ClickFirstRow asserts on an empty list.
    std::vector<Step> steps = PreferencesTab("Sending", [](QWidget* top) {
        ClickFirstRow(top, kPrefsRecipientListId);
        ClickControl(top, kPrefsRecipientPropertiesId);
    });
    // The second step waits for the Properties window the first one opened, then switches its tab
    // and acts there.
    steps.push_back({"Recipient Properties", [tab, act](QWidget* top) {
                         ClickTab(top, tab);
                         act(top);
                     }});
    return steps;
}

// A dictation in the Send folder, as a send leaves it.
void PrepareSentDictation() {
    const MadeDictation made = MakeDictation("Sent letter", 50, "", 1.0);
    LDictation d(made.record.c_str());
    // Sent time set to now and the status text to "Sent", and saved before the move so the moved
    // record carries them.
    d.header.sentTime = static_cast<std::uint32_t>(std::time(nullptr));
    std::snprintf(d.header.statusText, sizeof d.header.statusText, "%s", "Sent");
    ASSERT_TRUE(d.Save());
    // On failure the dictation's own result text is shown with the assertion.
    ASSERT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
    ASSERT_TRUE(d.Save());
}

// A file panel that comes up picks the file.
Step PanelPicks(const char* title, std::string* path) {
    return {title, [path](QWidget* top) {
                auto* panel = qobject_cast<QFileDialog*>(top);
                ASSERT_NE(panel, nullptr);
                // Split at the last '/': "/tmp/raw/headerless.raw" gives the folder "/tmp/raw" and
                // the name "headerless.raw".
                const std::string folder = path->substr(0, path->rfind('/'));
                const std::string name = path->substr(path->rfind('/') + 1);
                // The path is read through the pointer when the step runs, not when the table is
                // built, so it sees the file this row's prepare just made; the pick is posted so
                // the panel's own modal loop performs it.
                QTimer::singleShot(0, panel, [panel, folder, name] {
                    panel->setDirectory(QString::fromStdString(folder));
                    TypeAndAccept(panel, QString::fromStdString(name));
                });
            }};
}

// Shared by the two "Load Audio File" rows; each one's prepare overwrites it before its panel step
// reads it.
std::string g_file;

// The maker's host: a listener on 127.0.0.1 that never answers, so a fetch
// waits (and its progress window stays) until it is cancelled.
void PrepareSilentMakerHost() {
    // Static, so the listener is opened once per process and stays open for any later row that
    // needs it.
    static int listener = -1;
    static int port = 0;
    if (listener < 0) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 asks the kernel for any free port on loopback; getsockname then reads back which
        // one it gave.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes connections into the backlog even though nothing ever accepts or
        // reads them, so the program's request gets no answer and waits.
        ASSERT_EQ(::listen(listener, 16), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    // Written on each call, not only the first, so every row that uses this points the web host at
    // the listener.
    ASSERT_TRUE(LSharedSettingsSet("Web", "Host", ("127.0.0.1:" + std::to_string(port)).c_str()));
}

const std::vector<Row>& Rows() {
    // Built once, on the first call; the order here is the index RowName puts before each title.
    static const std::vector<Row> rows = {
        // ---- the program and its main window
        {"Vantrel Dictate", "start-up", nullptr, nullptr, {}},
        {"About Vantrel Dictate",
         "program menu \"About Vantrel Dictate\"",
         nullptr,
         [](MainDialog*) { ChooseMenuItem(kLCommandAbout); },
         {}},
        {"Vantrel Dictate Preferences",
         "program menu \"Preferences...\", Ctrl+, and the main toolbar",
         nullptr,
         Preferences(),
         {}},
        {"Korvane Software Suite",
         "the main toolbar's \"Korvane Suite\" (command 98)",
         nullptr,
         [](MainDialog* w) {
             // Checked here so a missing button fails with the message below rather than
             // ClickToolbarButton's bare command number.
             ASSERT_TRUE(w->ToolBar().Bar() && w->ToolBar().Bar()->ButtonOf(kLCommandOtherPrograms))
                 << "the main toolbar has no \"Korvane Suite\" button";
             ClickToolbarButton(w, kLCommandOtherPrograms);
         },
         {}},
        {"Checking for Updates",
         "Help menu \"Check for New Version\"",
         PrepareSilentMakerHost,
         [](MainDialog*) { ChooseMenuItem(kLCommandCheckVersion); },
         {}},
        {"Follow Korvane Software Releases",
         "Help menu \"Check for New Version\" finding the current version, after its answer",
         [] {
             // Static, so the server outlives this prepare and keeps answering while the row runs.
             static VersionServer server;
             ASSERT_TRUE(server.Start());
             // The answered version is the program's own, so the check finds nothing newer and
             // shows the "Version Current" box.
             server.Serve(std::string("version=") + kLProgramVersionText + "&info=https://" + server.Host() +
                          "/vantrel/new.html&download=https://" + server.Host() + "/vantrel/download.zip\n");
         },
         [](MainDialog*) { ChooseMenuItem(kLCommandCheckVersion); },
         {{"Version Current",
           [](QWidget* top) {
               // The step acts on that box; its "Maybe Later" button, clicked posted, is what
               // leads on to the row's window.
               auto* box = qobject_cast<QMessageBox*>(top);
               ASSERT_NE(box, nullptr);
               for (QAbstractButton* button : box->buttons())
                   if (button->text() == "Maybe Later")
                       QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
           }}}},
        {"Rate Vantrel Dictate",
         "program menu \"Quit Vantrel Dictate\" ending the tenth run",
         nullptr,
         [](MainDialog*) {
             // Nine runs stored, so the quit below ends the tenth.
             LSettingsWrite("Settings", "Runs", "9");
             ChooseMenuItem(kCommandQuit);
         },
         {}},
        {"Rate Vantrel Dictate",
         "a scheduled launch's \"-surveysched\" handed to the running program (survey)",
         nullptr,
         [](MainDialog* w) { QTimer::singleShot(0, [w] { LRunHandedOverSurvey(w); }); },
         {}},
        // ---- the Dictation menu, the toolbars and keys
        {"New Dictation",
         "main toolbar \"New\" (Ctrl+N) with a prompt set up",
         [] { LSettingsWrite("Prompt1", "Prompt", "1"); },
         [](MainDialog* w) { ClickToolbarButton(w, 1001); },
         {}},
        {"Archived Dictations",
         "Dictation menu \"Archived Dictations...\" and Ctrl+R",
         nullptr,
         [](MainDialog* w) { MainKey(w, Qt::Key_R, Qt::ControlModifier); },
         {}},
        {"Sent letter",
         "the archive window's \"Play\" on a sent dictation (its name is the title)",
         PrepareSentDictation,
         [](MainDialog* w) { MainKey(w, Qt::Key_R, Qt::ControlModifier); },
         {{"Archived Dictations",
           [](QWidget* top) {
               // The archive's only sent dictation is its first row, which Play then opens in a
               // window titled with its name.
               ClickFirstRow(top, LArchiveWindow::kList);
               ClickControl(top, LArchiveWindow::kPlay);
           }}}},
        {"Dock (Audio Cable)",
         "Dictation menu \"Transfer from Portable (Dock)\" > \"Audio Cable Method\"",
         nullptr,
         [](MainDialog*) { ChooseMenuItem(1011); },
         {}},
        {"Dock (Audio File Transfer)",
         "Dictation menu \"Transfer from Portable (Dock)\" > \"Audio File Transfer Method\"",
         nullptr,
         [](MainDialog*) { ChooseMenuItem(1012); },
         {}},
        {"Attachment List of \"Letter\"",
         "Dictation menu \"Open Attachment List...\" on a selected dictation",
         nullptr,
         [](MainDialog* w) {
             // A dictation must be selected for the menu item to be enabled; ChooseMenuItem
             // asserts that it is.
             SelectFirstDictation(w);
             ChooseMenuItem(1046);
         },
         {}},
        {"Backup Audio",
         "Dictation menu \"Back up audio...\" on a selected dictation",
         nullptr,
         [](MainDialog* w) {
             SelectFirstDictation(w);
             ChooseMenuItem(1054);
         },
         {}},
        {"Raw Encoder Options",
         "Dictation menu \"Load Audio File...\" on a headerless \".raw\" file",
         [] {
             // A fresh temporary folder per run, with a file named ".raw" that holds only sample
             // bytes and no header.
             g_file = MakeTempDir("raw") + "/headerless.raw";
             WriteFileBytes(g_file, std::string(16000, '\x10'));
         },
         [](MainDialog*) { ChooseMenuItem(1051); },
         {PanelPicks("Load File(s)", &g_file)}},
        {"Encrypted Dictation",
         "Dictation menu \"Load Audio File...\" on an enciphered \".dct\" container",
         [] {
             // The container is enciphered with the given key, so loading it asks for it in the
             // Encrypted Dictation window.
             g_file = MakeTempDir("dct") + "/Secret Letter.dct";
             MakeEncipheredContainer(g_file, "typist key");
         },
         [](MainDialog*) { ChooseMenuItem(1051); },
         {PanelPicks("Load File(s)", &g_file)}},
        // ---- the Preferences' pages
        {"Data Validation", "Preferences, \"Creation\" page, \"Validation...\"",
         [] { LSettingsWrite("Prompt1", "Prompt", "1"); }, Preferences(),
         PreferencesTab("Creation", [](QWidget* top) { ClickControl(top, kPrefsPrompt1ValidateId); })},
        {"Add New Hot-Key", "Preferences, \"Hot-Keys\" page, \"Add...\"", UseXServerForHotKeys, Preferences(),
         PreferencesTab("Hot-Keys", [](QWidget* top) { ClickControl(top, LHotKeyOptionsPage::kAdd); })},
        {"Press Key", "\"Add New Hot-Key\", \"Change...\"", UseXServerForHotKeys, Preferences(),
         [] {
             // Built by a lambda called in place, since the Hot-Keys step needs a second step
             // appended for the editor it opens.
             std::vector<Step> steps =
                 PreferencesTab("Hot-Keys", [](QWidget* top) { ClickControl(top, LHotKeyOptionsPage::kAdd); });
             steps.push_back({"Add New Hot-Key", [](QWidget* top) { ClickControl(top, LHotKeyEditor::kChangeKey); }});
             return steps;
         }()},
        {"Controller Setup Wizard", "Preferences, \"Control\" page, \"Controller setup wizard...\"", nullptr,
         Preferences(),
         PreferencesTab("Control", [](QWidget* top) { ClickControl(top, LControllerOptionsPage::kWizard); })},
        {"Plug and Play Controller Diagnostics",
         "Controller Setup Wizard, \"Next\", \"Show plug and play controller diagnostics\"", nullptr, Preferences(),
         [] {
             std::vector<Step> steps =
                 PreferencesTab("Control", [](QWidget* top) { ClickControl(top, LControllerOptionsPage::kWizard); });
             // The wizard's OK moves it to its next page; the wait of up to five seconds lets that
             // page and its diagnostics link show before the link is clicked.
             steps.push_back({"Controller Setup Wizard", [](QWidget* top) {
                                  ClickControl(top, kCommandOK);
                                  ASSERT_TRUE(QTest::qWaitFor(
                                      [&] {
                                          QWidget* link = FindControl(top, LControllerSelectPage::kDiagnostics);
                                          return link && link->isVisible();
                                      },
                                      5000));
                                  ClickControl(top, LControllerSelectPage::kDiagnostics);
                              }});
             return steps;
         }()},
        {"Controller Properties", "Preferences, \"Control\" page, \"Properties...\" (a controller connected)", nullptr,
         Preferences(),
         PreferencesTab("Control",
                        [](QWidget* top) {
                            // The controller options need time to find the pedal SetUp plugged in;
                            // up to five seconds are allowed for Properties to become enabled.
                            ASSERT_TRUE(QTest::qWaitFor(
                                [&] { return FindControl(top, LControllerOptionsPage::kProperties)->isEnabled(); },
                                5000));
                            ClickControl(top, LControllerOptionsPage::kProperties);
                        })},
        {"Controller Command Map / Test",
         "Preferences, \"Control\" page, \"Command map / test...\" (a controller connected)", nullptr, Preferences(),
         PreferencesTab("Control",
                        [](QWidget* top) {
                            // Same wait as for Properties, here for the command map's button.
                            ASSERT_TRUE(QTest::qWaitFor(
                                [&] { return FindControl(top, LControllerOptionsPage::kCommandMap)->isEnabled(); },
                                5000));
                            ClickControl(top, LControllerOptionsPage::kCommandMap);
                        })},
        {"Change Command", "\"Controller Command Map / Test\", a button's row, \"Change...\"", nullptr, Preferences(),
         [] {
             std::vector<Step> steps = PreferencesTab("Control", [](QWidget* top) {
                 ASSERT_TRUE(QTest::qWaitFor(
                     [&] { return FindControl(top, LControllerOptionsPage::kCommandMap)->isEnabled(); }, 5000));
                 ClickControl(top, LControllerOptionsPage::kCommandMap);
             });
             steps.push_back({"Controller Command Map / Test", [](QWidget* top) {
                                  // The command map's first row is one button of the pedal; Change
                                  // works on the selected row.
                                  ClickFirstRow(top, LControllerCommandMapPage::kList);
                                  ClickControl(top, LControllerCommandMapPage::kChange);
                              }});
             return steps;
         }()},
        {"Recipient Properties", "Preferences, \"Sending\" page, a recipient, \"Properties...\"",
         [] { PrepareRecipient(kLSendMethodFolder); }, Preferences(),
         PreferencesTab("Sending",
                        [](QWidget* top) {
                            // Relies on the recipient this row's prepare added; the list's first
                            // row is that one.
                            ClickFirstRow(top, kPrefsRecipientListId);
                            ClickControl(top, kPrefsRecipientPropertiesId);
                        })},
        {"Recipient Properties", "Preferences, \"Sending\" page, \"Create...\" (the new recipient's steps)", nullptr,
         Preferences(), PreferencesTab("Sending", [](QWidget* top) { ClickControl(top, kPrefsCreateRecipientId); })},
        {"Email Settings", "Recipient Properties, \"Send Method\" tab (e-mail), \"Email settings...\"",
         [] { PrepareRecipient(kLSendMethodEmail); }, Preferences(),
         RecipientTab("Send Method", [](QWidget* top) { ClickControl(top, kEmailSettingsId); })},
        {"Select DCT Audio Format", "Recipient Properties, \"Format\" tab (DCT), \"Audio encoder settings...\"",
         [] {
             PrepareRecipient(kLSendMethodFolder);
             // Sets the recipient's file format to the one this row's title names, so the Format
             // tab's codec button opens that format's options.
             LSettingsWrite("SendTo1", "SendFileFormat", "0");
         },
         Preferences(), RecipientTab("Format", [](QWidget* top) { ClickControl(top, kFormatCodecId); })},
        {"MP3 Encoder Options", "Recipient Properties, \"Format\" tab (MP3), \"Audio encoder settings...\"",
         [] {
             PrepareRecipient(kLSendMethodFolder);
             LSettingsWrite("SendTo1", "SendFileFormat", "2");
         },
         Preferences(), RecipientTab("Format", [](QWidget* top) { ClickControl(top, kFormatCodecId); })},
        {"FTP Explorer - 127.0.0.1", "Recipient Properties, \"Send Method\" tab (FTP), the folder's \"...\"",
         [] { PrepareRecipient(kLSendMethodFtp); }, Preferences(),
         RecipientTab("Send Method",
                      [](QWidget* top) {
                          // The FTP browser needs an address and login before it can open, so all
                          // three are typed into their fields first.
                          TypeInto(top, kFtpAddressId, "127.0.0.1");
                          TypeInto(top, kFtpUserId, "typist");
                          TypeInto(top, kFtpPasswordId, "secret");
                          ClickControl(top, kFtpBrowseId);
                      })},
        // The WAV recipient's format chooser is the Wave Encoder Options.
        {"Wave Encoder Options", "Recipient Properties, \"Format\" tab (WAV), \"Audio encoder settings...\"",
         [] {
             PrepareRecipient(kLSendMethodFolder);
             LSettingsWrite("SendTo1", "SendFileFormat", "1");
         },
         Preferences(), RecipientTab("Format", [](QWidget* top) { ClickControl(top, kFormatCodecId); })},
        {"Select Color", "a window's colour choice", nullptr, [](MainDialog*) {}, {}},
        {"Preset Name", "an effects window's new preset", nullptr, [](MainDialog*) {}, {}},
        {"Save Preset(s)", "an effects window's \"Save Preset(s)\"", nullptr, [](MainDialog*) {}, {}},
        {"Import a Preset", "an effects window's \"Import a Preset\"", nullptr, [](MainDialog*) {}, {}},
        // ---- windows of the start-up
        {"Abnormal Termination Detected",
         "start-up after a run that did not end",
         [] {
             // What a killed run leaves: its marker, on this boot.
             char path[260];
             // The marker's path comes from the program; failing to get it fails this row's
             // prepare.
             ASSERT_TRUE(LRunMarkerPath(path));
             timespec boot{};
             clock_gettime(CLOCK_BOOTTIME, &boot);
             const std::int64_t seconds = std::time(nullptr);
             // Boot-clock milliseconds: a boot time of 12 s and 345678901 ns gives 12 * 1000 + 345
             // = 12345.
             const std::int64_t ms = static_cast<std::int64_t>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
             std::string record(16, '\0');
             // Sixteen bytes in native byte order: the wall-clock seconds in the first eight, the
             // boot-clock milliseconds in the next eight.
             std::memcpy(record.data(), &seconds, 8);
             std::memcpy(record.data() + 8, &ms, 8);
             ASSERT_TRUE(WriteFileBytes(path, record));
         },
         [](MainDialog*) { QTimer::singleShot(0, [] { LCrashCheckAtStart(); }); },
         {}},
        {"Installing Vantrel Dictate v 8.02",
         "start-up of a new version on a German desktop",
         [] { setenv("LANG", "de_DE.UTF-8", 1); },
         [](MainDialog*) { QTimer::singleShot(0, [] { LRunLanguageOffer(); }); },
         {}},
    };
    // A reference to the one static table, so each row's functions live for the whole process.
    return rows;
}

// ---- the runner ---------------------------------------------------------------------------

// Closes the window as a user does: a message box with its button that
// declines, any other window with its close box.
void CloseAsUser(QWidget* top) {
    // Only a message box that has buttons is answered with one; a box without buttons is closed
    // like any other window.
    if (auto* box = qobject_cast<QMessageBox*>(top); box && !box->buttons().isEmpty()) {
        // The escape button declines where the box has one; otherwise the last button stands in
        // for it.
        QAbstractButton* button = box->escapeButton() ? box->escapeButton() : box->buttons().last();
        // Posted with the button as context: the box runs its own loop, and the click must come
        // from that loop.
        return (void)QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    // close() sends the close event the window's close box would send.
    top->close();
}

// The window has the title (a message box by its bold line too).
bool Titled(QWidget* top, const std::string& title) {
    // The title wins; a message box, whose title is often empty, matches by its bold text too.
    if (top->windowTitle().toStdString() == title) return true;
    auto* box = qobject_cast<QMessageBox*>(top);
    return box && box->text().toStdString() == title;
}

// The visible window titled so, other than the main window.
QWidget* WindowTitled(const std::string& title, QWidget* main) {
    // The main window is left out, so a row whose title is the main window's is checked by Reach's
    // own test instead.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != main && top->isVisible() && top->isWindow() && Titled(top, title)) return top;
    return nullptr;
}

// How long a row waits for its window before it closes what is up.
constexpr qint64 kGiveUpMs = 10000;

class DialogReachability : public ::testing::TestWithParam<Row> {
protected:
    // Once for the whole suite: the application object, desktop stubs first on the path, and the
    // program's static tables.
    static void SetUpTestSuite() {
        GuiApp();
        // The program's own start: its tables and the hooks it installs.
        DesktopStubsFirstOnPath();
        LInitStaticTables();
    }
    void SetUp() override {
        // Every row starts from an empty data folder, so settings one row writes never reach
        // another.
        UseFreshDataFolder();
        // LANG is kept because a row may change it; TearDown puts it back.
        m_lang = std::getenv("LANG") ? std::getenv("LANG") : "";
        // A connected pedal for the controller's windows.
        LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
        LSettingsWrite("InputDevice", "Enabled", "1");
        LSettingsWrite("InputDevice/1", "Device", "PhilipsFootControl2320");
        LSettingsWrite("InputDevice/1", "Path", "/dev/hidraw1");
        // The fake pedal stays plugged while the fixture lives, so the Control page finds a
        // connected controller.
        m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
        // The dictation "Letter" every row has in its list.
        MakeDictation("Letter", 50, "call the client", 1.0);
    }
    void TearDown() override {
        // The main window closes first, before the recipient and the environment are reset under
        // it.
        CloseMainDialog(m_dialog);
        LRecipientRemove(0);
        // A LANG that was unset comes back as an empty value, not as unset.
        setenv("LANG", m_lang.c_str(), 1);
        SettleAndSweep();
    }

    // Opens the row's window; the titles of the windows seen on the way.
    bool Reach(const Row& row, std::set<std::string>& seen) {
        // Prepare runs before the main window opens, so start-up sees what it wrote.
        if (row.prepare) row.prepare();
        m_dialog = OpenMainDialog();
        if (!m_dialog) return false;
        QWidget* main = m_dialog->NativeWindow();
        // The main-window row has no start: it passes when the main window is visible under that
        // title.
        if (!row.start) return main->isVisible() && main->windowTitle().toStdString() == row.title;
        // Let the start-up step (the controllers) run.
        QTest::qWait(300);

        // The index of the next step of row.then to run; steps past it wait for their window.
        std::size_t next = 0;
        bool reached = false;
        bool pictured = false;
        qint64 reachedAt = 0;
        QElapsedTimer since;
        QTimer watch;
        watch.setInterval(20);
        // Modal loops keep dispatching timers, so this watch goes on ticking every 20 ms inside
        // any dialog the row opens, driving steps, pictures and closing from there.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Every visible window other than menus is recorded, for the failure message's list of
            // windows seen.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != main && top->isVisible() && top->isWindow() && !qobject_cast<QMenu*>(top))
                    seen.insert(top->windowTitle().toStdString());
            // Kept as a picture once laid out, a moment after it came up.
            if (QWidget* target = WindowTitled(row.title, main)) {
                // The first sighting is timed so the picture waits for layout: seen at 1200 ms,
                // the picture is taken on the first tick at 1500 ms or later.
                if (!reached) reachedAt = since.elapsed();
                reached = true;
                if (!pictured && since.elapsed() - reachedAt >= 300) {
                    std::string name = std::string("reached_") + row.title;
                    std::replace(name.begin(), name.end(), '/', '_');
                    KeepPicture(target->grab().toImage(), name);
                    pictured = true;
                }
                // Until the picture is taken nothing is closed, so the window stays up to be
                // pictured.
                if (!pictured) return;
            }
            // Reached, or given up on: close what is up.
            if (reached || since.elapsed() > kGiveUpMs) {
                // Closed as a user closes them, innermost first.
                if (QWidget* popup = QApplication::activePopupWidget()) return (void)popup->close();
                // One close per tick: the popup first, then the front modal window, and only then
                // the row's window, so nested windows go innermost first.
                if (QWidget* modal = QApplication::activeModalWidget()) return CloseAsUser(modal);
                if (QWidget* target = WindowTitled(row.title, main)) CloseAsUser(target);
                return;
            }
            // Steps run only before the window is reached or given up on; the branches above
            // return first.
            if (next < row.then.size()) {
                QWidget* front = QApplication::activeModalWidget();
                // The step waits until the front modal window bears its title and has been shown;
                // next++ makes each step run only once.
                if (!front || !front->isVisible() || !Titled(front, row.then[next].on)) return;
                if (!QTest::qWaitForWindowExposed(front)) return;
                const Step& step = row.then[next++];
                step.act(front);
            }
        });
        // The clock and the watch start before the row's start, so a modal loop the start opens is
        // already watched.
        since.start();
        watch.start();
        row.start(m_dialog.get());
        WaitWhileRunning(
            [&] {
                // Done once the window was reached, or the wait gave up, and nothing modal nor the
                // row's window is still up; the cap is kGiveUpMs + 10000, so twenty seconds.
                return (reached || since.elapsed() > kGiveUpMs) && !QApplication::activeModalWidget() &&
                       !WindowTitled(row.title, main);
            },
            kGiveUpMs + 10000);
        watch.stop();
        // Whatever is still up goes, so the window can close.
        for (int i = 0; i < 40 && QApplication::activeModalWidget(); ++i) {
            CloseAsUser(QApplication::activeModalWidget());
            QTest::qWait(100);
        }
        // Reached counts even when closing afterwards took longer.
        return reached;
    }

    // Held here so TearDown closes the window Reach opened, whatever the row's outcome.
    std::unique_ptr<MainDialog> m_dialog;
    FakeHidBackend m_backend;
    std::shared_ptr<FakeHidDevice> m_pedal;
    std::string m_lang;
};

TEST_P(DialogReachability, opens_from_its_place) {
    // The row is a copy held by the gtest generator, so references to it stay valid for the test.
    const Row& row = GetParam();
    std::set<std::string> seen;
    const bool reached = Reach(row, seen);
    std::string titles;
    for (const std::string& title : seen)
        titles += " \"" + title + "\"";
    // A row listed in kNotYetReachable passes only while its window stays closed; it prints its
    // reason and skips the usual check.
    const auto gap = kNotYetReachable.find(row.title);
    if (gap != kNotYetReachable.end()) {
        EXPECT_FALSE(reached) << "\"" << row.title << "\" now opens from " << row.from
                              << ": take it off kNotYetReachable";
        std::cout << "NOT YET REACHABLE: \"" << row.title << "\" (" << row.from << "): " << gap->second << "\n";
        return;
    }
    // A failure lists every window that did come up, to show where the path went instead.
    EXPECT_TRUE(reached) << "\"" << row.title << "\" did not open from " << row.from << "; windows seen:" << titles;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    // Every character that is not a letter or digit becomes '_': index 9, "Archived Dictations",
    // gives "9_Archived_Dictations".
    for (const char* c = info.param.title; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    // The index in front keeps rows with the same title, such as the two "Recipient Properties",
    // apart as distinct test names.
    return std::to_string(info.index) + "_" + name;
}

// One test per row of Rows(), in table order, named by RowName.
INSTANTIATE_TEST_SUITE_P(EveryWindow, DialogReachability, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
