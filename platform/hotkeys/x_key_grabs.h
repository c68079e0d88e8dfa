// System-wide hot keys on X11: passive key grabs on the root window, made
// through the program's own display connection (not Qt's), so a binding acts
// while another program has the focus.
//
// A binding is a key value in the program's terms: the character in bits
// 0-15 (upper case for letters), modifier bits 0x10000 Command (Ctrl here),
// 0x20000 Shift, 0x80000 Option (Alt), 0x100000 Control (Meta, the Super
// key), and in bits 24-31 the Mac virtual key code of a key without a
// character (Return, Escape, function keys...). The key is found in the X
// server's current keymap, and found again when the keyboard layout changes. Each binding is grabbed once for every state of
// Caps Lock and Num Lock, so neither stops it (the Caps Lock bit 0x40000 of a
// key value is therefore not needed and is ignored). Auto-repeat is made
// detectable, so a held key gives one press and one release.
//
// Events are read through a QSocketNotifier on the display connection and
// handed to the handler with the binding's id. Without an X display (no
// DISPLAY, Wayland without XWayland) nothing is grabbed and every Grab
// answers kNotAvailable; when the connection breaks (the X server went
// away) the hot keys end and the program goes on (Xlib's fatal-error handler
// is replaced process-wide by one that returns, so each connection's own
// exit handler decides).
//
// Main thread only (the notifier lives in the thread's event loop; the X
// error handler used while grabbing is process-wide).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vd::hotkeys {

enum class GrabResult {
    kGrabbed,
    kNotAvailable,  // no X display
    kNoKey,         // the key value names no key the server's keymap has
    kRefused,       // another client holds the combination
};

class XKeyGrabs {
public:
    // pressed: true for a press, false for the release.
    using Handler = std::function<void(std::uint32_t id, bool pressed)>;

    // Opens a connection to $DISPLAY; without one the object is inert.
    explicit XKeyGrabs(Handler handler);
    ~XKeyGrabs();
    XKeyGrabs(const XKeyGrabs&) = delete;
    XKeyGrabs& operator=(const XKeyGrabs&) = delete;

    bool IsAvailable() const;
    // Grabs the key value under id; an earlier grab of the same id is
    // released first. A key value of 0 gives kNoKey. When the server refuses
    // one of the combinations, none of them stays grabbed.
    GrabResult Grab(std::uint32_t id, std::uint32_t keyValue);
    // Releases the id's grab; nothing when it has none.
    void Release(std::uint32_t id);
    void ReleaseAll();
    // Why the last Grab failed, in words for the user.
    const std::string& LastError() const { return m_lastError; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;
};

}  // namespace vd::hotkeys
