/*
 * A draggable bar that divides a window's client area between panes; LHMoveBar places it by its
 * distance from the top. LHMoveBar's SetPosition clamps the position, in pixels along the bar's
 * axis, between two fractions of GetLength. A ratio of position to length is refreshed after
 * drags, so SetLength can put the bar at the same share of a new length. A drag runs press
 * (capture, solid strip), move (reposition, relayout the window's controls, pick a cursor from
 * where the bar sits between its bounds) and release (restore the cursor, redraw as a grip,
 * refresh the ratio).
 */
#include "ui/controls/containers/splitter_bar.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

#include "ui/controls/containers/view_lookup.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

LMoveBar::~LMoveBar() {
    if (m_cursorSet) SetCursor(Qt::ArrowCursor);
}

bool LMoveBar::Create(LWindow* window, std::int64_t id, int leftOffset, int thickness) {
    if (!window || !window->RootView()) return false;
    if (!LGetControl(window->RootView(), id) && !LCreatePaintControlView(window, id)) return false;
    if (!Attach(window, id)) return false;
    // Below, m_thickness serves as the bar's extent along its axis; 0 stands for the window's
    // client extent.
    m_leftOffset = leftOffset;
    m_thickness = thickness;
    return true;
}

int LMoveBar::GetThickness() const {
    LWindow* window = Window();
    // One character width in pixels, rounded, so 7.6 gives 8; without a window it is 8.
    return window ? static_cast<int>(std::lround(window->CharWidthPixels())) : 8;
}

void LMoveBar::SetFractions(double minimum, double maximum) {
    m_minimumFraction = minimum;
    m_maximumFraction = maximum;
}

int LMoveBar::MinimumPosition() const {
    return static_cast<int>(GetLength() * m_minimumFraction);
}

int LMoveBar::MaximumPosition() const {
    return static_cast<int>(GetLength() * m_maximumFraction);
}

void LMoveBar::UpdateRatio() {
    // Position INT_MAX or 0 leaves the ratio unchanged, as does a length of 0. Position 150 over
    // length 600 gives 0.25.
    if (m_position == INT_MAX || m_position == 0) return;
    const int length = GetLength();
    if (length != 0) m_ratio = static_cast<double>(m_position) / length;
}

void LMoveBar::SetLength(int length) {
    // Stored first because GetLength reads it, so the ratio applies to the new length: a ratio of
    // 0.25 and a new length of 800 move the bar to 200.
    m_length = length;
    if (m_ratio == 0.0) {
        if (length != 0) UpdateRatio();
        return;
    }
    // A length of 0 stands for the window's: the bar follows that one.
    SetPosition(static_cast<int>(m_ratio * GetLength()));
}

void LMoveBar::SetPositionClamped(int position) {
    if (!View()) return;
    const int minimum = MinimumPosition(), maximum = MaximumPosition();
    // A position at or below the minimum gives the minimum; any other is cut to the maximum. With
    // bounds 150 and 450, 500 gives 450.
    m_position = position <= minimum ? minimum : std::min(position, maximum);
    // Drawn above the panes it lies between.
    QWidget* outer = OuterView();
    // raise puts the widget last among its siblings, which is on top. It is skipped when the
    // widget is already there, so a drag does not restack the views on every move.
    if (QWidget* parent = outer ? outer->parentWidget() : nullptr; parent && parent->children().last() != outer)
        outer->raise();
}

int LMoveBar::FramePosition() const {
    QWidget* outer = OuterView();
    if (!outer) return 0;
    const double scale = ScaleFactor();
    // A vertical bar moves along x and a horizontal one along y; the value is in points times
    // scale, rounded to pixels.
    return static_cast<int>(std::lround((m_vertical ? outer->x() : outer->y()) * scale));
}

namespace {

// A cursor that points one way only: a bar with an arrow leaving it,
// downwards (up = false) or upwards, turned a quarter for a vertical bar
// (down becomes right). Black with a white outline, hot spot in the middle.
QCursor OneWayCursor(bool up, bool vertical) {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn about the centre so that the rotation and the mirror for up keep the shape inside
        // the 24 x 24 picture, with the hot spot at its middle.
        painter.translate(12, 12);
        if (vertical) painter.rotate(-90);
        if (up) painter.scale(1, -1);
        QPainterPath shape;
        shape.addRect(-8, -3, 16, 2);  // the bar
        shape.addRect(-1, -1, 2, 5);   // the stem
        QPolygonF head;
        head << QPointF(-5, 4) << QPointF(5, 4) << QPointF(0, 10);
        shape.addPolygon(head);
        shape.closeSubpath();
        // Winding fill keeps the overlapping bar, stem and head one solid shape instead of leaving
        // holes where they overlap.
        shape.setFillRule(Qt::WindingFill);
        painter.setPen(QPen(Qt::white, 2));
        // Stroked before filling: the fill covers the inner half of the 2-pixel white pen and
        // leaves a white outline.
        painter.drawPath(shape);
        painter.fillPath(shape, Qt::black);
    }
    return QCursor(picture, 12, 12);
}

}  // namespace

void LMoveBar::ShowCursor(LMoveBarCursor cursor) {
    m_cursor = cursor;
    // Recorded before the view check, so the destructor and button-up still see that a non-arrow
    // cursor was asked for.
    m_cursorSet = cursor != LMoveBarCursor::kArrow;
    QWidget* view = View();
    if (!view) return;
    switch (cursor) {
    case LMoveBarCursor::kArrow: SetCursor(Qt::ArrowCursor); break;
    case LMoveBarCursor::kResizeBoth: SetCursor(m_vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor); break;
    case LMoveBarCursor::kResizeDown: view->setCursor(OneWayCursor(false, m_vertical)); break;
    case LMoveBarCursor::kResizeUp: view->setCursor(OneWayCursor(true, m_vertical)); break;
    }
}

void LMoveBar::Paint(LPaintContext& context) {
    LWindow* window = Window();
    if (!window || !IsEnabled()) return;
    const LGuiBrush grey = LGuiBrush::Solid(LGuiColorAlpha{0x8000, 0x8000, 0x8000, 255});
    if (HasCapture()) {
        // While dragging, the whole bar, one pixel wider and taller, is painted grey.
        context.FillRect(&grey, 0, 0, static_cast<float>(PixelWidth() + 1), static_cast<float>(PixelHeight() + 1));
        return;
    }
    const int c = GetThickness();
    int length = m_thickness;
    if (length == 0) {
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        length = m_vertical ? height : width;
    }
    const int side = c / 2;
    // Otherwise a grip square half a character wide is centred on the bar: c 8 and length 100 give
    // side 4, along 48 and across 2.
    const int along = (length - c) / 2 + (c - side) / 2;
    const int across = (c - side) / 2;
    if (m_vertical)
        context.FillRect(&grey, static_cast<float>(across), static_cast<float>(along), static_cast<float>(side),
                         static_cast<float>(side));
    else
        context.FillRect(&grey, static_cast<float>(along), static_cast<float>(across), static_cast<float>(side),
                         static_cast<float>(side));
}

void LMoveBar::OnLButtonDown(int /*x*/, int /*y*/) {
    CaptureMouse();
    Redraw();
}

void LMoveBar::OnMouseMove(int x, int y) {
    LWindow* window = Window();
    if (!window) return;
    if (HasCapture()) {
        // The bar's frame is read in the root view, the space its window
        // places controls in: under a toolbar too, the pointer's offset
        // needs no toolbar height added.
        SetPosition(FramePosition() + (m_vertical ? x : y));
        // The ratio follows each drag step, and the window relays its controls so the panes follow
        // the bar.
        UpdateRatio();
        if (window->Manager()) window->Manager()->relayoutControls();
    }
    const int minimum = MinimumPosition(), maximum = MaximumPosition();
    // Equal bounds at the position leave nothing to drag, so the arrow shows. At the minimum only
    // one way is open and at the maximum only the other: bounds 150 and 450 with position 150 show
    // kResizeDown.
    if (m_position == minimum && minimum == maximum)
        ShowCursor(LMoveBarCursor::kArrow);
    else if (m_position <= minimum)
        ShowCursor(LMoveBarCursor::kResizeDown);
    else if (m_position >= maximum)
        ShowCursor(LMoveBarCursor::kResizeUp);
    else
        ShowCursor(LMoveBarCursor::kResizeBoth);
}

void LMoveBar::OnLButtonUp(int x, int y) {
    const int across = m_vertical ? x : y;
    // OnMouseLeave kept the cursor during capture, so it is reset here only when the pointer ends
    // outside the bar's thickness.
    if (m_cursorSet && (across < 0 || across >= GetThickness())) ShowCursor(LMoveBarCursor::kArrow);
    ReleaseMouse();
    Redraw();
    UpdateRatio();
}

void LMoveBar::OnMouseLeave() {
    // A drag keeps its cursor until the button comes up.
    if (!HasCapture()) ShowCursor(LMoveBarCursor::kArrow);
}

// ---- LHMoveBar --------------------------------------------------------------------

void LHMoveBar::SetPosition(int position) {
    // Clamp first, then place the control at x m_leftOffset and y at the clamped position, one
    // character thickness high.
    SetPositionClamped(position);
    LWindow* window = Window();
    if (!window || !View()) return;
    int width = m_thickness;
    if (width < 1) {
        int height = 0;
        window->GetClientSize(width, height);
    }
    LMoveControl(window, ControlId(), m_leftOffset, m_position, width, GetThickness());
}

int LHMoveBar::GetLength() const {
    if (m_length > 0) return m_length;
    LWindow* window = Window();
    int width = 0, height = 0;
    if (!window) return height;
    window->GetClientSize(width, height);
    // Below a toolbar the panes share what the title bar and the status bar
    // (30 points while shown) leave of the window.
    if (LGetVisibleToolbarHeight(window->RootView()) > 0)
        height -= LGetWindowFrameTopInset(window->RootView()) + window->StatusBarHeight();
    // With a visible toolbar, a client height of 700, a top inset of 50 and a status bar of 30
    // give 620. Without a window the length is 0.
    return height;
}
