// Look-ups of the window layer's control API: the view inside a scroll-view
// control (the edit view and list view calls start here and do nothing when
// the answer is null), and the height of a window's title bar.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window.h"

class LCocoaOutlineViewImpl;
class QWidget;

// The document view of the scroll view with the id when it is a View; null
// when the control is missing, is no scroll view or holds another kind.
template <typename View> View* LGetScrollHostedView(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    auto* scroll = root ? dynamic_cast<LCustomCocoaScrollView*>(LGetControl(root, id)) : nullptr;
    return scroll ? dynamic_cast<View*>(scroll->DocumentView()) : nullptr;
}

// The list view with the id: an outline view that is not a tree view.
LCocoaOutlineViewImpl* LGetListViewImpl(LWindow* window, std::int64_t id);

// The title bar's height in pixels of the window that shows the view: 0 for
// null, a view without a window of its own, or an embedded pane that
// scrolls; else round(frame height x s) - round(content height x s), where
// the frame is the content with the title bar above it and s the backing
// scale of the window's root view. Without window decorations (offscreen) 0.
int LGetWindowFrameTopInset(const QWidget* view);
