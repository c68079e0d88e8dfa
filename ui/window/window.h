// LWindow: the object behind every window, dialog, property page, wizard
// page and embedded pane of the program (the command ids every window
// understands are in window_events.h, which this includes).
//
// A window owns one top-level Qt window (LCocoaWindowImpl, with its
// LMacWindowManager) or, when embedded, one view inside another window's root
// view. It addresses its controls by control id (a view's tag), receives
// commands through its virtual operations, and keeps the character metrics
// all dialog layouts are computed in. Geometry and placement are built in
// window_geometry.cpp, the command paths in view_commands.cpp. Its native
// window, controller and views call it back through LWindowEvents
// (window_events.h), which it implements.
//
// Main thread only, except PostCommand and RootViewId. A window is open while
// its root view exists, sits in its parent widget and the window is not
// closing; every operation on a window that is not created does nothing and
// answers false, 0 or null. Deleting an LWindow destroys its native window;
// a view never keeps a pointer to a deleted LWindow (the window association
// is a guarded anchor), and a command posted to a destroyed window is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <QPointF>
#include <QPointer>
#include <QRectF>

#include "foundation/growable_string.h"
#include "foundation/main_thread_handoff.h"
#include "ui/window/associated_data.h"
#include "ui/window/tip_panel.h"
#include "ui/window/rectangle.h"
#include "ui/window/window_events.h"

class QEventLoop;
class QMenuBar;
class QWidget;
class LCocoaWindowImpl;
class LCocoaWindowContentView;
class LCustomCocoaScrollView;
class LMacWindowManager;
class LResizable;
class LScrollHost;
struct LKeyToCommandMap;

// One control's tooltip of a window's table (SetControlToolTips).
struct LControlToolTip {
    std::int64_t id;
    const char* text;
};

// Placement modes (FinishCreate, centring).
constexpr int kPlacementNone = 0;
constexpr int kPlacementCenterOnParent = 1;
constexpr int kPlacementCenterOnScreen = 2;

// Tag of the status bar inside a root view.
constexpr std::int64_t kStatusBarControlId = 800;

// A view holding an object bound to its window (a paint control) implements
// this; destroying the window detaches it first.
class LDetachableView {
public:
    virtual void DetachFromWindow() = 0;

protected:
    ~LDetachableView() = default;
};

class LWindow : public LWindowEvents {
public:
    LWindow();
    ~LWindow() override;

    // ---- virtual operations, in slot order --------------------------------
    virtual void OnCreate() {}                                             // 0
    virtual void OnWindowReady() {}                                        // 1
    virtual void OnDestroy() {}                                            // 2
    virtual bool CanOK() { return true; }                                  // 3
    bool CanClose() override { return true; }                              // 4
    void UpdateControls() override {}                                      // 5
    virtual void EndModal(std::uint32_t code);                             // 6
    void Cancel() override { EndModal(kCommandCancel); }                   // 7
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;  // 8
    virtual void OnHelp();                                                 // 9
    void OnRestore() override {}                                           // 10
    void OnMinimize() override {}                                          // 11
    void OnActivate() override {}                                          // 12
    void OnDeactivate() override {}                                        // 13
    virtual void SavePlacement(const char* section);                       // 14
    // The menu slots work on the window's own menu bar (menus.cpp).
    virtual void EnableMenuCommand(std::uint32_t command, bool enable);                                        // 15
    virtual void EnableMenuCommands(const std::uint32_t* zeroEnded, bool enable);                              // 16
    virtual void EnableMenuCommandRange(std::uint32_t first, std::uint32_t last, bool enable);                 // 17
    virtual void MenuOperation() {}                                                                            // 18
    virtual void CheckMenuCommand(std::uint32_t command, bool check);                                          // 19
    virtual void CheckMenuRadio(std::uint32_t first, std::uint32_t last, std::uint32_t command);               // 20
    virtual void SetMenuCommandTitle(std::uint32_t command, const char* title);                                // 21
    virtual void SetMenuCommandText(std::uint32_t command, const char* text, std::uint32_t flags);             // 22
    virtual void SetMenuCommandTitleAndShortcut(std::uint32_t command, const char* title, std::uint32_t key);  // 23
    virtual void RemoveMenuCommand(std::uint32_t command);                                                     // 24
    virtual void InsertMenuCommand(std::uint32_t command, std::uint32_t before, const char* title);            // 25
    virtual void InsertMenuSeparator(std::uint32_t before);                                                    // 26
    virtual void InsertMenuSeparatorAt(int index);                                                             // 27
    virtual void OnDevicesChanged(const LStringList& /*names*/) {}                                             // 28
    virtual void OnDevicesRemoved(const LStringList& /*names*/) {}                                             // 29

    // ---- creation and life ---------------------------------------------------
    // Makes the top-level Qt window (content size in pixels; 0 counts as 1)
    // centred in the visible area of parentView's screen (the main screen
    // without one), with its manager and root view. parentView, when given,
    // receives the window's commands routed on (its command target). false
    // when already created.
    bool CreateNativeWindow(int widthPx, int heightPx, std::uint32_t styleMask, bool panel, QWidget* parentView);
    // Titled, closable and resizable, not a panel.
    bool CreateNativeWindowResizable(int widthPx, int heightPx, QWidget* parentView);
    // The view of a pane embedded in parent's root view; with scrolling it
    // sits in a scroll view (the pane's scroll host, when one is set, places
    // it). Null when already created or the parent has no root view.
    QWidget* CreateEmbeddedView(LWindow* parent, bool horizontalScroll, bool verticalScroll);
    // Posts 'wrdy', builds the controls (OnCreate), centres the window when
    // OnCreate did not place it, refreshes the controls, marks the window
    // ready, lays it out and shows it when asked.
    void FinishCreate(int placement, bool show);
    // The same for a window that has a parent; Esc closes it. false when
    // the window closed meanwhile.
    bool ShowModeless(LWindow* parent, int placement, bool show);
    // The parent window and command target of the root view (null: none).
    void SetParentWindow(LWindow* parent);
    LWindow* ParentWindow() const final;
    // Panels float (above the parent's level when the parent is modal).
    void ApplyFloatingPanel();
    void Show(bool show);
    // Runs the window modally (dialog.cpp): with a parent, shows the parent
    // when needed and keeps this window above it; Esc closes; the main menu
    // is disabled meanwhile. The window is destroyed when the loop ends.
    // true when it ended with 'ok  '; false at once when it is closing.
    bool DoModal(LWindow* parent, int placement);
    // Tears the native window down; re-enables the parent when it is still
    // open. The object stays and may be created again.
    void Destroy();

    // Marks the window for drawing: an embedded pane that scrolls, its
    // scroll view; else its root view.
    void Redraw();
    // The window whose native window holds this window's root view (itself
    // for a top-level window, the window around an embedded pane); null when
    // not created.
    LWindow* GetTopLevelWindow() const;

    bool IsOpen() const override;
    bool IsVisible() const override;
    bool IsActive() const;
    bool IsFullScreen() const;
    bool IsClosing() const { return m_closing.load(std::memory_order_acquire); }
    bool IsReady() const final { return m_ready; }
    bool IsTopLevel() const final { return m_topLevel; }
    bool IsModal() const { return m_modal; }
    bool IsPanel() const { return m_panel; }
    bool IsLayoutAllowed() const { return m_layoutAllowed; }

    void SetTitle(const char* text);
    void SetClosable(bool closable);
    void SetResizableHandler(LResizable* handler);
    // The window's bubble (the panel of tip_panel.h): points at the control
    // with the id and shows the text; kind (2 error, 1 hint) and title are not
    // shown. Nothing unless the window is open and a panel maker is installed;
    // no control with the id leaves the bubble hidden.
    void ShowBubbleTip(BubbleTip& tip, std::int64_t controlId, const char* text, int kind, const char* title);
    void SetBubbleTipText(BubbleTip& tip, const char* text);
    // Beside its control while the window is visible, else hidden.
    void PlaceBubbleTip(BubbleTip& tip);
    void HideBubbleTip(BubbleTip& tip) final;
    BubbleTip& GetBubbleTip() final { return m_bubbleTip; }
    // The control's own tooltip (the control id is also its command id):
    // the text, followed by " (<shortcut>)" when the table has a shortcut for
    // the command (cut to 259 bytes). Nothing for a missing control.
    void SetControlToolTipWithShortcut(std::int64_t controlId, const char* text, const LKeyToCommandMap* table,
                                       std::size_t count);
    void SetControlToolTips(const LControlToolTip* records, std::size_t recordCount, const LKeyToCommandMap* table,
                            std::size_t count);
    // The USB watch of OnDevicesChanged and OnDevicesRemoved
    // (window_devices.cpp): while it is on, each run of arrivals or removals
    // sends the command at once (SendCommand), then calls OnDevicesChanged or
    // OnDevicesRemoved with the devices' names. Devices present when it
    // starts are not reported; nothing reaches a window that is not open or
    // is closing. false when the device manager cannot be watched.
    bool EnableDeviceNotifications(std::uint32_t command);
    // Ends the watch (Destroy does too); nothing when none runs.
    void DisableDeviceNotifications();
    void EndDeviceNotifications() { DisableDeviceNotifications(); }

    // ---- commands --------------------------------------------------------------
    // Main thread, at once: OnCommand with detail 0, then UpdateControls when
    // still open and visible.
    void SendCommand(std::uint32_t command);
    // Any thread, through the main thread's queue: false (and nothing queued)
    // when the window has no root view, is closing or the command is negative.
    bool PostCommand(std::uint32_t command) final;
    // Posts the command to the window that receives this one's commands
    // (an embedded pane's help goes to the window around it).
    void PostCommandToTarget(std::uint32_t command);

    // ---- geometry (pixels; window_geometry.cpp) ----------------------------------
    double GetScaleFactor() const final;
    void GetSize(int& width, int& height) const final;
    void GetSizeExcludingStatusBar(int& width, int& height) const;
    void GetClientSize(int& width, int& height) const final;
    LRectangle GetRect() const;
    void SetSizeAnimated(int width, int height, bool animate);
    void SetSize(int width, int height) { SetSizeAnimated(width, height, false); }
    void GetPosition(int& x, int& y) const;
    void SetPosition(int x, int y);
    // A pixel rectangle as a frame in points (Cocoa coordinates); with flip,
    // y counts from the top of the screen. A zero rectangle without a screen.
    QRectF PixelRectToFrame(int x, int y, int width, int height, bool flip) const final;
    // A client point in pixels as a screen point in points (Cocoa coordinates).
    QPointF ClientToScreenPoint(int x, int y) const;
    // A point in pixels of a view as desktop pixels (top-left origin).
    void ViewPointToScreen(const QWidget* view, QPointF& point) const;
    void GetViewScreenPosition(const QWidget* view, int& x, int& y) const;
    void GetMinSize(int& width, int& height) const;
    void SetMinSize(int width, int height);
    void CenterOnParent();
    void CenterOnScreen();
    void RestorePlacement(const char* section, int defaultWidth, int defaultHeight, int minimumWidth, int minimumHeight,
                          bool defaultMaximized);
    // Zoom as the title bar's zoom button does.
    void Zoom();
    // Lays the standard buttons ('ahlp', 'ok  ', 'not!') out along the bottom
    // of the rectangle; the second form puts an extra control left of Cancel.
    void LayoutStandardButtons(int x, int y, int width, int height);
    void LayoutStandardButtonsAndExtra(std::int64_t extraId, int x, int y, int width, int height);
    // The visible toolbar's and the status bar's heights in pixels.
    int ToolbarHeight() const final;
    int StatusBarHeight() const;
    // The view shown above the root view as the window's toolbar (command
    // 9500 toggles it); null removes none, only forgets it.
    void SetToolbarView(QWidget* toolbar);
    // The window's own menu bar, shown at the top of a top-level window (the
    // window owns it; a new one replaces it). See menus.h.
    void SetMenuBarView(QMenuBar* bar);
    QMenuBar* MenuBar() const;

    float CharWidthPixels() const { return m_charWidthPixels; }
    float CharHeightPixels() const { return m_charHeightPixels; }
    float CharWidthPoints() const { return m_charWidthPoints; }
    float CharHeightPoints() const { return m_charHeightPoints; }
    int PlacementMode() const { return m_placementMode; }

    QWidget* RootView() const final;
    QWidget* NativeWindow() const;
    LCocoaWindowImpl* CocoaWindow() const final;
    LMacWindowManager* Manager() const;
    LScrollHost* ScrollHost() const { return m_scrollHost; }
    void SetScrollHost(LScrollHost* host) { m_scrollHost = host; }
    // The scroll view of an embedded pane that scrolls, else null.
    LCustomCocoaScrollView* PaneScrollView() const;
    const char* Name() const { return m_name; }
    // The window association's value for this window's views.
    LWindowAnchor* Anchor() final { return &m_anchor; }

protected:
    // Set while the window runs its own modal loop (dialogs).
    bool m_modal = false;
    std::uint32_t m_endCode = 0;
    // The loop DoModal runs; EndModal ends it.
    QPointer<QEventLoop> m_modalLoop;
    // For windows that build themselves without FinishCreate (embedded panes).
    void SetReady(bool ready) { m_ready = ready; }

private:
    void SetCharacterMetrics(float widthPixels, float heightPixels, float widthPoints, float heightPoints) final;
    void SetLayoutAllowed(bool allowed) final { m_layoutAllowed = allowed; }
    void ToggleToolbar();

    LWindowAnchor m_anchor{this, this};
    QPointer<LCocoaWindowContentView> m_rootView;
    std::atomic<bool> m_closing{false};
    BubbleTip m_bubbleTip;
    QPointer<LCocoaWindowImpl> m_cocoaWindow;
    QPointer<LMacWindowManager> m_manager;
    bool m_panel = false;
    bool m_topLevel = false;
    char m_name[260] = {};
    bool m_horizontalScroll = false;
    bool m_verticalScroll = false;
    QPointer<LCustomCocoaScrollView> m_paneScrollView;
    LScrollHost* m_scrollHost = nullptr;
    bool m_ready = false;
    float m_charWidthPixels = 8;
    float m_charHeightPixels = 17;
    float m_charWidthPoints = 8;
    float m_charHeightPoints = 17;
    int m_placementMode = kPlacementNone;
    bool m_layoutAllowed = true;
    QPointer<QWidget> m_toolbar;
    QPointer<QMenuBar> m_menuBar;
};

// ---- views and their windows -------------------------------------------------

// LGetWindowFromView is in associated_data.h, LIsViewShowing and
// LIsViewWindowVisible in cocoa_window.h.

// Focus and visibility by control id; nothing for a missing control.
void LSetFocus(LWindow* window, std::int64_t id);
// ids: ended by 0.
void LShowControls(LWindow* window, const std::int64_t* ids, bool show);
// The closed range first..last; first > last does nothing.
void LShowControlRange(LWindow* window, std::int64_t first, std::int64_t last, bool show);
void LEnableView(QWidget* view, bool enable);
// The focus widget of the active window, or null.
QWidget* LGetFocusedView();
void LBringViewWindowToFront(QWidget* view);
// The document view of a scroll-view control, else the control.
QWidget* LGetControlDocumentView(LWindow* window, std::int64_t id);
// The text editor of a text control while it has the focus (the control
// itself: Qt's line edits are their own editors), else null.
QWidget* LGetControlFieldEditor(LWindow* window, std::int64_t id);
// Sets every tooltip below the view again (after the view was shown).
void LRefreshToolTips(QWidget* view);

// The help service: opens the help page of a topic ("index" from OnHelp).
// Installed by the program at start-up; without one OnHelp does nothing.
using LHelpTopicOpener = void (*)(QWidget* view, const char* topic);
void LInstallHelpTopicOpener(LHelpTopicOpener opener);
// Opens the topic's page through the installed opener (LOpenHelpTopic of the
// help links, at start-up); nothing without one.
void LShowHelpTopic(QWidget* view, const char* topic);

// Observers of "a native window is being destroyed" (the native window is
// the argument). Main thread. The id removes the observer again.
using LWindowDestroyObserver = std::function<void(QWidget* nativeWindow)>;
int LAddWindowDestroyObserver(LWindowDestroyObserver observer);
void LRemoveWindowDestroyObserver(int id);
