/*
 * Builds the floating panels behind bubble and plain tips, and the geometry that places them. The
 * free functions map each of eight places around an anchor to an arrow side, a rectangle and a
 * padded size. The panel combines these with its measured text to find a place that fits on a
 * screen, then sets its geometry and mask and paints itself. Moves return at once without text, so
 * text is set first, and Show then starts the dismiss watch. LToolTip wraps one plain panel and
 * turns window pixels into points by the window's scale factor.
 */
#include "ui/controls/prompts/bubble_tip.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include <cmath>

#include "platform/windowing/screen_space.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/window.h"

namespace ws = vd::windowing;

// The maker returns a new panel of whichever shape the window layer asks for on each call.
void LInstallBubbleTips() {
    LInstallTipPanelMaker([](bool bubbleShape) -> std::unique_ptr<LTipPanel> {
        return std::make_unique<LCocoaTooltipImpl>(bubbleShape);
    });
}

// ---- geometry -------------------------------------------------------------------

int LTipArrowSideForPlace(int place) {
    // The arrow points back at the anchor, so it sits on the side facing it. Place 0 (below) gets
    // a top arrow, and place 4 (below right) gets a top-left arrow.
    static constexpr int kSides[kLTipPlaceCount] = {kLArrowTop,        kLArrowBottom,     kLArrowLeft,
                                                    kLArrowRight,      kLArrowTopLeft,    kLArrowTopRight,
                                                    kLArrowBottomLeft, kLArrowBottomRight};
    // Guarding the range keeps a bad place from indexing past the table.
    return place >= 0 && place < kLTipPlaceCount ? kSides[place] : kLArrowNone;
}

// Example: anchor (100, 50) and size 40×20 at place 0 give dx = −20 and top 50, so (80, 50, 40,
// 20). Place 3 (left) gives dx = −40 and top 40, so (60, 40, 40, 20).
QRectF LTipRectForPlace(const QPointF& anchor, const QSizeF& size, int place) {
    const double w = size.width(), h = size.height();
    // Horizontal offset of each place, then where it lies vertically.
    enum Vertical { kBelow, kAbove, kMiddle, kCorner };
    struct Offset {
        double dx;
        Vertical vertical;
    };
    // Entries follow the place numbers 0..7, so this table and the one in LTipArrowSideForPlace
    // must keep the same order.
    const Offset offsets[kLTipPlaceCount] = {{-w / 2, kBelow}, {-w / 2, kAbove}, {0, kMiddle}, {-w, kMiddle},
                                             {0, kBelow},      {-w, kBelow},     {0, kAbove},  {-w, kAbove}};
    if (place < 0 || place >= kLTipPlaceCount) return QRectF(anchor, size);
    const Offset& o = offsets[place];
    // The one spot where "below" and "above" meet Qt's downward y.
    double top = anchor.y();
    if (o.vertical == kAbove) top = anchor.y() - h;
    if (o.vertical == kMiddle) top = anchor.y() - h / 2;
    return QRectF(anchor.x() + o.dx, top, w, h);
}

// Example: a 60×24 body with a 7-point arrow is 60×31 with a top arrow, 67×24 with a side arrow
// and 67×31 with a corner arrow.
QSizeF LTipSizeWithArrow(const QSizeF& bodySize, double arrowSize, int side) {
    switch (side) {
    case kLArrowTop:
    case kLArrowBottom: return QSizeF(bodySize.width(), bodySize.height() + arrowSize);
    case kLArrowLeft:
    case kLArrowRight: return QSizeF(bodySize.width() + arrowSize, bodySize.height());
    case kLArrowTopRight:
    case kLArrowTopLeft:
    case kLArrowBottomRight:
    case kLArrowBottomLeft: return QSizeF(bodySize.width() + arrowSize, bodySize.height() + arrowSize);
    default: return bodySize;
    }
}

// ---- the panel ------------------------------------------------------------------

LCocoaTooltipImpl::LCocoaTooltipImpl(bool bubbleShape)
    // A tool window of the tooltip kind: the platforms show it without
    // activating it, so the window it points from stays the active one.
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput),
      m_font(QToolTip::font()),
      m_bubble(bubbleShape),
      m_arrowSize(bubbleShape ? 7.0 : 0.0),
      m_textMargin(bubbleShape ? 5.0 : 2.0),
      m_cornerRadius(bubbleShape ? 3.0 : 0.0),
      m_arrowSide(bubbleShape ? kLArrowTop : kLArrowNone),
      m_dismiss(
          10000, [this] { Hide(); }, [this](QObject* watched, QEvent* event) { HandleEvent(watched, event); }) {
    // These attributes and the input-transparent flag keep the panel from taking activation, focus
    // or clicks from the window beneath it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
}

LCocoaTooltipImpl::~LCocoaTooltipImpl() {
    // Stopping the watch and dropping the parent connection here keeps either of them from calling
    // Hide while the panel is being torn down.
    m_dismiss.Stop();
    QObject::disconnect(m_parentGone);
}

void LCocoaTooltipImpl::SetParentWindow(QWidget* window) {
    // Only top-level windows are tracked, so passing a child widget gives the same parent as
    // passing its window, and no reconnect happens.
    if (window) window = window->window();
    if (window == m_parentWindow) return;
    QObject::disconnect(m_parentGone);
    m_parentWindow = window;
    if (window) {
        // m_parentWindow is a QPointer and clears itself on destruction. This connection also
        // hides the panel when that happens.
        m_parentGone = QObject::connect(window, &QObject::destroyed, this, [this] { Hide(); });
        // Stacks with its window (and keeps it from counting as a window
        // of its own when the program decides whether its last one closed).
        if (window->windowHandle()) {
            // create() gives the panel a native window handle, which setTransientParent needs. It
            // is done only once the parent has a handle of its own.
            create();
            if (windowHandle()) windowHandle()->setTransientParent(window->windowHandle());
        }
    }
}

void LCocoaTooltipImpl::SetText(const char* text) {
    m_text = LCStringToNSString(text);
    // Without text the body size is empty, so no geometry is taken. update() still runs so that an
    // emptied panel repaints nothing.
    if (HasText()) UpdateTooltip();
    update();
}

QSizeF LCocoaTooltipImpl::BodySize() const {
    if (!HasText()) return QSizeF();
    // Lines break only at line breaks or beyond 1000 points.
    QFontMetricsF metrics(m_font);
    // The same flags and 1000-point box are used in paintEvent, so text measured here wraps at the
    // same places when drawn.
    QRectF used =
        metrics.boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    // Each dimension is rounded up before the margins are added. Example: text 83.2×15.1 with a
    // margin of 5 gives 94×26.
    return QSizeF(std::ceil(used.width()) + 2 * m_textMargin, std::ceil(used.height()) + 2 * m_textMargin);
}

QRectF LCocoaTooltipImpl::BodyRect() const {
    QPointF origin(0, 0);
    // The body moves away from the panel's origin only when the arrow takes the top or left strip.
    // Right and bottom arrows lie beyond the body, which stays at (0, 0).
    switch (m_arrowSide) {
    case kLArrowTop:
    case kLArrowTopRight: origin = QPointF(0, m_arrowSize); break;
    case kLArrowTopLeft: origin = QPointF(m_arrowSize, m_arrowSize); break;
    case kLArrowBottomLeft:
    case kLArrowLeft: origin = QPointF(m_arrowSize, 0); break;
    default: break;
    }
    return QRectF(origin, BodySize());
}

QRectF LCocoaTooltipImpl::ScreenFrame() const {
    // The screen is found from the control's centre first, then from the parent window, then from
    // the anchor alone. With no screen the frame is empty.
    QScreen* screen = nullptr;
    if (m_control) {
        QPointF centre = m_control->mapToGlobal(QPointF(m_control->width() / 2.0, m_control->height() / 2.0));
        screen = QGuiApplication::screenAt(centre.toPoint());
        if (!screen) screen = ws::ScreenOfView(m_control);
    } else if (m_parentWindow) {
        screen = ws::ScreenOfView(m_parentWindow);
    } else {
        screen = QGuiApplication::screenAt(m_anchor.toPoint());
        if (!screen) screen = ws::ScreenOfView(nullptr);
    }
    return screen ? QRectF(screen->geometry()) : QRectF();
}

bool LCocoaTooltipImpl::Fits(int place) const {
    // The size uses the arrow of the place being tested, not the current arrow, so a side arrow's
    // extra width counts when testing a side place.
    QSizeF size = LTipSizeWithArrow(BodySize(), m_arrowSize, LTipArrowSideForPlace(place));
    return ScreenFrame().contains(LTipRectForPlace(m_anchor, size, place));
}

void LCocoaTooltipImpl::UpdateTooltip() {
    // The arrow side must be set before PanelSize, which reads it to add the arrow's strip.
    m_arrowSide = m_bubble ? LTipArrowSideForPlace(m_place) : kLArrowNone;
    QRectF frame = LTipRectForPlace(m_anchor, PanelSize(), m_place);
    // The position is rounded and the size rounded up, so the window is never smaller than the
    // body and arrow it paints.
    setGeometry(QRect(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
                      static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height()))));
    if (m_bubble) UpdateMask();
    update();
}

void LCocoaTooltipImpl::MoveToControl(QWidget* control) {
    if (!HasText() || !control) return;
    m_control = control;
    QRectF r(control->mapToGlobal(QPointF(0, 0)), QSizeF(control->size()));
    const double midX = r.x() + r.width() / 2, midY = r.y() + r.height() / 2;
    const struct {
        QPointF anchor;
        int place;
    } tries[] = {{{midX, r.bottom()}, 0}, {{midX, r.top()}, 1}, {{r.left(), midY}, 3}, {{r.right(), midY}, 2}};
    for (const auto& t : tries) {
        m_anchor = t.anchor;
        m_place = t.place;
        if (Fits(m_place)) {
            UpdateTooltip();
            return;
        }
    }
    // When none fits, m_place is left at the last try, 2, so MoveToPoint tests the centre with
    // place 2 first and then the others in order.
    MoveToPoint(QPointF(midX, midY));
}

void LCocoaTooltipImpl::MoveToPoint(const QPointF& point) {
    if (!HasText()) return;
    m_anchor = point;
    // The current place is kept when it still fits, so a panel that is moved a little does not
    // jump between sides.
    if (Fits(m_place)) {
        UpdateTooltip();
        return;
    }
    const int current = m_place;
    for (int place = 0; place < kLTipPlaceCount; ++place) {
        if (place == current || !Fits(place)) continue;
        m_place = place;
        UpdateTooltip();
        return;
    }
    // Nowhere fits: the panel stays where it was.
    m_place = kLTipPlaceCount - 1;
}

void LCocoaTooltipImpl::MoveToPointAtControl(const QPointF& point, QWidget* control) {
    if (!control) return;
    m_control = control;
    MoveToPoint(control->mapToGlobal(point));
}

void LCocoaTooltipImpl::Show() {
    // A panel whose parent is not the active window is not shown, and its timer does not start.
    if (m_parentWindow && !m_parentWindow->isActiveWindow()) return;
    m_dismiss.Start();
    m_shown = true;
    // The timer starts and the panel counts as shown even without text; the window itself appears
    // only with text.
    if (HasText()) {
        show();
        raise();
    }
}

void LCocoaTooltipImpl::Hide() {
    m_shown = false;
    m_dismiss.Stop();
    hide();
}

void LCocoaTooltipImpl::HandleEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // Event callback of the dismiss watch. Any loss of application activity hides the panel,
    // wherever the event came from.
    case QEvent::ApplicationDeactivate: Hide(); break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) Hide();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::Close:
        // Deactivation, hiding or closing hides the panel only when it happens to the parent
        // window.
        if (watched == m_parentWindow) Hide();
        break;
    default: break;
    }
}

QPainterPath LCocoaTooltipImpl::Outline() const {
    const QRectF text = BodyRect();
    // The half-point inset puts the body's outline on pixel centres, so a one-pixel edge stays
    // sharp under antialiasing.
    const QRectF body(text.x() + 0.5, text.y() + 0.5, text.width() - 1, text.height() - 1);
    const double x = body.x(), y = body.y(), w = body.width(), h = body.height(), a = m_arrowSize;
    const double bx = 0, by = 0, bw = width(), bh = height();

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(body, m_cornerRadius, m_cornerRadius);
    if (m_bubble && m_arrowSide >= kLArrowTop && m_arrowSide <= kLArrowRight) {
        // First point, tip, last point.
        const QPointF triangles[9][3] = {
            {},
            {{x + w / 2 - a, y}, {x + w / 2, by}, {x + w / 2 + a, y}},
            {{x + w - a, y}, {bx + bw, by}, {x + w, y + a}},
            {{x, y + a}, {bx, by}, {x + a, y}},
            {{x + w / 2 - a, y + h}, {x + w / 2, by + bh}, {x + w / 2 + a, y + h}},
            {{x + w, y + h - a}, {bx + bw, by + bh}, {x + w - a, y + h}},
            {{x + a, y + h}, {bx, by + bh}, {x, y + h - a}},
            {{x, y + h / 2 - a}, {bx, y + h / 2}, {x, y + h / 2 + a}},
            {{x + w, y + h / 2 - a}, {bx + bw, y + h / 2}, {x + w, y + h / 2 + a}},
        };
        const QPointF* t = triangles[m_arrowSide];
        path.moveTo(t[0]);
        path.lineTo(t[1]);
        path.lineTo(t[2]);
        path.closeSubpath();
    }
    return path;
}

void LCocoaTooltipImpl::PaintBody(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = Outline();
    // A thin shadow down and to the right, then the body over it.
    painter.fillPath(path.translated(0.5, 0.5), QColor(64, 64, 64, 140));
    painter.fillPath(path, QColor(235, 235, 235));
}

void LCocoaTooltipImpl::UpdateMask() {
    // Without a compositing window manager every pixel of the window shows
    // opaque, the clear ones black: the window takes the shape of the
    // bubble as it is painted, rounded corners and arrow, keeping each pixel
    // the body and its shadow cover at least half.
    QImage painted(size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        PaintBody(painter);
    }
    // The dithered alpha mask turns the antialiased paint into the on/off pixels that setMask
    // accepts.
    setMask(QRegion(QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither))));
}

void LCocoaTooltipImpl::paintEvent(QPaintEvent*) {
    if (!HasText()) return;
    QPainter painter(this);
    PaintBody(painter);
    const QRectF text = BodyRect();
    painter.setFont(m_font);
    painter.setPen(QColor(0, 0, 0));
    // The text is inset by the margin that BodySize added, inside the body rather than the arrow
    // strip.
    painter.drawText(text.adjusted(m_textMargin, m_textMargin, -m_textMargin, -m_textMargin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

// ---- LToolTip -------------------------------------------------------------------

LToolTip::LToolTip()
    : m_tip(std::make_unique<LCocoaTooltipImpl>(false)) {}

LToolTip::~LToolTip() = default;

// The scale multiplication undoes the division in MoveToScreenPoint. At scale 2, client point
// (300, 200) becomes desktop pixels (600, 400) and then points (300, 200) again.
void LToolTip::ShowAtClientPoint(LWindow* window, std::int64_t /*controlId*/, const char* text, int x, int y) {
    if (!window || !window->IsOpen()) return;
    const double scale = window->GetScaleFactor();
    QPointF global = ws::FromCocoaPoint(window->ClientToScreenPoint(x, y));
    ShowAtScreenPoint(window, text, static_cast<int>(global.x() * scale), static_cast<int>(global.y() * scale));
}

void LToolTip::ShowAtScreenPoint(LWindow* window, const char* text, int x, int y) {
    SetText(window, text);
    MoveToScreenPoint(window, x, y);
}

void LToolTip::SetText(LWindow* window, const char* text) {
    if (!window || !window->IsOpen()) return;
    // The native window is preferred; without one, the root view's top-level widget is the parent.
    m_tip->SetParentWindow(window->NativeWindow() ? window->NativeWindow() : window->RootView()->window());
    m_tip->SetText(text);
}

void LToolTip::MoveToScreenPoint(LWindow* window, int x, int y) {
    if (!window || !window->IsOpen()) return;
    m_tip->SetParentWindow(window->NativeWindow() ? window->NativeWindow() : window->RootView()->window());
    // A panel for an invisible window is hidden rather than placed.
    if (!window->IsVisible()) {
        Hide();
        return;
    }
    const double scale = window->GetScaleFactor();
    // The pixels are converted to points and truncated, so at scale 2 a pixel x of 601 gives point
    // 300.
    m_tip->MoveToPoint(QPointF(std::trunc(x / scale), std::trunc(y / scale)));
    m_tip->Show();
}

void LToolTip::Hide() {
    m_tip->Hide();
}
