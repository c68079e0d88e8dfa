// LCocoaListControlClickHandler: turns mouse presses inside a scrolling list
// control (an outline view in its LCustomCocoaScrollView) into commands
// posted to the owning window: one for a single left click, one for a
// double left click, one for a right click.
//
// It watches the application's events through an event filter and never
// consumes one, so the list handles the click first and the posted command
// runs after it. Qt reports no third click (a third press is a plain
// press), so the handler counts clicks itself by the events' timestamps at
// the platform's double-click interval and distance: a press within the
// interval of the previous one counts on. Only counts 1 and 2 send.
//
// A command that was never set sends nothing. Presses outside the list's
// visible rows (its header, another window), in a window that is not the
// active one, or while the list is disabled or hidden send nothing.
//
// Created by the outline view manager when one of its commands is first set;
// Invalidate (also by the destructor) stops it for good. Main thread only.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QPointF>

#include <cstdint>

#include "ui/window/window.h"

class QAbstractScrollArea;
class QMouseEvent;

class LCocoaListControlClickHandler : public QObject {
public:
    // Finds the control by id among the window's controls; reacts only when
    // it is a scroll view (of the window layer) whose document view scrolls.
    LCocoaListControlClickHandler(std::int64_t controlId, LWindow* window);
    ~LCocoaListControlClickHandler() override;

    void Invalidate();
    bool IsMonitoring() const { return m_monitoring; }

    std::uint32_t clickCommand() const { return m_clickCommand; }
    std::uint32_t doubleClickCommand() const { return m_doubleClickCommand; }
    std::uint32_t rightClickCommand() const { return m_rightClickCommand; }
    void setClickCommand(std::uint32_t command) { m_clickCommand = command; }
    void setDoubleClickCommand(std::uint32_t command) { m_doubleClickCommand = command; }
    void setRightClickCommand(std::uint32_t command) { m_rightClickCommand = command; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The area whose viewport shows the rows: the document view when it
    // scrolls itself, else the scroll view.
    QAbstractScrollArea* RowArea() const;
    bool Accepts(QWidget* receiver, const QMouseEvent& event) const;
    int CountClick(const QMouseEvent& event);

    QPointer<QWidget> m_control;
    QPointer<LWindowAnchor> m_window;
    bool m_monitoring = false;
    std::uint32_t m_clickCommand = kNoCommand;
    std::uint32_t m_doubleClickCommand = kNoCommand;
    std::uint32_t m_rightClickCommand = kNoCommand;
    // The last left press: when (event time, ms), where (global) and its count.
    bool m_havePress = false;
    std::uint64_t m_lastPressTime = 0;
    QPointF m_lastPressPoint;
    int m_clickCount = 0;
    // The last press handled, so one that climbs to a parent counts once.
    bool m_haveEvent = false;
    std::uint64_t m_lastEventTime = 0;
    QPointF m_lastEventPoint;
    QEvent::Type m_lastEventType = QEvent::None;
    Qt::MouseButton m_lastEventButton = Qt::NoButton;
};
