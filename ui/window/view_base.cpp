/*
 * Turns Qt's input events on a view into calls on the handlers installed on it, and keeps the
 * process-wide last key word and the single mouse capture. Mouse, wheel and key events first check
 * that a handler is set and the layer is enabled, and otherwise leave the event to QWidget or to
 * the parent view. Modifier keys pressed alone update only the modifier bits of the stored last
 * key and report the one bit that changed. Drags marked with this process's id go to the drop
 * target; other drags that carry URLs go to the drag-drop handler.
 */
#include "ui/window/view_base.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ui/window/associated_data.h"
#include "ui/window/shortcuts.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_events.h"

namespace {

// One notch of Qt's angleDelta, which counts in eighths of a degree, so 120 is 15 degrees.
constexpr int kWheelNotch = 120;

// A key press replaces it whole, a modifier change replaces only its modifier bits, and a key
// release leaves only the modifier bits.
LLastKey g_lastKey;

// The modifier bit a modifier key stands for, 0 for other keys.
std::uint32_t ModifierOfKey(int key) {
    // Ctrl is Command and Meta is Control, as in the portable word; AltGr counts as Option, like
    // Alt.
    switch (key) {
    case Qt::Key_Control: return kKeyCommand;
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return kKeyOption;
    case Qt::Key_Meta: return kKeyControl;
    default: return 0;
    }
}

// Command has no state bit, so Ctrl alone gives state 0.
std::uint32_t StateOfWord(std::uint32_t word) {
    std::uint32_t state = 0;
    if (word & kKeyShift) state |= kKeyStateShift;
    if (word & kKeyOption) state |= kKeyStateOption;
    if (word & kKeyControl) state |= kKeyStateControl;
    return state;
}

// The character a key typed: the whole character of the event's text
// (control characters such as Return and Esc included), else 0.
char32_t TypedCharacter(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty()) return 0;
    // toUcs4 joins a surrogate pair into one code point, so a character outside the BMP arrives
    // whole and not as half of a pair.
    const auto ucs4 = text.toUcs4();
    return ucs4.isEmpty() ? 0 : ucs4.front();
}

}  // namespace

LLastKey LGetLastKey() {
    return g_lastKey;
}

// The anchor is held through a QPointer, so llibWindow and Events answer null once it is deleted.
LCocoaViewBase::LCocoaViewBase(LWindowEvents* window, QWidget* parent)
    : QWidget(parent),
      m_window(window ? window->Anchor() : nullptr) {}

LCocoaViewBase::~LCocoaViewBase() = default;

LWindow* LCocoaViewBase::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

LWindowEvents* LCocoaViewBase::Events() const {
    return m_window ? m_window->Events() : nullptr;
}

void LCocoaViewBase::setMouseHandler(LMouseEvents* handler) {
    // Setting the same handler again would otherwise reset m_mouseIn and send a second
    // OnMouseEnter.
    if (handler == m_mouseHandler) return;
    m_mouseHandler = handler;
    // With tracking on, mouseMoveEvent arrives without a button held, so the handler sees hover
    // moves.
    setMouseTracking(handler != nullptr);
    m_mouseIn = false;
    // No enter event comes for a pointer that is already inside, so the new handler is told at
    // once when QCursor::pos lies in the view.
    if (handler && isVisible() && rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_mouseIn = true;
        if (HandlerReady()) m_mouseHandler->OnMouseEnter();
    }
}

void LCocoaViewBase::setKeyHandler(LKeyHandler* handler) {
    // A second non-null handler is dropped while one is set; the first keeps the keys until it is
    // cleared with null.
    if (handler && m_keyHandler) return;
    m_keyHandler = handler;
    // A view with no focus gets no key events; a policy stronger than NoFocus is left as it is.
    if (handler && focusPolicy() == Qt::NoFocus) setFocusPolicy(Qt::ClickFocus);
}

void LCocoaViewBase::setDragDropHandler(LDragDropHandler* handler) {
    m_dragDropHandler = handler;
    setAcceptDrops(handler != nullptr || m_dropTarget != nullptr);
}

bool LCocoaViewBase::HandlerReady() const {
    return m_mouseHandler && isLayerEnabled();
}

bool LCocoaViewBase::Locate(const QPointF& point, int& x, int& y) const {
    return m_mouseHandler && m_mouseHandler->LocateEvent(this, point, x, y);
}

void LCocoaViewBase::mousePressEvent(QMouseEvent* event) {
    // Any press first takes the focus from an edit control, even one that no handler takes.
    LLoseEditControlFocus(this);
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A release is delivered only after a press the handler took, so a release whose press went to
    // QWidget is not passed on.
    m_mouseDown = true;
    // Meta is the portable Control key, so Meta with the left button counts as a right click.
    bool metaClick = event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier);
    if (event->button() == Qt::RightButton || metaClick)
        m_mouseHandler->OnRButtonDown(x, y);
    else if (event->button() == Qt::LeftButton)
        m_mouseHandler->OnLButtonDown(x, y);
    event->accept();
}

void LCocoaViewBase::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a double click here, a third as a press.
    int x = 0, y = 0;
    // A right, Meta or unlocated double click goes through mousePressEvent, so it still reaches
    // OnRButtonDown or QWidget.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier) || !HandlerReady() ||
        !Locate(event->position(), x, y)) {
        mousePressEvent(event);
        return;
    }
    LLoseEditControlFocus(this);
    m_mouseDown = true;
    m_mouseHandler->OnLButtonDblClk(x, y);
    event->accept();
}

void LCocoaViewBase::mouseReleaseEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    if (!m_mouseDown || !HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_mouseDown = false;
    if (event->button() == Qt::RightButton) {
        m_mouseHandler->OnRButtonUp(x, y);
    } else {
        m_mouseHandler->OnLButtonUp(x, y);
        // While the button was down leaveEvent held back OnMouseLeave, so a drag that ends outside
        // the view sends it here.
        if (m_mouseDragging) {
            m_mouseDragging = false;
            if (!rect().contains(event->position().toPoint())) {
                m_mouseIn = false;
                if (m_mouseHandler) m_mouseHandler->OnMouseLeave();
            }
        }
    }
    event->accept();
}

void LCocoaViewBase::mouseMoveEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Dragging is recorded only while a button is held after a press the handler took.
    if (m_mouseDown && event->buttons() != Qt::NoButton) m_mouseDragging = true;
    m_mouseHandler->OnMouseMove(x, y);
    event->accept();
}

void LCocoaViewBase::enterEvent(QEnterEvent* event) {
    if (HandlerReady()) {
        m_mouseIn = true;
        m_mouseHandler->OnMouseEnter();
    }
    QWidget::enterEvent(event);
}

void LCocoaViewBase::leaveEvent(QEvent* event) {
    if (HandlerReady()) {
        m_mouseIn = false;
        // The leave is held back during a press; mouseReleaseEvent sends it when a drag ends
        // outside the view.
        if (!m_mouseDown) m_mouseHandler->OnMouseLeave();
    }
    QWidget::leaveEvent(event);
}

void LCocoaViewBase::wheelEvent(QWheelEvent* event) {
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::wheelEvent(event);
        return;
    }
    QPoint delta = event->angleDelta();
    // When an event has both axes the vertical one wins; x is read only when y is 0.
    if (delta.y() != 0) {
        m_wheelRestY += delta.y();
        // Integer division truncates toward zero, so the remainder keeps its sign: a rest of 50
        // plus 100 makes 150, one notch goes out and 30 stays; -150 gives -1 notch and -30 stays.
        int notches = m_wheelRestY / kWheelNotch;
        m_wheelRestY -= notches * kWheelNotch;
        // The handler only ever gets whole multiples of 120, e.g. 240 for two notches.
        if (notches != 0) m_mouseHandler->OnMouseWheel(x, y, notches * kWheelNotch);
    } else if (delta.x() != 0) {
        m_wheelRestX += delta.x();
        int notches = m_wheelRestX / kWheelNotch;
        m_wheelRestX -= notches * kWheelNotch;
        if (notches != 0) m_mouseHandler->OnMouseHWheel(x, y, notches * kWheelNotch);
    }
    event->accept();
}

bool LCocoaViewBase::ModifierChanged(QKeyEvent* event, bool down) {
    std::uint32_t bit = ModifierOfKey(event->key());
    // false leaves the modifier event unaccepted when no handler listens.
    if (!bit || !m_keyHandler || !isLayerEnabled()) return false;
    std::uint32_t now = LKeyModifiersFromQt(event->modifiers());
    // The key's own bit is forced by the direction, so the state does not depend on whether Qt's
    // modifiers already count this key.
    now = down ? now | bit : now & ~bit;
    std::uint32_t before = g_lastKey.code & kKeyModifierMask;
    g_lastKey.code = (g_lastKey.code & ~kKeyModifierMask) | now;
    // Only the first changed bit, in the order Command, Shift, Option, Control, is reported, with
    // that bit as the code, the kKeyState bits and the whole modifier word.
    for (std::uint32_t modifier : {kKeyCommand, kKeyShift, kKeyOption, kKeyControl}) {
        if ((before & modifier) == (now & modifier)) continue;
        bool wentDown = (now & modifier) != 0;
        return wentDown ? m_keyHandler->OnKeyDown(modifier, StateOfWord(now), now)
                        : m_keyHandler->OnKeyUp(modifier, StateOfWord(now), now);
    }
    return false;
}

LKeyHandler* LCocoaViewBase::ParentRootKeyHandler() const {
    // Inside one Qt window an unhandled key goes up to the parent views by
    // itself; only the root view of a window of its own hands keys across.
    LWindowEvents* window = Events();
    // Only the root view of a top-level window hands keys across; a control's keys climb to it
    // through ignored events.
    if (!window || !window->IsTopLevel() || window->RootView() != this) return nullptr;
    LWindowEvents* parent = window->ParentWindow();
    auto* root = parent ? dynamic_cast<LCocoaViewBase*>(parent->RootView()) : nullptr;
    // The parent's handler must be set and its layer enabled; the check against this stops a view
    // from handing keys to itself.
    if (!root || root == this || !root->m_keyHandler || !root->isLayerEnabled()) return nullptr;
    // The parent must be a main window: shown, and not a panel itself (a
    // panel is the only Qt tool window a root view sits in, cocoa_window.h).
    QWidget* main = root->window();
    if (!main || !main->isVisible() || main->windowType() == Qt::Tool) return nullptr;
    // While this window is the active modal widget its keys stay inside it.
    if (QApplication::activeModalWidget() == this->window()) return nullptr;
    return root->m_keyHandler;
}

void LCocoaViewBase::keyPressEvent(QKeyEvent* event) {
    if (ModifierOfKey(event->key())) {
        event->setAccepted(ModifierChanged(event, true));
        return;
    }
    // The parent window's root handler is tried only when this view has no handler or its layer is
    // off.
    LKeyHandler* handler = m_keyHandler && isLayerEnabled() ? m_keyHandler : ParentRootKeyHandler();
    if (!handler) {
        event->ignore();  // on to the parent view
        return;
    }
    std::uint32_t word = LKeyWordFromEvent(*event);
    // Caps Lock is stored as false because the word is built without it.
    g_lastKey = {word, false};
    bool handled = event->isAutoRepeat() ? handler->OnKeyRepeat(word) : handler->OnKeyDown(word);
    // With Command held the key is a shortcut and no character is sent; otherwise the key counts
    // as handled when either the key-down or OnChar took it.
    if (!(word & kKeyCommand)) {
        // OnChar is placed before the || so it runs even when the key-down was already handled.
        if (char32_t ch = TypedCharacter(*event)) handled = handler->OnChar(ch) || handled;
    }
    event->setAccepted(handled);
}

void LCocoaViewBase::keyReleaseEvent(QKeyEvent* event) {
    if (ModifierOfKey(event->key())) {
        event->setAccepted(ModifierChanged(event, false));
        return;
    }
    std::uint32_t word = LKeyWordFromEvent(*event);
    // Bits 16-23 hold the modifier bits, so releases are delivered without them: the release of
    // Ctrl+N (0x1004E) gives 0x4E.
    std::uint32_t bare = word & ~0x00FF0000u;
    auto deliver = [&](LKeyHandler* handler) {
        return event->isAutoRepeat() ? handler->OnKeyRepeat(bare) : handler->OnKeyUp(bare);
    };
    bool handled = false;
    if (m_keyHandler && isLayerEnabled()) {
        // A release of a key with a character or position code clears the key part of the last
        // key; a word of 0 leaves it unchanged.
        if (word & ~0x00FF0000u) g_lastKey.code &= kKeyModifierMask;
        handled = deliver(m_keyHandler);
    }
    if (!handled) {
        // Unlike a key-down, a release also goes to the parent's root handler when this view's
        // handler is set but did not take it.
        if (LKeyHandler* parent = ParentRootKeyHandler()) handled = deliver(parent);
    }
    event->setAccepted(handled);
}

bool LCocoaViewBase::DropTargetReady() const {
    LWindowEvents* window = Events();
    return m_dropTarget && window && window->IsOpen();
}

void LCocoaViewBase::DragLocation(const QPointF& point, int& x, int& y) const {
    LWindowEvents* window = Events();
    QWidget* root = window ? window->RootView() : nullptr;
    // Points are mapped into the root view, so the target gets window coordinates rather than this
    // view's.
    QPointF inRoot = root && root != this ? mapTo(root, point) : point;
    double scale = window ? window->GetScaleFactor() : 1.0;
    // Scaled to backing pixels and truncated: 10.5 points at scale 2 gives 21; a top-level window
    // also adds its toolbar height to y, since drop points count from the toolbar's top.
    x = static_cast<int>(inRoot.x() * scale);
    y = static_cast<int>(inRoot.y() * scale) + (window && window->IsTopLevel() ? window->ToolbarHeight() : 0);
}

void LCocoaViewBase::dragEnterEvent(QDragEnterEvent* event) {
    // Each drag starts unrouted; it goes to the drop target only once BeginDrag accepts it.
    m_targetDragging = false;
    // A marked drag never falls back to the drag-drop handler; one the target refuses is ignored.
    if (LIsDragFromProgram(event->mimeData())) {
        if (!DropTargetReady() || !m_dropTarget->BeginDrag(event->mimeData())) {
            event->ignore();
            return;
        }
        m_targetDragging = true;
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        m_dropTarget->OnDragEnter(x, y);
    } else if (!m_dragDropHandler || !event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::dragMoveEvent(QDragMoveEvent* event) {
    if (m_targetDragging && m_dropTarget) {
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        m_dropTarget->OnDragOver(x, y);
    } else if (!m_dragDropHandler) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::dragLeaveEvent(QDragLeaveEvent* event) {
    if (m_targetDragging && m_dropTarget) {
        m_dropTarget->OnDragLeave();
        // Reset after a leave, so the flavour and the collected files do not carry over to the
        // next drag.
        m_dropTarget->Reset();
    }
    m_targetDragging = false;
    QWidget::dragLeaveEvent(event);
}

void LCocoaViewBase::dropEvent(QDropEvent* event) {
    bool accepted = false;
    if (m_targetDragging && m_dropTarget) {
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        accepted = m_dropTarget->PerformDrop(event->mimeData(), x, y);
        // Checked again, since the target may be cleared while PerformDrop runs.
        if (m_dropTarget) m_dropTarget->Reset();
    } else if (m_dragDropHandler && !LIsDragFromProgram(event->mimeData())) {
        m_dragDropHandler->OnDrop({event->mimeData(), this});
        // An unmarked drop counts as accepted whatever OnDrop returns.
        accepted = true;
    }
    m_targetDragging = false;
    if (!accepted) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::setDropTarget(LDropTargetEvents* target) {
    m_dropTarget = target;
    // A change of target drops any drag that was being routed to the old one.
    m_targetDragging = false;
    setAcceptDrops(target != nullptr || m_dragDropHandler != nullptr);
}

// ---- flavours ----------------------------------------------------------------------

namespace {
constexpr char kFlavourPrefix[] = "application/x-vantrel-flavour-";
constexpr char kFromProgramType[] = "application/x-vantrel-drag-source";
}  // namespace

QString LFlavourMimeType(std::uint32_t flavour) {
    // Eight lowercase hex digits, zero-padded: 0x1A gives the prefix plus "0000001a".
    return QString::fromLatin1(kFlavourPrefix) + QString::number(flavour, 16).rightJustified(8, QLatin1Char('0'));
}

std::uint32_t LFlavourOfMimeType(const QString& type) {
    if (!type.startsWith(QLatin1String(kFlavourPrefix))) return 0;
    bool ok = false;
    // sizeof counts the terminating NUL, hence minus 1; a suffix that does not parse gives 0, the
    // same answer as for a foreign type.
    std::uint32_t flavour = type.mid(static_cast<int>(sizeof kFlavourPrefix - 1)).toUInt(&ok, 16);
    return ok ? flavour : 0;
}

void LMarkDragFromProgram(QMimeData* data) {
    // The mark is the process id as decimal text, so a drag from another running copy of the
    // program counts as foreign.
    if (data)
        data->setData(QString::fromLatin1(kFromProgramType), QByteArray::number(QCoreApplication::applicationPid()));
}

bool LIsDragFromProgram(const QMimeData* data) {
    return data &&
           data->data(QString::fromLatin1(kFromProgramType)) == QByteArray::number(QCoreApplication::applicationPid());
}

// ---- mouse capture ---------------------------------------------------------------

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture() {
    // Made once and never deleted, so it outlives every view; m_view turns null by itself when the
    // grabbed view is deleted.
    static auto* capture = new LCocoaMouseCaptureImpl;
    return *capture;
}

LMouseEvents* LCocoaMouseCaptureImpl::setCapture(LMouseEvents* handler, QWidget* view) {
    LMouseEvents* previous = m_handler;
    m_handler = handler;
    // Only the first view grabs the mouse; later calls swap only the handler.
    if (!m_view && view) {
        m_view = view;
        view->grabMouse();
    }
    return previous;
}

void LCocoaMouseCaptureImpl::releaseCapture() {
    // The mouse is released only when this view still holds Qt's grab, so a grab another widget
    // took is left alone.
    if (m_view && QWidget::mouseGrabber() == m_view) m_view->releaseMouse();
    m_view = nullptr;
    m_handler = nullptr;
}
