// System-wide hot keys on X11: passive key grabs on the root window, made
// through the program's own display connection (not Qt's), so a binding acts
// while another program has the focus.
//
// A binding is a key value in the program's terms (key_syms.h). The key is
// found in the X server's current keymap, and found again when the keyboard
// layout changes. Each binding is grabbed once for every state of Caps Lock
// and Num Lock, so neither stops it (the Caps Lock bit 0x40000 of a key value
// is therefore not needed and is ignored). Auto-repeat is made detectable, so
// a held key gives one press and one release.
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
#include <memory>
#include <string>

#include "platform/hotkeys/hot_key_service.h"

namespace vd::hotkeys {

class XKeyGrabs final : public HotKeyService {
public:
    // Opens a connection to $DISPLAY; without one the object is inert.
    explicit XKeyGrabs(Handler handler);
    ~XKeyGrabs() override;

    Backend Kind() const override { return Backend::kXGrabs; }
    bool IsAvailable() const override;
    std::string UnavailableReason() const override;
    // Grabs the key value under id; an earlier grab of the same id is
    // released first. A key value of 0, or one whose key the server's keymap
    // lacks, gives kNoKey. When the server refuses one of the combinations,
    // none of them stays grabbed. X has no use for the description.
    using HotKeyService::Grab;
    GrabResult Grab(std::uint32_t id, std::uint32_t keyValue, const std::string& description) override;
    void Release(std::uint32_t id) override;
    void ReleaseAll() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vd::hotkeys
