// LMacWindowManager: the controller of one top-level window. It turns what
// happens to the native window (becoming or leaving the active window, the
// close box, live resizing, minimising, full screen, a new screen, Esc; it is
// the native window's delegate, cocoa_window.h) into calls of its LWindow
// (through window_events.h), keeps the window's character metrics, its embedded
// panes and radio groups, and the commands sent on activation.
//
// LResizable is the optional resize handler a window hands to its manager:
// it lays the controls out again whenever the client size changes.
//
// Main thread only. The manager lives from the window's creation to
// LWindow::Destroy, which calls closeWindow; after that every callback finds
// no window and does nothing. Full-screen changes are Qt's, which take effect
// at once: the deferred actions for the end of leaving full screen run from
// the main queue right after it.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <vector>

#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"

class LWindow;
class LWindowEvents;

// Edges of a live resize, as the sizing event reports them.
enum LResizeEdge : int {
    kResizeEdgeNone = 0,
    kResizeEdgeLeft = 1,
    kResizeEdgeRight = 2,
    kResizeEdgeTop = 3,
    kResizeEdgeTopLeft = 4,
    kResizeEdgeTopRight = 5,
    kResizeEdgeBottom = 6,
    kResizeEdgeBottomLeft = 7,
    kResizeEdgeBottomRight = 8,
};

// Which edge was dragged, from the frames before and after (Cocoa
// coordinates: y grows upwards).
LResizeEdge LResizeEdgeFromFrames(const QRectF& before, const QRectF& after);

class LResizable {
public:
    // owner: the window laid out (an LWindow passes as one).
    explicit LResizable(LWindowEvents* owner);
    virtual ~LResizable() = default;

    // The client size changed (pixels).
    virtual void OnResize(int widthPx, int heightPx) = 0;

    // The layout step: when the window is ready and open, keeps its frame on
    // its screen, then OnResize with the window's size (layout of the window
    // not allowed meanwhile).
    void UpdateWindowLayout();

    LWindow* window;
    int lastClientWidth = 0;
    int lastClientHeight = 0;
    int sizingEventId = -1;   // window event sent while resizing (edge, LRectangle*); below 0: none
    int zoomCommand = 0;      // sent for zoom while not zoomed; below 1: Qt zooms
    int zoomedCommand = 0;    // the same while zoomed
    int minimizeCommand = 0;  // sent when the window is minimised; below 1: none

private:
    LWindowEvents* m_owner;
};

// A window's group of radio buttons. The group keeps them exclusive itself
// (Qt's exclusivity is off): at most one member is on, and all may be off.
// A member's click reaches HandleClick, which selects it and sends its click
// command (LCommandKey::kButtonClick) to the window, also when it was already
// the selected one.
class LCocoaRadioButtonGroupImpl : public QButtonGroup {
public:
    LCocoaRadioButtonGroupImpl(LWindowEvents* window, QObject* parent);
    LWindow* Window() const;

    // Appends the button to the members (nothing for null).
    void AddRadioButton(QAbstractButton* button);
    // on: the button is checked, the member selected before goes off and the
    // button becomes the selected one. off: the button is unchecked; the
    // selection is cleared only when it was this button.
    void Select(bool on, QAbstractButton* button);
    // The action of every member: selects the button when it is not yet the
    // selected one, then sends its click command, enabled or not.
    void HandleClick(QAbstractButton* button);
    QAbstractButton* SelectedRadioButton() const { return m_selected; }
    void SetSelectedRadioButton(QAbstractButton* button) { m_selected = button; }

private:
    QPointer<LWindowAnchor> m_window;
    QPointer<QAbstractButton> m_selected;
};

class LMacWindowManager : public LCocoaWindowDelegate {
public:
    // A child of the native window; gets the window's character metrics.
    LMacWindowManager(LCocoaWindowImpl* window, LWindowEvents* llibWindow);
    ~LMacWindowManager() override;

    LWindow* llibWindow() const;
    LCocoaWindowImpl* window() const { return m_window; }

    // Forgets the LWindow and closes the native window (after leaving full
    // screen when it is in it).
    void closeWindow();
    // The layout step of the resize handler, when there is one.
    void relayoutControls();
    void addEmbeddedWindow(LWindowEvents* window);
    void removeEmbeddedWindow(LWindow* window);
    // Measures the system font again when its size changed and gives the
    // metrics to the window and its embedded panes.
    void updateCharacterSize() override;
    // Commands sent to the window when the program becomes / stops being the
    // active one, and when the window becomes / stops being the key window.
    void handleAppActivation(std::uint32_t command);
    void handleAppDeactivation(std::uint32_t command);
    void setKeyCommand(std::uint32_t command) { m_keyCommand = command; }
    void setResignCommand(std::uint32_t command) { m_resignCommand = command; }
    // Esc: 'not!' to the window when closing by Esc is on.
    void cancel() override;

    // What the native window reports.
    void windowDidBecomeKey() override;
    void windowDidResignKey() override;
    bool windowShouldClose() override;
    void windowDidResize() override;
    // false: the handler's zoom command was sent instead of zooming.
    bool windowShouldZoom();
    void windowWillMiniaturize() override;
    void windowDidDeminiaturize() override;
    void windowDidEnterFullScreen() override;
    void windowDidExitFullScreen() override;
    void handleScaleFactorChange() override;
    void handleOcclusionStageChange() override;

    bool isWindowInFullScreen() const;
    bool isWindowTogglingFullScreen() const { return m_togglingFullScreenOut; }
    void toggleFullScreen();
    // Zoom as the zoom button does (through windowShouldZoom).
    void zoom();
    // Actions for the end of leaving full screen.
    void hideWindowOnExitingFullScreen() { m_hideOnExit = true; }
    void closeWindowOnExitingFullScreen() { m_closeOnExit = true; }
    void redrawWindowOnExitingFullScreen() { m_redrawOnExit = true; }
    void setWindowFrameOnExitingFullScreen(const QRectF& frame) { m_frameAfterExit = frame; }

    void addRadioButtonGroup(LCocoaRadioButtonGroupImpl* group);
    void addRadioButtonGroupAndMakeCurrent(LCocoaRadioButtonGroupImpl* group);
    void addRadioButton(QAbstractButton* button, LWindowEvents* window);
    LCocoaRadioButtonGroupImpl* currentRadioButtonGroup() const { return m_currentRadioGroup; }

    LResizable* resizableHandler() const { return m_resizable; }
    void setResizableHandler(LResizable* handler) { m_resizable = handler; }
    float charWidthPixels() const { return m_charWidthPixels; }
    float charHeightPixels() const { return m_charHeightPixels; }
    float charWidthPoints() const { return m_charWidthPoints; }
    float charHeightPoints() const { return m_charHeightPoints; }
    bool closeWindowByEsc() const { return m_closeWindowByEsc; }
    void setCloseWindowByEsc(bool on) { m_closeWindowByEsc = on; }

private:
    // llibWindow as the interface the manager calls.
    LWindowEvents* Events() const;
    void SendToWindow(std::uint32_t command);
    void Redraw();
    void RunDeferredExitAction();

    QPointer<LCocoaWindowImpl> m_window;
    QPointer<LWindowAnchor> m_llibWindow;
    LResizable* m_resizable = nullptr;
    float m_charWidthPixels = 8;
    float m_charHeightPixels = 17;
    float m_charWidthPoints = 8;
    float m_charHeightPoints = 17;
    float m_systemFontSizePoints = 0;
    std::vector<QPointer<LWindowAnchor>> m_embeddedWindows;
    std::vector<QPointer<LCocoaRadioButtonGroupImpl>> m_radioGroups;
    QPointer<LCocoaRadioButtonGroupImpl> m_currentRadioGroup;
    QRectF m_previousFrame;
    bool m_inResizeStep = false;
    bool m_togglingFullScreenOut = false;
    bool m_closeOnExit = false;
    bool m_hideOnExit = false;
    bool m_redrawOnExit = false;
    QRectF m_frameAfterExit;
    bool m_closeWindowByEsc = false;
    std::uint32_t m_keyCommand = 0;
    std::uint32_t m_resignCommand = 0;
    std::uint32_t m_activationCommand = 0;
    std::uint32_t m_deactivationCommand = 0;
    QMetaObject::Connection m_appStateObserver;
};
