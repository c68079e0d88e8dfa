// Custom-painted controls: LPaintControl, the object behind every control
// the program draws itself (level meters, splitters, command links, the
// status bar), and LCocoaPaintControlImpl, the view that hosts one, either
// straight in a window's root view or as the document view of a scroll view.
//
// All geometry is pixels with a top-left origin (points x the backing scale
// of the view's screen). The view paints its control through a paint context
// whose area is the dirty rectangle in pixels less the control's origin;
// mouse events reach the control through its LPaintControlMouseHandler, keys
// through the view's key handler. A press on pixel (x, y) reports (x, y).
//
// The view does not own its control (LCocoaCommandLinkButton is the one view
// that does). A control detaches itself from its view when it goes; a window
// being destroyed detaches every control of its views first (the view is an
// LDetachableView), so a capture the control held is released before the
// view forgets it. Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "ui/controls/painting/mouse_handler.h"
#include "ui/controls/painting/paint_context.h"
#include "ui/window/view_base.h"
#include "ui/window/window.h"

class LCocoaPaintControlImpl;
class LCustomCocoaScrollView;
class LPaintControl;
class QCursor;

// Forwards a view's mouse events to its paint control. A move reaches the
// control only while this handler holds the shared capture or the point lies
// inside the control's pixel size, so a drag that leaves the control keeps
// working while it is captured.
class LPaintControlMouseHandler : public LMouseHandler {
public:
    explicit LPaintControlMouseHandler(LPaintControl* owner)
        : m_owner(owner) {}
    ~LPaintControlMouseHandler() override;

    bool OnMouseEnter() override;
    bool OnMouseLeave() override;
    bool OnLButtonDown(int x, int y) override;
    bool OnLButtonDblClk(int x, int y) override;
    bool OnLButtonUp(int x, int y) override;
    bool OnRButtonUp(int x, int y) override;
    bool OnRButtonDown(int x, int y) override;
    bool OnMouseMove(int x, int y) override;
    bool OnMouseHover(int x, int y) override;
    bool OnMouseWheel(int x, int y, int delta) override;
    bool OnMouseHWheel(int x, int y, int delta) override;

    LPaintControl* Owner() const { return m_owner; }
    // The shared mouse capture is this handler.
    bool HoldsCapture() const;

private:
    LPaintControl* m_owner;
};

class LPaintControl : public LPaintSurface {
public:
    LPaintControl();
    // Detaches first (releases a capture it holds).
    ~LPaintControl() override;
    LPaintControl(const LPaintControl&) = delete;
    LPaintControl& operator=(const LPaintControl&) = delete;

    // ---- hosting ---------------------------------------------------------------------
    // Binds the control to the window's control with the id: a paint-control
    // view, or a scroll view whose document view is one. false (and nothing
    // bound) when there is no such control.
    bool Attach(LWindow* window, std::int64_t id);
    // Binds the control to a paint-control view of the window (a scroll
    // view's document view counts as scroll-hosted). false for null.
    bool AttachView(LWindow* window, LCocoaPaintControlImpl* view);
    // Only when attached: releases the shared capture when this control's
    // handler holds it, detaches the mouse handler, tells the view it has no
    // control any more and forgets view and window.
    void Detach();
    bool IsAttached() const { return m_view != nullptr; }

    // The host view (the document view when scroll-hosted), or null.
    LCocoaPaintControlImpl* View() const { return m_view; }
    // The view placed in the window: the scroll view when scroll-hosted.
    QWidget* OuterView() const;
    LWindow* Window() const;
    bool IsScrollHosted() const { return m_scrollHosted; }
    // The view's control id (its tag, or the scroll view's); 0 unattached.
    std::int64_t ControlId() const;
    // The backing scale of the view, 1.0 without one.
    double ScaleFactor() const;
    LPaintControlMouseHandler& MouseHandler() { return m_mouseHandler; }

    // ---- size and drawing -----------------------------------------------------------
    // Without a view: 0 x 0; else the size (of the scroll view's visible
    // area when scroll-hosted) x scale, truncated.
    void UpdatePixelSize();
    // The scroll position of the drawing: subtracted from the dirty
    // rectangle before painting.
    void SetOrigin(int x, int y);
    // Enables or disables the view and redraws it.
    void Enable(bool enable);
    bool IsEnabled() const;
    // Marks the whole view for drawing / draws it at once (only in a window).
    void Redraw();
    void RedrawNow();
    // Marks the pixel rectangle (divided by the scale) for drawing.
    void InvalidateRect(int x, int y, int width, int height);
    // Moves the drawing by (dx, dy) pixels and redraws.
    void Scroll(int dx, int dy);
    void SetOpaque(bool opaque);
    // A disabled control dimmed paints at half alpha.
    void SetDimWhenDisabled(bool dim) { m_dimWhenDisabled = dim; }
    bool DimWhenDisabled() const { return m_dimWhenDisabled; }
    // A radius above 0 clips painting to a rectangle with rounded corners,
    // inset by one pixel from the view's bounds.
    void SetCornerRadius(int radius) { m_cornerRadius = radius; }
    int CornerRadius() const { return m_cornerRadius; }
    // The mouse pointer over the view; Qt::ArrowCursor restores the default.
    void SetCursor(Qt::CursorShape shape);

    // ---- mouse ------------------------------------------------------------------------
    // Makes this control's handler the shared mouse capture for its view.
    void CaptureMouse();
    // Releases the shared capture when this control holds it.
    void ReleaseMouse();
    bool HasCapture() const { return m_mouseHandler.HoldsCapture(); }

    // ---- window ------------------------------------------------------------------------
    // (int)(n x the window's character width / height in pixels + 0.5); 0
    // unattached.
    int CharsToPixels(float n) const;
    int CharsToPixelsY(float n) const;
    // At once: the window's OnCommand (command, detail1) and its control
    // refresh; detail2 travels nowhere (the window layer carries one
    // detail). Nothing when not attached or the window is not open.
    void SendCommand(std::uint32_t command, std::uint32_t detail1 = 0, std::uint32_t detail2 = 0);
    // Queued to the window (LWindow::PostCommand); false when not attached.
    bool PostCommand(std::uint32_t command);

    // ---- virtual operations ------------------------------------------------------------
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseMove(int /*x*/, int /*y*/) {}
    virtual void OnMouseHover(int /*x*/, int /*y*/) {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnLButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnRButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnRButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnMouseWheel(int /*x*/, int /*y*/, int /*delta*/) {}
    virtual void OnMouseHWheel(int /*x*/, int /*y*/, int /*delta*/) {}
    virtual void OnLButtonDblClk(int /*x*/, int /*y*/) {}
    // Keys reach the control before its window; true when handled.
    virtual bool OnKeyDown(std::uint32_t /*code*/) { return false; }
    virtual bool OnKeyRepeat(std::uint32_t /*code*/) { return false; }
    virtual bool OnKeyUp(std::uint32_t /*code*/) { return false; }
    // The pixel size changed (already stored).
    virtual void OnSizeChanged() {}
    virtual void OnShow(bool /*visible*/) {}
    // Draws the control: the context's painter works in the view's pixels,
    // its area is the dirty rectangle in pixels less the origin.
    virtual void Paint(LPaintContext& context) = 0;

protected:
    // The size as the host measured it; true when it changed.
    bool StorePixelSize(int width, int height);

private:
    friend class LCocoaPaintControlImpl;
    class KeyForwarder;

    QPointer<LCocoaPaintControlImpl> m_view;
    QPointer<LWindowAnchor> m_window;
    LPaintControlMouseHandler m_mouseHandler{this};
    bool m_dimWhenDisabled = false;
    int m_cornerRadius = 0;
    bool m_scrollHosted = false;
    std::unique_ptr<KeyForwarder> m_keys;
};

// The view of a paint control. Its tag is the control id (-1 for the
// document view of a scroll view); its size change, show and hide and paint
// events go to its control.
class LCocoaPaintControlImpl : public LCocoaViewBase, public LDetachableView {
public:
    LCocoaPaintControlImpl(LWindow* window, QWidget* parent, std::int64_t cid);
    ~LCocoaPaintControlImpl() override;

    LPaintControl* paintControl() const { return m_paintControl; }
    // Not owned; null unbinds.
    void setPaintControl(LPaintControl* control);
    // Measures the size again (the scroll view's visible area for a document
    // view) and calls OnSizeChanged when the pixel size changed.
    void updatePaintControlSize();
    // The enclosing scroll view when this is its document view, else null.
    LCustomCocoaScrollView* EnclosingScrollView() const;

    void DetachFromWindow() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The control hears the wheel; a scroll view's document view passes it
    // on to the scroll view too, so the wheel scrolls it.
    void wheelEvent(QWheelEvent* event) override;

private:
    LPaintControl* m_paintControl = nullptr;
};

// The scrollers a scroll-hosted paint control gets.
struct LScrollStyle {
    bool horizontal = false;
    bool vertical = false;
};

// A paint-control view with the id in the window's root view, at the zero
// rectangle (LMoveControl places it later). Null when the window has no root
// view.
LCocoaPaintControlImpl* LCreatePaintControlView(LWindow* window, std::int64_t id);
// With neither scroller: as LCreatePaintControlView at (x, y, width, height)
// pixels. Otherwise a scroll view with the id at that rectangle whose
// document view is a paint-control view with tag -1. Returns the placed view
// (the paint view or the scroll view); null without a root view.
QWidget* LCreateScrollPaintControl(LWindow* window, std::int64_t id, int x, int y, int width, int height,
                                   LScrollStyle style);
QWidget* LCreateScrollPaintControlEntry(LWindow* window, std::int64_t id, LScrollStyle style);
// The same, at the unplaced rectangle (0, -300, 500, 30) for LMoveControl to
// place later.
QWidget* LCreateScrollPaintControlDefaultRect(LWindow* window, std::int64_t id, LScrollStyle style);
// The same, at (x, y, width, 25): a one-line strip.
QWidget* LCreateScrollPaintControlFixedHeight(LWindow* window, std::int64_t id, int x, int y, int width,
                                              LScrollStyle style);
// LCreatePaintControlView under the name the control API gives it.
inline LCocoaPaintControlImpl* LCreatePaintControlViewEntry(LWindow* window, std::int64_t id) {
    return LCreatePaintControlView(window, id);
}
