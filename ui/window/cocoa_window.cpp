/*
 * Implements the layer's windows on QWidget: LCocoaWindowImpl turns a style mask into Qt window
 * flags and, while it has a delegate, forwards activation, state, resize, close, screen, font and
 * visibility events to it. LCocoaPanelImpl adds the Tool flag, key-window rules and an optional
 * floating mode tied to application activation. A window's content view carries the window
 * association, which LCocoaWindowContentView::Window and LIsViewWindowVisible read. Each window
 * construction also makes sure one application-wide filter keeps pop-up keys from being matched as
 * shortcuts.
 */
#include "ui/window/cocoa_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "platform/windowing/mac_keys.h"
#include "ui/window/associated_data.h"
#include "ui/window/shortcuts.h"
#include "ui/window/window_events.h"

namespace {

// Marks a view whose direct children LGetControl also searches for tags.
constexpr char kCompoundControlProperty[] = "_vd_compoundControl";

Qt::WindowFlags FlagsForStyle(Qt::WindowFlags base, std::uint32_t styleMask) {
    // CustomizeWindowHint makes Qt show only the hints set below: titled plus closable gives a
    // title and a close button without minimise or maximise buttons, and resizable adds the
    // maximise button.
    Qt::WindowFlags flags = base | Qt::CustomizeWindowHint;
    flags.setFlag(Qt::WindowTitleHint, styleMask & kWindowStyleTitled);
    flags.setFlag(Qt::WindowCloseButtonHint, styleMask & kWindowStyleClosable);
    flags.setFlag(Qt::WindowMinimizeButtonHint, styleMask & kWindowStyleMiniaturizable);
    flags.setFlag(Qt::WindowMaximizeButtonHint, styleMask & kWindowStyleResizable);
    return flags;
}

// The keys an open pop-up (a pull-down's list, a combo box's list, a menu)
// needs for itself: picking, closing, moving and typing to an item.
bool IsPopupKey(const QKeyEvent& key) {
    // Shift is allowed, so capitals still type to an item; with Control, Alt or Meta held the key
    // stays a possible shortcut.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space: return true;
    default: return !key.text().isEmpty() && key.text().at(0).isPrint();
    }
}

// While a pop-up is open it has those keys before any shortcut of the
// window under it: Return picks the item and Escape closes the list, and
// neither also presses the window's default or Cancel button. The override
// is accepted before it arrives and still delivered, so the pop-up's own
// handling of it runs as before. Which object Qt asks (on an X server the
// focus widget of the window under the pop-up) makes no difference.
class PopupKeyKeeper : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Accepting ShortcutOverride makes Qt deliver the key as a key press instead of matching
        // it against shortcuts; the filter itself never consumes the event.
        if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() &&
            IsPopupKey(*static_cast<QKeyEvent*>(event)))
            event->accept();
        return QObject::eventFilter(watched, event);
    }
};

void KeepPopupKeysWithPopups() {
    // The QPointer reads null once the keeper is destroyed with its application, which lets a
    // later application get a new one; otherwise every call after the first returns at once.
    static QPointer<PopupKeyKeeper> keeper;
    if (keeper || !qApp) return;
    keeper = new PopupKeyKeeper;
    keeper->setParent(qApp);
    qApp->installEventFilter(keeper);
}

}  // namespace

// ---- LCocoaWindowImpl --------------------------------------------------------------

LCocoaWindowImpl::LCocoaWindowImpl(std::uint32_t styleMask)
    : QWidget(nullptr, Qt::Window),
      m_styleMask(styleMask) {
    setWindowFlags(FlagsForStyle(Qt::Window, styleMask));
    KeepPopupKeysWithPopups();
}

LCocoaWindowImpl::~LCocoaWindowImpl() = default;

void LCocoaWindowImpl::SetLayerEnabled(bool enabled) {
    m_layerEnabled = enabled;
    setEnabled(enabled);
}

void LCocoaWindowImpl::SetStyleMask(std::uint32_t styleMask) {
    m_styleMask = styleMask;
    // The four button hints are stripped first so that bits cleared in the new mask drop their
    // hints, while other flags such as Tool or WindowStaysOnTopHint are kept.
    ApplyWindowFlags(FlagsForStyle(windowFlags() & ~(Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
                                   styleMask));
}

LMacWindowManager* LCocoaWindowImpl::Manager() const {
    // The manager reads null while there is no delegate, and SetManager only stores a manager
    // together with a delegate.
    return m_delegate ? m_manager : nullptr;
}

void LCocoaWindowImpl::SetManager(LMacWindowManager* manager, LCocoaWindowDelegate* delegate) {
    m_manager = delegate ? manager : nullptr;
    m_delegate = delegate;
}

bool LCocoaWindowImpl::IsResizable() const {
    return m_styleMask & kWindowStyleResizable;
}

void LCocoaWindowImpl::ApplyWindowFlags(Qt::WindowFlags flags) {
    // Equal flags return early, which avoids the hide and re-show below.
    if (flags == windowFlags()) return;
    // Qt hides a window whose flags change.
    bool visible = isVisible();
    setWindowFlags(flags);
    if (visible) show();
}

bool LCocoaWindowImpl::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // A plain space is never a shortcut: it goes to the window's key handling.
        auto* key = static_cast<QKeyEvent*>(event);
        auto mac = vd::windowing::MacKeyEventFromQt(*key);
        // A space with no modifier flags is accepted as an override, so it arrives as a key press;
        // returning true here skips QWidget::event for it.
        if (key->key() == Qt::Key_Space && !(mac.modifierFlags & vd::windowing::kMacDeviceIndependentFlags)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::ScreenChangeInternal:
        if (m_delegate) m_delegate->handleScaleFactorChange();
        break;
    case QEvent::ApplicationFontChange:
        if (m_delegate) m_delegate->updateCharacterSize();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (m_delegate) m_delegate->handleOcclusionStageChange();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void LCocoaWindowImpl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!m_delegate) return;
    if (event->type() == QEvent::ActivationChange) {
        // Focus gained or lost maps to the delegate's key-window calls.
        if (isActiveWindow())
            m_delegate->windowDidBecomeKey();
        else
            m_delegate->windowDidResignKey();
    } else if (event->type() == QEvent::WindowStateChange) {
        // Old and new states are compared bit by bit so only transitions reach the delegate; one
        // event can report both a minimise change and a full-screen change.
        Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        Qt::WindowStates now = windowState();
        if (!(before & Qt::WindowMinimized) && (now & Qt::WindowMinimized))
            m_delegate->windowWillMiniaturize();
        else if ((before & Qt::WindowMinimized) && !(now & Qt::WindowMinimized))
            m_delegate->windowDidDeminiaturize();
        if (!(before & Qt::WindowFullScreen) && (now & Qt::WindowFullScreen))
            m_delegate->windowDidEnterFullScreen();
        else if ((before & Qt::WindowFullScreen) && !(now & Qt::WindowFullScreen))
            m_delegate->windowDidExitFullScreen();
    }
}

void LCocoaWindowImpl::closeEvent(QCloseEvent* event) {
    // Without a delegate every close is accepted; otherwise the delegate's answer decides.
    event->setAccepted(m_delegate ? m_delegate->windowShouldClose() : true);
}

void LCocoaWindowImpl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_delegate) m_delegate->windowDidResize();
}

void LCocoaWindowImpl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_delegate) {
        // The root view's key handler has Esc first; a key that came up
        // from inside the root view has been offered to it already.
        auto* root = LFindContentView(this, true);
        QWidget* focus = QApplication::focusWidget();
        // When focus is in the root view or below it, the root's handler has already seen this
        // Escape, so it is not offered a second time.
        bool offered = root && focus && (focus == root || root->isAncestorOf(focus));
        // The root view may consume Escape; when it does not, the delegate's cancel runs, and both
        // paths accept the event so it goes no further.
        if (root && !offered && root->keyHandler() && root->isEnabled() &&
            root->keyHandler()->OnKeyDown(LKeyWordFromEvent(*event))) {
            event->accept();
            return;
        }
        m_delegate->cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- LCocoaPanelImpl ------------------------------------------------------------------

LCocoaPanelImpl::LCocoaPanelImpl(std::uint32_t styleMask)
    : LCocoaWindowImpl(styleMask) {
    // Tool is added after the base constructor has set the style's flags.
    setWindowFlags(windowFlags() | Qt::Tool);
}

LCocoaPanelImpl::~LCocoaPanelImpl() {
    QObject::disconnect(m_appStateObserver);
}

bool LCocoaPanelImpl::CanBecomeKeyWindow() const {
    // Borderless means neither titled nor resizable: an enabled titled panel can become key, a
    // borderless one only when it auto-closes on focus loss.
    bool borderless = (StyleMask() & (kWindowStyleTitled | kWindowStyleResizable)) == 0;
    if (m_autoCloseOnFocusLost && borderless) return IsLayerEnabled();
    // A borderless window does not become key of its own accord.
    return IsLayerEnabled() && !borderless;
}

void LCocoaPanelImpl::SetStaysOnTop(bool onTop) {
    ApplyWindowFlags(onTop ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowStaysOnTopHint);
}

void LCocoaPanelImpl::SetFloatingPanel(bool floating) {
    // The previous observer is dropped first, so at most one is connected; while full screen the
    // panel ignores activation changes.
    QObject::disconnect(m_appStateObserver);
    m_floating = floating;
    SetStaysOnTop(floating);
    if (!floating) return;
    m_appStateObserver = LObserveApplicationActivation(this, [this](bool active) {
        if (IsFullScreen()) return;
        if (!active) {
            // While another program is active the panel is an ordinary window.
            m_wasVisible = isVisible();
            if (m_wasVisible) SetStaysOnTop(false);
        } else if (m_wasVisible) {
            SetStaysOnTop(true);
        }
    });
}

// ---- LCocoaWindowContentView -------------------------------------------------------

LCocoaWindowContentView::LCocoaWindowContentView(LWindowEvents* window, QWidget* parent, bool insideEmbedded)
    : LCocoaViewBase(window, parent),
      m_insideEmbedded(insideEmbedded) {
    if (window) LAssociatedData::SetDataDirect(window->Anchor(), this, LAssociationKey::kWindow);
}

LCocoaWindowContentView* LFindContentView(const QWidget* parent, bool directChildrenOnly) {
    if (!parent) return nullptr;
    // As Qt's own look-up: the direct children first, then each one's subtree.
    const auto children = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        if (auto* view = dynamic_cast<LCocoaWindowContentView*>(child)) return view;
    if (directChildrenOnly) return nullptr;
    for (QWidget* child : children)
        if (auto* view = LFindContentView(child, false)) return view;
    return nullptr;
}

LWindow* LCocoaWindowContentView::Window() const {
    return LGetWindowFromView(this);
}

// ---- shared operations ------------------------------------------------------------

bool LIsViewWindowVisible(const QWidget* view) {
    LWindowEvents* window = LGetWindowEventsFromView(view);
    return window && window->IsVisible();
}

bool LIsViewShowing(const QWidget* view) {
    if (!view) return false;
    const QWidget* top = view->window();
    // Views of a minimised window never count as showing.
    if (top && top->isMinimized()) return false;
    auto* content = dynamic_cast<const LCocoaWindowContentView*>(view);
    // Only a content view of a non-embedded window with a native handle uses the exposure test;
    // the kSeenVisible mark is set the first time its window is exposed.
    if (content && !content->IsInsideEmbeddedWindow() && top && top->windowHandle()) {
        auto* mutableView = const_cast<QWidget*>(view);
        if (top->windowHandle()->isExposed()) {
            LAssociatedData::SetData(1, mutableView, LAssociationKey::kSeenVisible);
            return true;
        }
        // Until the window was seen exposed once, it counts as showing.
        return !LAssociatedData::HasData(view, LAssociationKey::kSeenVisible);
    }
    // Other views fall back to the visibility the window layer reports.
    return LIsViewWindowVisible(view);
}

QMetaObject::Connection LObserveApplicationActivation(QObject* context, std::function<void(bool active)> onChange) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !context) return {};
    // Qt disconnects the lambda when the context object is destroyed; without a QGuiApplication or
    // a context an empty connection is returned.
    return QObject::connect(
        app, &QGuiApplication::applicationStateChanged, context,
        [onChange = std::move(onChange)](Qt::ApplicationState state) { onChange(state == Qt::ApplicationActive); });
}

void LMarkCompoundControl(QWidget* view) {
    if (view) view->setProperty(kCompoundControlProperty, true);
}

// Searches the root's direct children and, inside compound controls, one level below them,
// returning the first tag match; since untagged views read tag 0, id 0 can match an untagged view.
QWidget* LGetControl(const QWidget* rootView, std::int64_t id) {
    if (!rootView) return nullptr;
    const auto children = rootView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (LViewTag(child) == id) return child;
        if (child->property(kCompoundControlProperty).toBool()) {
            const auto inner = child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* part : inner)
                if (LViewTag(part) == id) return part;
        }
    }
    return nullptr;
}

QWidget* LGetControlContainer(QWidget* view) {
    auto* container = qobject_cast<QWidget*>(LAssociatedData::GetDataDirect(view, LAssociationKey::kControlContainer));
    // A view with no container association is its own container.
    return container ? container : view;
}

void LSetControlContainer(QWidget* view, QWidget* container) {
    // A null container clears the association.
    LAssociatedData::SetDataDirect(container, view, LAssociationKey::kControlContainer);
}

void LSetViewOrigin(QWidget* view, const QPoint& origin) {
    // Null views are ignored.
    if (view) view->move(origin);
}

void LSetViewSize(QWidget* view, const QSize& size) {
    if (view) view->resize(size);
}
