/*
 * Gets a window's title-bar height in device pixels: the gap between the native window's frame top
 * and client top, added to the content height, both scaled by the root view's backing factor and
 * rounded separately.
 */
#include "ui/controls/containers/view_lookup.h"

#include "ui/window/window_geometry.h"

int LGetWindowFrameTopInset(const QWidget* view) {
    if (!view) return 0;
    LWindow* window = LGetWindowFromView(view);
    if (!window) return 0;
    if (!window->IsTopLevel() && window->PaneScrollView()) return 0;
    const QWidget* native = view->window();
    if (!native) return 0;
    int titleBar = native->geometry().top() - native->frameGeometry().top();
    double content = native->geometry().height();
    double s = LGetBackingScaleFactor(window->RootView());
    return static_cast<int>((content + titleBar) * s + 0.5) - static_cast<int>(content * s + 0.5);
}
