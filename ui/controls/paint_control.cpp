/*
 * Gives the paint-control types bodies that take no action. Each mouse callback and capture query
 * returns false; the queries return null, 0, false or a scale of 1.0; the factories return null;
 * and the event overrides ignore their events. The only state kept is the origin, the view's paint
 * control pointer and, through the scroll view base, the hosted control's rectangle.
 */
#include "ui/controls/paint_control.h"

// Placeholder bodies; the hosting is built next.

LPaintControlMouseHandler::~LPaintControlMouseHandler() = default;
// Each mouse callback returns false whatever its coordinates or wheel delta.
bool LPaintControlMouseHandler::OnMouseEnter() {
    return false;
}
bool LPaintControlMouseHandler::OnMouseLeave() {
    return false;
}
bool LPaintControlMouseHandler::OnLButtonDown(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnLButtonDblClk(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnLButtonUp(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnRButtonUp(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnRButtonDown(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnMouseMove(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnMouseHover(int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnMouseWheel(int, int, int) {
    return false;
}
bool LPaintControlMouseHandler::OnMouseHWheel(int, int, int) {
    return false;
}
// Reports that no mouse capture is held, whatever CaptureMouse and ReleaseMouse were asked.
bool LPaintControlMouseHandler::HoldsCapture() const {
    return false;
}

LPaintControl::LPaintControl() = default;
LPaintControl::~LPaintControl() = default;
// Returns false for any window and control id; AttachView does the same for any view.
bool LPaintControl::Attach(LWindow*, std::int64_t) {
    return false;
}
bool LPaintControl::AttachView(LWindow*, LCocoaPaintControlImpl*) {
    return false;
}
void LPaintControl::Detach() {}
QWidget* LPaintControl::OuterView() const {
    return nullptr;
}
// Window and OuterView give null, and ControlId gives 0, whatever was attached.
LWindow* LPaintControl::Window() const {
    return nullptr;
}
std::int64_t LPaintControl::ControlId() const {
    return 0;
}
double LPaintControl::ScaleFactor() const {
    // A scale of 1.0 makes points and pixels equal for any caller converting with it: 100 points
    // give 100 pixels.
    return 1.0;
}
void LPaintControl::UpdatePixelSize() {}
void LPaintControl::SetOrigin(int x, int y) {
    // The origin is stored as given, with no conversion.
    m_originX = x;
    m_originY = y;
}
void LPaintControl::Enable(bool) {}
bool LPaintControl::IsEnabled() const {
    return false;
}
void LPaintControl::Redraw() {}
void LPaintControl::RedrawNow() {}
void LPaintControl::InvalidateRect(int, int, int, int) {}
void LPaintControl::Scroll(int, int) {}
void LPaintControl::SetOpaque(bool) {}
void LPaintControl::SetCursor(Qt::CursorShape) {}
void LPaintControl::CaptureMouse() {}
void LPaintControl::ReleaseMouse() {}
// Returns 0 for any character count, in both directions.
int LPaintControl::CharsToPixels(float) const {
    return 0;
}
int LPaintControl::CharsToPixelsY(float) const {
    return 0;
}
void LPaintControl::SendCommand(std::uint32_t, std::uint32_t, std::uint32_t) {}
// Returns false for any command; SendCommand ignores its arguments.
bool LPaintControl::PostCommand(std::uint32_t) {
    return false;
}
// Returns false for any size; nothing is stored.
bool LPaintControl::StorePixelSize(int, int) {
    return false;
}

// The window and parent go to LCocoaViewBase, and the control id is not used.
LCocoaPaintControlImpl::LCocoaPaintControlImpl(LWindow* window, QWidget* parent, std::int64_t)
    : LCocoaViewBase(window, parent) {}
LCocoaPaintControlImpl::~LCocoaPaintControlImpl() = default;
void LCocoaPaintControlImpl::setPaintControl(LPaintControl* control) {
    // Keeps the raw pointer; the defaulted destructor does not delete it.
    m_paintControl = control;
}
void LCocoaPaintControlImpl::updatePaintControlSize() {}
LCustomCocoaScrollView* LCocoaPaintControlImpl::EnclosingScrollView() const {
    return nullptr;
}
void LCocoaPaintControlImpl::DetachFromWindow() {}
// Paint, resize, show and hide events are taken without any action of the view's own.
void LCocoaPaintControlImpl::paintEvent(QPaintEvent*) {}
void LCocoaPaintControlImpl::resizeEvent(QResizeEvent*) {}
void LCocoaPaintControlImpl::showEvent(QShowEvent*) {}
void LCocoaPaintControlImpl::hideEvent(QHideEvent*) {}

// Each factory returns null, so a caller receives no view or scroll control from them.
LCocoaPaintControlImpl* LCreatePaintControlView(LWindow*, std::int64_t) {
    return nullptr;
}
QWidget* LCreateScrollPaintControl(LWindow*, std::int64_t, int, int, int, int, LScrollStyle) {
    return nullptr;
}
QWidget* LCreateScrollPaintControlEntry(LWindow*, std::int64_t, LScrollStyle) {
    return nullptr;
}

LScrollHostedPaintControl::~LScrollHostedPaintControl() = default;
bool LScrollHostedPaintControl::AttachScroll(LWindow*, std::int64_t) {
    return false;
}
void LScrollHostedPaintControl::SetRect(int x, int y, int width, int height) {
    // Forwards to LScrollView, so the scroll view's own rectangle handling applies unchanged.
    LScrollView::SetRect(x, y, width, height);
}
// Draws nothing into the context.
void LScrollHostedPaintControl::Paint(LPaintContext&) {}
