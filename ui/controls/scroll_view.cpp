#include "ui/controls/scroll_view.h"

#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LScrollView::~LScrollView()
{
    Detach();
}

void LScrollView::Detach()
{
    QObject::disconnect(horizontalMoved_);
    QObject::disconnect(verticalMoved_);
    if (scrollView_ && scrollView_->Host() == this)
        scrollView_->SetHost(nullptr);
    if (LWindow* window = window_ ? window_->Window() : nullptr; window && window->ScrollHost() == this)
        window->SetScrollHost(nullptr);
    scrollView_ = nullptr;
    window_ = nullptr;
}

void LScrollView::Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* contentView)
{
    Detach();
    if (!window || !scrollView)
        return;
    window_ = window->Anchor();
    scrollView_ = scrollView;
    scrollView->SetHost(this);
    if (contentView && scrollView->DocumentView() != contentView)
        scrollView->SetSubView(contentView);
    if (window->PaneScrollView() == scrollView)
        window->SetScrollHost(this);
    // Scrolling moves the visible bounds.
    horizontalMoved_ = QObject::connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                        [this] { OnBoundsChanged(); });
    verticalMoved_ = QObject::connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, scrollView,
                                      [this] { OnBoundsChanged(); });
}

double LScrollView::Scale() const
{
    return LGetBackingScaleFactor(scrollView_);
}

void LScrollView::SetRect(int x, int y, int width, int height)
{
    if (!scrollView_)
        return;
    LSetViewRect(window_ ? window_->Window() : nullptr, scrollView_, x, y, width, height);
    FitDocumentView();
}

void LScrollView::SetContentSize(int width, int height)
{
    contentWidth_ = width;
    contentHeight_ = height;
    FitDocumentView();
}

int LScrollView::GetContentWidth() const
{
    if (!scrollView_)
        return contentWidth_;
    return std::max(contentWidth_, static_cast<int>(scrollView_->viewport()->width() * Scale()));
}

int LScrollView::GetContentHeight() const
{
    if (!scrollView_)
        return contentHeight_;
    return std::max(contentHeight_, static_cast<int>(scrollView_->viewport()->height() * Scale()));
}

void LScrollView::FitDocumentView()
{
    QWidget* document = DocumentView();
    if (!document)
        return;
    double scale = Scale();
    int width = static_cast<int>(std::lround(GetContentWidth() / scale));
    int height = static_cast<int>(std::lround(GetContentHeight() / scale));
    document->resize(width, height);
    document->update();
}
