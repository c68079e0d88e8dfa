// Dialogs, modal running and embedded panes: the three ways an LWindow goes
// on screen besides a plain window.
//
// LDialog is a top-level window that usually runs modally (LWindow::DoModal:
// a local event loop; the window is application modal, its parent stays
// below it and disabled for input, Esc closes it). A modal session keeps the
// loop in the caller's hands instead (the progress dialog): between
// LBeginModalSession and LEndModalSession the caller's run-loop waits are the
// session's steps (LModalSessionStep answers true). LEmbeddedWindow is a pane
// that lives as a view, optionally scrolling, inside another window.
//
// Every modal loop, session and message box counts in the modal depth
// (window_event_pump.h); the main menu is disabled while it is above 0. A dialog
// ended while a run-loop wait runs inside its loop is closed at once and its
// native window freed when that wait's turn ends. Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/window.h"

// A dialog's description.
struct OpenGenData {
    std::int32_t width;   // points
    std::int32_t height;  // points
    char title[260];
    bool closeBox;
    // Builds the controls: builder(window, 0, 0, 1).
    void (*builder)(LWindow* window, int, int, int);
};

class LDialog : public LWindow {
public:
    LDialog() = default;
    // A native window still open goes with the object.
    ~LDialog() override;

    bool UsePanel() const { return m_usePanel; }
    void SetUsePanel(bool usePanel) { m_usePanel = usePanel; }

    // false (and the window shown) when it is open already.
    bool CreateFromTemplate(const OpenGenData& data);
    bool DoModalFromTemplate(QWidget* parentView, const OpenGenData& data);
    // Sizes in dialog units (2 points each).
    bool DoModalWithUnits(QWidget* parentView, int width, int height);
    // Sizes in points.
    bool DoModalWithSize(QWidget* parentView, int width, int height);
    // Sizes in characters of the system font.
    bool DoModalWithCharSize(QWidget* parentView, float columns, float rows);

protected:
    bool m_usePanel = false;
};

// Modal sessions on a window's root view: false when the view is not a
// top-level window's root view (begin) or has no session (end).
bool LBeginModalSession(QWidget* contentView);
bool LEndModalSession(QWidget* contentView);
// True while a modal session runs on the view.
bool LHasModalSession(const QWidget* contentView);

// The manager that keeps a window's metrics and radio groups: its own for a
// window, that of the window around it for a pane (also a pane inside a
// pane); null when there is none.
LMacWindowManager* LPaneManager(LWindow* window);

class LEmbeddedWindow : public LDialog {
public:
    LEmbeddedWindow(bool horizontalScroll, bool verticalScroll, bool flag);
    ~LEmbeddedWindow() override;

    void OnCreate() override = 0;
    // Help goes to the window around the pane.
    void OnHelp() override;
    // The pane's client area got a new size (pixels).
    virtual void OnSize(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}

    // Makes the pane inside parent and registers it with the parent's
    // window manager.
    void Create(LWindow* parent);
    void CreateAndInit(LWindow* parent);
    // Places the pane (pixels in the parent's client area).
    void SetRect(int x, int y, int width, int height);
    // The size of the scrolled content (pixels).
    void ResizeContent(int width, int height);

    LWindow* Parent() const { return m_parentAnchor ? m_parentAnchor->Window() : nullptr; }
    bool ConstructionFlag() const { return m_flag; }
    bool IsOpaque() const { return m_opaque; }

private:
    bool VerticalScrollerShown() const;
    bool HorizontalScrollerShown() const;

    QPointer<LWindowAnchor> m_parentAnchor;  // cleared when the parent goes first
    bool m_horizontalScroll;
    bool m_verticalScroll;
    bool m_flag;
    bool m_opaque = true;
};

// A window kept above its parent's window (a transient child to the window
// system), and let go again. Nothing for a missing window.
void LKeepWindowAbove(QWidget* native, LWindow* parent);
void LReleaseWindowFromParent(QWidget* native);
