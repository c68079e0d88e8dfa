// The main window's frame through a small window of its own kind: its title
// and menus, the placement, toolbar and first-run values a quit writes to the
// settings file and a new window restores, the info bar in an 800 x 600
// window, a quit while a modal window is up, the help pages a stub browser
// receives, the minutes a run adds and the process's own command line; on
// fresh settings the quits open the thank-you page once and the tenth asks
// for a rating.
#include "app/main/main_window.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QScreen>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"
#include "ui/controls/prompts/multi_choice_dialog.h"
#include "ui/window/dialog.h"

namespace {

// A main window with a "File" menu, a toolbar of one item and a count of
// what reaches it.
class TestFrame : public LMainWindow {
public:
    // Builds the frame's menus and toolbar when the window is created: a menu table of three
    // entries (a -1 entry titled "File", item 1001 "New Dictation", and a -1 entry with no title)
    // and a toolbar of one item, command 2001. The counts passed, 3 and 1, match the sizes of the
    // static tables.
    void OnCreate() override {
        static const LMenuTableEntry kMenus[] = {{-1, "File", 0}, {1001, "New Dictation", 0}, {-1, nullptr, 0}};
        InstallWindowMenus(kMenus, 3, nullptr, 0);
        static const LToolBar::ToolBarItem kItems[] = {{0, 2001, 0, "record", "Record", "Record"}};
        ToolBar().Create(this, kItems, 1, nullptr, 0);
    }
    // Preferences does nothing here, so the program menu can list its item without opening any
    // window.
    void Preferences() override {}
    // Keeps each path handed to OpenFile, in the order it came.
    void OpenFile(const char* path) override { opened.push_back(path); }
    // Remote commands are answered with 0 and not acted on.
    int RunRemoteCommand(int, const char* const*, char*) override { return 0; }
    // CanClose answers from canClose, so a test can make the window refuse a quit.
    bool CanClose() override { return canClose; }
    // Notes each command before handing it on to LMainWindow, so the window still acts on it; the
    // info bar test counts the 7002 entries here.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        commands.push_back(command);
        LMainWindow::OnCommand(command, detail);
    }
    // Moves the run's start back by the given seconds from now, so a quit soon after counts about
    // that many seconds of running.
    void StartedSecondsAgo(int seconds) { SetRunStart(std::time(nullptr) - seconds); }

    // True by default, so quits go through; set false to make CanClose refuse.
    bool canClose = true;
    std::vector<std::string> opened;
    std::vector<std::uint32_t> commands;
};

// A dialog whose Cancel is refused while stubborn.
class StubbornDialog : public LDialog {
public:
    // Refuses the close while stubborn is set; the quit tests use this to see whether a modal
    // window that stays up stops the quit.
    bool CanClose() override { return !stubborn; }
    bool stubborn = false;
};

// Only the program's name, so Init sees a command line with nothing after it.
const char* const kNoArguments[] = {"vantrel-dictate"};

// The settings file as its key=value lines, read without the program's code.
std::map<std::string, std::string> SettingsFileValues() {
    // The settings file is read from the folder XDG_CONFIG_HOME names, under the name the program
    // stores its settings with.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream in(std::string(config) + "/com.korvanesoftware.vantreldictate");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // An empty line has no '=' and is dropped before line[0] is read; the key is everything
        // before the first '=', so "MainWindow/X=20" gives key "MainWindow/X" and value "20", and
        // a later line with the same key replaces an earlier one.
        if (equals != std::string::npos && line[0] != '#') values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Every line of the file, without its newline; a file not there yet gives an empty vector, which
// the waits below take as nothing logged.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MainWindow : public ::testing::Test {
protected:
    // One GUI application serves the whole suite.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // A quit opens no feedback page and asks nothing.
        vd::test::PresetFeedbackDone();
        // Each test starts as a first run would.
        for (const char* name : {"Width", "Height", "X", "Y", "Maximized"})
            LSettingsDelete("MainWindow", name);
        // The toolbar's state goes too, so a state a previous test's quit wrote does not carry
        // over.
        LSettingsDelete("ToolBarState", "Main");
        // The terminate hook only counts its calls, so a completed quit leaves m_terminated at 1
        // and a refused one at 0, and the test process goes on.
        LSetMainWindowTerminate([this] { ++m_terminated; });
        // Keeps the second argument of each dispatched block, or "" for a block with the program's
        // name alone.
        LSetMainWindowArgumentHook(
            [this](const LArgumentBlock& block) { m_blocks.push_back(block.count > 1 ? block.args[1] : ""); });
    }
    // The frame goes first, while the hooks still point at this fixture's members; the hooks are
    // cleared after, so nothing a later test does reaches this fixture.
    void TearDown() override {
        m_frame.reset();
        LSetMainWindowTerminate(nullptr);
        LSetMainWindowArgumentHook(nullptr);
        vd::test::SettleAndSweep();
    }

    // A new frame, set up and exposed.
    void StartFrame(int argc = 1, const char* const* argv = kNoArguments) {
        // Assigning destroys the previous frame, if any, only after the new one is built; in the
        // restore test the previous one has already quit.
        m_frame = std::make_unique<TestFrame>();
        // A failed ASSERT ends only this helper; the calling test carries on from its next line.
        ASSERT_TRUE(m_frame->Init(argc, argv));
        // Waits until the window is exposed, so geometry and grabs read it as shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame->NativeWindow()));
        vd::test::Settle();
    }
    void Quit() {
        // True means the quit was accepted; the sweep then lets pending events run, so the
        // settings file and m_terminated show the quit when the test reads them.
        ASSERT_TRUE(m_frame->QuitRequest());
        vd::test::SettleAndSweep();
    }
    QRect Geometry() const { return m_frame->NativeWindow()->geometry(); }
    int Height() const { return m_frame->NativeWindow()->height(); }
    // First action with that command anywhere in the main menu bar; callers use it without a null
    // check, so the command must be in the menus.
    QAction* MenuItem(std::uint32_t command) const { return LCocoaMenuImpl::findFirstItem(LGetMainMenu(), command); }
    // Top-level menu titles as written, with their '&' mnemonic marks.
    std::vector<std::string> MenuTitles() const {
        std::vector<std::string> titles;
        for (QAction* action : LGetMainMenu()->actions())
            titles.push_back(action->text().toStdString());
        return titles;
    }
    std::vector<std::uint32_t> VisibleItems(const char* menu) const {
        std::vector<std::uint32_t> items;
        // The menu is found by its title without '&' ("File"), while MenuTitles reports "&File";
        // separators and hidden items are left out.
        for (QAction* action : LCocoaMenuImpl::getSubmenuByTitle(LGetMainMenu(), menu)->actions())
            if (action->isVisible() && !action->isSeparator()) items.push_back(LMenuItemTag(action));
        return items;
    }

    std::unique_ptr<TestFrame> m_frame;
    // Times the terminate hook ran.
    int m_terminated = 0;
    // Second arguments of the dispatched blocks, in order.
    std::vector<std::string> m_blocks;
};

TEST_F(MainWindow, one_window_titled_with_the_program_menu_file_window_and_help) {
    StartFrame();
    int frames = 0;
    // Open menus are top-level widgets of their own, so they are left out of the count of windows.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !qobject_cast<QMenu*>(top)) ++frames;
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(m_frame->NativeWindow()->windowTitle(), QString("Vantrel Dictate"));
    EXPECT_EQ(LGetMainWindow(), m_frame.get());
    // Each with its mnemonic: Alt and the marked letter open it.
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&Vantrel Dictate", "&File", "&Window", "&Help"}));

    // About, Preferences and Quit of the program menu reach built parts of the program.
    EXPECT_EQ(VisibleItems("Vantrel Dictate"),
              (std::vector<std::uint32_t>{kLCommandAbout, kCommandPreferences, kCommandQuit}));
    EXPECT_EQ(MenuItem(kCommandPreferences)->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(MenuItem(kCommandQuit)->shortcut(), QKeySequence("Ctrl+Q"));
    // The table gave "File" only item 1001; Close Window comes after it from the frame itself.
    EXPECT_EQ(VisibleItems("File"), (std::vector<std::uint32_t>{1001, kLCommandCloseWindow}));
    EXPECT_EQ(MenuItem(kLCommandCloseWindow)->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(VisibleItems("Window"),
              (std::vector<std::uint32_t>{kLCommandMaximize, kLCommandMinimize, kLCommandMinimizeAll,
                                          kLCommandBringAllToFront, kLCommandArrangeInFront, kCommandToggleToolbar}));
    EXPECT_EQ(VisibleItems("Help"),
              (std::vector<std::uint32_t>{kLCommandHelpIndex, kLCommandHomePage, kLCommandSupportPage,
                                          kLCommandSuggestion, kLCommandBugReport, kLCommandNewsletter, 9030, 9031,
                                          kLCommandMakerHomePage, kLCommandCheckVersion}));
    EXPECT_FALSE(MenuItem(kLCommandHelpIndex)->shortcut().isEmpty());
    vd::test::KeepPicture(m_frame->NativeWindow()->grab().toImage(), "main_window_frame");
    // The status bar along the bottom of the content.
    QWidget* status = LGetControl(m_frame->RootView(), kStatusBarControlId);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    // QRect::bottom is top + height - 1, hence the + 1: a bar at y 576 and 24 high has bottom 599,
    // and ends flush with a root view 600 high.
    EXPECT_EQ(status->geometry().bottom() + 1, m_frame->RootView()->height());
    EXPECT_EQ(status->width(), m_frame->RootView()->width());
}

TEST_F(MainWindow, quitting_writes_placement_toolbar_and_first_run_and_a_new_window_restores_them) {
    StartFrame();
    m_frame->SetPosition(20, 40);
    m_frame->SetSize(770, 500);
    vd::test::Settle();
    // The toolbar hidden from the menu, as a user would.
    MenuItem(kCommandToggleToolbar)->trigger();
    vd::test::Settle();
    EXPECT_EQ(MenuItem(kCommandToggleToolbar)->text(), QString("Show Toolbar"));
    const QRect before = Geometry();
    int width = 0, height = 0;
    // The saved width and height are the size without the status bar, read before the quit, not
    // the window's geometry.
    m_frame->GetSizeExcludingStatusBar(width, height);
    Quit();
    EXPECT_EQ(m_terminated, 1);
    EXPECT_TRUE(m_frame->IsCloseDone());
    EXPECT_FALSE(m_frame->IsOpen());

    std::map<std::string, std::string> values = SettingsFileValues();
    // Keys read "section/name"; Maximized is "0" as the frame was only moved and resized.
    EXPECT_EQ(values["MainWindow/Maximized"], "0");
    EXPECT_EQ(values["MainWindow/X"], std::to_string(before.x()));
    EXPECT_EQ(values["MainWindow/Y"], std::to_string(before.y()));
    EXPECT_EQ(values["MainWindow/Width"], std::to_string(width));
    EXPECT_EQ(values["MainWindow/Height"], std::to_string(height));
    EXPECT_EQ(values["ToolBarState/Main"], "0");
    EXPECT_EQ(values["Settings/FirstRun"], "1");
    // The run lasts well under the half minute that rounds up to one, so no minutes are added.
    EXPECT_EQ(values["Settings/MinutesRunSinceLastInstall"], "0");

    // A second frame reads the values back; each may differ from the old geometry by one pixel.
    StartFrame();
    const QRect after = Geometry();
    EXPECT_NEAR(after.x(), before.x(), 1);
    EXPECT_NEAR(after.y(), before.y(), 1);
    EXPECT_NEAR(after.width(), before.width(), 1);
    EXPECT_NEAR(after.height(), before.height(), 1);
    EXPECT_TRUE(m_frame->ToolBar().Bar()->isHidden()) << "the toolbar stays hidden";
    EXPECT_EQ(MenuItem(kCommandToggleToolbar)->text(), QString("Show Toolbar"));
}

TEST_F(MainWindow, quits_on_fresh_settings_open_the_thank_you_page_once_and_the_tenth_asks_for_a_rating) {
    const std::string& log = vd::test::DesktopStubsFirstOnPath();
    // Clears the counters, so the loop's first run counts as run 1.
    for (const char* name : {"Thanks", "Runs", "RunsSinceLastInstall", "LongTermDays"})
        LSettingsDelete("Settings", name);
    for (int run = 1; run <= 11; ++run) {
        SCOPED_TRACE(run);
        // Emptied before each run, so only this run's openings are counted.
        vd::test::WriteFileBytes(log, "");
        // The rating prompt, closed as soon as it shows: nothing opens.
        int prompts = 0;
        // A 20 ms timer looks for the rating prompt, which is modal and may come up while
        // StartFrame or Quit runs an event loop, before the test could answer it.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* prompt = dynamic_cast<LChoiceDialog*>(vd::test::ShownModalWindow())) {
                ++prompts;
                EXPECT_EQ(prompt->NativeWindow()->windowTitle().toStdString(), "Rate Vantrel Dictate");
                // Cancel, so no rating page opens and the log stays empty on run 10.
                prompt->EndModal(kCommandCancel);
            }
        });
        // The timer stops when it is destroyed at the end of the iteration.
        watch.start();
        StartFrame();
        Quit();
        EXPECT_EQ(prompts, run == 10 ? 1 : 0);
        const char* thanks = "https://www.korvanesoftware.com/software/thanks.html?";
        // Only the first quit opens a page: one line that starts with the thanks address;
        // rfind(prefix, 0) == 0 is a starts-with test.
        if (run == 1) {
            ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return !ReadLines(log).empty(); }, 10000));
            EXPECT_EQ(ReadLines(log).size(), 1u);
            EXPECT_EQ(ReadLines(log)[0].rfind(thanks, 0), 0u) << ReadLines(log)[0];
        } else {
            vd::test::WaitWhileRunning([] { return false; }, 300);
            EXPECT_EQ(vd::test::ReadFileBytes(log), "");
        }
        // Both counters follow the loop: after run 10 each reads "10".
        EXPECT_EQ(SettingsFileValues()["Settings/Runs"], std::to_string(run));
        EXPECT_EQ(SettingsFileValues()["Settings/RunsSinceLastInstall"], std::to_string(run));
    }
}

TEST_F(MainWindow, a_run_adds_its_minutes_rounded) {
    struct Case {
        int seconds;
        int minutes;
    };
    // Each run lasts a moment more than its seconds (the clock may pass a
    // second boundary while the window starts and quits): the cases stand
    // five seconds clear of each rounding boundary.
    const Case cases[] = {{0, 0}, {25, 0}, {35, 1}, {85, 1}, {95, 2}};
    // Starts at 10; the cases add 0, 0, 1, 1 and 2, ending at 14. Runs round to the nearest
    // minute: 85 s is about 1.42 minutes, so 1; 95 s is about 1.58, so 2.
    LSettingsWrite("Settings", "MinutesRunSinceLastInstall", "10");
    int total = 10;
    for (const Case& c : cases) {
        StartFrame();
        // Called after Init, so the quit counts from this moved start.
        m_frame->StartedSecondsAgo(c.seconds);
        Quit();
        total += c.minutes;
        EXPECT_EQ(SettingsFileValues()["Settings/MinutesRunSinceLastInstall"], std::to_string(total)) << c.seconds;
    }
}

TEST_F(MainWindow, the_info_bar_adds_32_pixels_and_its_second_button_sends_once) {
    StartFrame();
    // The window 800 x 600 as a user's drag leaves it.
    m_frame->NativeWindow()->resize(800, 600);
    vd::test::Settle();
    const int base = Height();
    // Asserted, so the growth below is measured from a known 600.
    ASSERT_EQ(base, 600);
    LInfoBar& bar = m_frame->InfoBar();
    bar.Show("Try the sound editor for quick audio editing.", "Get it", 7001, "No Thanks", 7002, 7003);
    vd::test::Settle();
    // The window grows by the bar's 32 pixels, 600 + 32 = 632, rather than taking them from the
    // content above.
    EXPECT_EQ(Height(), 632);
    EXPECT_EQ(m_frame->InfoBarHeight(), 32);
    // The bar sits right above the status bar.
    QWidget* status = LGetControl(m_frame->RootView(), kStatusBarControlId);
    EXPECT_EQ(bar.OuterView()->geometry().bottom() + 1, status->geometry().top());
    EXPECT_EQ(bar.OuterView()->width(), m_frame->RootView()->width());
    vd::test::KeepPicture(m_frame->NativeWindow()->grab().toImage(), "main_window_info_bar");
    // Converted to RGB32 so pixel() gives plain RGB values to compare.
    const QImage strip = bar.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Yellow from (255, 245, 131) at the top to (250, 235, 62) at the bottom.
    const QColor top(strip.pixel(2, 1)), bottom(strip.pixel(2, strip.height() - 1));
    EXPECT_NEAR(top.blue(), 131, 5);
    EXPECT_NEAR(top.green(), 245, 1);
    EXPECT_NEAR(bottom.blue(), 62, 5);
    EXPECT_NEAR(bottom.green(), 235, 1);

    QWidget* native = m_frame->NativeWindow();
    // Maps a button's rectangle from the bar view to the native window, with its centre by integer
    // division: left 10 and right 90 give x 50.
    auto centre = [&](const LRectangle& r) {
        return bar.View()->mapTo(native, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    // Pressed on the first button, released on the second: nothing.
    QTest::mousePress(native->windowHandle(), Qt::LeftButton, {}, centre(bar.Button(0).rect));
    QTest::mouseMove(native->windowHandle(), centre(bar.Button(1).rect));
    QTest::mouseRelease(native->windowHandle(), Qt::LeftButton, {}, centre(bar.Button(1).rect));
    vd::test::Settle();
    EXPECT_TRUE(bar.IsShown());
    // Other commands may arrive; only 7002 must not.
    EXPECT_TRUE(m_frame->commands.empty() ||
                std::find(m_frame->commands.begin(), m_frame->commands.end(), 7002u) == m_frame->commands.end());

    // Cleared, so the count below sees only the click.
    m_frame->commands.clear();
    QTest::mouseClick(native->windowHandle(), Qt::LeftButton, {}, centre(bar.Button(1).rect));
    vd::test::Settle();
    // Exactly one 7002; the bar hides and the window goes back to 600.
    EXPECT_EQ(std::count(m_frame->commands.begin(), m_frame->commands.end(), 7002u), 1);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_EQ(Height(), 600);
}

TEST_F(MainWindow, a_quit_while_the_info_bar_shows_saves_the_height_without_it) {
    StartFrame();
    m_frame->NativeWindow()->resize(800, 600);
    vd::test::Settle();
    int width = 0, height = 0;
    // Read before the bar shows; the saved height must not include its 32 pixels.
    m_frame->GetSizeExcludingStatusBar(width, height);
    m_frame->InfoBar().Show("Message", "OK", 7001, nullptr, 0, -1);
    vd::test::Settle();
    Quit();
    EXPECT_EQ(SettingsFileValues()["MainWindow/Height"], std::to_string(height));
}

TEST_F(MainWindow, a_quit_with_a_modal_window_up_closes_it_first_and_saves_the_placement) {
    StartFrame();
    m_frame->SetPosition(150, 110);
    vd::test::Settle();
    const QRect before = Geometry();
    // Not stubborn, so the quit may close it.
    StubbornDialog dialog;
    ASSERT_TRUE(dialog.CreateNativeWindowResizable(300, 200, nullptr));
    bool quitAnswer = false;
    // The quit is asked once the dialog is up; DoModal returns when the quit has closed it.
    vd::test::WhenUp(dialog, [&] { quitAnswer = m_frame->QuitRequest(); });
    dialog.DoModal(m_frame.get(), kPlacementCenterOnParent);
    EXPECT_TRUE(quitAnswer);
    EXPECT_FALSE(dialog.IsOpen()) << "the modal window closed";
    // The close completes later, so the test waits for IsCloseDone.
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return m_frame->IsCloseDone(); }));
    vd::test::SettleAndSweep();
    EXPECT_EQ(m_terminated, 1);
    std::map<std::string, std::string> values = SettingsFileValues();
    // The saved position is the one from before the modal window came up.
    EXPECT_EQ(values["MainWindow/X"], std::to_string(before.x()));
    EXPECT_EQ(values["MainWindow/Y"], std::to_string(before.y()));
}

TEST_F(MainWindow, a_modal_window_that_will_not_close_stops_the_quit_with_a_message) {
    StartFrame();
    StubbornDialog dialog;
    dialog.stubborn = true;
    ASSERT_TRUE(dialog.CreateNativeWindowResizable(300, 200, nullptr));
    std::string message;
    // The message box that stops the quit: read it, then answer it.
    std::function<void()> answerMessage = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(20, QCoreApplication::instance(), answerMessage);
            return;
        }
        message = box->text().toStdString() + " " + box->informativeText().toStdString();
        // Clicks Ok if the box has one, otherwise accepts it.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        // After the box is answered, the dialog is made willing and ended on a later pass of the
        // event loop, which lets DoModal return.
        QTimer::singleShot(0, QCoreApplication::instance(), [&] {
            dialog.stubborn = false;
            dialog.EndModal(kCommandCancel);
        });
    };
    vd::test::WhenUp(dialog, [&] {
        // The answer is not used; answerMessage then waits for the message box.
        m_frame->QuitRequest();
        answerMessage();
    });
    dialog.DoModal(m_frame.get(), kPlacementCenterOnParent);
    vd::test::SettleAndSweep();
    EXPECT_NE(message.find("did not close"), std::string::npos) << message;
    EXPECT_FALSE(m_frame->IsCloseDone());
    EXPECT_TRUE(m_frame->IsOpen());
    EXPECT_FALSE(m_frame->IsQuitting());
    EXPECT_EQ(m_terminated, 0);
}

TEST_F(MainWindow, a_quit_the_window_refuses_leaves_the_program_running) {
    StartFrame();
    m_frame->canClose = false;
    // With canClose false the request returns false and the terminate hook does not run.
    EXPECT_FALSE(m_frame->QuitRequest());
    vd::test::Settle();
    EXPECT_TRUE(m_frame->IsOpen());
    EXPECT_EQ(m_terminated, 0);
    // The shortcut asks the same.
    m_frame->canClose = true;
    // Ctrl+Q on the window goes through the same quit, now accepted.
    QTest::keyClick(m_frame->NativeWindow(), Qt::Key_Q, Qt::ControlModifier);
    vd::test::SettleAndSweep();
    EXPECT_EQ(m_terminated, 1);
}

TEST_F(MainWindow, the_close_box_and_close_window_hide_the_window_and_bring_to_front_shows_it) {
    StartFrame();
    // The close box hides the window; the program keeps running.
    m_frame->NativeWindow()->close();
    vd::test::Settle();
    EXPECT_FALSE(m_frame->IsVisible());
    EXPECT_TRUE(m_frame->IsOpen()) << "the program keeps running";
    m_frame->BringToFront();
    vd::test::Settle();
    EXPECT_TRUE(m_frame->IsVisible());
    // Close Window from the File menu hides it the same way.
    MenuItem(kLCommandCloseWindow)->trigger();
    vd::test::Settle();
    EXPECT_FALSE(m_frame->IsVisible());
    EXPECT_EQ(m_terminated, 0);
}

TEST_F(MainWindow, help_menu_pages_reach_the_browser_as_https_addresses) {
    const std::string bin = vd::test::TestHome() + "/bin";
    const std::string log = vd::test::InstallRecordingBrowser(bin);
    const std::string path = std::getenv("PATH");
    // bin goes first on PATH so the recording browser is found before any other, and PATH is set
    // back at the end.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // Help topics go through LOpenHelpTopic, so the help index reaches the same browser.
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { LOpenHelpTopic(topic); });
    // The space in the IID shows its encoding in the bug report address, "ab%2012".
    LSettingsWrite("Software", "IID", "ab 12");
    StartFrame();
    struct Case {
        std::uint32_t command;
        const char* start;  // the address begins so
    };
    const Case cases[] = {
        {kLCommandHelpIndex, "https://www.korvanesoftware.com/help/en/vantrel/mac/index.html?"},
        {kLCommandHomePage, "https://www.korvanesoftware.com/vantrel/index.html"},
        {kLCommandSupportPage, "https://www.korvanesoftware.com/vantrel/support.html"},
        {kLCommandSuggestion,
         "https://www.korvanesoftware.com/suggestions/index.html?software=Vantrel&version=8.02MAC"},
        {kLCommandBugReport,
         "https://www.korvanesoftware.com/software/bug.html?software=Vantrel&version=8.02MAC&iid=ab%2012&rdf="},
        {kLCommandNewsletter, "https://www.korvanesoftware.com/software/newsletter.html?software=Vantrel&appname="
                              "Vantrel%20Dictate&version=8.02MAC"},
        {kLCommandMakerHomePage, "https://www.korvanesoftware.com/index.html"},
    };
    // Each trigger must add one line; line i is checked against case i, so the cases' order is the
    // log's order, and only each address's start is compared.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        MenuItem(cases[i].command)->trigger();
        ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return ReadLines(log).size() > i; })) << cases[i].command;
        EXPECT_EQ(ReadLines(log)[i].rfind(cases[i].start, 0), 0u) << ReadLines(log)[i];
    }
    setenv("PATH", path.c_str(), 1);
    LInstallHelpTopicOpener(nullptr);
}

TEST_F(MainWindow, f1_opens_the_help_as_the_help_item_does) {
    const std::string bin = vd::test::TestHome() + "/bin";
    const std::string log = vd::test::InstallRecordingBrowser(bin);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { LOpenHelpTopic(topic); });
    StartFrame();
    // Lines counted before the key, so only the line F1 adds is read.
    const std::size_t before = ReadLines(log).size();
    QTest::keyClick(m_frame->NativeWindow(), Qt::Key_F1);
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return ReadLines(log).size() > before; }));
    ASSERT_EQ(ReadLines(log).size(), before + 1);
    EXPECT_EQ(ReadLines(log).back().rfind("https://www.korvanesoftware.com/help/en/vantrel/mac/index.html?", 0), 0u);
    // The help item holds two shortcuts, its own first and F1 after it.
    EXPECT_EQ(MenuItem(kLCommandHelpIndex)->shortcuts().size(), 2) << "the item's own key stays first";
    setenv("PATH", path.c_str(), 1);
    LInstallHelpTopicOpener(nullptr);
}

// Python's quote with only "!" added to its own safe set: the encoding the
// maker's pages read.
std::string PythonQuoted(const std::string& text) {
    vd::test::ToolResult quoted =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe='!'))", text});
    std::string out = quoted.out;
    // Removes the newline print adds.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(MainWindow, the_home_page_address_and_its_encoded_form_cut_between_groups) {
    struct Case {
        std::string host;
    };
    // The default host; hosts whose encoded addresses pass 259 characters
    // with a group across the cut, and with a group ending right at it.
    const Case cases[] = {{""}, {"a.b~c!d_e-f" + std::string(80, '+')}, {std::string(11, 'a') + std::string(80, '+')}};
    for (const Case& c : cases) {
        // An empty host leaves the shared setting alone and gives the default host.
        if (!c.host.empty()) LSharedSettingsSet("Web", "Host", c.host.c_str());
        // The frame is built without Init; its addresses do not need a shown window.
        m_frame = std::make_unique<TestFrame>();
        const std::string url = m_frame->HomePageUrl();
        EXPECT_EQ(url, "https://" + (c.host.empty() ? std::string("www.korvanesoftware.com") : c.host) +
                           "/vantrel/index.html");
        std::string expected = PythonQuoted(url);
        ASSERT_FALSE(expected.empty());
        // The encoded form stops at 259 characters and never inside a %XX group: a '%' at index
        // 257 gives 257 + 3 = 260 > 259, so the cut moves to 257; a '%' at 256 ends at 259 and
        // stays.
        if (expected.size() > 259) {
            expected.resize(259);
            const std::size_t percent = expected.rfind('%');
            if (percent != std::string::npos && percent + 3 > expected.size()) expected.resize(percent);
        }
        EXPECT_EQ(m_frame->HomePageUrlEncoded(), expected) << c.host;
        m_frame.reset();
    }
    // The host is set back to "" after the cases.
    LSharedSettingsSet("Web", "Host", "");
}

TEST_F(MainWindow, a_secondary_window_takes_its_placement_from_its_own_section) {
    LSettingsWrite("RecoverWindow", "Width", "640");
    LSettingsWrite("RecoverWindow", "Height", "380");
    LSettingsWrite("RecoverWindow", "X", "60");
    LSettingsWrite("RecoverWindow", "Y", "70");
    vd::test::CountingWindow window;
    LToolBar toolBar;
    // The section name "RecoverWindow" gives both the saved placement the window reads and the
    // toolbar's name.
    ASSERT_TRUE(LCreateSecondaryFrameWindow(&window, &toolBar, "RecoverWindow", 40, 10, 80, 25));
    EXPECT_STREQ(toolBar.Name(), "RecoverWindow");
    // kPlacementNone, so the saved position is kept and not replaced by a placement.
    window.FinishCreate(kPlacementNone, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.NativeWindow()));
    int width = 0, height = 0, x = 0, y = 0;
    window.GetSize(width, height);
    window.GetPosition(x, y);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 380);
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 70);
}

TEST_F(MainWindow, the_own_command_line_reaches_the_argument_dispatch_once_the_window_is_up) {
    const char* const argv[] = {"vantrel-dictate", "/home/u/Dictation 1.dct"};
    StartFrame(2, argv);
    vd::test::Settle();
    // Dispatched once, after the window is up, with the spaces in the path kept.
    EXPECT_EQ(m_blocks, std::vector<std::string>{"/home/u/Dictation 1.dct"});

    // A window that goes before its turn drops the block.
    m_blocks.clear();
    m_frame = std::make_unique<TestFrame>();
    ASSERT_TRUE(m_frame->Init(2, argv));
    // Destroyed before the event loop runs again, so the block it would have dispatched never
    // reaches the hook.
    m_frame.reset();
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_blocks.empty());
}

TEST_F(MainWindow, a_window_kept_hidden_at_start_shows_when_brought_to_front) {
    // "0" keeps the window hidden after Init until it is brought to front.
    LSettingsWrite("Settings", "MainWindowShownAtStartup", "0");
    m_frame = std::make_unique<TestFrame>();
    ASSERT_TRUE(m_frame->Init(1, kNoArguments));
    vd::test::Settle();
    EXPECT_FALSE(m_frame->IsVisible());
    m_frame->BringToFront();
    vd::test::Settle();
    EXPECT_TRUE(m_frame->IsVisible());
    // Removed at the end, so later tests start with the window shown.
    LSettingsDelete("Settings", "MainWindowShownAtStartup");
}

}  // namespace
