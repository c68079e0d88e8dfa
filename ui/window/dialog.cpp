/*
 * Runs windows modally, builds dialogs from templates or sizes, keeps modal sessions and lays out
 * embedded panes. DoModal parents the native window to an open parent and makes it
 * application-modal. It then runs a nested QEventLoop, reads m_endCode as the result, and destroys
 * and frees the window. Modal sessions are a marker association on a top-level root view, paired
 * with the modal depth counter. An embedded pane registers with the nearest window manager, and
 * SetRect resizes it twice when a scroll bar appears or disappears.
 */
#include "ui/window/dialog.h"

#include <QEventLoop>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/run_loop_wait.h"
#include "foundation/unicode.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"
#include "ui/window/open_edits.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

// Title bar and close box. DoModalWithUnits adds resizing, and for a panel also minimising.
constexpr std::uint32_t kDialogStyle = kWindowStyleTitled | kWindowStyleClosable;

// Qt applies a change of modality at the next show.
void SetModality(QWidget* native, Qt::WindowModality modality) {
    // Does nothing for null or an unchanged modality. A visible window is hidden and shown again
    // so that the new modality applies now.
    if (!native || native->windowModality() == modality) return;
    bool visible = native->isVisible();
    if (visible) native->hide();
    native->setWindowModality(modality);
    if (visible) native->show();
}

int Nearest(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// ---- modal running ------------------------------------------------------------------

bool LWindow::DoModal(LWindow* parent, int placement) {
    // Only a top-level window with a root view can run modally.
    if (!RootView() || !m_topLevel) return false;
    // Ended before the window shows and takes the focus from the edit.
    LFinishOpenEdits();
    // An open parent that is inactive or hidden is shown first.
    if (parent && parent->IsOpen() && (!parent->IsActive() || !parent->IsVisible())) parent->Show(true);
    QPointer<LCocoaWindowImpl> native = CocoaWindow();
    // The parent becomes the transient parent, which keeps the dialog above it. A closed parent is
    // neither used nor recorded.
    if (parent && parent->IsOpen()) LKeepWindowAbove(native, parent);
    SetParentWindow(parent && parent->IsOpen() ? parent : nullptr);
    SetModality(native, Qt::ApplicationModal);
    FinishCreate(placement, true);
    if (Manager()) Manager()->setCloseWindowByEsc(true);
    std::uint32_t result = kCommandCancel;
    // If the window began closing or lost its root view while finishing creation, the loop is
    // skipped and the result stays Cancel.
    if (!IsClosing() && RootView()) {
        m_modal = true;
        // Any end that sets no other code counts as Cancel.
        m_endCode = kCommandCancel;
        LEnterModalDepth();
        QEventLoop loop;
        m_modalLoop = &loop;
        // m_modal is checked again here, so if it was cleared after being set the loop is not
        // entered.
        if (m_modal) loop.exec(QEventLoop::DialogExec);
        // m_modalLoop points at the loop only while exec runs.
        m_modalLoop = nullptr;
        m_modal = false;
        result = m_endCode;
        LLeaveModalDepth();
    }
    // A notice that came up over the window stays when it goes.
    LHandNoticesOn(native, parent && parent->IsOpen() ? parent->NativeWindow() : nullptr);
    LReleaseWindowFromParent(native);
    // The transient parent is released before Destroy.
    Destroy();
    // Every event of the window has returned by now: free it here rather
    // than at some later turn of an outer loop.
    delete native.data();
    // Only kCommandOK counts as success.
    return result == kCommandOK;
}

// ---- LDialog -------------------------------------------------------------------------------

LDialog::~LDialog() {
    // Closed while this object is still whole (its OnDestroy runs).
    Destroy();
}

// A dialog that already exists is only shown and returns false, so DoModalFromTemplate does not
// start a second modal run.
bool LDialog::CreateFromTemplate(const OpenGenData& data) {
    if (RootView()) {
        Show(true);
        return false;
    }
    // Template sizes are multiplied by this scale: 200 at 2.0 becomes 400 pixels.
    double scale = LGetBackingScaleFactor(nullptr);
    if (!CreateNativeWindow(Nearest(data.width * scale), Nearest(data.height * scale), kDialogStyle, m_usePanel,
                            nullptr))
        return false;
    char title[260];
    // strnlen keeps the read inside the title field even without a terminator, and the copy is
    // bounded to 260 bytes.
    std::string given(data.title, strnlen(data.title, sizeof data.title));
    LUtf8CopyBounded(title, given.c_str(), sizeof title);
    SetTitle(title);
    SetClosable(data.closeBox);
    // The builder, when set, adds the controls before the standard buttons are laid out.
    if (data.builder) data.builder(this, 0, 0, 1);
    // The root view takes the window's size only when first laid out: the
    // buttons go by the size the window was made with.
    LayoutStandardButtons(0, 0, Nearest(data.width * scale), Nearest(data.height * scale));
    return true;
}

bool LDialog::DoModalFromTemplate(QWidget* parentView, const OpenGenData& data) {
    if (!CreateFromTemplate(data)) return false;
    return DoModal(LGetWindowFromView(parentView), kPlacementCenterOnScreen);
}

// A unit is two points: 100 units at scale 1.5 gives 300 pixels.
bool LDialog::DoModalWithUnits(QWidget* parentView, int width, int height) {
    double scale = LGetBackingScaleFactor(parentView);
    std::uint32_t style = m_usePanel ? kDialogStyle | kWindowStyleMiniaturizable | kWindowStyleResizable
                                     : kDialogStyle | kWindowStyleResizable;
    if (!CreateNativeWindow(Nearest(width * 2 * scale), Nearest(height * 2 * scale), style, m_usePanel, parentView))
        return false;
    return DoModal(LGetWindowFromView(parentView), kPlacementCenterOnScreen);
}

bool LDialog::DoModalWithSize(QWidget* parentView, int width, int height) {
    double scale = LGetBackingScaleFactor(parentView);
    if (!CreateNativeWindow(Nearest(width * 2 * scale), Nearest(height * 2 * scale), kDialogStyle, m_usePanel,
                            parentView))
        return false;
    return DoModal(LGetWindowFromView(parentView), kPlacementCenterOnScreen);
}

// Columns and rows are multiplied by the character cell size in pixels.
bool LDialog::DoModalWithCharSize(QWidget* parentView, float columns, float rows) {
    if (!CreateNativeWindow(Nearest(columns * CharWidthPixels()), Nearest(rows * CharHeightPixels()), kDialogStyle,
                            m_usePanel, parentView))
        return false;
    return DoModal(LGetWindowFromView(parentView), kPlacementCenterOnScreen);
}

// ---- modal sessions ------------------------------------------------------------------------

bool LBeginModalSession(QWidget* contentView) {
    LWindow* window = LGetWindowFromView(contentView);
    // Only a top-level window's own root view may begin a session, and a view with a session
    // already running is refused.
    if (!window || window->RootView() != contentView || !window->IsTopLevel() || LHasModalSession(contentView))
        return false;
    LEnterModalDepth();
    SetModality(window->NativeWindow(), Qt::ApplicationModal);
    // The value 1 is only a marker, since LHasModalSession tests for presence alone.
    LAssociatedData::SetData(1, contentView, LAssociationKey::kModalSession);
    LModalSessionStep();
    return true;
}

bool LEndModalSession(QWidget* contentView) {
    // An end without a matching begin returns false and leaves the modal depth unchanged.
    if (!LHasModalSession(contentView)) return false;
    LModalSessionStep();
    LAssociatedData::Clear(contentView, LAssociationKey::kModalSession);
    // The window goes back to non-modal only if it can still be found from the view.
    if (LWindow* window = LGetWindowFromView(contentView)) SetModality(window->NativeWindow(), Qt::NonModal);
    LLeaveModalDepth();
    return true;
}

bool LHasModalSession(const QWidget* contentView) {
    return LAssociatedData::HasData(contentView, LAssociationKey::kModalSession);
}

// ---- LEmbeddedWindow --------------------------------------------------------------------------

LMacWindowManager* LPaneManager(LWindow* window) {
    // A pane without a manager of its own uses its top-level window's manager.
    if (!window) return nullptr;
    if (LMacWindowManager* manager = window->Manager()) return manager;
    LWindow* top = window->GetTopLevelWindow();
    return top ? top->Manager() : nullptr;
}

LEmbeddedWindow::LEmbeddedWindow(bool horizontalScroll, bool verticalScroll, bool flag)
    : m_horizontalScroll(horizontalScroll),
      m_verticalScroll(verticalScroll),
      m_flag(flag) {}

LEmbeddedWindow::~LEmbeddedWindow() {
    // The pane is removed from the manager before Destroy, while Parent still finds it.
    if (LMacWindowManager* manager = LPaneManager(Parent())) manager->removeEmbeddedWindow(this);
    Destroy();
}

void LEmbeddedWindow::OnHelp() {
    PostCommandToTarget(kCommandHelp);
}

void LEmbeddedWindow::Create(LWindow* parent) {
    QWidget* view = CreateEmbeddedView(parent, m_horizontalScroll, m_verticalScroll);
    if (!view) return;
    Show(true);  // a pane shows with its parent, as any view does
    QWidget* parentRoot = parent->RootView();
    auto* parentPane = dynamic_cast<LEmbeddedWindow*>(parent);
    // A pane is opaque unless its parent is a transparent pane or the parent root view carries the
    // transparent-host mark. Transparency therefore passes down through nested panes.
    m_opaque = !((parentPane && !parentPane->IsOpaque()) ||
                 LAssociatedData::HasData(parentRoot, LAssociationKey::kTransparentHost));
    view->setAutoFillBackground(m_opaque);
    if (auto* content = dynamic_cast<LCocoaWindowContentView*>(view))
        content->setAttribute(Qt::WA_TranslucentBackground, !m_opaque);
    LMacWindowManager* manager = LPaneManager(parent);
    if (!manager) return;  // a parent without a window: the pane has no metrics
    manager->addEmbeddedWindow(this);
    // Each pane gets its own radio-button group, made current.
    manager->addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(this, manager));
    SetParentWindow(parent);
    m_parentAnchor = parent->Anchor();
    PostCommand(kCommandWindowReady);
}

void LEmbeddedWindow::CreateAndInit(LWindow* parent) {
    Create(parent);
    // Creation can fail; OnCreate can close the pane, which the second check catches.
    if (!RootView()) return;
    OnCreate();
    if (!RootView()) return;  // OnCreate closed the pane
    // Ready is set only after OnCreate, so SetRect sends no OnSize before then.
    SetReady(true);
    UpdateControls();
}

// A scroller is shown when there is something to scroll: Qt sets the range
// at once and shows the bar at its next layout.
bool LEmbeddedWindow::VerticalScrollerShown() const {
    LCustomCocoaScrollView* scroll = PaneScrollView();
    return scroll && scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
           scroll->verticalScrollBar()->maximum() > 0;
}

bool LEmbeddedWindow::HorizontalScrollerShown() const {
    LCustomCocoaScrollView* scroll = PaneScrollView();
    return scroll && scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
           scroll->horizontalScrollBar()->maximum() > 0;
}

void LEmbeddedWindow::SetRect(int x, int y, int width, int height) {
    LWindow* parent = Parent();
    if (!parent || !RootView()) return;
    double scale = GetScaleFactor();
    // Under a top-level parent, y counts from below its toolbar. y 40 with a 30-pixel toolbar at
    // scale 2 gives a top of 10 pixels, or 5 points.
    int top = y - (parent->IsTopLevel() ? parent->ToolbarHeight() : 0);
    QRect frame(Nearest(x / scale), Nearest(top / scale), Nearest(width / scale), Nearest(height / scale));
    LCustomCocoaScrollView* scroll = PaneScrollView();
    // Without a scroll view the root view itself takes the frame, and OnSize gets the full size.
    if (!scroll) {
        RootView()->setGeometry(frame);
        RootView()->update();
        if (IsReady()) OnSize(0, 0, width, height);
        return;
    }
    if (scroll->Host())
        scroll->Host()->SetRect(x, y, width, height);
    else
        scroll->setGeometry(frame);
    // The scroll bar's thickness in pixels, taken off the size reported to OnSize when that bar is
    // allowed and showing.
    int scroller = Nearest(scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) * scale);
    bool vertical = VerticalScrollerShown();
    bool horizontal = HorizontalScrollerShown();
    int w = width - (m_verticalScroll && vertical ? scroller : 0);
    int h = height - (m_horizontalScroll && horizontal ? scroller : 0);
    if (!IsReady()) return;
    // OnSize can change the content size and so show or hide a bar, in which case the size is
    // corrected and sent again. At width 400 with 30-pixel bars and the vertical bar hidden, w is
    // 400. If OnSize brings the bar in, a second OnSize gets 370.
    OnSize(0, 0, w, h);
    bool changed = false;
    if (m_verticalScroll && VerticalScrollerShown() != vertical) {
        w += VerticalScrollerShown() ? -scroller : scroller;
        changed = true;
    }
    if (m_horizontalScroll && HorizontalScrollerShown() != horizontal) {
        h += HorizontalScrollerShown() ? -scroller : scroller;
        changed = true;
    }
    if (changed) OnSize(0, 0, w, h);
}

void LEmbeddedWindow::ResizeContent(int width, int height) {
    QWidget* root = RootView();
    if (!root) return;
    double scale = GetScaleFactor();
    LCustomCocoaScrollView* scroll = PaneScrollView();
    if (!scroll) {
        root->resize(Nearest(width / scale), Nearest(height / scale));
        root->update();
        return;
    }
    // An axis that does not scroll keeps the root view's current size.
    if (!m_horizontalScroll) width = Nearest(root->width() * scale);
    if (!m_verticalScroll) height = Nearest(root->height() * scale);
    // A zero or negative size is ignored.
    if (width < 1 || height < 1) return;
    // The document is at least as large as the visible area.
    QSize visible = scroll->viewport()->size();
    root->resize(std::max(Nearest(width / scale), visible.width()),
                 std::max(Nearest(height / scale), visible.height()));
    scroll->updateGeometry();
    root->update();
}

void LKeepWindowAbove(QWidget* native, LWindow* parent) {
    if (!native || !parent || !parent->NativeWindow()) return;
    // winId creates the native handles so that windowHandle is not null below.
    native->winId();
    parent->NativeWindow()->winId();
    if (QWindow* handle = native->windowHandle()) handle->setTransientParent(parent->NativeWindow()->windowHandle());
}

void LReleaseWindowFromParent(QWidget* native) {
    // Clears what LKeepWindowAbove set; does nothing for a window without a handle.
    if (native && native->windowHandle()) native->windowHandle()->setTransientParent(nullptr);
}
