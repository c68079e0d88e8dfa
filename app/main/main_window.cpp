#include "app/main/main_window.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "app/dialogs/feedback/feedback_settings.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "foundation/thread.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/dock_tile.h"
#include "ui/window/message_box.h"
#include "ui/window/open_edits.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

LMainWindow* g_mainWindow = nullptr;
LMainWindowArgumentHook g_mainWindowArgumentHook;
std::function<void()> g_mainWindowTerminate;

// The run phase of window set-up, read by crash signatures.
constexpr int kMainWindowPhaseSetUp = 2;

int MainWindowRound(double value) {
    return static_cast<int>(std::lround(value));
}

// Names a frame's toolbar, and its identifier after the name.
void MainWindowNameToolBar(LToolBar& toolBar, const char* name) {
    toolBar.SetName(name);
    char identifier[260];
    LFormatToBufferN(identifier, sizeof identifier, "com.korvanesoftware.vantreldictate.%s", toolBar.Name());
    toolBar.SetIdentifier(identifier);
}

}  // namespace

// Hands size changes of the native window to the frame's layout.
class LMainWindow::Resizer : public LResizable {
public:
    explicit Resizer(LMainWindow* frame)
        : LResizable(frame),
          m_frame(frame) {}
    void OnResize(int widthPx, int heightPx) override { m_frame->OnResize(widthPx, heightPx); }

private:
    LMainWindow* m_frame;
};

// The close box of the native window hides it instead of closing it.
class LMainWindow::CloseBoxFilter : public QObject {
public:
    CloseBoxFilter(LMainWindow* frame, QObject* parent)
        : QObject(parent),
          m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != m_frame->NativeWindow() || m_frame->IsQuitting()) return false;
        event->ignore();
        m_frame->Close();
        return true;
    }

private:
    LMainWindow* m_frame;
};

void LSetMainWindowArgumentHook(LMainWindowArgumentHook hook) {
    g_mainWindowArgumentHook = std::move(hook);
}

void LSetMainWindowTerminate(std::function<void()> terminate) {
    g_mainWindowTerminate = std::move(terminate);
}

void LMainWindow::RunTerminate() {
    std::function<void()> terminate = g_mainWindowTerminate;
    QTimer::singleShot(0, QCoreApplication::instance(), [terminate] {
        if (terminate)
            terminate();
        else
            QCoreApplication::quit();
    });
}

LMainWindow* LGetMainWindow() {
    return g_mainWindow;
}

LMainWindow::LMainWindow() {
    LMakerPageUrl(m_homePageUrl, "vantrel/index");
    LCopyToBufferN(m_homePageUrlEncoded, sizeof m_homePageUrlEncoded,
                   LUrlEncodedCut(m_homePageUrl, sizeof m_homePageUrlEncoded - 1).c_str());
    m_runStart = std::time(nullptr);
    LLoadUsageCounters();
    MainWindowNameToolBar(m_toolBar, "Main");
    g_mainWindow = this;
}

LMainWindow::~LMainWindow() {
    if (g_mainWindow == this) g_mainWindow = nullptr;
    // The native window, when the close sequence did not run, goes before
    // the bars it holds.
    if (RootView()) Destroy();
}

bool LMainWindow::Init(int argc, const char* const* argv) {
    if (!RootView()) {
        const int width = MainWindowRound(CharWidthPixels() * 115), height = MainWindowRound(CharHeightPixels() * 30);
        if (!CreateNativeWindowResizable(width, height, nullptr)) return false;
    }
    m_closeDone = false;
    m_quitting = false;
    m_closeRetries = 0;
    SetTitle(kLMainWindowTitle);
    // Every window shows the program's icon from the start, not only once a
    // recording has badged it.
    LShowProgramIcon();
    BuildMainMenu();
    // The close box hides the window; the program goes on (a start without
    // arguments brings it back).
    m_closeBoxFilter = new CloseBoxFilter(this, NativeWindow());
    NativeWindow()->installEventFilter(m_closeBoxFilter);
    m_statusBar.Create(RootView());
    m_infoBar.Create(this);
    m_infoBar.SetLayoutHandler([this] { UpdateLayout(); });
    PostCommand(kCommandWindowReady);
    OnCreate();
    if (!RootView()) return false;
    if (!m_windowMenusBuilt) BuildWindowAndHelpMenus();
    // The toolbar's visibility of the last run.
    if (!LToolbarShownSetting(m_toolBar.Name()).On() && m_toolBar.Bar()) m_toolBar.Bar()->hide();

    m_resizer = std::make_unique<Resizer>(this);
    SetResizableHandler(m_resizer.get());
    const int minWidth = MainWindowRound(CharWidthPixels() * 107), minHeight = MainWindowRound(CharHeightPixels() * 27);
    SetMinSize(minWidth, minHeight);
    // The bars take their heights before the placement counts them.
    if (QLayout* layout = NativeWindow()->layout()) layout->activate();
    RestorePlacement(kLMainWindowSection, MainWindowRound(CharWidthPixels() * 115),
                     MainWindowRound(CharHeightPixels() * 30), minWidth, minHeight, false);
    AllowForMenuBar();
    LCrashSetStartupPhase(kMainWindowPhaseSetUp);
    kLFirstRun.Write(true);

    UpdateControls();
    if (auto* root = dynamic_cast<LCocoaViewBase*>(RootView())) {
        LKeyHandler::window = this;
        LKeyHandler::view = root;
        root->setKeyHandler(this);
    }
    LEnableView(RootView(), true);
    SetReady(true);
    UpdateLayout();
    TitleToolbarItem();
    if (kLMainWindowShownAtStartup.On()) Show(true);
    QueueOwnArguments(argc, argv);
    return true;
}

void LMainWindow::QueueOwnArguments(int argc, const char* const* argv) {
    auto block = std::make_shared<LArgumentBlock>();
    LMakeArgumentBlock(block.get(), argc, argv);
    // Dropped when the window went meanwhile, as a second start's block is.
    QTimer::singleShot(0, NativeWindow(), [this, block] {
        if (LGetMainWindow() == this && IsOpen() && g_mainWindowArgumentHook) g_mainWindowArgumentHook(*block);
    });
}

// ---- placement and layout --------------------------------------------------------------------

void LMainWindow::AllowForMenuBar() {
    // The placement sizes the window for its toolbar, status bar and
    // content; the menu bar above them takes its room on top, so that the
    // content keeps the saved height.
    LCocoaWindowImpl* native = CocoaWindow();
    QMenuBar* bar = MenuBar();
    if (!native || !bar || bar->isHidden() || native->IsZoomed() || native->isFullScreen()) return;
    QScreen* screen = native->screen();
    const int extra = bar->sizeHint().height();
    if (screen && native->frameGeometry().bottom() + extra > screen->availableGeometry().bottom()) return;
    native->resize(native->width(), native->height() + extra);
}

void LMainWindow::SavePlacement(const char* section) {
    LWindow::SavePlacement(section);
    const int infoBar = InfoBarHeight();
    if (!section || infoBar == 0 || !IsOpen()) return;
    int width = 0, height = 0;
    GetSizeExcludingStatusBar(width, height);
    kLWindowHeight.At(section).Write(height - infoBar);
}

int LMainWindow::InfoBarHeight() const {
    if (!m_infoBar.IsShown() || !RootView()) return 0;
    return static_cast<int>(kInfoBarHeightPoints * GetScaleFactor());
}

void LMainWindow::OnResize(int /*widthPx*/, int /*heightPx*/) {
    int width = 0, height = 0;
    GetClientSize(width, height);
    LayOutBottomBars(width, height);
}

int LMainWindow::LayOutBottomBars(int widthPx, int heightPx) {
    int bottom = heightPx;
    if (const int status = StatusBarHeight(); status > 0) {
        bottom -= status;
        LMoveControl(this, kStatusBarControlId, 0, bottom, widthPx, status);
    }
    if (const int info = InfoBarHeight(); info > 0) {
        bottom -= info;
        LMoveControl(this, kInfoBarControlId, 0, bottom, widthPx, info);
    }
    return bottom;
}

void LMainWindow::UpdateLayout() {
    if (m_resizer && IsReady()) m_resizer->UpdateWindowLayout();
}

// ---- bring to front and hide -----------------------------------------------------------------

void LMainWindow::BringToFront() {
    QWidget* native = NativeWindow();
    if (!native) return;
    if (native->isMinimized())
        native->showNormal();
    else if (!native->isVisible())
        Show(true);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isMinimized() && top->isWindow()) top->showNormal();
    native->raise();
    native->activateWindow();
    // The person comes back to the program: the notices still up come in
    // front of the window, not under it.
    LBringNoticesOver(native);
}

void LMainWindow::Close() {
    // A name being typed is kept as Return would keep it, before its window
    // hides.
    LFinishOpenEdits();
    if (NativeWindow()) NativeWindow()->hide();
}

// ---- secondary frame windows -----------------------------------------------------------------

bool LCreateSecondaryFrameWindow(LWindow* window, LToolBar* toolBar, const char* section, int minWidthChars,
                                 int minHeightChars, int defaultWidthChars, int defaultHeightChars) {
    if (!window || !section) return false;
    const float cw = window->CharWidthPixels(), ch = window->CharHeightPixels();
    if (!window->RootView() && !window->CreateNativeWindowResizable(MainWindowRound(cw * defaultWidthChars),
                                                                    MainWindowRound(ch * defaultHeightChars), nullptr))
        return false;
    if (toolBar) MainWindowNameToolBar(*toolBar, section);
    const int minWidth = MainWindowRound(window->CharWidthPixels() * minWidthChars);
    const int minHeight = MainWindowRound(window->CharHeightPixels() * minHeightChars);
    window->SetMinSize(minWidth, minHeight);
    window->RestorePlacement(section, MainWindowRound(window->CharWidthPixels() * defaultWidthChars),
                             MainWindowRound(window->CharHeightPixels() * defaultHeightChars), minWidth, minHeight,
                             false);
    return true;
}
