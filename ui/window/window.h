// LWindow: the object behind every window, dialog and embedded pane of the
// program, and the command ids every window understands.
//
// This first piece holds what the rest of the program already relies on: a
// top-level Qt window with a root view, the window's virtual operations in
// their slot order with the base command handling, opening, showing, closing
// and destroying, and the command paths by which code on any thread reaches
// the window (SendCommand at once on the main thread, PostCommand from any
// thread through the main thread's queue). Dialog running, geometry, menus and
// controls come with the rest of the window layer.
//
// Main thread only, except PostCommand and RootViewId. A window is open while
// its root view exists, sits in its Qt window and the window is not closing;
// every operation on a window that is not created does nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include <QPointer>

#include "foundation/growable_string.h"
#include "foundation/main_thread_handoff.h"

class QWidget;
class LCocoaWindowImpl;
class LCocoaWindowContentView;

// Command ids: four-character codes read as big-endian numbers.
constexpr std::uint32_t LFourCharCode(const char (&code)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
constexpr std::uint32_t kCommandOK = LFourCharCode("ok  ");
constexpr std::uint32_t kCommandCancel = LFourCharCode("not!");
constexpr std::uint32_t kCommandHelp = LFourCharCode("ahlp");
constexpr std::uint32_t kCommandWindowReady = LFourCharCode("wrdy");
constexpr std::uint32_t kCommandToggleToolbar = 9500;
constexpr std::uint32_t kNoCommand = 0xFFFFFFFFu;

// Style bits of a native window.
constexpr std::uint32_t kWindowStyleTitled = 1;
constexpr std::uint32_t kWindowStyleClosable = 2;
constexpr std::uint32_t kWindowStyleMiniaturizable = 4;
constexpr std::uint32_t kWindowStyleResizable = 8;

class LWindow : public LWindowHandle {
public:
    LWindow();
    ~LWindow() override;

    // ---- virtual operations, in slot order --------------------------------
    virtual void OnCreate() {}                                      // 0
    virtual void OnWindowReady() {}                                 // 1
    virtual void OnDestroy() {}                                     // 2
    virtual bool CanOK() { return true; }                           // 3
    virtual bool CanClose() { return true; }                        // 4
    void UpdateControls() override {}                               // 5
    virtual void EndModal(std::uint32_t code);                      // 6
    virtual void Cancel() { EndModal(kCommandCancel); }             // 7
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;  // 8
    virtual void OnHelp() {}                                        // 9 (help topic "index" comes with the help service)
    virtual void OnRestore() {}                                     // 10
    virtual void OnMinimize() {}                                    // 11
    virtual void OnActivate() {}                                    // 12
    virtual void OnDeactivate() {}                                  // 13
    virtual void SavePlacement(const char* /*section*/) {}          // 14
    virtual void EnableMenuCommand(std::uint32_t /*command*/, bool /*enable*/) {}                    // 15
    virtual void EnableMenuCommands(const std::uint32_t* /*zeroEnded*/, bool /*enable*/) {}          // 16
    virtual void EnableMenuCommandRange(std::uint32_t /*first*/, std::uint32_t /*last*/, bool /*enable*/) {}  // 17
    virtual void MenuOperation() {}                                                                  // 18
    virtual void CheckMenuCommand(std::uint32_t /*command*/, bool /*check*/) {}                      // 19
    virtual void CheckMenuRadio(std::uint32_t /*first*/, std::uint32_t /*last*/, std::uint32_t /*command*/) {}  // 20
    virtual void SetMenuCommandTitle(std::uint32_t /*command*/, const char* /*title*/) {}            // 21
    virtual void SetMenuCommandText(std::uint32_t /*command*/, const char* /*text*/, std::uint32_t /*flags*/) {}  // 22
    virtual void SetMenuCommandTitleAndShortcut(std::uint32_t /*command*/, const char* /*title*/, std::uint32_t /*key*/) {}  // 23
    virtual void RemoveMenuCommand(std::uint32_t /*command*/) {}                                     // 24
    virtual void InsertMenuCommand(std::uint32_t /*command*/, std::uint32_t /*before*/, const char* /*title*/) {}  // 25
    virtual void InsertMenuSeparator(std::uint32_t /*before*/) {}                                    // 26
    virtual void InsertMenuSeparatorAt(int /*index*/) {}                                             // 27
    virtual void OnDevicesChanged(const LStringList& /*names*/) {}                                   // 28
    virtual void OnDevicesRemoved(const LStringList& /*names*/) {}                                   // 29

    // ---- creation and life ---------------------------------------------------
    // Makes the top-level Qt window (pixels; 0 counts as 1) centred on the
    // screen, with its root view. parentView, when given, receives the
    // window's commands when it routes them on. false when already created.
    bool CreateNativeWindow(int widthPx, int heightPx, std::uint32_t styleMask, bool panel, QWidget* parentView);
    bool CreateNativeWindowResizable(int widthPx, int heightPx, QWidget* parentView);
    // Posts 'wrdy', builds the controls (OnCreate), refreshes them, marks the
    // window ready and shows it when asked.
    void FinishCreate(int placement, bool show);
    void Show(bool show);
    // Tears the native window down; the object stays and may be created again.
    void Destroy();

    bool IsOpen() const override;
    bool IsVisible() const override;
    bool IsActive() const;
    bool IsClosing() const { return closing_.load(std::memory_order_acquire); }
    bool IsReady() const { return ready_; }

    void SetTitle(const char* text);
    void SetClosable(bool closable);

    // ---- commands --------------------------------------------------------------
    // Main thread, at once: OnCommand with detail 0, then UpdateControls when
    // still open and visible.
    void SendCommand(std::uint32_t command);
    // Any thread, through the main thread's queue: false (and nothing queued)
    // when the window has no root view, is closing or the command is negative.
    bool PostCommand(std::uint32_t command);

    QWidget* RootView() const;
    QWidget* NativeWindow() const;
    const char* Name() const { return name_; }

protected:
    // Set while the window runs its own modal loop (dialogs).
    bool modal_ = false;
    std::uint32_t endCode_ = 0;

private:
    friend class LCocoaWindowImpl;
    void HandleCloseBox(bool& accept);

    QPointer<LCocoaWindowContentView> rootView_;
    std::atomic<bool> closing_{false};
    QPointer<LCocoaWindowImpl> cocoaWindow_;
    bool panel_ = false;
    bool topLevel_ = false;
    char name_[260] = {};
    bool ready_ = false;
    float charWidthPixels_ = 8;
    float charHeightPixels_ = 17;
    float charWidthPoints_ = 8;
    float charHeightPoints_ = 17;
    int placementMode_ = 0;
    bool layoutAllowed_ = true;
};

// The window whose root view (or a view inside it) this is; null for none.
LWindow* LGetWindowFromView(QWidget* view);
