// LMainWindow: the frame of the program's main window, from which the main
// dialog derives. It owns what every main window of the program has: the
// main menu (a program menu, "File", "Window" and "Help"), the toolbar
// ("Main", its visibility kept in "ToolBarState"/"Main"), the status bar
// (800), the info bar (9599), the placement under "MainWindow", the frame's
// own commands (program, window and web-page commands) and the orderly
// close-and-quit sequence.
//
// Life: constructed with the main dialog (no native window yet); Init sets
// the frame up once the native window exists, builds the controls through
// OnCreate and hands the process's own command line to the argument
// dispatch; the close sequence (Cancel) saves the toolbar state and the
// placement, adds the minutes of this run and destroys the native window.
// A close while another window runs modally is postponed: that window is
// asked to close and the sequence runs again through 'cNtQ' at once, then a
// bounded number of times a little apart (a progress window may need a
// moment to stop its task); a modal window that will not close stops the
// quit with a message. The object itself is deleted later by its owner.
//
// One frame exists at a time: LGetMainWindow is set by the constructor and
// cleared by the destructor, so queued steps notice that the window went.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "app/main/frame_services.h"
#include "app/main/window_settings.h"
#include "foundation/argument_block.h"
#include "ui/controls/containers/info_bar.h"
#include "ui/controls/containers/status_bar.h"
#include "ui/controls/buttons/toolbar.h"
#include "ui/window/menus.h"
#include "ui/window/view_base.h"
#include "ui/window/window.h"

// The frame's own commands.
inline constexpr std::uint32_t kLCommandAbout = LFourCharCode("abou");
inline constexpr std::uint32_t kLCommandHideApp = LFourCharCode("hide");
inline constexpr std::uint32_t kLCommandHideOthers = LFourCharCode("hido");
inline constexpr std::uint32_t kLCommandShowAll = LFourCharCode("shal");
inline constexpr std::uint32_t kLCommandCloseWindow = LFourCharCode("clos");
inline constexpr std::uint32_t kLCommandMaximize = LFourCharCode("maxi");
inline constexpr std::uint32_t kLCommandMinimize = LFourCharCode("mini");
inline constexpr std::uint32_t kLCommandMinimizeAll = LFourCharCode("mina");
inline constexpr std::uint32_t kLCommandBringAllToFront = LFourCharCode("bfrt");
inline constexpr std::uint32_t kLCommandArrangeInFront = LFourCharCode("frnt");
inline constexpr std::uint32_t kLCommandContinueQuit = LFourCharCode("cNtQ");
inline constexpr std::uint32_t kLCommandHelpIndex = 9020;
inline constexpr std::uint32_t kLCommandHomePage = 3333;
inline constexpr std::uint32_t kLCommandSupportPage = 3336;
inline constexpr std::uint32_t kLCommandSuggestion = 3337;
inline constexpr std::uint32_t kLCommandBugReport = 3338;
inline constexpr std::uint32_t kLCommandMakerHomePage = 3339;
inline constexpr std::uint32_t kLCommandNewsletter = 3340;
inline constexpr std::uint32_t kLCommandCheckVersion = 9405;
inline constexpr std::uint32_t kLCommandOtherPrograms = 98;

inline constexpr std::int64_t kLMainToolbarControlId = 801;
inline constexpr const char* kLMainWindowTitle = "Vantrel Dictate";
// How often, and how many milliseconds apart, the close sequence runs again
// for a modal window before the quit stops with a message.
inline constexpr int kLCloseRetryLimit = 30;
inline constexpr int kLCloseRetryMs = 100;

// The process's own argument dispatch: the frame's Init hands it the
// process's command line as a block, exactly as a second start would.
using LMainWindowArgumentHook = std::function<void(const LArgumentBlock&)>;
void LSetMainWindowArgumentHook(LMainWindowArgumentHook hook);

// Ends the application once the close sequence of a quit is done; by
// default the Qt application quits from the main queue.
void LSetMainWindowTerminate(std::function<void()> terminate);

// Asks a modal window to close with its safe answer: a window of ours gets
// its Cancel command, a message box or another Qt dialog is rejected (on the
// next turn of the loop), anything else is closed. Null does nothing.
class QWidget;
void LAskModalWidgetToClose(QWidget* modal);

class LMainWindow;
// The one frame, or null before construction and after destruction.
LMainWindow* LGetMainWindow();

// The frame is also the root view's key handler; the main dialog overrides
// the LKeyHandler operations for its shortcuts.
class LMainWindow : public LWindow, public LKeyHandler, public LShareCommandWindow {
public:
    LMainWindow();
    ~LMainWindow() override;
    LMainWindow(const LMainWindow&) = delete;
    LMainWindow& operator=(const LMainWindow&) = delete;

    // ---- set-up and life ------------------------------------------------------
    // Makes the native window (when not made yet) and sets the frame up:
    // title, menus, bars, crash check, OnCreate, placement, first-run flag,
    // shows it unless "Settings"/"MainWindowShownAtStartup" begins with '0',
    // then queues the process's own arguments (argc/argv) to the argument
    // hook. false when the window could not be made.
    bool Init(int argc, const char* const* argv);
    // The quit command: false when refused (a modal window, CanClose); else
    // runs the close sequence and ends the application.
    bool QuitRequest();
    // Shows, deminiaturises, raises and activates the window.
    void BringToFront();
    // Hides the window; the program keeps running.
    void Close();
    // Set at logout: the close sequence skips the exit prompts.
    void SetSystemShutdown(bool shutdown) { m_systemShutdown = shutdown; }
    bool IsSystemShutdown() const { return m_systemShutdown; }
    // Set when a signal asks the program to end: nobody is there to answer,
    // so the close sequence asks nothing (a running send stops and its
    // records stay queued for the next run) and skips the exit prompts.
    void SetUnattendedQuit(bool unattended) { m_unattendedQuit = unattended; }
    bool IsUnattendedQuit() const { return m_unattendedQuit; }
    // Set by the close sequence once the native window is gone.
    bool IsCloseDone() const { return m_closeDone; }
    // While a quit runs the close sequence (postponed for a modal window).
    bool IsQuitting() const { return m_quitting; }

    // ---- what the main dialog implements ---------------------------------------
    // Opens the Preferences.
    virtual void Preferences() = 0;
    // Opens a dictation file given by path.
    virtual void OpenFile(const char* path) = 0;
    // The verbs of a second start: count arguments after the program path,
    // the reply (at most 8191 characters) into reply (8192 bytes). Answers
    // 0, -1 or -2.
    virtual int RunRemoteCommand(int count, const char* const* args, char* reply) = 0;
    // The last frame operation, empty by default.
    virtual void OnFrameIdle() {}

    // ---- LWindow ---------------------------------------------------------------
    void Cancel() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void SavePlacement(const char* section) override;
    void OnHelp() override;

    // The window's size changed: the size the resize handler reports
    // (pixels, the toolbar's height included). By default lays out the
    // bottom bars; the main dialog lays its controls out above
    // LayOutBottomBars.
    virtual void OnResize(int widthPx, int heightPx);
    // Places the status bar and, while shown, the info bar above it along
    // the bottom of the root view of the size (GetClientSize); answers the
    // top of the upper one (the bottom of the free area).
    int LayOutBottomBars(int widthPx, int heightPx);
    // Runs the layout through the resize handler.
    void UpdateLayout();

    // Adds the window's own menus from a table (the main dialog calls it
    // from OnCreate), then builds "Window" and "Help" again.
    void InstallWindowMenus(const LMenuTableEntry* table, std::size_t count, const LKeyToCommandMap* keys,
                            std::size_t keyCount);

    // ---- parts -------------------------------------------------------------------
    LToolBar& ToolBar() override { return m_toolBar; }
    LStatusBar& StatusBar() { return m_statusBar; }
    LInfoBar& InfoBar() { return m_infoBar; }
    // The info bar's height in pixels while shown, else 0.
    int InfoBarHeight() const;
    // "https://<host>/vantrel/index.html" and its percent-encoded form.
    const char* HomePageUrl() const override { return m_homePageUrl; }
    const char* HomePageUrlEncoded() const { return m_homePageUrlEncoded; }
    std::time_t RunStart() const { return m_runStart; }

protected:
    // For tests: the run start as if the program had started then.
    void SetRunStart(std::time_t start) { m_runStart = start; }

private:
    class Resizer;
    class CloseBoxFilter;
    void BuildMainMenu();
    void BuildWindowAndHelpMenus();
    bool OpenPage(std::uint32_t command);
    void ToggleMainToolbar();
    void TitleToolbarItem();
    void SaveToolbarState();
    void DestroyMainWindow();
    void AddRunMinutes();
    void AskModalWindowToClose();
    void RunTerminate();
    void QueueOwnArguments(int argc, const char* const* argv);
    void AllowForMenuBar();

    bool m_systemShutdown = false;
    bool m_unattendedQuit = false;
    char m_homePageUrl[260] = {};
    char m_homePageUrlEncoded[260] = {};
    std::time_t m_runStart = 0;
    bool m_closeDone = false;
    bool m_quitting = false;
    bool m_windowMenusBuilt = false;
    int m_closeRetries = 0;
    LToolBar m_toolBar;
    LStatusBar m_statusBar;
    LInfoBar m_infoBar;
    std::unique_ptr<LResizable> m_resizer;
    QPointer<QObject> m_closeBoxFilter;  // a child of the native window
};

// ---- secondary frame windows -------------------------------------------------------

// The frame routines for a window of its own section (the archive window):
// its toolbar named after the section, the minimum size and the placement
// in character units, SavePlacement of the same five values under the
// section. Returns false when the native window could not be made.
bool LCreateSecondaryFrameWindow(LWindow* window, LToolBar* toolBar, const char* section, int minWidthChars,
                                 int minHeightChars, int defaultWidthChars, int defaultHeightChars);
