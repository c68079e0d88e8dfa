// Pop-up (context) menus of a window: LPopupMenu's TrackAtMouse and
// TrackAtPoint (declared with the class in menus.h) show the menu at the
// mouse or at a point of the window, kept inside the screen that holds the
// point, and route the chosen item's command to that window. The call
// returns when the menu closes; while it is open the window owns the menu,
// afterwards the menu belongs to no window. Main thread only.
//
// Coordinates are Qt's global ones (points, origin at the top left of the
// desktop, y downwards). The placing rule is a function of its own so that
// it can be checked without opening a menu.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// How far inside a screen's edges a menu is kept.
inline constexpr int kLPopupMenuMargin = 10;

// The top-left corner at which a menu of that size opens when asked at
// point on a screen of that geometry: at least kLPopupMenuMargin from the
// screen's left and top edges, and, where it would come closer than that to
// the right or bottom edge, moved to end kLPopupMenuMargin inside it.
QPoint LPopupMenuPosition(const QRect& screen, const QSize& menu, const QPoint& point);

// The geometry of the screen that holds the point (its edges included);
// else that of the screen of the view's window, else the primary screen's.
// An empty rectangle when there are no screens.
QRect LPopupMenuScreen(const QPoint& point, const QWidget* view);
