/*
 * Binds an LScrollView to one scroll view in a window and keeps that view's document view sized
 * from a stored content size and the viewport. Create and SetDocument lead into Attach, which
 * first runs Detach so the host holds at most one scroll view and one pair of scroll-bar
 * connections; the destructor runs Detach as well. Qt geometry is in points and this interface is
 * in pixels: getters multiply by Scale and FitDocumentView divides. The window is held through its
 * anchor, so HostWindow turns null once that anchor is gone.
 */
#include "ui/controls/containers/scroll_view.h"

#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LScrollView::~LScrollView() {
    Detach();
}

void LScrollView::Detach() {
    // The connections' lambdas capture this, so they are cut before the host goes. The host and
    // scroll-host links are cleared only where they still name this host, which leaves a later
    // binding alone.
    QObject::disconnect(m_horizontalMoved);
    QObject::disconnect(m_verticalMoved);
    if (m_scrollView && m_scrollView->Host() == this) m_scrollView->SetHost(nullptr);
    if (LWindow* window = m_window ? m_window->Window() : nullptr; window && window->ScrollHost() == this)
        window->SetScrollHost(nullptr);
    m_scrollView = nullptr;
    m_window = nullptr;
}

void LScrollView::Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* contentView) {
    // Rebinding starts from nothing, or the old scroll bars would keep calling into this host.
    // With a null window or scroll view the host is left unbound.
    Detach();
    if (!window || !scrollView) return;
    m_window = window->Anchor();
    m_scrollView = scrollView;
    scrollView->SetHost(this);
    if (contentView && scrollView->DocumentView() != contentView) scrollView->SetSubView(contentView);
    // Only the window's own pane makes this host the window's scroll host. Any other scroll view
    // is bound to the host alone.
    if (window->PaneScrollView() == scrollView) window->SetScrollHost(this);
    // Scrolling moves the visible bounds.
    m_horizontalMoved = QObject::connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                         [this] { OnBoundsChanged(); });
    m_verticalMoved = QObject::connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                       [this] { OnBoundsChanged(); });
}

double LScrollView::Scale() const {
    return LGetBackingScaleFactor(m_scrollView);
}

void LScrollView::SetRect(int x, int y, int width, int height) {
    if (!m_scrollView) return;
    LSetViewRect(m_window ? m_window->Window() : nullptr, m_scrollView, x, y, width, height);
    FitDocumentView();
}

void LScrollView::SetContentSize(int width, int height) {
    m_contentWidth = width;
    m_contentHeight = height;
    FitDocumentView();
}

int LScrollView::GetContentWidth() const {
    if (!m_scrollView) return m_contentWidth;
    // Never below the viewport: content of 300 px in a viewport 200 points wide at scale 2 gives
    // 400. When unbound, the stored width is returned unchanged.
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
    // Converted back to points for Qt and rounded: 401 px at scale 2 gives 201.
    int width = static_cast<int>(std::lround(GetContentWidth() / scale));
    int height = static_cast<int>(std::lround(GetContentHeight() / scale));
    document->resize(width, height);
    document->update();
}

bool LScrollView::Create(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (m_scrollView || !root) return false;
    // An existing scroll view is adopted only when its document view is one of the window layer's
    // views. Otherwise a new one is made over the whole root view.
    auto* existing = dynamic_cast<LCustomCocoaScrollView*>(LGetControl(root, id));
    if (auto* document = existing ? dynamic_cast<LCocoaViewBase*>(existing->DocumentView()) : nullptr) {
        Attach(window, existing, document);
        return true;
    }
    auto* scroll = new LCustomCocoaScrollView(root, id);
    scroll->setGeometry(root->rect());
    Attach(window, scroll, nullptr);
    if (id < 1) SetDocument(id);
    // In Qt, a child added to a parent that is already shown stays hidden until it is shown.
    scroll->show();
    return true;
}

bool LScrollView::SetDocument(std::int64_t id) {
    LWindow* window = HostWindow();
    if (!window || !m_scrollView) return false;
    QWidget* document = nullptr;
    if (id < 1) {
        document = new LCocoaPaintControlImpl(window, nullptr, id);
        document->resize(500, 30);
    } else {
        document = dynamic_cast<LCocoaViewBase*>(LGetControl(window->RootView(), id));
    }
    if (!document) return false;
    m_scrollView->SetSubView(document);
    FitDocumentView();
    return true;
}

void LScrollView::GetFrame(int* x, int* y, int* width, int* height) const {
    int fx = 0, fy = 0, fw = 0, fh = 0;
    if (m_scrollView) {
        double scale = Scale();
        QRect frame = m_scrollView->geometry();
        fx = static_cast<int>(std::lround(frame.x() * scale));
        fy = static_cast<int>(std::lround(frame.y() * scale));
        fw = static_cast<int>(std::lround(frame.width() * scale));
        fh = static_cast<int>(std::lround(frame.height() * scale));
        // For a top-level window the toolbar height is added to y. For example, a frame at y 10
        // points at scale 2 gives 20 plus that height.
        if (LWindow* window = HostWindow(); window && window->IsTopLevel()) fy += window->ToolbarHeight();
    }
    if (x) *x = fx;
    if (y) *y = fy;
    if (width) *width = fw;
    if (height) *height = fh;
}

int LScrollView::GetVisibleWidth() const {
    // Truncated, unlike GetFrame. It is also 0 when the window is gone but the scroll view
    // remains.
    return m_scrollView && HostWindow() ? static_cast<int>(m_scrollView->viewport()->width() * Scale()) : 0;
}

int LScrollView::GetVisibleHeight() const {
    return m_scrollView && HostWindow() ? static_cast<int>(m_scrollView->viewport()->height() * Scale()) : 0;
}

int LScrollView::GetScrollX() const {
    return m_scrollView ? static_cast<int>(m_scrollView->horizontalScrollBar()->value() * Scale()) : 0;
}

int LScrollView::GetScrollY() const {
    return m_scrollView ? static_cast<int>(m_scrollView->verticalScrollBar()->value() * Scale()) : 0;
}

LWindow* LScrollView::HostWindow() const {
    return m_window ? m_window->Window() : nullptr;
}
