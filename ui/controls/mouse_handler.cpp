/*
 * Ties a handler to one view and its window and turns event points into that view's backing
 * pixels, rounded to the nearest pixel. Attach detaches first, so a handler sits on at most one
 * view at a time.
 */
#include "ui/controls/mouse_handler.h"

#include <QScrollArea>

#include <cmath>

#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LMouseHandler::~LMouseHandler() {
    Detach();
}

void LMouseHandler::Attach(LWindow* window, LCocoaViewBase* view) {
    // Detaching first makes the view attached before no longer point at this handler.
    Detach();
    m_window = window;
    m_view = view;
    if (view) view->setMouseHandler(this);
}

void LMouseHandler::Detach() {
    // The view's handler is cleared only while it is still this one, so a handler installed on the
    // view later is left in place.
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
    // Rounded to nearest: at scale 2 a local x of 10.3 gives 20.6 and then 21.
    x = static_cast<int>(std::lround(local.x() * scale));
    y = static_cast<int>(std::lround(local.y() * scale));
    if (m_view == m_window->RootView() && m_window->IsTopLevel()) {
        y += m_window->ToolbarHeight();
        // Negative only when the point lies more than the toolbar's height above the view.
        if (y < 0) return false;
    }
    return true;
}
