/*
 * Builds the window layer's frameless scroll area, tagged with its control id, whose document view
 * keeps its own size while the area scrolls over it.
 */
#include "ui/window/scroll_view.h"

#include "ui/window/associated_data.h"

LCustomCocoaScrollView::LCustomCocoaScrollView(QWidget* parent, std::int64_t cid)
    : QScrollArea(parent) {
    LSetViewTag(this, cid);
    setFrameShape(QFrame::NoFrame);
}

void LCustomCocoaScrollView::SetSubView(QWidget* documentView) {
    setWidgetResizable(false);
    setWidget(documentView);
}
