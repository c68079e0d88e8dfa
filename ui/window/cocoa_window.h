// The Qt side of a top-level LWindow: the native window (LCocoaWindowImpl,
// or LCocoaPanelImpl for a panel, which is a Qt tool window) and the root
// view that holds the window's controls (LCocoaWindowContentView). Main
// thread only.
//
// The native window hands what happens to it (activation, close box, resize,
// minimise, full screen, screen change, Esc) to its window manager
// (window_manager.h), which it knows only as its delegate. The root view
// carries the window association (its LWindow, through a guarded anchor),
// which is how a view finds its window; it calls the window through
// window_events.h.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "ui/window/view_base.h"

class LMacWindowManager;
class LWindow;
class LWindowEvents;

// What a native window reports to its controller (LMacWindowManager, which
// implements this; see there for each).
class LCocoaWindowDelegate : public QObject {
public:
    virtual void windowDidBecomeKey() = 0;
    virtual void windowDidResignKey() = 0;
    virtual bool windowShouldClose() = 0;
    virtual void windowDidResize() = 0;
    virtual void windowWillMiniaturize() = 0;
    virtual void windowDidDeminiaturize() = 0;
    virtual void windowDidEnterFullScreen() = 0;
    virtual void windowDidExitFullScreen() = 0;
    virtual void handleScaleFactorChange() = 0;
    virtual void handleOcclusionStageChange() = 0;
    virtual void updateCharacterSize() = 0;
    virtual void cancel() = 0;

protected:
    explicit LCocoaWindowDelegate(QObject* parent)
        : QObject(parent) {}
};

class LCocoaWindowImpl : public QWidget {
public:
    // styleMask: kWindowStyle... bits of window.h.
    explicit LCocoaWindowImpl(std::uint32_t styleMask);
    ~LCocoaWindowImpl() override;

    // The layer's own enabled flag: a disabled window takes no input (a
    // parent under a child dialog is disabled this way).
    bool IsLayerEnabled() const { return m_layerEnabled; }
    void SetLayerEnabled(bool enabled);

    std::uint32_t StyleMask() const { return m_styleMask; }
    // Changes the title-bar buttons; a visible window stays visible.
    void SetStyleMask(std::uint32_t styleMask);
    bool IsResizable() const;

    // The window's controller; null once it let the window go. The manager
    // registers itself twice, as itself and as the delegate that takes the
    // window's reports (the same object).
    LMacWindowManager* Manager() const;
    void SetManager(LMacWindowManager* manager, LCocoaWindowDelegate* delegate);

    bool IsFullScreen() const { return isFullScreen(); }
    bool IsZoomed() const { return isMaximized(); }
    bool IsMiniaturized() const { return isMinimized(); }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Window flags change without hiding the window.
    void ApplyWindowFlags(Qt::WindowFlags flags);

private:
    LMacWindowManager* m_manager = nullptr;
    QPointer<LCocoaWindowDelegate> m_delegate;
    std::uint32_t m_styleMask;
    bool m_layerEnabled = true;
};

// A panel: a tool window that may float above the program's other windows
// while the program is active.
class LCocoaPanelImpl : public LCocoaWindowImpl {
public:
    explicit LCocoaPanelImpl(std::uint32_t styleMask);
    ~LCocoaPanelImpl() override;

    bool IsFloatingPanel() const { return m_floating; }
    // Floating panels stay above other windows; while the program is not
    // the active one they stop floating and float again when it returns.
    void SetFloatingPanel(bool floating);
    bool AutoCloseOnFocusLost() const { return m_autoCloseOnFocusLost; }
    void SetAutoCloseOnFocusLost(bool on) { m_autoCloseOnFocusLost = on; }
    // Whether the panel may become the key window: a title-less,
    // non-resizable panel that closes on focus loss asks only its enabled flag.
    bool CanBecomeKeyWindow() const;

private:
    void SetStaysOnTop(bool onTop);

    bool m_wasVisible = false;
    bool m_floating = false;
    bool m_autoCloseOnFocusLost = false;
    QMetaObject::Connection m_appStateObserver;
};

class LCocoaWindowContentView : public LCocoaViewBase {
public:
    // insideEmbedded: the view is an embedded pane's, not a window's content.
    LCocoaWindowContentView(LWindowEvents* window, QWidget* parent, bool insideEmbedded);
    LWindow* Window() const;
    bool IsInsideEmbeddedWindow() const { return m_insideEmbedded; }

private:
    bool m_insideEmbedded;
};

// The first content view below parent (only its direct children when
// directChildrenOnly), in Qt's child order; null when none. The content view
// has no meta-object of its own, so Qt's typed child look-ups would take any
// widget for it.
LCocoaWindowContentView* LFindContentView(const QWidget* parent, bool directChildrenOnly = false);

// The first direct subview of the root view whose tag is id; a compound
// control (LMarkCompoundControl) is searched one level further. Null when
// none.
QWidget* LGetControl(const QWidget* rootView, std::int64_t id);
// IsVisible of the view's window; false for null or no window.
bool LIsViewWindowVisible(const QWidget* view);
// false while the view's window is minimised; for a window's root view,
// whether Qt exposes the window (true until it was exposed once); else
// LIsViewWindowVisible.
bool LIsViewShowing(const QWidget* view);

// Calls onChange (true: the program became the active one, false: it
// stopped being it) while context lives; an empty connection without a GUI
// application.
QMetaObject::Connection LObserveApplicationActivation(QObject* context, std::function<void(bool active)> onChange);

// Marks a control whose own subviews are controls too (an input with its
// up-down arrows).
void LMarkCompoundControl(QWidget* view);

// The view that holds a view's controls: its control-container association,
// else the view itself.
QWidget* LGetControlContainer(QWidget* view);
void LSetControlContainer(QWidget* view, QWidget* container);
// Frame changes in points within the superview, keeping size or origin.
void LSetViewOrigin(QWidget* view, const QPoint& origin);
void LSetViewSize(QWidget* view, const QSize& size);
