// Geometry of the window layer: pixels with a top-left origin, the screens,
// control placement and the standard OK / Cancel / Help button row.
//
// Pixels are points x the backing scale of the view's screen (never below
// 1.0); positions of controls count from the top-left of the client area,
// positions of windows from the top-left of the desktop. LWindow's own size,
// position, centring and placement operations are declared in window.h and
// built in window_geometry.cpp. Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/rectangle.h"

class LWindow;
class QWidget;

// The backing scale of the view's window's screen (the main screen when
// there is none), at least 1.0.
double LGetBackingScaleFactor(const QWidget* view);

// Control classes by the frame growth they need when placed (see
// LMoveControl); controls made by the controls layer name their kind, plain
// Qt buttons, combo boxes, tab and group boxes are recognised by class.
enum class LControlKind : int {
    kOther = 0,
    kPushButton,
    kCheckBox,
    kCoolButton,
    kRadioButton,
    kCustomButton,
    kComboBox,
    kPullDownList,
    kTabView,
    kGroupBox,
    kScrollBar,
};
void LSetControlKind(QWidget* view, LControlKind kind);
LControlKind LGetControlKind(const QWidget* view);

// Places the control with the id at (x, y, width, height) pixels: a scroll
// view with a host is placed by its host; other controls grow by the frame
// of their kind. Nothing for a missing control.
void LMoveControl(LWindow* window, std::int64_t id, int x, int y, int width, int height);
// Sets a view's frame from pixels (top-left of the client area).
void LSetViewRect(LWindow* window, QWidget* view, int x, int y, int width, int height);
// Moves a control by (dx, dy) pixels.
void LOffsetControl(LWindow* window, std::int64_t id, int dx, int dy);

// Natural widths in pixels; 0 for a missing control or one of another class.
int LGetButtonWidth(LWindow* window, std::int64_t id);
int LGetCheckBoxWidth(LWindow* window, std::int64_t id);
int LGetCancelButtonWidth(LWindow* window);

// A range of control ids of one window.
struct LControlRange {
    LWindow* window = nullptr;
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;

    // Stores last and moves every existing control of the range 2000 pixels
    // to the right, out of sight.
    void ShiftOutOfView(std::int64_t last);
};

// The scope that brings a shifted range back: leaving it moves every existing
// control of first..last 2000 pixels to the left. A range whose controls were
// never made moves nothing.
class LOffsetControlRange {
public:
    LOffsetControlRange(LWindow* window, std::int64_t firstId, std::int64_t lastId)
        : m_window(window),
          m_firstId(firstId),
          m_lastId(lastId) {}
    ~LOffsetControlRange();
    LOffsetControlRange(const LOffsetControlRange&) = delete;
    LOffsetControlRange& operator=(const LOffsetControlRange&) = delete;

private:
    LWindow* m_window;
    std::int64_t m_firstId;
    std::int64_t m_lastId;
};

// The visible toolbar's height in pixels, for the root view of a top-level
// window; 0 for null, any other view, no toolbar or a hidden one.
int LGetVisibleToolbarHeight(const QWidget* view);

// Screens in backing pixels. index 0 is the whole desktop (every screen that
// mirrors none, when there are two or more), 1..count one screen each. Out of
// range: outputs untouched (size) or zeros (rect).
void LGetScreenSize(int index, int& width, int& height);
// {x, y, x + width, y + height} with y growing upwards from the main
// screen's bottom (index >= 1); {0, 0, width, height} of the desktop (0).
void LGetScreenRect(int index, LRectangle& rect);
// The visible area of the view's screen (without panels), top-left origin.
void LGetScreenWorkArea(const QWidget* view, LRectangle& rect);
