// Screens, points and pixels for the window layer.
//
// The window layer is written against the desktop model it was designed
// for: sizes in points, pixels = points x the backing scale of a window's
// screen, and screen coordinates ("Cocoa coordinates") whose origin is the
// bottom-left corner of the main screen with y growing upwards. Qt works in
// device-independent pixels (our points) with a top-left origin and y growing
// downwards. This unit is the one place where one becomes the other: every
// rectangle or point that crosses between the two passes through ToCocoa /
// FromCocoa here, nowhere else.
//
// Main thread only (it reads Qt's screens and widgets). Without a Qt GUI
// application there are no screens: queries answer false or zero rectangles.
#pragma once

#include <QPointF>
#include <QRectF>

class QScreen;
class QWidget;

namespace vd::windowing {

// The backing scale of a screen (its device pixel ratio), never below 1.0;
// 1.0 for no screen.
double ScreenScale(const QScreen* screen);
// The screen a view's window is on; the main screen when the view is null or
// its window has no screen yet; null when there are no screens at all.
QScreen* ScreenOfView(const QWidget* view);
// ScreenScale(ScreenOfView(view)).
double BackingScale(const QWidget* view);

// Conversions between Qt's global coordinates and Cocoa coordinates (points,
// origin at the bottom-left of the main screen). Rectangles keep their size;
// a point is a point (no height involved).
QRectF ToCocoaRect(const QRectF& qtRect);
QRectF FromCocoaRect(const QRectF& cocoaRect);
QPointF ToCocoaPoint(const QPointF& qtPoint);
QPointF FromCocoaPoint(const QPointF& cocoaPoint);

// One screen in Cocoa coordinates (points).
struct LScreenInfo {
    QRectF frame;
    QRectF visibleFrame;          // the frame less panels and docks
    double scale = 1.0;           // backing scale
    bool mirrorsAnother = false;  // shows the same picture as an earlier screen
};

int ScreenCount();
// Screen index 0 is the main screen. false (info untouched) out of range.
bool ScreenAt(int index, LScreenInfo& info);
// The screen of a view's window (main screen when none); false without screens.
bool ScreenOfViewInfo(const QWidget* view, LScreenInfo& info);

// The frame of a top-level window (its client area, which holds toolbar and
// root view) in Cocoa coordinates; a zero rectangle for null.
QRectF WindowFrame(const QWidget* window);
// Moves and sizes a top-level window to a frame in Cocoa coordinates. A
// window of fixed size gets the new fixed size.
void SetWindowFrame(QWidget* window, const QRectF& cocoaFrame);

// The rectangle with every edge moved to the nearest whole backing pixel.
QRectF BackingAlignedRect(const QRectF& rect, double scale);

}  // namespace vd::windowing
