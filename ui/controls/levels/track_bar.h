// The track bar and the scroll bar of the window layer's control API.
//
// LCocoaTrackBarImpl is a slider with 10 tick marks. A move made by the user
// (drag, click on the groove, keys) sends the command kept under the track
// bar key to the owning window at every step; a value set by the program
// sends nothing. With the value tip on, the knob's whole-number value shows
// in a bubble above the knob while it is dragged and goes on release. A
// press first takes the focus from the window's text field; a disabled bar
// ignores the mouse.
//
// LCocoaScrollBarImpl keeps a range and thumb size for its caller and, once
// it has an id, sends the command kept under the control key on every
// change made by the user. Main thread only.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QSlider>

#include <cstdint>
#include <memory>

class LWindow;
class LCocoaTooltipImpl;

class LCocoaTrackBarImpl : public QSlider {
public:
    // rect in points within the window's root view.
    LCocoaTrackBarImpl(LWindow* window, QWidget* parent, const QRect& rect, Qt::Orientation orientation);
    ~LCocoaTrackBarImpl() override;

    void SetID(std::int64_t id);
    bool ShowToolTip() const { return m_showToolTip; }
    void SetShowToolTip(bool show) { m_showToolTip = show; }
    // Sets the value without sending a command.
    void SetValueQuietly(int value);
    // The value tip (null until first shown).
    LCocoaTooltipImpl* ValueTip() const { return m_tip.get(); }
    bool IsTracking() const { return m_tracking; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void TrackBarChanged(int value);
    void UpdateToolTip();
    QRect KnobRect() const;

    LWindow* m_window;
    bool m_showToolTip = false;
    bool m_quiet = false;
    bool m_tracking = false;
    std::unique_ptr<LCocoaTooltipImpl> m_tip;
};

class LCocoaScrollBarImpl : public QScrollBar {
public:
    LCocoaScrollBarImpl(LWindow* window, QWidget* parent, const QRect& rect, Qt::Orientation orientation);

    void SetID(std::int64_t id);
    std::int32_t minValue = 0;
    std::int32_t maxValue = 0;
    std::int32_t thumbSize = 0;

private:
    LWindow* m_window;
    bool m_connected = false;
};
