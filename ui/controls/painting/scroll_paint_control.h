// LScrollHostedPaintControl: a paint control that is also the scroll host
// of its scroll view (scroll_view.h), for content larger than the visible
// area (the other-programs list, say). It measures its content to size the
// document view and draws it at the scroll position. Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/painting/paint_control.h"
#include "ui/controls/containers/scroll_view.h"

class LWindow;

// A paint control drawn inside a scroll view: its content is drawn at the
// scroll position into the visible area, and measured to size the document.
class LScrollHostedPaintControl : public LScrollView, public LPaintControl {
public:
    LScrollHostedPaintControl() = default;
    ~LScrollHostedPaintControl() override;

    // Binds both parts to the window's scroll view with the id (its document
    // view a paint-control view). false when there is none.
    bool AttachScroll(LWindow* window, std::int64_t id);

    // Places the scroll view; the paint part's pixel size becomes
    // (width, height); the content is measured and the content size becomes
    // at least (width, height).
    void SetRect(int x, int y, int width, int height) override;
    // Draws the content at the scroll position into the visible area (less
    // a shown scroller).
    void Paint(LPaintContext& context) override;
    // Scrolling redraws the whole visible area.
    void OnBoundsChanged() override;

    // Draws the content into the visible height x width or, when measuring,
    // reports the content's height and width.
    virtual void Content(LPaintContext* context, int* height, int* width, bool measuring) = 0;
};
