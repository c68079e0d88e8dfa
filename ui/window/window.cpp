/*
 * LWindow runs either a top-level native window or a pane embedded in another LWindow's root view.
 * A top-level window is a window or panel implementation with a window manager and a content view
 * in a zero-margin layout. A pane is a content view placed directly in the parent's root view or
 * inside a scroll view. A create call must come first, then FinishCreate, which runs OnCreate,
 * applies placement, updates controls, sets the first focus and shows. Destroy undoes this,
 * notifying process-wide destroy observers and detaching views, and resets every member so the
 * object can be created again. Links between windows are associations on the root view (command
 * target, parent window, window). Free functions look controls up by id under a window's root
 * view.
 */
#include "ui/window/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/signal_object.h"
#include "platform/windowing/screen_space.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_base.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_event_pump.h"
#include "ui/window/window_manager.h"

namespace {

namespace ws = vd::windowing;

// A single opener for the process; while it is null, LShowHelpTopic does nothing.
LHelpTopicOpener g_helpOpener = nullptr;

struct DestroyObservers {
    // Ids begin at 1 and grow by one per add, and removed ids are not reused.
    int nextId = 1;
    std::vector<std::pair<int, LWindowDestroyObserver>> list;
};

DestroyObservers& Observers() {
    // Never deleted, so the list stays usable during static destruction.
    static auto* observers = new DestroyObservers;
    return *observers;
}

void NotifyWindowDestroy(QWidget* nativeWindow) {
    // A copy: an observer may remove itself.
    auto list = Observers().list;
    // Observers added while this loop runs are not called this time.
    for (auto& [id, observer] : list)
        observer(nativeWindow);
}

// The first control of the view that takes the focus by Tab.
QWidget* FirstKeyView(QWidget* root) {
    // Walks the focus chain from the root round to the root again, skipping widgets outside it. A
    // widget counts as hidden only by its own hidden flag.
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) return w;
    }
    return nullptr;
}

// Hidden counts up to the window (a window that is not shown hides nothing).
bool IsHiddenBelowWindow(const QWidget* view) {
    // Stops at the top-level widget, so a pane inside a hidden group box counts as hidden while an
    // unshown window does not.
    for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

}  // namespace

void LInstallHelpTopicOpener(LHelpTopicOpener opener) {
    g_helpOpener = opener;
}

int LAddWindowDestroyObserver(LWindowDestroyObserver observer) {
    DestroyObservers& observers = Observers();
    int id = observers.nextId++;
    observers.list.emplace_back(id, std::move(observer));
    return id;
}

void LRemoveWindowDestroyObserver(int id) {
    auto& list = Observers().list;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; }),
               list.end());
}

// ---- LWindow ---------------------------------------------------------------------

LWindow::LWindow() {
    LInstallWindowEventPump();
    auto scale = static_cast<float>(ws::BackingScale(nullptr));
    // Scaled by the backing scale; at scale 2 this gives 16 by 34 pixels.
    m_charWidthPixels = 8 * scale;
    m_charHeightPixels = 17 * scale;
}

LWindow::~LWindow() {
    Destroy();
}

bool LWindow::CreateNativeWindow(int widthPx, int heightPx, std::uint32_t styleMask, bool panel, QWidget* parentView) {
    // Refused off the main thread, when a root view already exists (one creation per LWindow), and
    // without a QApplication.
    if (!LIsMainThread() || m_rootView || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QScreen* screen = ws::ScreenOfView(parentView);
    double scale = ws::ScreenScale(screen);
    // Converts pixels to device-independent units, treating a non-positive size as 1; 800 px at
    // scale 2 becomes 400.
    QSizeF content((widthPx > 0 ? widthPx : 1) / scale, (heightPx > 0 ? heightPx : 1) / scale);
    QRectF frame(QPointF(), content);
    ws::LScreenInfo info;
    if (ws::ScreenOfViewInfo(parentView, info)) {
        QRectF visible = info.visibleFrame;
        // Centers on the screen's visible frame. With a visible frame of 0,25 1440x875 and content
        // of 400x300, the origin becomes 520,312.5 before backing alignment. Without screen info
        // it stays at 0,0.
        frame.moveTo(visible.x() + visible.width() / 2 - content.width() / 2,
                     visible.y() + visible.height() / 2 - content.height() / 2);
    }
    frame = ws::BackingAlignedRect(frame, scale);

    m_panel = panel;
    LCocoaWindowImpl* native = panel ? new LCocoaPanelImpl(styleMask) : new LCocoaWindowImpl(styleMask);
    native->SetLayerEnabled(true);
    if (!(styleMask & kWindowStyleResizable)) native->setFixedSize(frame.size().toSize());
    ws::SetWindowFrame(native, frame);
    m_cocoaWindow = native;
    m_manager = new LMacWindowManager(native, this);

    // Zero margins let the root view fill the content; SetToolbarView later inserts a toolbar at
    // index 0 above it.
    auto* layout = new QVBoxLayout(native);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* root = new LCocoaWindowContentView(this, native, false);
    layout->addWidget(root);
    m_rootView = root;
    m_topLevel = true;
    // Stores parentView as the root's command target, so LFindCommandTargetView on this root
    // returns parentView until SetParentWindow changes it.
    LAssociatedData::SetDataDirect(parentView, root, LAssociationKey::kCommandTarget);
    // A fresh id; posted commands and registry look-ups address the window by it.
    SetRootViewId(LNewViewId());
    return true;
}

bool LWindow::CreateNativeWindowResizable(int widthPx, int heightPx, QWidget* parentView) {
    return CreateNativeWindow(widthPx, heightPx, kWindowStyleTitled | kWindowStyleClosable | kWindowStyleResizable,
                              false, parentView);
}

QWidget* LWindow::CreateEmbeddedView(LWindow* parent, bool horizontalScroll, bool verticalScroll) {
    if (!LIsMainThread() || m_rootView || !parent || !parent->RootView()) return nullptr;
    QWidget* parentRoot = parent->RootView();
    m_horizontalScroll = horizontalScroll;
    m_verticalScroll = verticalScroll;
    LCocoaWindowContentView* root;
    // Without scrolling, the content view is a direct child of the parent's root, with zero
    // geometry until the caller sizes it. With scrolling, it is created unparented, sized to the
    // viewport and handed to the scroll view.
    if (!horizontalScroll && !verticalScroll) {
        root = new LCocoaWindowContentView(this, parentRoot, true);
        root->setGeometry(0, 0, 0, 0);
    } else {
        auto* scroll = new LCustomCocoaScrollView(parentRoot, -1);
        scroll->setHorizontalScrollBarPolicy(horizontalScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(verticalScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        root = new LCocoaWindowContentView(this, nullptr, true);
        root->resize(scroll->viewport()->size());
        scroll->SetSubView(root);
        m_paneScrollView = scroll;
    }
    m_rootView = root;
    // A pane shares its parent's native window but has no manager, so Destroy takes the pane
    // branch for it.
    m_cocoaWindow = parent->CocoaWindow();
    m_topLevel = false;
    SetCharacterMetrics(parent->m_charWidthPixels, parent->m_charHeightPixels, parent->m_charWidthPoints,
                        parent->m_charHeightPoints);
    SetRootViewId(LNewViewId());
    return root;
}

void LWindow::FinishCreate(int placement, bool show) {
    if (!m_rootView) return;
    // Reset before OnCreate. If OnCreate places the window itself, the mode changes and the
    // caller's placement is skipped.
    m_placementMode = kPlacementNone;
    PostCommand(kCommandWindowReady);  // OnWindowReady runs after the current event
    OnCreate();
    if (!m_rootView) return;  // OnCreate closed the window
    if (m_placementMode == kPlacementNone) {
        if (placement == kPlacementCenterOnScreen)
            CenterOnScreen();
        else if (placement == kPlacementCenterOnParent)
            CenterOnParent();
    }
    UpdateControls();
    // Ready is set only after the first UpdateControls.
    m_ready = true;
    if (m_manager) m_manager->relayoutControls();
    if (QWidget* first = FirstKeyView(m_rootView)) first->setFocus(Qt::TabFocusReason);
    Show(show);
}

bool LWindow::ShowModeless(LWindow* parent, int placement, bool show) {
    // The parent association must exist before ApplyFloatingPanel reads ParentWindow.
    SetParentWindow(parent);
    ApplyFloatingPanel();
    FinishCreate(placement, show);
    if (m_manager) m_manager->setCloseWindowByEsc(true);
    // false when OnCreate or later steps closed the window.
    return !IsClosing() && m_rootView;
}

void LWindow::SetParentWindow(LWindow* parent) {
    if (!m_rootView) return;
    if (parent) {
        // The parent's anchor is what ParentWindow reads back. The parent's root view replaces the
        // command target set at creation.
        LAssociatedData::SetDataDirect(parent->Anchor(), m_rootView, LAssociationKey::kParentWindow);
        LAssociatedData::SetDataDirect(parent->RootView(), m_rootView, LAssociationKey::kCommandTarget);
    } else {
        LAssociatedData::Clear(m_rootView, LAssociationKey::kParentWindow);
        LAssociatedData::Clear(m_rootView, LAssociationKey::kCommandTarget);
    }
}

LWindow* LWindow::ParentWindow() const {
    QObject* anchor = LAssociatedData::GetDataDirect(m_rootView, LAssociationKey::kParentWindow);
    // Null when there is no association or it is not an anchor.
    auto* parent = dynamic_cast<LWindowAnchor*>(anchor);
    return parent ? parent->Window() : nullptr;
}

void LWindow::ApplyFloatingPanel() {
    auto* panel = dynamic_cast<LCocoaPanelImpl*>(CocoaWindow());
    if (!panel || !m_topLevel) return;
    panel->SetFloatingPanel(true);
    // Over a modal parent the panel works as a part of it: Qt does not block
    // a window whose transient parent is the modal one, and keeps it above.
    LWindow* parent = ParentWindow();
    if (parent && parent->IsOpen() && parent->CocoaWindow() && parent->CocoaWindow()->isModal()) {
        // winId forces a native handle, so windowHandle is not null below.
        panel->winId();
        if (QWindow* handle = panel->windowHandle()) handle->setTransientParent(parent->CocoaWindow()->windowHandle());
    }
}

void LWindow::Show(bool show) {
    if (!m_rootView) return;
    if (!m_topLevel) {
        // A pane shows or hides its scroll view when it has one, else its root. Tooltips are
        // refreshed only on a hidden-to-shown change.
        QWidget* target = m_paneScrollView ? static_cast<QWidget*>(m_paneScrollView) : m_rootView.data();
        bool wasHidden = target->isHidden();
        target->setHidden(!show);
        if (show) {
            if (wasHidden) LRefreshToolTips(target);
            target->update();
        }
        return;
    }
    if (!m_cocoaWindow) return;
    if (!show) {
        // Full screen is left first. While that transition runs, the manager hides the window at
        // its end; otherwise the window hides at once.
        if (m_manager && m_manager->isWindowInFullScreen()) m_manager->toggleFullScreen();
        if (m_manager && m_manager->isWindowTogglingFullScreen())
            m_manager->hideWindowOnExitingFullScreen();
        else
            m_cocoaWindow->hide();
        return;
    }
    m_cocoaWindow->show();
    m_cocoaWindow->raise();
    m_cocoaWindow->activateWindow();
}

void LWindow::Destroy() {
    // Off the main thread nothing is torn down.
    if (!LIsMainThread()) return;
    DisableDeviceNotifications();
    LWindow* parent = nullptr;
    if (m_rootView) {
        QWidget* grabber = QWidget::mouseGrabber();
        // A Qt mouse grab held by the root or any of its descendants is released.
        if (grabber && (grabber == m_rootView || m_rootView->isAncestorOf(grabber))) grabber->releaseMouse();
        // A capture held by one of the window's views goes with it.
        LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
        QWidget* captured = capture.capturedView();
        // The shared capture is released when it is held by no view or by a view inside this
        // window.
        if (capture.getCapture() && (!captured || captured == m_rootView || m_rootView->isAncestorOf(captured)))
            capture.releaseCapture();
        // OnDestroy runs while the root view and its children still exist.
        OnDestroy();
    }
    if (m_rootView) {
        // Observers are told only about top-level windows.
        if (m_topLevel && m_cocoaWindow) NotifyWindowDestroy(m_cocoaWindow);
        const auto views = m_rootView->findChildren<QWidget*>();
        for (QWidget* view : views)
            if (auto* detachable = dynamic_cast<LDetachableView*>(view)) detachable->DetachFromWindow();
        // Read before SetParentWindow(nullptr) clears the association.
        parent = ParentWindow();
        LAssociatedData::Clear(m_rootView, LAssociationKey::kWindow);
    }
    SetParentWindow(nullptr);
    SetRootViewId(0);
    if (m_manager) {
        m_manager->closeWindow();
    } else if (!m_topLevel) {
        QWidget* view = m_paneScrollView ? static_cast<QWidget*>(m_paneScrollView) : m_rootView.data();
        if (view) {
            view->hide();
            view->deleteLater();  // the pane may be destroyed from inside one of its own events
        }
    }
    m_rootView = nullptr;
    m_paneScrollView = nullptr;
    // Every member is reset, so the create functions' m_rootView guard passes again for this
    // object.
    m_closing.store(false, std::memory_order_release);
    m_manager = nullptr;
    m_cocoaWindow = nullptr;
    m_toolbar = nullptr;
    m_ready = false;
    m_topLevel = false;
    // The parent's layer is turned back on after its child goes.
    if (parent && parent->IsOpen() && parent->CocoaWindow()) parent->CocoaWindow()->SetLayerEnabled(true);
}

void LWindow::Redraw() {
    // A pane with a visible scroll bar repaints the scroll view and viewport instead of the root.
    if (!m_topLevel && m_paneScrollView &&
        (m_paneScrollView->horizontalScrollBar()->isVisible() || m_paneScrollView->verticalScrollBar()->isVisible())) {
        m_paneScrollView->update();
        m_paneScrollView->viewport()->update();
        return;
    }
    if (m_rootView) m_rootView->update();
}

LWindow* LWindow::GetTopLevelWindow() const {
    if (!m_rootView) return nullptr;
    // For a pane this resolves, through the native window's manager, to the LWindow that owns the
    // top-level window.
    auto* native = dynamic_cast<LCocoaWindowImpl*>(m_rootView->window());
    LMacWindowManager* manager = native ? native->Manager() : nullptr;
    return manager ? manager->llibWindow() : nullptr;
}

bool LWindow::IsOpen() const {
    // m_closing is set by EndModal, so a window stops counting as open from that call on.
    return m_rootView && m_rootView->parentWidget() && !IsClosing();
}

bool LWindow::IsVisible() const {
    if (!m_topLevel) return m_rootView && m_rootView->parentWidget() && !IsHiddenBelowWindow(m_rootView);
    return m_cocoaWindow && m_cocoaWindow->isVisible();
}

bool LWindow::IsActive() const {
    if (!m_topLevel) {
        QWidget* view = m_paneScrollView ? static_cast<QWidget*>(m_paneScrollView) : m_rootView.data();
        return view && view->isEnabled();
    }
    // A top-level window also needs its layer enabled to count as active.
    return m_cocoaWindow && m_cocoaWindow->IsLayerEnabled() && m_cocoaWindow->isActiveWindow();
}

bool LWindow::IsFullScreen() const {
    return m_manager && m_manager->isWindowInFullScreen();
}

void LWindow::SetTitle(const char* text) {
    if (m_cocoaWindow) m_cocoaWindow->setWindowTitle(LCStringToNSString(text));
}

void LWindow::SetClosable(bool closable) {
    if (!m_cocoaWindow) return;
    std::uint32_t mask = m_cocoaWindow->StyleMask();
    m_cocoaWindow->SetStyleMask(closable ? mask | kWindowStyleClosable : mask & ~kWindowStyleClosable);
}

void LWindow::SetResizableHandler(LResizable* handler) {
    if (m_manager) m_manager->setResizableHandler(handler);
}

void LWindow::EndModal(std::uint32_t code) {
    // Set first, so IsOpen is false from here on.
    m_closing.store(true, std::memory_order_release);
    if (m_modal) {
        // The dialog's modal loop sees the code and destroys the window.
        m_endCode = code;
        m_modal = false;
        if (m_modalLoop) m_modalLoop->quit();
        return;
    }
    Destroy();
}

void LWindow::OnCommand(std::uint32_t command, std::uint32_t /*detail*/) {
    // Help returns without the refresh; every other case falls through to UpdateControls when
    // visible.
    switch (command) {
    case kCommandToggleToolbar: ToggleToolbar(); break;
    case kCommandHelp: OnHelp(); return;
    case kCommandCancel:
        if (CanClose()) EndModal(kCommandCancel);
        break;
    case kCommandOK:
        if (CanOK()) EndModal(kCommandOK);
        break;
    case kCommandWindowReady: OnWindowReady(); break;
    default: break;
    }
    if (IsVisible()) UpdateControls();
}

void LWindow::OnHelp() {
    LShowHelpTopic(m_rootView, "index");
}

void LShowHelpTopic(QWidget* view, const char* topic) {
    if (g_helpOpener && view && topic) g_helpOpener(view, topic);
}

void LWindow::SendCommand(std::uint32_t command) {
    // Sent only while the root view still maps back to this window.
    if (m_rootView && LGetWindowFromView(m_rootView) == this) LSendWindowCommand(this, command, 0);
}

bool LWindow::PostCommand(std::uint32_t command) {
    // Negative ids and closing windows are refused; the post is addressed by root-view id.
    if (static_cast<std::int32_t>(command) < 0 || IsClosing()) return false;
    return LPostWindowCommand(RootViewId(), command, 0);
}

void LWindow::PostCommandToTarget(std::uint32_t command) {
    // Goes to the window of the command-target view, which is the parent's root view after
    // SetParentWindow; nothing when there is none.
    if (LWindow* target = LGetWindowFromView(LFindCommandTargetView(m_rootView))) target->PostCommand(command);
}

void LWindow::SetToolbarView(QWidget* toolbar) {
    m_toolbar = toolbar;
    // The toolbar is remembered even for panes, but only a top-level layout gets it, inserted once
    // at index 0.
    if (!toolbar || !m_cocoaWindow || !m_topLevel) return;
    if (auto* layout = qobject_cast<QVBoxLayout*>(m_cocoaWindow->layout()); layout && layout->indexOf(toolbar) < 0)
        layout->insertWidget(0, toolbar);
}

void LWindow::ToggleToolbar() {
    if (m_toolbar) m_toolbar->setVisible(m_toolbar->isHidden());
}

QWidget* LWindow::RootView() const {
    return m_rootView;
}

QWidget* LWindow::NativeWindow() const {
    return m_cocoaWindow;
}

LCocoaWindowImpl* LWindow::CocoaWindow() const {
    return m_cocoaWindow;
}

LMacWindowManager* LWindow::Manager() const {
    return m_manager;
}

LCustomCocoaScrollView* LWindow::PaneScrollView() const {
    return m_paneScrollView;
}

void LWindow::SetCharacterMetrics(float widthPixels, float heightPixels, float widthPoints, float heightPoints) {
    m_charWidthPixels = widthPixels;
    m_charHeightPixels = heightPixels;
    m_charWidthPoints = widthPoints;
    m_charHeightPoints = heightPoints;
}

// ---- the window's bubble and the controls' own tooltips (tip_panel.h) -----------

void LWindow::ShowBubbleTip(BubbleTip& tip, std::int64_t controlId, const char* text, int /*kind*/,
                            const char* /*title*/) {
    if (!IsOpen()) return;
    // An earlier tip is hidden first; with no control for the id, nothing is shown.
    HideBubbleTip(tip);
    tip.control = LGetControl(RootView(), controlId);
    if (!tip.control) return;
    SetBubbleTipText(tip, text);
    PlaceBubbleTip(tip);
}

void LWindow::SetBubbleTipText(BubbleTip& tip, const char* text) {
    if (!IsOpen()) return;
    // Created once and kept in the tip. Its parent is the native window, falling back to the root
    // view's window when there is none.
    if (!tip.tip) tip.tip = LMakeTipPanel(true);
    if (!tip.tip) return;
    tip.tip->SetParentWindow(NativeWindow() ? NativeWindow() : RootView()->window());
    tip.tip->SetText(text);
}

void LWindow::PlaceBubbleTip(BubbleTip& tip) {
    if (!IsOpen() || !tip.tip || !tip.control) return;
    tip.tip->SetParentWindow(NativeWindow() ? NativeWindow() : RootView()->window());
    // A hidden window hides the tip, which also clears its control.
    if (IsVisible()) {
        tip.tip->MoveToControl(tip.control);
        tip.tip->Show();
    } else {
        HideBubbleTip(tip);
    }
}

void LWindow::HideBubbleTip(BubbleTip& tip) {
    if (!IsOpen() || !tip.tip) return;
    // Clearing the control makes PlaceBubbleTip do nothing until the next ShowBubbleTip.
    tip.control = nullptr;
    tip.tip->Hide();
}

void LWindow::SetControlToolTipWithShortcut(std::int64_t controlId, const char* text, const LKeyToCommandMap* table,
                                            std::size_t count) {
    std::string tip;
    // Without a composed shortcut, the plain text is used, cut to fit 260 bytes on a UTF-8
    // boundary; null text gives an empty tooltip.
    if (!LComposeToolTipWithShortcut(text, controlId, table, count, tip)) {
        char cut[260];
        LUtf8CopyBounded(cut, text ? text : "", sizeof cut);
        tip = cut;
    }
    if (QWidget* control = LGetControl(RootView(), controlId)) control->setToolTip(LCStringToNSString(tip.c_str()));
}

void LWindow::SetControlToolTips(const LControlToolTip* records, std::size_t recordCount, const LKeyToCommandMap* table,
                                 std::size_t count) {
    for (std::size_t i = 0; records && i < recordCount; ++i)
        SetControlToolTipWithShortcut(records[i].id, records[i].text, table, count);
}

// ---- views and their windows -------------------------------------------------

void LSetFocus(LWindow* window, std::int64_t id) {
    if (QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr)
        control->setFocus(Qt::OtherFocusReason);
}

void LShowControls(LWindow* window, const std::int64_t* ids, bool show) {
    if (!window || !ids) return;
    // The id list ends at a 0 entry.
    for (; *ids; ++ids)
        if (QWidget* control = LGetControl(window->RootView(), *ids)) control->setVisible(show);
}

void LShowControlRange(LWindow* window, std::int64_t first, std::int64_t last, bool show) {
    if (!window || !window->RootView() || first > last) return;
    // Every id of the range that a control carries (the range itself may be
    // far larger than the window's controls).
    std::vector<std::int64_t> ids;
    // Only direct children are checked. For range 100..199 with children tagged 100, 150 and 300,
    // the controls 100 and 150 are set.
    const auto children = window->RootView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        std::int64_t id = LViewTag(child);
        if (id >= first && id <= last) ids.push_back(id);
    }
    for (std::int64_t id : ids)
        if (QWidget* control = LGetControl(window->RootView(), id)) control->setVisible(show);
}

void LEnableView(QWidget* view, bool enable) {
    if (!view) return;
    view->setEnabled(enable);
    view->update();
}

QWidget* LGetFocusedView() {
    return QApplication::focusWidget();
}

void LBringViewWindowToFront(QWidget* view) {
    if (!view || !view->window()) return;
    QWidget* top = view->window();
    top->show();
    top->raise();
    top->activateWindow();
}

QWidget* LGetControlDocumentView(LWindow* window, std::int64_t id) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    // For a scroll view, its document view is returned; otherwise the control itself.
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control)) return scroll->DocumentView();
    return control;
}

QWidget* LGetControlFieldEditor(LWindow* window, std::int64_t id) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    QLineEdit* editor = qobject_cast<QLineEdit*>(control);
    if (auto* combo = qobject_cast<QComboBox*>(control)) editor = combo->lineEdit();
    // A line edit, or a combo box's line edit, is returned only while it holds its window's focus.
    if (!editor || !editor->window() || editor->window()->focusWidget() != editor) return nullptr;
    return editor;
}

void LRefreshToolTips(QWidget* view) {
    if (!view) return;
    const auto views = view->findChildren<QWidget*>();
    for (QWidget* w : views) {
        QString tip = w->toolTip();
        if (tip.isEmpty()) continue;
        // Each non-empty tooltip is cleared and set again.
        w->setToolTip(QString());
        w->setToolTip(tip);
    }
}
