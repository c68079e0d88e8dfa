/*
 * LScrollView binds itself to one LCustomCocoaScrollView and to the anchor of its window,
 * registering as host of the scroll view and, for the window's pane scroll view, as the window's
 * scroll host. Attach must come first: until then the size setters only record values. Content
 * sizes are kept in pixels, and the document view is resized in points by dividing by the backing
 * scale factor. Both scroll bars report value changes to OnBoundsChanged until Detach, which runs
 * again on every Attach and in the destructor.
 */
#include "ui/controls/scroll_view.h"

#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LScrollView::~LScrollView() {
    // Detaching here disconnects the scroll-bar lambdas, which capture this, so they cannot fire
    // once the object is gone.
    Detach();
}

void LScrollView::Detach() {
    QObject::disconnect(m_horizontalMoved);
    QObject::disconnect(m_verticalMoved);
    // A host is cleared only while it still names this object, so a scroll view or window already
    // claimed by another host keeps that host.
    if (m_scrollView && m_scrollView->Host() == this) m_scrollView->SetHost(nullptr);
    if (LWindow* window = m_window ? m_window->Window() : nullptr; window && window->ScrollHost() == this)
        window->SetScrollHost(nullptr);
    m_scrollView = nullptr;
    m_window = nullptr;
}

void LScrollView::Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* contentView) {
    // Detaching first drops the previous connections and host claims; a null window or scroll view
    // then leaves the object detached.
    Detach();
    if (!window || !scrollView) return;
    // The window's anchor is stored, not the window; HostWindow, SetRect and Detach read the
    // window back through it and handle a null answer.
    m_window = window->Anchor();
    m_scrollView = scrollView;
    scrollView->SetHost(this);
    if (contentView && scrollView->DocumentView() != contentView) scrollView->SetSubView(contentView);
    // Only the window's pane scroll view makes this object the window's scroll host.
    if (window->PaneScrollView() == scrollView) window->SetScrollHost(this);
    // Scrolling moves the visible bounds.
    m_horizontalMoved = QObject::connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                         [this] { OnBoundsChanged(); });
    // The scroll view is the connection context, so Qt also drops both connections if the scroll
    // view is destroyed first.
    m_verticalMoved = QObject::connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                       [this] { OnBoundsChanged(); });
}

double LScrollView::Scale() const {
    return LGetBackingScaleFactor(m_scrollView);
}

void LScrollView::SetRect(int x, int y, int width, int height) {
    if (!m_scrollView) return;
    LSetViewRect(m_window ? m_window->Window() : nullptr, m_scrollView, x, y, width, height);
    // The viewport may have changed size, and the content size depends on it, so the document is
    // refitted.
    FitDocumentView();
}

void LScrollView::SetContentSize(int width, int height) {
    m_contentWidth = width;
    m_contentHeight = height;
    FitDocumentView();
}

int LScrollView::GetContentWidth() const {
    if (!m_scrollView) return m_contentWidth;
    // Content is never smaller than the visible area: 300 px of content in a 200-point viewport at
    // scale 2 gives max(300, 400) = 400.
    return std::max(m_contentWidth, static_cast<int>(m_scrollView->viewport()->width() * Scale()));
}

int LScrollView::GetContentHeight() const {
    if (!m_scrollView) return m_contentHeight;
    return std::max(m_contentHeight, static_cast<int>(m_scrollView->viewport()->height() * Scale()));
}

void LScrollView::FitDocumentView() {
    QWidget* document = DocumentView();
    if (!document) return;
    double scale = Scale();
    // Pixels back to points, rounded: 301 px at scale 2 is 150.5, which lround makes 151.
    int width = static_cast<int>(std::lround(GetContentWidth() / scale));
    int height = static_cast<int>(std::lround(GetContentHeight() / scale));
    document->resize(width, height);
    document->update();
}

bool LScrollView::Create(LWindow*, std::int64_t) {
    return false;
}
bool LScrollView::SetDocument(std::int64_t) {
    return false;
}
void LScrollView::GetFrame(int* x, int* y, int* width, int* height) const {
    *x = *y = *width = *height = 0;
}
int LScrollView::GetVisibleWidth() const {
    return 0;
}
int LScrollView::GetVisibleHeight() const {
    return 0;
}
int LScrollView::GetScrollX() const {
    return 0;
}
int LScrollView::GetScrollY() const {
    return 0;
}
LWindow* LScrollView::HostWindow() const {
    return m_window ? m_window->Window() : nullptr;
}
