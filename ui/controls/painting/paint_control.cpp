/*
 * Ties each LPaintControl to its Qt view, LCocoaPaintControlImpl, in both directions. AttachView
 * links the control to the view, the window's anchor, a mouse handler that forwards every mouse
 * event to the control, and a key forwarder; Detach releases any mouse capture first and then
 * undoes each link only where it still points at this control. The view tells its control about
 * resizes, showing and hiding, and runs the paint pass: it builds an LPaintContext whose area is
 * the dirty rectangle in pixels less the control's origin, optionally dims and clips it, and calls
 * the control's Paint. The creation functions make either a bare view or a scroll view whose
 * document is a paint view.
 */
#include "ui/controls/painting/paint_control.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "foundation/main_thread_handoff.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

// Every handler compares itself with this one shared capture.
LCocoaMouseCaptureImpl& Capture() {
    return LCocoaMouseCaptureImpl::sharedMouseCapture();
}

}  // namespace

// ---- LPaintControlMouseHandler ---------------------------------------------------------

LPaintControlMouseHandler::~LPaintControlMouseHandler() {
    // A capture must never point at a handler that is gone.
    if (HoldsCapture()) Capture().releaseCapture();
    // Detach runs only after any capture has been let go.
    Detach();
}

bool LPaintControlMouseHandler::HoldsCapture() const {
    // True only while the shared capture points at this handler.
    return Capture().getCapture() == this;
}

bool LPaintControlMouseHandler::OnMouseEnter() {
    // Each forwarder reports true whatever the control does with the event.
    m_owner->OnMouseEnter();
    return true;
}

bool LPaintControlMouseHandler::OnMouseLeave() {
    m_owner->OnMouseLeave();
    return true;
}

bool LPaintControlMouseHandler::OnLButtonDown(int x, int y) {
    m_owner->OnLButtonDown(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnLButtonDblClk(int x, int y) {
    m_owner->OnLButtonDblClk(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnLButtonUp(int x, int y) {
    m_owner->OnLButtonUp(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnRButtonUp(int x, int y) {
    m_owner->OnRButtonUp(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnRButtonDown(int x, int y) {
    m_owner->OnRButtonDown(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnMouseMove(int x, int y) {
    // For a 100 x 50 pixel control, (100, 10) is outside and is refused unless this handler holds
    // the capture, so a captured drag keeps reaching the control beyond its edges.
    bool inside = x >= 0 && y >= 0 && x < m_owner->PixelWidth() && y < m_owner->PixelHeight();
    if (!inside && !HoldsCapture()) return false;
    m_owner->OnMouseMove(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnMouseHover(int x, int y) {
    m_owner->OnMouseHover(x, y);
    return true;
}

bool LPaintControlMouseHandler::OnMouseWheel(int x, int y, int delta) {
    m_owner->OnMouseWheel(x, y, delta);
    return true;
}

bool LPaintControlMouseHandler::OnMouseHWheel(int x, int y, int delta) {
    m_owner->OnMouseHWheel(x, y, delta);
    return true;
}

// ---- LPaintControl ---------------------------------------------------------------------------

// The view's keys go to the control before its window.
class LPaintControl::KeyForwarder final : public LKeyHandler {
public:
    explicit KeyForwarder(LPaintControl* owner)
        : m_owner(owner) {}
    // The two trailing arguments are dropped; only the key code reaches the control, whose result
    // is returned.
    bool OnKeyDown(std::uint32_t code, std::uint32_t, std::uint32_t) override { return m_owner->OnKeyDown(code); }
    bool OnKeyRepeat(std::uint32_t code) override { return m_owner->OnKeyRepeat(code); }
    bool OnKeyUp(std::uint32_t code, std::uint32_t, std::uint32_t) override { return m_owner->OnKeyUp(code); }

private:
    LPaintControl* m_owner;
};

LPaintControl::LPaintControl()
    : m_keys(std::make_unique<KeyForwarder>(this)) {}

LPaintControl::~LPaintControl() {
    // Lets the view forget this control before the control is gone.
    Detach();
}

bool LPaintControl::Attach(LWindow* window, std::int64_t id) {
    // The id may name a scroll view, in which case the paint view is its document; anything else
    // leaves view null and AttachView returns false.
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    auto* view = dynamic_cast<LCocoaPaintControlImpl*>(control);
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control))
        view = dynamic_cast<LCocoaPaintControlImpl*>(scroll->DocumentView());
    return AttachView(window, view);
}

bool LPaintControl::AttachView(LWindow* window, LCocoaPaintControlImpl* view) {
    if (!window || !view) return false;
    // Lets go of any view this control held before.
    Detach();
    // A view hosts one control: an earlier one lets go of it first.
    if (LPaintControl* earlier = view->paintControl(); earlier && earlier != this) earlier->Detach();
    m_view = view;
    // Keeps the window's anchor, and Window() goes through it.
    m_window = window->Anchor();
    m_scrollHosted = view->EnclosingScrollView() != nullptr;
    view->setPaintControl(this);
    m_mouseHandler.Attach(window, view);
    view->setKeyHandler(m_keys.get());
    // The size is stored here without calling OnSizeChanged; only the view's resize path calls it.
    UpdatePixelSize();
    return true;
}

void LPaintControl::Detach() {
    // With no view there is nothing to undo beyond the window.
    if (!m_view) {
        m_window = nullptr;
        return;
    }
    // The capture goes before the view forgets its handler.
    ReleaseMouse();
    m_mouseHandler.Detach();
    // Each link is cleared only while it is still this control's, so a view another control has
    // taken over keeps that control's handlers.
    if (m_view->keyHandler() == m_keys.get()) m_view->setKeyHandler(nullptr);
    if (m_view->paintControl() == this) m_view->setPaintControl(nullptr);
    m_view = nullptr;
    m_window = nullptr;
    m_scrollHosted = false;
}

QWidget* LPaintControl::OuterView() const {
    if (!m_view) return nullptr;
    // For a scroll-hosted control the scroll view's frame gives its size and id, not the document
    // view inside it.
    if (LCustomCocoaScrollView* scroll = m_view->EnclosingScrollView()) return scroll;
    return m_view;
}

LWindow* LPaintControl::Window() const {
    return m_window ? m_window->Window() : nullptr;
}

std::int64_t LPaintControl::ControlId() const {
    QWidget* outer = OuterView();
    // The document view carries tag -1, so the id comes from the outer view; 0 when unattached.
    return outer ? LViewTag(outer) : 0;
}

double LPaintControl::ScaleFactor() const {
    return m_view ? LGetBackingScaleFactor(m_view) : 1.0;
}

bool LPaintControl::StorePixelSize(int width, int height) {
    // Returns false when unchanged, so callers send OnSizeChanged only for a real change.
    if (width == m_pixelWidth && height == m_pixelHeight) return false;
    m_pixelWidth = width;
    m_pixelHeight = height;
    return true;
}

void LPaintControl::UpdatePixelSize() {
    if (!m_view) {
        StorePixelSize(0, 0);
        return;
    }
    QWidget* source = OuterView();
    double scale = ScaleFactor();
    // Truncates: 101 points at 1.5 gives 151, where the view's own resize path rounds to 152.
    StorePixelSize(static_cast<int>(source->width() * scale), static_cast<int>(source->height() * scale));
}

void LPaintControl::SetOrigin(int x, int y) {
    m_originX = x;
    m_originY = y;
}

void LPaintControl::Enable(bool enable) {
    if (!m_view) return;
    // Repaints so the enabled or disabled look shows at once.
    m_view->setEnabled(enable);
    m_view->update();
}

bool LPaintControl::IsEnabled() const {
    return m_view && m_view->isEnabled();
}

void LPaintControl::Redraw() {
    if (m_view) m_view->update();
}

void LPaintControl::RedrawNow() {
    LWindow* window = Window();
    // Paints synchronously, and only while the window is open.
    if (m_view && window && window->IsOpen()) m_view->repaint();
}

void LPaintControl::InvalidateRect(int x, int y, int width, int height) {
    if (!m_view || width <= 0 || height <= 0) return;
    double scale = ScaleFactor();
    // Pixels become points; toAlignedRect rounds outward, so (3, 3, 5, 5) at scale 2 gives (1.5,
    // 1.5, 2.5, 2.5) and then (1, 1, 3, 3).
    m_view->update(QRectF(x / scale, y / scale, width / scale, height / scale).toAlignedRect());
}

void LPaintControl::Scroll(int dx, int dy) {
    if (!m_view) return;
    double scale = ScaleFactor();
    // Moving the bounds by (dx, dy) moves the drawing the other way.
    m_view->scroll(static_cast<int>(-dx / scale), static_cast<int>(-dy / scale));
    m_view->update();
}

void LPaintControl::SetOpaque(bool opaque) {
    if (m_view) m_view->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void LPaintControl::SetCursor(Qt::CursorShape shape) {
    if (!m_view) return;
    // The arrow is shown by dropping the view's own cursor, so it takes its parent's.
    if (shape == Qt::ArrowCursor)
        m_view->unsetCursor();
    else
        m_view->setCursor(shape);
}

void LPaintControl::CaptureMouse() {
    // The capture names the mouse handler, not the control, so HoldsCapture can compare pointers.
    if (m_view) Capture().setCapture(&m_mouseHandler, m_view);
}

void LPaintControl::ReleaseMouse() {
    // A capture that belongs to another handler is left in place.
    if (m_mouseHandler.HoldsCapture()) Capture().releaseCapture();
}

int LPaintControl::CharsToPixels(float n) const {
    LWindow* window = Window();
    // Rounds to the nearest pixel for non-negative values: 1.5 chars at 7 pixels gives 10.5 + 0.5,
    // so 11; 0 without a window.
    return window ? static_cast<int>(n * window->CharWidthPixels() + 0.5f) : 0;
}

int LPaintControl::CharsToPixelsY(float n) const {
    LWindow* window = Window();
    return window ? static_cast<int>(n * window->CharHeightPixels() + 0.5f) : 0;
}

void LPaintControl::SendCommand(std::uint32_t command, std::uint32_t detail1, std::uint32_t /*detail2*/) {
    // Only detail1 is passed on, and a closed window gets nothing.
    if (LWindow* window = Window(); window && window->IsOpen()) LSendWindowCommand(window, command, detail1);
}

bool LPaintControl::PostCommand(std::uint32_t command) {
    LWindow* window = Window();
    // False without a window; otherwise the window's own result.
    return window && window->PostCommand(command);
}

// ---- LCocoaPaintControlImpl ------------------------------------------------------------------

LCocoaPaintControlImpl::LCocoaPaintControlImpl(LWindow* window, QWidget* parent, std::int64_t cid)
    : LCocoaViewBase(window, parent) {
    // The tag is what ControlId and LGetControl find the view by.
    LSetViewTag(this, cid);
}

LCocoaPaintControlImpl::~LCocoaPaintControlImpl() {
    // The control lets go of the view when the view is destroyed.
    if (m_paintControl) m_paintControl->Detach();
}

void LCocoaPaintControlImpl::setPaintControl(LPaintControl* control) {
    m_paintControl = control;
}

LCustomCocoaScrollView* LCocoaPaintControlImpl::EnclosingScrollView() const {
    QWidget* viewport = parentWidget();
    // A scroll view's document has the viewport as parent and the scroll view as grandparent;
    // checking DocumentView rules out any other widget nested two levels down.
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(viewport ? viewport->parentWidget() : nullptr);
    return scroll && scroll->DocumentView() == this ? scroll : nullptr;
}

void LCocoaPaintControlImpl::updatePaintControlSize() {
    LPaintControl* control = m_paintControl;
    // Nothing before a control is attached or while the view has no window.
    if (!control || !llibWindow()) return;
    QWidget* source = EnclosingScrollView();
    if (!source) source = this;
    double scale = LGetBackingScaleFactor(this);
    // Rounds to the nearest pixel, unlike UpdatePixelSize, which truncates.
    int width = static_cast<int>(source->width() * scale + 0.5);
    int height = static_cast<int>(source->height() * scale + 0.5);
    // OnSizeChanged runs only when the stored size actually changed.
    if (control->StorePixelSize(width, height)) control->OnSizeChanged();
}

void LCocoaPaintControlImpl::DetachFromWindow() {
    if (m_paintControl) m_paintControl->Detach();
}

void LCocoaPaintControlImpl::resizeEvent(QResizeEvent* event) {
    LCocoaViewBase::resizeEvent(event);
    updatePaintControlSize();
}

void LCocoaPaintControlImpl::showEvent(QShowEvent* event) {
    LCocoaViewBase::showEvent(event);
    if (m_paintControl) m_paintControl->OnShow(true);
}

void LCocoaPaintControlImpl::hideEvent(QHideEvent* event) {
    LCocoaViewBase::hideEvent(event);
    if (m_paintControl) m_paintControl->OnShow(false);
}

void LCocoaPaintControlImpl::wheelEvent(QWheelEvent* event) {
    LCocoaViewBase::wheelEvent(event);
    // Inside a scroll view the event is marked unaccepted, so Qt passes it on to the scroll view
    // after the base handling.
    if (EnclosingScrollView()) event->ignore();
}

void LCocoaPaintControlImpl::paintEvent(QPaintEvent* event) {
    LWindow* window = llibWindow();
    // Without an open, ready window nothing is painted, not even the background.
    if (!window || !window->IsOpen() || !window->IsReady()) return;
    QPainter painter(this);
    // An opaque view gets no background from Qt, so the dirty rectangle is filled first; the
    // painter still works in points here, matching event->rect().
    if (testAttribute(Qt::WA_OpaquePaintEvent)) painter.fillRect(event->rect(), palette().window());
    LPaintControl* control = m_paintControl;
    // Without its control, or with a control of another window, only the background is drawn.
    if (!control || control->Window() != window) return;
    // Nothing while the window it shows in is minimised or covered.
    LWindow* top = window->GetTopLevelWindow();
    if (!LIsViewShowing(top ? top->RootView() : window->RootView())) return;
    double scale = LGetBackingScaleFactor(this);
    LPaintContext context;
    context.Attach(&painter, this);
    QRectF dirty = event->rect();
    // At scale 2 a dirty rectangle of (10, 20, 30, 40) points with origin (5, 0) gives the area
    // (15, 40, 60, 80).
    context.area = QRectF(dirty.x() * scale - control->GetOriginX(), dirty.y() * scale - control->GetOriginY(),
                          dirty.width() * scale, dirty.height() * scale);
    // A disabled control that asks to be dimmed is painted at half opacity.
    if (control->DimWhenDisabled() && !isEnabled()) painter.setOpacity(0.5);
    if (int radius = control->CornerRadius(); radius > 0) {
        QPainterPath clip;
        // The painter is in pixels now: a 100 x 40 point view at scale 2 clips to (1, 1, 198, 78),
        // inset one pixel on each side, with the radius in pixels.
        clip.addRoundedRect(QRectF(1, 1, static_cast<int>(width() * scale) - 2, static_cast<int>(height() * scale) - 2),
                            radius, radius);
        painter.setClipPath(clip);
    }
    control->Paint(context);
}

// ---- creation ---------------------------------------------------------------------------------

LCocoaPaintControlImpl* LCreatePaintControlView(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    // Parented to the root view and shown with an empty rectangle; the caller places it.
    auto* view = new LCocoaPaintControlImpl(window, root, id);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    return view;
}

QWidget* LCreateScrollPaintControl(LWindow* window, std::int64_t id, int x, int y, int width, int height,
                                   LScrollStyle style) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    // With neither scroll bar the control is a plain view placed at the rectangle.
    if (!style.horizontal && !style.vertical) {
        LCocoaPaintControlImpl* view = LCreatePaintControlView(window, id);
        LSetViewRect(window, view, x, y, width, height);
        return view;
    }
    // The scroll view carries the id; each bar appears as needed only if the style asks for it.
    auto* scroll = new LCustomCocoaScrollView(root, id);
    scroll->setHorizontalScrollBarPolicy(style.horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(style.vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    LSetViewRect(window, scroll, x, y, width, height);
    // Tagged -1 so the id is read from the scroll view; sized to the viewport before the scroll
    // view takes it as its document.
    auto* document = new LCocoaPaintControlImpl(window, nullptr, -1);
    document->resize(scroll->viewport()->size());
    scroll->SetSubView(document);
    scroll->show();
    return scroll;
}

QWidget* LCreateScrollPaintControlEntry(LWindow* window, std::int64_t id, LScrollStyle style) {
    // Same as LCreateScrollPaintControl with an empty rectangle at 0, 0.
    return LCreateScrollPaintControl(window, id, 0, 0, 0, 0, style);
}

QWidget* LCreateScrollPaintControlDefaultRect(LWindow* window, std::int64_t id, LScrollStyle style) {
    QWidget* view = LCreateScrollPaintControl(window, id, 0, 0, 0, 0, style);
    // Created with an empty rectangle, then given LUnplacedRect as its geometry.
    if (view) view->setGeometry(LUnplacedRect());
    return view;
}

QWidget* LCreateScrollPaintControlFixedHeight(LWindow* window, std::int64_t id, int x, int y, int width,
                                              LScrollStyle style) {
    // The height is always 25, in the units LSetViewRect takes.
    return LCreateScrollPaintControl(window, id, x, y, width, 25, style);
}
