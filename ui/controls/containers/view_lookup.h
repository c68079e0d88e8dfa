// Look-ups of the window layer's control API: the view inside a scroll-view
// control (the edit view calls start here and do nothing when the answer is
// null; the list view's is LGetListViewImpl of the list API), and the height
// of a window's title bar.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window.h"

class QWidget;

// The document view of the scroll view with the id when it is a View; null
// when the control is missing, is no scroll view or holds another kind.
template <typename View> View* LGetScrollHostedView(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    auto* scroll = root ? dynamic_cast<LCustomCocoaScrollView*>(LGetControl(root, id)) : nullptr;
    return scroll ? dynamic_cast<View*>(scroll->DocumentView()) : nullptr;
}

// The title bar's height in pixels of the window that shows the view: 0 for
// null, a view without a window of its own, or an embedded pane that
// scrolls; else round(frame height x s) - round(content height x s), where
// the frame is the content with the title bar above it and s the backing
// scale of the window's root view. Without window decorations (offscreen) 0.
int LGetWindowFrameTopInset(const QWidget* view);
