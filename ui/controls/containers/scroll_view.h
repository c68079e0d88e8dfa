// LScrollView: the scroll host of an embedded pane or of a control that
// scrolls a document view (list, edit and paint-control panes). It places
// its scroll view in its window and keeps the document view at least as
// large as the visible area, so content smaller than the view fills it.
//
// Sizes are pixels (points x the window's backing scale). Main thread only.
// The host binds itself to one LCustomCocoaScrollView (the window layer
// places that scroll view through it) and unbinds itself, from the scroll
// view and from its window, when it is destroyed.
#pragma once

#include <QMetaObject>
#include <QPointer>

#include <cstdint>

#include "ui/window/associated_data.h"
#include "ui/window/scroll_view.h"

class LWindow;
class QWidget;

class LScrollView : public LScrollHost {
public:
    LScrollView() = default;
    virtual ~LScrollView();

    // When not yet bound and the window has a root view: adopts the
    // window's scroll view with the id when its document view is one of the
    // window layer's views; else makes a scroll view with the id over the
    // root view's frame (for an id below 1 with a new paint-control document
    // view) and binds to it. false when nothing was bound.
    bool Create(LWindow* window, std::int64_t id);
    // The document view: for an id below 1 a new paint-control view (tag -1,
    // 500 x 30 points); else the window's control with the id when it is one
    // of the window layer's views. false when there is none.
    bool SetDocument(std::int64_t id);

    // Binds this host to the scroll view of window (its document view is
    // contentView) and makes it the window's scroll host when the scroll view
    // is the window's own pane.
    void Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* contentView);

    // Slot 0: places the scroll view (pixels from the top-left of the
    // window's client area) and fits the document view to it again.
    void SetRect(int x, int y, int width, int height) override;
    // The content size in pixels; the document view becomes the larger of it
    // and the visible size.
    void SetContentSize(int width, int height);
    int GetContentWidth() const;
    int GetContentHeight() const;
    // The scroll view's frame in pixels, rounded (top-left of the client
    // area); all 0 when not bound.
    void GetFrame(int* x, int* y, int* width, int* height) const;
    // The visible area in pixels, truncated; 0 when not bound.
    int GetVisibleWidth() const;
    int GetVisibleHeight() const;
    // The scroll position in pixels, truncated.
    int GetScrollX() const;
    int GetScrollY() const;
    // The bound window, or null.
    LWindow* HostWindow() const;

    LCustomCocoaScrollView* ScrollView() const { return m_scrollView; }
    QWidget* DocumentView() const { return m_scrollView ? m_scrollView->DocumentView() : nullptr; }

private:
    double Scale() const;
    void FitDocumentView();
    void Detach();

    QPointer<LWindowAnchor> m_window;
    QPointer<LCustomCocoaScrollView> m_scrollView;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    QMetaObject::Connection m_horizontalMoved;
    QMetaObject::Connection m_verticalMoved;
};
