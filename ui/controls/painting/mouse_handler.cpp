/*
 * Mouse handling that either installs itself on a window's root view or, when that root view is
 * flagged for event monitoring, watches the application's events through a Monitor filter and
 * hands its own window's mouse events to the callbacks. A monitored event gives the callbacks
 * main-screen pixels, while the location in the view's backing pixels is held only for the length
 * of that dispatch and read through MonitoredEventLocation. Locations here are floored rather than
 * rounded. The file also has screen and cursor position helpers, and LHotAreaMouseHandler, which
 * turns clicks and hovering over registered control rectangles into posted window commands.
 */
#include "ui/controls/painting/mouse_handler.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

// Our stand-in for a local event monitor: it sees every event the
// application delivers and hands the mouse events of one window on.
class LMouseHandler::Monitor : public QObject {
public:
    explicit Monitor(LMouseHandler* owner)
        : m_owner(owner) {
        // The filter sees events for every object in the application until the destructor removes
        // it.
        qApp->installEventFilter(this);
    }
    ~Monitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        m_owner->OnMonitorEvent(target, event);
        // Returning false lets every event go on to its target; the monitor only observes.
        return false;
    }

private:
    LMouseHandler* m_owner;
};

LMouseHandler::LMouseHandler() = default;

LMouseHandler::~LMouseHandler() {
    Detach();
}

void LMouseHandler::Attach(LWindow* window, LCocoaViewBase* view) {
    Detach();
    m_window = window;
    m_view = view;
    if (view) view->setMouseHandler(this);
}

void LMouseHandler::Detach() {
    // The monitor goes first, so its filter is removed before the window and view are forgotten.
    m_monitor.reset();
    if (m_view && m_view->mouseHandler() == this) m_view->setMouseHandler(nullptr);
    m_view = nullptr;
    m_window = nullptr;
}

bool LMouseHandler::GetEventLocation(const QWidget* eventView, const QPointF& point, int& x, int& y) const {
    if (!m_window || !m_view || !eventView) return false;
    const QWidget* target = m_view;
    // A scrolled document view reports where the point is in the visible area.
    if (auto* area =
            qobject_cast<QScrollArea*>(m_view->parentWidget() ? m_view->parentWidget()->parentWidget() : nullptr);
        area && area->widget() == m_view)
        target = area;
    QPointF local = eventView == target ? point : eventView->mapTo(target, point);
    double scale = LGetBackingScaleFactor(m_view);
    // A point anywhere inside pixel (x, y) is that pixel.
    x = static_cast<int>(std::floor(local.x() * scale));
    y = static_cast<int>(std::floor(local.y() * scale));
    if (m_view == m_window->RootView() && m_window->IsTopLevel()) {
        y += m_window->ToolbarHeight();
        if (y < 0) return false;
    }
    return true;
}

// ---- the event monitor ------------------------------------------------------------------

namespace {

// The associated-data key that flags a root view for monitoring.
constexpr char kEventMonitoringKey[] = "_vd_eventMonitoring";

// The pixels of a global point from the top left of the main screen, false
// without a main screen.
bool MainScreenPixels(const QPointF& global, int& x, int& y) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->devicePixelRatio() <= 0) return false;
    double scale = screen->devicePixelRatio();
    QPointF local = global - screen->geometry().topLeft();
    // Truncated toward zero, not rounded: 100.7 at scale 1 gives 100.
    x = static_cast<int>(local.x() * scale);
    y = static_cast<int>(local.y() * scale);
    return true;
}

}  // namespace

void LSetViewEventMonitoring(QWidget* rootView, bool monitoring) {
    if (!rootView) return;
    // Only whether the data is present is checked; the stored value 1 is not read.
    if (monitoring)
        LAssociatedData::SetData(1, rootView, kEventMonitoringKey);
    else
        LAssociatedData::Clear(rootView, kEventMonitoringKey);
}

bool LIsViewEventMonitoring(const QWidget* rootView) {
    return rootView && LAssociatedData::HasData(rootView, kEventMonitoringKey);
}

void LMouseHandler::AttachToWindow(LWindow* window) {
    Detach();
    auto* root = dynamic_cast<LCocoaViewBase*>(window ? window->RootView() : nullptr);
    if (!root) return;
    // An unflagged root gets the ordinary install. A flagged root does not get this handler set on
    // it; the events come through the monitor instead.
    if (!LIsViewEventMonitoring(root)) {
        Attach(window, root);
        return;
    }
    m_window = window;
    m_view = root;
    // Without an application instance no monitor is made, and the handler keeps its window and
    // view but receives no events.
    if (QCoreApplication::instance()) m_monitor = std::make_unique<Monitor>(this);
}

bool LMouseHandler::MonitoredEventLocation(int& x, int& y) const {
    // The location exists only while a monitored event is being dispatched.
    if (!m_inMonitoredEvent) return false;
    x = m_monitoredX;
    y = m_monitoredY;
    return true;
}

void LMouseHandler::OnMonitorEvent(QObject* target, QEvent* event) {
    if (!m_window || !m_view || !event) return;
    // Every mouse event of a window passes its QWindow first, once: the
    // monitor hears only its own window there.
    QWidget* native = m_view->window();
    if (!native || target != static_cast<QObject*>(native->windowHandle())) return;
    // Its window must be enabled, active and open.
    auto* cocoa = dynamic_cast<LCocoaWindowImpl*>(native);
    // Events are ignored while the window is disabled, its layer is disabled, it is inactive, or
    // the LWindow is not open.
    if (!native->isEnabled() || (cocoa && !cocoa->IsLayerEnabled()) || !native->isActiveWindow() || !m_window->IsOpen())
        return;
    QPointF global;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter: {
        auto* pointer = static_cast<QSinglePointEvent*>(event);
        global = pointer->globalPosition();
        break;
    }
    // A leave event carries no position, so the cursor's current position is used.
    case QEvent::Leave: global = QCursor::pos(); break;
    default: return;
    }
    int x = 0, y = 0;
    if (!MainScreenPixels(global, x, y)) return;
    // When GetEventLocation fails, MonitoredEventLocation returns false during this dispatch.
    m_inMonitoredEvent = GetEventLocation(m_view, m_view->mapFromGlobal(global), m_monitoredX, m_monitoredY);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left and right buttons are handed on; other buttons are dropped.
        if (mouse->button() == Qt::RightButton)
            OnRButtonDown(x, y);
        else if (mouse->button() == Qt::LeftButton)
            OnLButtonDown(x, y);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            OnRButtonUp(x, y);
        else if (mouse->button() == Qt::LeftButton)
            OnLButtonUp(x, y);
        break;
    }
    case QEvent::MouseMove:
        // A drag (a button held) is not a move.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) OnMouseMove(x, y);
        // Only moves with no button held reach OnMouseMove.
        break;
    case QEvent::Enter: OnMouseEnter(); break;
    case QEvent::Leave: OnMouseLeave(); break;
    case QEvent::Wheel: {
        // Whole notches (120 each), truncated before they are counted.
        QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
        // 250 gives 240 and 100 gives 0, so a partial notch is passed as 0. Vertical scrolling
        // wins when both axes move.
        if (angle.y() != 0)
            OnMouseWheel(x, y, angle.y() / 120 * 120);
        else if (angle.x() != 0)
            OnMouseHWheel(x, y, angle.x() / 120 * 120);
        break;
    }
    default: break;
    }
    // Cleared after every dispatch, so the location never outlives its event.
    m_inMonitoredEvent = false;
}

// ---- mouse positions --------------------------------------------------------------------

void LGetMouseScreenPosition(QPoint* point) {
    if (!point) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    QPointF local = QCursor::pos() - (screen ? screen->geometry().topLeft() : QPoint());
    double scale = screen ? screen->devicePixelRatio() : 1.0;
    *point = QPoint(static_cast<int>(local.x() * scale + 0.5), static_cast<int>(local.y() * scale + 0.5));
}

void LGetMouseCursorRect(LRectangle* rect, const QWidget* view) {
    if (!rect) return;
    QPoint at;
    if (view) {
        QPointF local = view->mapFromGlobal(QPointF(QCursor::pos()));
        double scale = LGetBackingScaleFactor(view);
        // Backing pixels relative to the view, truncated.
        at = QPoint(static_cast<int>(local.x() * scale), static_cast<int>(local.y() * scale));
    } else {
        LGetMouseScreenPosition(&at);
    }
    *rect = {at.x(), at.y(), at.x() + 11, at.y() + 17};
}

// ---- LHotAreaMouseHandler -----------------------------------------------------------------

void LHotAreaMouseHandler::Init(LWindow* window) {
    AttachToWindow(window);
    // Attaching resets the hover state, so no area counts as hovered afterwards.
    m_hovering = false;
    m_currentArea = 0;
}

void LHotAreaMouseHandler::AddArea(std::int64_t controlId, std::uint32_t clickCommand, std::uint32_t hoverCommand) {
    LWindow* window = Window();
    QWidget* control = window ? LGetControl(window->RootView(), controlId) : nullptr;
    if (!control) return;
    double scale = window->GetScaleFactor();
    QRect frame = control->geometry();
    int top = window->IsTopLevel() ? window->ToolbarHeight() : 0;
    // Inserted at the front, so the newest area is checked first in hit tests.
    m_areas.insert(m_areas.begin(),
                   Area{controlId, static_cast<int>(frame.x() * scale), static_cast<int>(frame.y() * scale) + top,
                        static_cast<int>(frame.width() * scale), static_cast<int>(frame.height() * scale), clickCommand,
                        hoverCommand});
}

void LHotAreaMouseHandler::WindowPosition(int& x, int& y) const {
    LWindow* window = Window();
    // In a top-level window the view location of the current monitored event replaces the
    // callback's coordinates; outside a monitored dispatch, or in other windows, x and y stay
    // unchanged.
    if (window && window->IsTopLevel()) MonitoredEventLocation(x, y);
}

namespace {

bool Contains(const LHotAreaMouseHandler::Area& area, int x, int y) {
    // Half-open: x equal to area.x + area.width lies outside.
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

}  // namespace

bool LHotAreaMouseHandler::OnLButtonDown(int x, int y) {
    WindowPosition(x, y);
    LWindow* window = Window();
    for (const Area& area : m_areas)
        if (Contains(area, x, y)) {
            if (window) window->PostCommand(area.clickCommand);
            return true;
        }
    return false;
}

bool LHotAreaMouseHandler::OnMouseMove(int x, int y) {
    WindowPosition(x, y);
    LWindow* window = Window();
    QWidget* root = View();
    bool wasHovering = m_hovering;
    m_hovering = false;
    for (const Area& area : m_areas) {
        // Where areas overlap the newest one alone is hovered, as it alone
        // takes the click.
        if (!m_hovering && Contains(area, x, y)) {
            if (root) root->setCursor(Qt::PointingHandCursor);
            m_hovering = true;
            // The hover command is posted only when the pointer enters a different area, and a
            // hover command of 0 posts nothing.
            if (area.controlId != m_currentArea) {
                if (area.hoverCommand != 0 && window) window->PostCommand(area.hoverCommand);
                m_currentArea = area.controlId;
            }
        } else if (area.controlId == m_currentArea && window) {
            // An area that has the current id but is not the one hovered now hides the window's
            // bubble tip.
            window->HideBubbleTip(window->GetBubbleTip());
        }
    }
    if (wasHovering && !m_hovering) {
        if (root) root->unsetCursor();
        // Leaving every area restores the cursor and clears the current id, so entering the same
        // area again posts its hover command again.
        m_currentArea = 0;
    }
    return m_hovering;
}
