// The splitter bar: a thin painted control the user drags to move the
// border between two panes of a window (the main window's list and notes).
// LMoveBar is the bar of either direction; LHMoveBar the horizontal bar that
// moves up and down.
//
// The bar's position (pixels along its axis) stays between a minimum and a
// maximum fraction (0.15 and 0.85) of its length, and the bar remembers its
// place as a ratio of the length so that it follows when the window is
// resized. A ratio is taken only from a placed bar: until the window's
// layout places it the position is INT_MAX, and a bar at 0 (a window with no
// room yet) keeps the ratio it had. While dragged the bar is filled grey;
// otherwise it shows a small grip in its middle. Its cursor says in which
// directions it can still move.
//
// Main thread only.
#pragma once

#include <climits>
#include <cstdint>

#include "ui/controls/painting/paint_control.h"

// The cursors of a bar by the room it has left.
enum class LMoveBarCursor : int {
    kArrow = 0,   // no room at all, or not over the bar
    kResizeDown,  // at its minimum (right for a vertical bar)
    kResizeUp,    // at its maximum (left)
    kResizeBoth,  // between
};

class LMoveBar : public LPaintControl {
public:
    LMoveBar() = default;
    ~LMoveBar() override;

    // Binds the bar to the window's paint-control view with the id, made
    // when the window has none. false without a root view.
    bool Create(LWindow* window, std::int64_t id, int leftOffset, int thickness);

    int GetPosition() const { return m_position; }
    double Ratio() const { return m_ratio; }
    int Length() const { return m_length; }
    // The window's character width rounded, 8 without a window.
    int GetThickness() const;
    // The length the fractions refer to (0: the window's). A known ratio
    // moves the bar to ratio x that length (the window's for 0); a placed
    // bar without one takes its ratio from its position.
    void SetLength(int length);
    // Clamps the request to the fractions of the length and keeps the bar
    // above its sibling views. Nothing without a view.
    void SetPositionClamped(int position);
    void SetFractions(double minimum, double maximum);
    // The smallest and largest position for the current length.
    int MinimumPosition() const;
    int MaximumPosition() const;
    LMoveBarCursor Cursor() const { return m_cursor; }

    // ---- operations of the bar's kind ----------------------------------------------
    virtual void SetPosition(int position) { SetPositionClamped(position); }
    virtual void SetPositionAndNotify(int position) = 0;
    virtual int GetLength() const = 0;

    // ---- painted control -------------------------------------------------------------
    void Paint(LPaintContext& context) override;
    void OnLButtonDown(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnMouseLeave() override;

protected:
    // The ratio of a placed bar (not INT_MAX, not 0) to a known length.
    void UpdateRatio();
    void ShowCursor(LMoveBarCursor cursor);
    // The bar's offset along its axis in the window, in pixels.
    int FramePosition() const;

    int m_length = 0;
    double m_ratio = 0.0;  // 0: not known yet
    bool m_vertical = false;
    int m_position = INT_MAX;  // not placed yet
    int m_leftOffset = 0;
    int m_thickness = 0;
    double m_minimumFraction = 0.15;
    double m_maximumFraction = 0.85;
    LMoveBarCursor m_cursor = LMoveBarCursor::kArrow;
    bool m_cursorSet = false;
};

class LHMoveBar : public LMoveBar {
public:
    // Clamps, then places the bar at (left offset, position), as wide as its
    // thickness (the client width when below 1) and GetThickness high.
    void SetPosition(int position) override;
    void SetPositionAndNotify(int position) override { SetPosition(position); }
    // The stored length when above 0, else the client height; below a
    // visible toolbar less the title bar's height and the status bar's (when
    // it shows).
    int GetLength() const override;
};
