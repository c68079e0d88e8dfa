/*
 * Implements the scroll-hosted paint control. AttachScroll finds a scroll view by id and binds
 * both bases to its document view. SetRect places the scroll view and sizes the document from a
 * measuring pass of Content. Paint runs Content again to draw it, shifted by the scroll position.
 */
#include "ui/controls/painting/scroll_paint_control.h"

#include <QPainter>

#include <algorithm>

#include "ui/controls/painting/paint_context.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window.h"

LScrollHostedPaintControl::~LScrollHostedPaintControl() {
    // Detaches before either base's destructor runs.
    LPaintControl::Detach();
}

bool LScrollHostedPaintControl::AttachScroll(LWindow* window, std::int64_t id) {
    // A null window or an id that is not a scroll view gives null, and dynamic_cast of null stays
    // null, so both lookups fall through to the false return with nothing bound.
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(window ? LGetControl(window->RootView(), id) : nullptr);
    auto* document = dynamic_cast<LCocoaPaintControlImpl*>(scroll ? scroll->DocumentView() : nullptr);
    if (!document) return false;
    // The scroll part is bound before the paint part; the result is the paint part's AttachView.
    LScrollView::Attach(window, scroll, document);
    return AttachView(window, document);
}

void LScrollHostedPaintControl::SetRect(int x, int y, int width, int height) {
    LScrollView::SetRect(x, y, width, height);
    StorePixelSize(width, height);
    LPaintContext measure;
    measure.Attach(nullptr, LPaintControl::View());
    int contentWidth = 0, contentHeight = 0;
    // Note the argument order: height before width. Measuring sets them to the content's size.
    Content(&measure, &contentHeight, &contentWidth, true);
    // A zero in either dimension leaves the content size as it was. Example: content 300x80 in a
    // 200x100 rect gives a content size of 300x100.
    if (contentWidth >= 1 && contentHeight >= 1)
        SetContentSize(std::max(contentWidth, width), std::max(contentHeight, height));
}

void LScrollHostedPaintControl::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    // The visible area, without the scrollers Qt shows beside it.
    int visibleWidth = GetVisibleWidth();
    int visibleHeight = GetVisibleHeight();
    // The transform is pushed and popped so the scroll translation does not leak into later
    // painting through the same context.
    context.PushTransform();
    painter->translate(GetScrollX(), GetScrollY());
    Content(&context, &visibleHeight, &visibleWidth, false);
    context.PopTransform();
}

void LScrollHostedPaintControl::OnBoundsChanged() {
    Redraw();
}
