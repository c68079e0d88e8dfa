#include "ui/controls/mouse_handler.h"

#include <QScrollArea>

#include <cmath>

#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LMouseHandler::~LMouseHandler()
{
    Detach();
}

void LMouseHandler::Attach(LWindow* window, LCocoaViewBase* view)
{
    Detach();
    window_ = window;
    view_ = view;
    if (view)
        view->setMouseHandler(this);
}

void LMouseHandler::Detach()
{
    if (view_ && view_->mouseHandler() == this)
        view_->setMouseHandler(nullptr);
    view_ = nullptr;
    window_ = nullptr;
}

bool LMouseHandler::GetEventLocation(const QWidget* eventView, const QPointF& point, int& x, int& y) const
{
    if (!window_ || !view_ || !eventView)
        return false;
    const QWidget* target = view_;
    // A scrolled document view reports where the point is in the visible area.
    if (auto* area = qobject_cast<QScrollArea*>(view_->parentWidget() ? view_->parentWidget()->parentWidget()
                                                                       : nullptr);
        area && area->widget() == view_)
        target = area;
    QPointF local = eventView == target ? point : eventView->mapTo(target, point);
    double scale = LGetBackingScaleFactor(view_);
    x = static_cast<int>(std::lround(local.x() * scale));
    y = static_cast<int>(std::lround(local.y() * scale));
    if (view_ == window_->RootView() && window_->IsTopLevel()) {
        y += window_->ToolbarHeight();
        if (y < 0)
            return false;
    }
    return true;
}
