#include "ui/window/view_base.h"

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
#include "ui/window/window.h"

namespace {

constexpr int kWheelNotch = 120;

LLastKey g_lastKey;

// The modifier bit a modifier key stands for, 0 for other keys.
std::uint32_t ModifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return kKeyCommand;
    case Qt::Key_Shift:
        return kKeyShift;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return kKeyOption;
    case Qt::Key_Meta:
        return kKeyControl;
    default:
        return 0;
    }
}

std::uint32_t StateOfWord(std::uint32_t word)
{
    std::uint32_t state = 0;
    if (word & kKeyShift)
        state |= kKeyStateShift;
    if (word & kKeyOption)
        state |= kKeyStateOption;
    if (word & kKeyControl)
        state |= kKeyStateControl;
    return state;
}

// The character a key typed: the whole character of the event's text
// (control characters such as Return and Esc included), else 0.
char32_t TypedCharacter(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return 0;
    const auto ucs4 = text.toUcs4();
    return ucs4.isEmpty() ? 0 : ucs4.front();
}

}  // namespace

LLastKey LGetLastKey()
{
    return g_lastKey;
}

LCocoaViewBase::LCocoaViewBase(LWindow* window, QWidget* parent)
    : QWidget(parent), window_(window ? window->Anchor() : nullptr)
{
}

LCocoaViewBase::~LCocoaViewBase() = default;

LWindow* LCocoaViewBase::llibWindow() const
{
    return window_ ? window_->Window() : nullptr;
}

void LCocoaViewBase::setMouseHandler(LMouseEvents* handler)
{
    if (handler == mouseHandler_)
        return;
    mouseHandler_ = handler;
    setMouseTracking(handler != nullptr);
    mouseIn_ = false;
    if (handler && isVisible() && rect().contains(mapFromGlobal(QCursor::pos()))) {
        mouseIn_ = true;
        if (HandlerReady())
            mouseHandler_->OnMouseEnter();
    }
}

void LCocoaViewBase::setKeyHandler(LKeyHandler* handler)
{
    if (handler && keyHandler_)
        return;
    keyHandler_ = handler;
    if (handler && focusPolicy() == Qt::NoFocus)
        setFocusPolicy(Qt::ClickFocus);
}

void LCocoaViewBase::setDragDropHandler(LDragDropHandler* handler)
{
    dragDropHandler_ = handler;
    setAcceptDrops(handler != nullptr || dropTarget_ != nullptr);
}

bool LCocoaViewBase::HandlerReady() const
{
    return mouseHandler_ && isLayerEnabled();
}

bool LCocoaViewBase::Locate(const QPointF& point, int& x, int& y) const
{
    return mouseHandler_ && mouseHandler_->LocateEvent(this, point, x, y);
}

void LCocoaViewBase::mousePressEvent(QMouseEvent* event)
{
    LLoseEditControlFocus(this);
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseDown_ = true;
    bool metaClick = event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier);
    if (event->button() == Qt::RightButton || metaClick)
        mouseHandler_->OnRButtonDown(x, y);
    else if (event->button() == Qt::LeftButton)
        mouseHandler_->OnLButtonDown(x, y);
    event->accept();
}

void LCocoaViewBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second press of a double click here, a third as a press.
    int x = 0, y = 0;
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier) || !HandlerReady() ||
        !Locate(event->position(), x, y)) {
        mousePressEvent(event);
        return;
    }
    LLoseEditControlFocus(this);
    mouseDown_ = true;
    mouseHandler_->OnLButtonDblClk(x, y);
    event->accept();
}

void LCocoaViewBase::mouseReleaseEvent(QMouseEvent* event)
{
    int x = 0, y = 0;
    if (!mouseDown_ || !HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseDown_ = false;
    if (event->button() == Qt::RightButton) {
        mouseHandler_->OnRButtonUp(x, y);
    } else {
        mouseHandler_->OnLButtonUp(x, y);
        if (mouseDragging_) {
            mouseDragging_ = false;
            if (!rect().contains(event->position().toPoint())) {
                mouseIn_ = false;
                if (mouseHandler_)
                    mouseHandler_->OnMouseLeave();
            }
        }
    }
    event->accept();
}

void LCocoaViewBase::mouseMoveEvent(QMouseEvent* event)
{
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (mouseDown_ && event->buttons() != Qt::NoButton)
        mouseDragging_ = true;
    mouseHandler_->OnMouseMove(x, y);
    event->accept();
}

void LCocoaViewBase::enterEvent(QEnterEvent* event)
{
    if (HandlerReady()) {
        mouseIn_ = true;
        mouseHandler_->OnMouseEnter();
    }
    QWidget::enterEvent(event);
}

void LCocoaViewBase::leaveEvent(QEvent* event)
{
    if (HandlerReady()) {
        mouseIn_ = false;
        if (!mouseDown_)
            mouseHandler_->OnMouseLeave();
    }
    QWidget::leaveEvent(event);
}

void LCocoaViewBase::wheelEvent(QWheelEvent* event)
{
    int x = 0, y = 0;
    if (!HandlerReady() || !Locate(event->position(), x, y)) {
        QWidget::wheelEvent(event);
        return;
    }
    QPoint delta = event->angleDelta();
    if (delta.y() != 0) {
        wheelRestY_ += delta.y();
        int notches = wheelRestY_ / kWheelNotch;
        wheelRestY_ -= notches * kWheelNotch;
        if (notches != 0)
            mouseHandler_->OnMouseWheel(x, y, notches * kWheelNotch);
    } else if (delta.x() != 0) {
        wheelRestX_ += delta.x();
        int notches = wheelRestX_ / kWheelNotch;
        wheelRestX_ -= notches * kWheelNotch;
        if (notches != 0)
            mouseHandler_->OnMouseHWheel(x, y, notches * kWheelNotch);
    }
    event->accept();
}

bool LCocoaViewBase::ModifierChanged(QKeyEvent* event, bool down)
{
    std::uint32_t bit = ModifierOfKey(event->key());
    if (!bit || !keyHandler_ || !isLayerEnabled())
        return false;
    std::uint32_t now = LKeyModifiersFromQt(event->modifiers());
    now = down ? now | bit : now & ~bit;
    std::uint32_t before = g_lastKey.code & kKeyModifierMask;
    g_lastKey.code = (g_lastKey.code & ~kKeyModifierMask) | now;
    for (std::uint32_t modifier : {kKeyCommand, kKeyShift, kKeyOption, kKeyControl}) {
        if ((before & modifier) == (now & modifier))
            continue;
        bool wentDown = (now & modifier) != 0;
        return wentDown ? keyHandler_->OnKeyDown(modifier, StateOfWord(now), now)
                        : keyHandler_->OnKeyUp(modifier, StateOfWord(now), now);
    }
    return false;
}

void LCocoaViewBase::keyPressEvent(QKeyEvent* event)
{
    if (ModifierOfKey(event->key())) {
        event->setAccepted(ModifierChanged(event, true));
        return;
    }
    if (!keyHandler_ || !isLayerEnabled()) {
        event->ignore();  // on to the parent view
        return;
    }
    std::uint32_t word = LKeyWordFromEvent(*event);
    g_lastKey = {word, false};
    bool handled = event->isAutoRepeat() ? keyHandler_->OnKeyRepeat(word) : keyHandler_->OnKeyDown(word);
    if (!(word & kKeyCommand) && keyHandler_) {
        if (char32_t ch = TypedCharacter(*event))
            handled = keyHandler_->OnChar(ch) || handled;
    }
    event->setAccepted(handled);
}

void LCocoaViewBase::keyReleaseEvent(QKeyEvent* event)
{
    if (ModifierOfKey(event->key())) {
        event->setAccepted(ModifierChanged(event, false));
        return;
    }
    if (!keyHandler_ || !isLayerEnabled()) {
        event->ignore();
        return;
    }
    std::uint32_t word = LKeyWordFromEvent(*event);
    std::uint32_t bare = word & ~0x00FF0000u;
    if (word & ~0x00FF0000u)
        g_lastKey.code &= kKeyModifierMask;
    bool handled = event->isAutoRepeat() ? keyHandler_->OnKeyRepeat(bare) : keyHandler_->OnKeyUp(bare);
    event->setAccepted(handled);
}

bool LCocoaViewBase::DropTargetReady() const
{
    LWindow* window = llibWindow();
    return dropTarget_ && window && window->IsOpen();
}

void LCocoaViewBase::DragLocation(const QPointF& point, int& x, int& y) const
{
    LWindow* window = llibWindow();
    QWidget* root = window ? window->RootView() : nullptr;
    QPointF inRoot = root && root != this ? mapTo(root, point) : point;
    double scale = window ? window->GetScaleFactor() : 1.0;
    x = static_cast<int>(inRoot.x() * scale);
    y = static_cast<int>(inRoot.y() * scale) + (window && window->IsTopLevel() ? window->ToolbarHeight() : 0);
}

void LCocoaViewBase::dragEnterEvent(QDragEnterEvent* event)
{
    targetDragging_ = false;
    if (LIsDragFromProgram(event->mimeData())) {
        if (!DropTargetReady() || !dropTarget_->BeginDrag(event->mimeData())) {
            event->ignore();
            return;
        }
        targetDragging_ = true;
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        dropTarget_->OnDragEnter(x, y);
    } else if (!dragDropHandler_ || !event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::dragMoveEvent(QDragMoveEvent* event)
{
    if (targetDragging_ && dropTarget_) {
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        dropTarget_->OnDragOver(x, y);
    } else if (!dragDropHandler_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (targetDragging_ && dropTarget_) {
        dropTarget_->OnDragLeave();
        dropTarget_->Reset();
    }
    targetDragging_ = false;
    QWidget::dragLeaveEvent(event);
}

void LCocoaViewBase::dropEvent(QDropEvent* event)
{
    bool accepted = false;
    if (targetDragging_ && dropTarget_) {
        int x = 0, y = 0;
        DragLocation(event->position(), x, y);
        accepted = dropTarget_->PerformDrop(event->mimeData(), x, y);
        if (dropTarget_)
            dropTarget_->Reset();
    } else if (dragDropHandler_ && !LIsDragFromProgram(event->mimeData())) {
        dragDropHandler_->OnDrop({event->mimeData(), this});
        accepted = true;
    }
    targetDragging_ = false;
    if (!accepted) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LCocoaViewBase::setDropTarget(LDropTargetEvents* target)
{
    dropTarget_ = target;
    targetDragging_ = false;
    setAcceptDrops(target != nullptr || dragDropHandler_ != nullptr);
}

// ---- flavours ----------------------------------------------------------------------

namespace {
constexpr char kFlavourPrefix[] = "application/x-vantrel-flavour-";
constexpr char kFromProgramType[] = "application/x-vantrel-drag-source";
}  // namespace

QString LFlavourMimeType(std::uint32_t flavour)
{
    return QString::fromLatin1(kFlavourPrefix) + QString::number(flavour, 16).rightJustified(8, QLatin1Char('0'));
}

std::uint32_t LFlavourOfMimeType(const QString& type)
{
    if (!type.startsWith(QLatin1String(kFlavourPrefix)))
        return 0;
    bool ok = false;
    std::uint32_t flavour = type.mid(static_cast<int>(sizeof kFlavourPrefix - 1)).toUInt(&ok, 16);
    return ok ? flavour : 0;
}

void LMarkDragFromProgram(QMimeData* data)
{
    if (data)
        data->setData(QString::fromLatin1(kFromProgramType), QByteArray::number(QCoreApplication::applicationPid()));
}

bool LIsDragFromProgram(const QMimeData* data)
{
    return data && data->data(QString::fromLatin1(kFromProgramType)) ==
                       QByteArray::number(QCoreApplication::applicationPid());
}

// ---- mouse capture ---------------------------------------------------------------

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture()
{
    static auto* capture = new LCocoaMouseCaptureImpl;
    return *capture;
}

LMouseEvents* LCocoaMouseCaptureImpl::setCapture(LMouseEvents* handler, QWidget* view)
{
    LMouseEvents* previous = handler_;
    handler_ = handler;
    if (!view_ && view) {
        view_ = view;
        view->grabMouse();
    }
    return previous;
}

void LCocoaMouseCaptureImpl::releaseCapture()
{
    if (view_ && QWidget::mouseGrabber() == view_)
        view_->releaseMouse();
    view_ = nullptr;
    handler_ = nullptr;
}
