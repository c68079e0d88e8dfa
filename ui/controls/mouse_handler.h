// LMouseHandler: the base of every mouse handler a window or a painted
// control installs on one of the window layer's views (view_base.h). It
// knows its window and view and turns an event's point into the pixels its
// handlers work in; the base operations do nothing.
//
// Main thread only. The owner detaches the handler before it goes.
#pragma once

#include <QPointer>

#include "ui/window/view_base.h"

class LMouseHandler : public LMouseEvents {
public:
    LMouseHandler() = default;
    ~LMouseHandler() override;
    LMouseHandler(const LMouseHandler&) = delete;
    LMouseHandler& operator=(const LMouseHandler&) = delete;

    // Installs the handler on the view (its window is window).
    void Attach(LWindow* window, LCocoaViewBase* view);
    // Clears the view's handler and forgets the window.
    void Detach();

    // point (in the coordinates of eventView) as backing pixels of the
    // handler's view: relative to the visible area when the view is scrolled,
    // from the top of the toolbar for a window's root view. false without a
    // window, or above the client area.
    bool GetEventLocation(const QWidget* eventView, const QPointF& point, int& x, int& y) const;
    bool LocateEvent(const QWidget* view, const QPointF& point, int& x, int& y) override {
        return GetEventLocation(view, point, x, y);
    }

    LWindow* Window() const { return m_window; }
    QWidget* View() const { return m_view; }

private:
    LWindow* m_window = nullptr;
    QPointer<LCocoaViewBase> m_view;
};
