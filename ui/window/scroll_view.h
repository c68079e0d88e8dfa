// The scroll view of the window layer: LCustomCocoaScrollView, the Qt
// scroll area that holds a scrolling pane or a control's document view, and
// LScrollHost, what the window layer needs of the object that places and
// sizes one (the controls layer's LScrollView, ui/controls/containers/scroll_view.h).
//
// The window layer places a scroll view through its host when it has one
// (LMoveControl) and shows or hides an embedded pane through its scroll view.
// Main thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>

#include <cstdint>

class LScrollHost;

class LCustomCocoaScrollView : public QScrollArea {
public:
    // cid: the control id (the view's tag); -1 for the scroll view of a pane.
    LCustomCocoaScrollView(QWidget* parent, std::int64_t cid);
    // The document view (the scrolled widget), or null.
    QWidget* DocumentView() const { return widget(); }
    // The document view keeps its own size; the area scrolls over it.
    void SetSubView(QWidget* documentView);
    LScrollHost* Host() const { return m_host; }
    void SetHost(LScrollHost* host) { m_host = host; }

private:
    LScrollHost* m_host = nullptr;
};

// Slot 0 places the scroll view (pixels, top-left of the client area);
// slot 1 runs when its visible bounds changed.
class LScrollHost {
public:
    virtual void SetRect(int x, int y, int width, int height) = 0;
    virtual void OnBoundsChanged() {}

protected:
    LScrollHost() = default;
    // Not deleted through this interface; the host unbinds itself first.
    ~LScrollHost() = default;
    LScrollHost(const LScrollHost&) = delete;
    LScrollHost& operator=(const LScrollHost&) = delete;
};
