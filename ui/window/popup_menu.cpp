/*
 * Places and runs a window's pop-up menu. TrackAtMouse and TrackAtPoint turn a cursor position or
 * a client point of the window into a Qt global point and pass it to Track. Track ties the menu to
 * the window through associated data and picks the screen that holds the point. It then clamps the
 * position inside that screen with LPopupMenuPosition and runs the menu modally. Once exec
 * returns, the tie is cleared only if the menu still exists.
 */
#include "ui/window/popup_menu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include "platform/windowing/screen_space.h"
#include "ui/window/associated_data.h"
#include "ui/window/menus.h"
#include "ui/window/window.h"

namespace ws = vd::windowing;

// Each axis is adjusted at most once, and the left or top test comes first. On a 1920x1080 screen
// at 0,0, a 200x300 menu asked at (1800,900) gets x = 1920-210 = 1710 because 2000 ≥ 1910, and y =
// 1080-310 = 770 because 1200 ≥ 1070.
QPoint LPopupMenuPosition(const QRect& screen, const QSize& menu, const QPoint& point) {
    QPoint at = point;
    const int right = screen.x() + screen.width();
    const int bottom = screen.y() + screen.height();
    if (at.x() < screen.x() + kLPopupMenuMargin)
        at.setX(screen.x() + kLPopupMenuMargin);
    else if (at.x() + menu.width() >= right - kLPopupMenuMargin)
        at.setX(right - (menu.width() + kLPopupMenuMargin));
    if (at.y() < screen.y() + kLPopupMenuMargin)
        at.setY(screen.y() + kLPopupMenuMargin);
    else if (at.y() + menu.height() >= bottom - kLPopupMenuMargin)
        at.setY(bottom - (menu.height() + kLPopupMenuMargin));
    return at;
}

QRect LPopupMenuScreen(const QPoint& point, const QWidget* view) {
    // When no screen lies under the point, the screen of the view is used instead.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = ws::ScreenOfView(view);
    return screen ? screen->geometry() : QRect();
}

void LPopupMenu::TrackAtMouse(LWindow* window, bool rightAligned) {
    auto* menu = qobject_cast<QMenu*>(m_menu.data());
    if (!menu) return;
    QPoint at = QCursor::pos();
    // Shifting left by the menu's width puts its right edge at the cursor.
    if (rightAligned) at.rx() -= menu->sizeHint().width();
    Track(window, nullptr, true, at.x(), at.y());
}

void LPopupMenu::TrackAtPoint(LWindow* window, int x, int y) {
    if (!window || !window->RootView()) return;
    // Client coordinates become screen coordinates through the window and are then converted to
    // Qt's global point.
    const QPoint at = ws::FromCocoaPoint(window->ClientToScreenPoint(x, y)).toPoint();
    Track(window, nullptr, true, at.x(), at.y());
}

void LPopupMenu::Track(LWindow* window, QWidget* view, bool screenCoordinates, int x, int y) {
    // The QPointer turns null if the menu is deleted during exec, which the check after exec
    // relies on.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(m_menu.data());
    QWidget* root = window ? window->RootView() : nullptr;
    if (!menu || !root) return;
    // While it is open the menu is the window's: its items' commands go there.
    m_window = window;
    LAssociatedData::SetDataDirect(window->Anchor(), menu, LAssociationKey::kWindow);
    QPoint at(x, y);
    // Coordinates that are not global are taken relative to view, or to the window's root view
    // when view is null.
    if (!screenCoordinates) at = (view ? view : root)->mapToGlobal(at);
    // Polishing first lets sizeHint account for the menu's style before the position is computed
    // from it.
    menu->ensurePolished();
    // exec blocks until the menu closes; the screen is chosen from the point before it is clamped.
    menu->exec(LPopupMenuPosition(LPopupMenuScreen(at, root), menu->sizeHint(), at));
    // A command may have closed the window and, with it, the menu and this
    // LPopupMenu: then nothing is left to touch.
    if (!menu) return;
    m_window = nullptr;
    LAssociatedData::Clear(menu, LAssociationKey::kWindow);
}
