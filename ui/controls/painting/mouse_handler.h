// LMouseHandler: the base of every mouse handler a window or a painted
// control installs on one of the window layer's views (view_base.h). It
// knows its window and view and turns an event's point into the pixels its
// handlers work in; the base operations do nothing.
//
// A handler attached to a whole window takes its root view's place as the
// view's handler, unless the root view is marked for event monitoring (its
// own handler is taken): it then watches the window's mouse events through
// an application event filter, our stand-in for a local event monitor. The
// monitor hears only its own window, while that window is enabled, active
// and open, reports positions as pixels from the top left of the main
// screen, and always lets the event go on.
//
// Also: the mouse position in pixels, and LHotAreaMouseHandler, clickable
// rectangles of a window that post commands.
//
// Main thread only. The owner detaches the handler before it goes.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/window/view_base.h"
#include "ui/window/window_geometry.h"

class QEvent;
class QObject;

class LMouseHandler : public LMouseEvents {
public:
    LMouseHandler();
    ~LMouseHandler() override;
    LMouseHandler(const LMouseHandler&) = delete;
    LMouseHandler& operator=(const LMouseHandler&) = delete;

    // Installs the handler on the view (its window is window).
    void Attach(LWindow* window, LCocoaViewBase* view);
    // Attaches to the window's root view, or watches it through the event
    // monitor when the root view is marked for monitoring. Inactive without
    // a root view.
    void AttachToWindow(LWindow* window);
    // Removes the monitor, clears the view's handler and forgets the window.
    void Detach();
    bool IsMonitoring() const { return m_monitor != nullptr; }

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

    // What the event monitor does with one event the application delivers
    // to target: dispatches it by the rules above; never consumes it.
    void OnMonitorEvent(QObject* target, QEvent* event);

protected:
    // Where the event the monitor is dispatching lies in the window's pixels
    // (GetEventLocation on the root view); false outside a monitored event.
    bool MonitoredEventLocation(int& x, int& y) const;

private:
    class Monitor;

    LWindow* m_window = nullptr;
    QPointer<LCocoaViewBase> m_view;
    std::unique_ptr<Monitor> m_monitor;
    bool m_inMonitoredEvent = false;
    int m_monitoredX = 0;
    int m_monitoredY = 0;
};

// Marks a root view whose mouse a window handler watches through the event
// monitor rather than as the view's handler.
void LSetViewEventMonitoring(QWidget* rootView, bool monitoring);
bool LIsViewEventMonitoring(const QWidget* rootView);

// The mouse position in pixels from the top left of the main screen.
void LGetMouseScreenPosition(QPoint* point);
// The arrow pointer's rectangle at the mouse position {x, y, x + 11,
// y + 17}: in the view's pixels, or on the main screen without a view.
void LGetMouseCursorRect(LRectangle* rect, const QWidget* view);

// Clickable areas of a window: a click inside an area posts its click
// command, the pointer coming over it posts its hover command and shows the
// pointing hand. Areas are the controls' rectangles (window pixels) when
// added; an area added later is found first.
class LHotAreaMouseHandler : public LMouseHandler {
public:
    struct Area {
        std::int64_t controlId;
        int x, y, width, height;
        std::uint32_t clickCommand;
        std::uint32_t hoverCommand;
    };

    // Attaches to the window (AttachToWindow); not hovering, no area current.
    void Init(LWindow* window);
    // Records the control's rectangle with its commands in front of the
    // others; nothing for a missing control.
    void AddArea(std::int64_t controlId, std::uint32_t clickCommand, std::uint32_t hoverCommand);

    bool OnLButtonDown(int x, int y) override;
    bool OnMouseMove(int x, int y) override;

    const std::vector<Area>& Areas() const { return m_areas; }
    std::int64_t CurrentArea() const { return m_currentArea; }
    bool IsHovering() const { return m_hovering; }

private:
    // The event's own window position for a top-level window (the monitor
    // reports screen pixels).
    void WindowPosition(int& x, int& y) const;

    std::vector<Area> m_areas;  // newest first
    bool m_hovering = false;
    std::int64_t m_currentArea = 0;
};
