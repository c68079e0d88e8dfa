// LWindowEvents: what the native side of a window asks of and tells the
// LWindow behind it, and the command ids and style bits both sides share.
//
// The native side is the Qt window (cocoa_window.h), its controller
// (window_manager.h), the views' event handling (view_base.h) and the
// delivery of commands (view_commands.h). It sits beneath LWindow: it holds
// a window as this interface (through its anchor, associated_data.h) and
// never needs window.h. LWindow implements every operation; the queries are
// final there, so calls on an LWindow stay direct.
//
// Main thread only, as LWindow.
#pragma once

#include <QRectF>

#include <cstdint>

#include "foundation/main_thread_handoff.h"

class LCocoaWindowImpl;
class LWindowAnchor;
class QWidget;
struct BubbleTip;

// Command ids: four-character codes read as big-endian numbers.
constexpr std::uint32_t LFourCharCode(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
constexpr std::uint32_t kCommandOK = LFourCharCode("ok  ");
constexpr std::uint32_t kCommandCancel = LFourCharCode("not!");
constexpr std::uint32_t kCommandHelp = LFourCharCode("ahlp");
constexpr std::uint32_t kCommandWindowReady = LFourCharCode("wrdy");
constexpr std::uint32_t kCommandPreferences = LFourCharCode("pref");
constexpr std::uint32_t kCommandQuit = LFourCharCode("quit");
constexpr std::uint32_t kCommandBack = LFourCharCode("Back");
constexpr std::uint32_t kCommandFinish = LFourCharCode("fin!");
constexpr std::uint32_t kCommandToggleToolbar = 9500;
constexpr std::uint32_t kNoCommand = 0xFFFFFFFFu;

// Style bits of a native window.
constexpr std::uint32_t kWindowStyleTitled = 1;
constexpr std::uint32_t kWindowStyleClosable = 2;
constexpr std::uint32_t kWindowStyleMiniaturizable = 4;
constexpr std::uint32_t kWindowStyleResizable = 8;

class LWindowEvents : public LWindowHandle {
public:
    // ---- what the window is (see LWindow for each) ---------------------------
    virtual LWindowAnchor* Anchor() = 0;
    virtual bool IsReady() const = 0;
    virtual bool IsTopLevel() const = 0;
    virtual QWidget* RootView() const = 0;
    virtual LCocoaWindowImpl* CocoaWindow() const = 0;
    virtual LWindowEvents* ParentWindow() const = 0;
    virtual double GetScaleFactor() const = 0;
    virtual int ToolbarHeight() const = 0;
    virtual void GetSize(int& width, int& height) const = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    virtual QRectF PixelRectToFrame(int x, int y, int width, int height, bool flip) const = 0;
    virtual bool PostCommand(std::uint32_t command) = 0;
    virtual BubbleTip& GetBubbleTip() = 0;
    virtual void HideBubbleTip(BubbleTip& tip) = 0;

    // ---- what happens to the native window ------------------------------------
    virtual bool CanClose() = 0;
    virtual void Cancel() = 0;
    virtual void OnRestore() = 0;
    virtual void OnMinimize() = 0;
    virtual void OnActivate() = 0;
    virtual void OnDeactivate() = 0;

    // ---- the controller's (window_manager.h) ------------------------------------
    // The character metrics of the window's font (pixels, then points).
    virtual void SetCharacterMetrics(float widthPixels, float heightPixels, float widthPoints, float heightPoints) = 0;
    // Off while the resize handler lays the window out.
    virtual void SetLayoutAllowed(bool allowed) = 0;

protected:
    LWindowEvents() = default;
    ~LWindowEvents() override = default;
};
