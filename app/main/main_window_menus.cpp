// The frame's menus and commands: the program menu, "File", "Window" and
// "Help" of the main menu, and the frame's own command table.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <string>

#include "app/dialogs/feedback_settings.h"
#include "app/dialogs/suite_usage_settings.h"
#include "app/dialogs/update_check.h"
#include "app/main/crash_detection.h"
#include "app/main/frame_services.h"
#include "app/main/main_window.h"
#include "app/main/window_settings.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/program_version.h"
#include "foundation/settings_store.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/pictures.h"

namespace {

// The menu titles are also the keys that getSubmenuByTitle uses to find the "File", "Help" and
// "Window" menus again, so a title and its later lookup must stay the same text.
constexpr const char* kMainMenuProgramTitle = "Vantrel Dictate";
constexpr const char* kMainMenuWindowTitle = "Window";
constexpr const char* kMainMenuHelpTitle = "Help";
constexpr const char* kMainMenuFileTitle = "File";
// The version and software names the maker's pages expect in their queries.
constexpr const char* kMainMenuPageQuery = "software=Vantrel&version=" VD_PROGRAM_VERSION "MAC";
// The maker's pages on the two social networks.
constexpr std::uint32_t kMainMenuFollowFacebook = 9030;
// These two command values are matched by OpenPage's switch beside the shared page commands, so
// OnCommand reaches them through its default branch.
constexpr std::uint32_t kMainMenuFollowTwitter = 9031;
// The pictures of the items that have one.
constexpr const char* kMainMenuFacebookPicture = "305";
constexpr const char* kMainMenuTwitterPicture = "306";
constexpr const char* kMainMenuPreferencesPicture = "301";
constexpr const char* kMainMenuHelpPicture = "302";

// Only the code is set, with the modifiers or-ed into it, as in kKeyCommand | 'Q'; every other
// field keeps LKey's default.
LKey MainMenuKey(std::uint32_t code) {
    LKey key;
    key.code = code;
    return key;
}

// An item that reaches a part of the program not built yet: present, so the
// menus keep their shape, but hidden.
void MainMenuAddHiddenItem(QWidget* menu, std::uint32_t command, const char* title) {
    // The item is added and then hidden, so lookups by command still find it but the user never
    // sees it.
    LCocoaMenuImpl::addItem(menu, command, title);
    LCocoaMenuImpl::showItem(menu, command, false);
}

}  // namespace

// Starts a fresh bar that holds only the program menu and clears m_windowMenusBuilt, so "File",
// "Window" and "Help" have to be added again by BuildWindowAndHelpMenus once a window's table is
// installed.
void LMainWindow::BuildMainMenu() {
    auto* bar = new QMenuBar();
    // The program menu: what a desktop without a global menu offers of it.
    QMenu* program = LCocoaMenuImpl::createMenu(kMainMenuProgramTitle, this);
    LCocoaMenuImpl::addItem(program, kLCommandAbout, "About Vantrel Dictate");
    LCocoaMenuImpl::addSeparator(program);
    LCocoaMenuImpl::addItemWithShortcut(program, kCommandPreferences, "Preferences...", MainMenuKey(kKeyCommand | ','))
        ->setIcon(LPictureIcon(kMainMenuPreferencesPicture));
    // Hiding the program or the others has no counterpart on this desktop.
    MainMenuAddHiddenItem(program, kLCommandHideApp, "Hide Vantrel Dictate");
    MainMenuAddHiddenItem(program, kLCommandHideOthers, "Hide Others");
    MainMenuAddHiddenItem(program, kLCommandShowAll, "Show All");
    LCocoaMenuImpl::addSeparator(program);
    // Quit goes through OnCommand to QuitRequest, the same path as every other way out.
    LCocoaMenuImpl::addItemWithShortcut(program, kCommandQuit, "Quit Vantrel Dictate", MainMenuKey(kKeyCommand | 'Q'));
    LCocoaMenuImpl::addSubmenu(bar, kMainMenuProgramTitle, program);
    LSetMainMenu(this, bar);
    m_windowMenusBuilt = false;
}

// Does nothing until a main menu has been set. After that it builds the table's menus first, so
// the "File" and "Help" menus that the table brings exist before BuildWindowAndHelpMenus looks for
// them.
void LMainWindow::InstallWindowMenus(const LMenuTableEntry* table, std::size_t count, const LKeyToCommandMap* keys,
                                     std::size_t keyCount) {
    if (!LGetMainMenu()) return;
    LBuildMainMenuFromTable(table, count, keys, keyCount);
    BuildWindowAndHelpMenus();
}

void LMainWindow::BuildWindowAndHelpMenus() {
    QMenuBar* bar = LGetMainMenu();
    if (!bar) return;
    // The flag is set before any menu is built, and it is set even when no "File" menu is found.
    m_windowMenusBuilt = true;

    // "File": the window's own, else the second menu; "Close Window" last.
    QMenu* file = LCocoaMenuImpl::getSubmenuByTitle(bar, kMainMenuFileTitle);
    // With no menu titled "File", the second menu (the one after the program menu) is used; when
    // neither is found, no close item is added.
    if (!file) file = LCocoaMenuImpl::getSubmenuAt(bar, 1);
    // The findFirstItem check stops a repeated call from adding a second "Close Window" item and
    // its separator.
    if (file && !LCocoaMenuImpl::findFirstItem(file, kLCommandCloseWindow)) {
        LCocoaMenuImpl::addSeparator(file);
        LCocoaMenuImpl::addItemWithShortcut(file, kLCommandCloseWindow, "Close Window", MainMenuKey(kKeyCommand | 'W'));
    }

    // "Help" keeps the items the window brought; "Window" is made anew.
    // Both go to the end of the bar, "Help" last.
    QMenu* help = LCocoaMenuImpl::getSubmenuByTitle(bar, kMainMenuHelpTitle);
    // Help's action is taken off the bar without deleting the menu; it is added back at the end,
    // so it always comes after "Window", and the items the table put in it are kept.
    if (help)
        bar->removeAction(help->menuAction());
    else
        help = LCocoaMenuImpl::createMenu(kMainMenuHelpTitle, this);
    // The old "Window" menu is taken off the bar and freed later with deleteLater, so repeated
    // builds leave exactly one "Window" menu.
    if (QMenu* old = LCocoaMenuImpl::getSubmenuByTitle(bar, kMainMenuWindowTitle)) {
        LCocoaMenuImpl::removeSubmenu(bar, old);
        old->deleteLater();
    }

    QMenu* window = LCocoaMenuImpl::createMenu(kMainMenuWindowTitle, this);
    LCocoaMenuImpl::addItem(window, kLCommandMaximize, "Maximize");
    LCocoaMenuImpl::addItemWithShortcut(window, kLCommandMinimize, "Minimize", MainMenuKey(kKeyCommand | 'M'));
    LCocoaMenuImpl::addItemWithShortcut(window, kLCommandMinimizeAll, "Minimize All",
                                        MainMenuKey(kKeyCommand | kKeyOption | 'M'));
    LCocoaMenuImpl::addSeparator(window);
    LCocoaMenuImpl::addItem(window, kLCommandBringAllToFront, "Bring All to Front");
    LCocoaMenuImpl::addItem(window, kLCommandArrangeInFront, "Arrange in Front");
    LCocoaMenuImpl::addSeparator(window);
    // The item starts as "Hide Toolbar"; TitleToolbarItem, called right after, sets the title to
    // match the toolbar's real state.
    LCocoaMenuImpl::addItem(window, kCommandToggleToolbar, "Hide Toolbar");
    LCocoaMenuImpl::addSubmenu(bar, kMainMenuWindowTitle, window);
    TitleToolbarItem();

    const LKey helpKey = MainMenuKey(kKeyCommand | kKeyShift | '/');
    // An empty Help gets the index item together with the shortcut; a Help that the table filled
    // only gets the shortcut set on its existing index item.
    if (LCocoaMenuImpl::getItemCount(help) == 0)
        LCocoaMenuImpl::addItemWithShortcut(help, kLCommandHelpIndex, "Vantrel Dictate Digital Dictation Software Help",
                                            helpKey);
    else
        LCocoaMenuImpl::setItemShortcut(help, kLCommandHelpIndex, helpKey);
    // F1 opens the help as well, as it does in every program of this desktop.
    if (QAction* item = LCocoaMenuImpl::findFirstItem(help, kLCommandHelpIndex)) {
        // The shortcut set above stays first and F1 is added as a second one.
        item->setShortcuts({item->shortcut(), QKeySequence(Qt::Key_F1)});
        item->setIcon(LPictureIcon(kMainMenuHelpPicture));
    }
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kLCommandHomePage, "Vantrel Dictate Home Page");
    LCocoaMenuImpl::addItem(help, kLCommandSupportPage, "Technical Support Page");
    LCocoaMenuImpl::addItem(help, kLCommandSuggestion, "Send Improvement Suggestion or Feedback");
    LCocoaMenuImpl::addItem(help, kLCommandBugReport, "Send Bug Report");
    LCocoaMenuImpl::addItem(help, kLCommandNewsletter, "Sign up to Newsletter");
    LCocoaMenuImpl::addItem(help, kMainMenuFollowFacebook, "Like Korvane Software on Facebook")
        ->setIcon(LPictureIcon(kMainMenuFacebookPicture));
    LCocoaMenuImpl::addItem(help, kMainMenuFollowTwitter, "Follow Korvane Software on Twitter")
        ->setIcon(LPictureIcon(kMainMenuTwitterPicture));
    // The phone apps' store pages have no address of the maker's host.
    MainMenuAddHiddenItem(help, 9033, "Get on Android device");
    MainMenuAddHiddenItem(help, 9035, "Get on iOS device");
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kLCommandMakerHomePage, "Korvane Software Home Page");
    LCocoaMenuImpl::addSeparator(help);
    LCocoaMenuImpl::addItem(help, kLCommandCheckVersion, "Check for New Version");
    LCocoaMenuImpl::addSubmenu(bar, kMainMenuHelpTitle, help);
}

// A missing toolbar counts as hidden, so the item then reads "Show Toolbar".
void LMainWindow::TitleToolbarItem() {
    const bool shown = m_toolBar.Bar() && !m_toolBar.Bar()->isHidden();
    LSetMainMenuItemTitle(kCommandToggleToolbar, shown ? "Hide Toolbar" : "Show Toolbar");
}

// The base class toggles the toolbar first, so the save and the retitle that follow both read the
// new state.
void LMainWindow::ToggleMainToolbar() {
    LWindow::OnCommand(kCommandToggleToolbar, 0);
    SaveToolbarState();
    TitleToolbarItem();
}

// Stored under a key made from the toolbar's name; the close sequence also calls this before the
// window goes.
void LMainWindow::SaveToolbarState() {
    const bool shown = m_toolBar.Bar() && !m_toolBar.Bar()->isHidden();
    LToolbarShownSetting(m_toolBar.Name()).Write(shown);
}

void LMainWindow::OnHelp() {
    LShowHelpTopic(RootView(), "index");
}

// Returns true for every command it knows, even when no page opens, so OnCommand stops there;
// false sends the command on to share handling and then to the base class.
bool LMainWindow::OpenPage(std::uint32_t command) {
    switch (command) {
    case kLCommandHomePage: LOpenMakerPage("vantrel/index"); return true;
    case kLCommandSupportPage: LOpenMakerPage("vantrel/support"); return true;
    case kLCommandMakerHomePage: LOpenMakerPage("index"); return true;
    case kLCommandSuggestion:
        LOpenWebPage((LMakerWebAddress("/suggestions/index.html?") + kMainMenuPageQuery).c_str());
        return true;
    case kLCommandBugReport: {
        char iid[kLSettingsTextSize];
        kLInstallId.Read(iid);
        // The address joins the page query, the URL-encoded install id read from settings and the
        // crash report query.
        const std::string url = LMakerWebAddress("/software/bug.html?") + kMainMenuPageQuery +
                                "&iid=" + LUrlEncoded(iid) + "&rdf=" + LCrashBuildReportQuery();
        // A bug-report address may reach 2084 characters.
        if (url.size() < kLHelpUrlSize) LOpenWebPage(url.c_str());
        // The command counts as handled even when the address is too long and nothing opens.
        return true;
    }
    case kLCommandNewsletter:
        // No mail account is known on this desktop: the page asks for it.
        LOpenWebPage(
            LMakerWebAddress(
                "/software/newsletter.html?software=Vantrel&appname=Vantrel%20Dictate&version=" VD_PROGRAM_VERSION
                "MAC")
                .c_str());
        return true;
    case kMainMenuFollowFacebook: LOpenWebPage(kLFacebookPageUrl); return true;
    case kMainMenuFollowTwitter: LOpenWebPage(kLTwitterPageUrl); return true;
    default: return false;
    }
}

// Quit, Close and ContinueQuit return right away, because the window may be gone by then; the
// other handled commands leave the switch and refresh the controls; unknown ones go to the base
// class and return.
void LMainWindow::OnCommand(std::uint32_t command, std::uint32_t detail) {
    QWidget* native = NativeWindow();
    switch (command) {
    case kLCommandAbout: LShowAboutBox(this); break;
    case kCommandPreferences: Preferences(); break;
    // The hide items do nothing here, but they are consumed so the base class never sees them.
    case kLCommandHideApp:
    case kLCommandHideOthers:
    case kLCommandShowAll: break;
    case kCommandQuit: QuitRequest(); return;
    case kLCommandCloseWindow:
    // Both the "Close Window" item and Cancel go through Close.
    case kCommandCancel: Close(); return;
    case kLCommandMaximize:
        // A miniaturised or hidden window comes back first; a shown one
        // zooms (and a zoomed one returns to its size).
        if (native && native->isMinimized())
            native->showNormal();
        else if (native && !native->isVisible())
            BringToFront();
        else
            Zoom();
        break;
    case kLCommandMinimize:
        if (native && !native->isMinimized()) native->showMinimized();
        break;
    case kLCommandMinimizeAll:
        // Minimises every visible top-level window of the application, not just this frame.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isWindow() && top->isVisible()) top->showMinimized();
        break;
    case kLCommandBringAllToFront:
    case kLCommandArrangeInFront: BringToFront(); break;
    case kCommandHelp:
    case kLCommandHelpIndex: OnHelp(); break;
    // Posted by the close sequence's retry timer; Cancel checks again for a modal window before
    // going on.
    case kLCommandContinueQuit: Cancel(); return;
    case kCommandToggleToolbar: ToggleMainToolbar(); break;
    case kLCommandCheckVersion: LCheckForUpdateInteractive(this); break;
    case kLCommandOtherPrograms: {
        // The usage is counted as opened in the window only while a root view exists.
        LSuiteAddUsage(RootView() ? kLSuiteOpenedInWindow : kLSuiteOpenedElsewhere, 1);
        LShowOtherPrograms(this);
        break;
    }
    default:
        if (OpenPage(command)) break;
        if (LHandleShareCommand(this, command)) break;
        LWindow::OnCommand(command, detail);
        return;
    }
    // Refreshes the controls only while the window is still open and visible.
    if (IsOpen() && IsVisible()) UpdateControls();
}
