// The desktop's service for system-wide hot keys, as the program uses it:
// bind a key value under an id, hear its presses and releases while another
// program has the focus, release it again. Each backend (the desktop portal's
// global shortcuts, X grabs) implements this interface; OpenHotKeyService
// (open_hot_key_service.h) chooses one for the desktop.
//
// Key values are the program's own (see key_syms.h). Main thread only: the
// services read their events through the thread's Qt event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd::hotkeys {

enum class GrabResult {
    kGrabbed,       // bound (a portal may still refuse it later: see the notices)
    kNotAvailable,  // no service for hot keys
    kNoKey,         // the key value names no key
    kRefused,       // another client holds the combination
};

enum class Backend {
    kDesktopPortal,
    kXGrabs,
    kNone,
};

class HotKeyService {
public:
    // pressed: true for a press, false for the release.
    using Handler = std::function<void(std::uint32_t id, bool pressed)>;
    // Something that happened later than the call it concerns (a binding the
    // desktop did not take), in words for the debug log.
    using NoticeHandler = std::function<void(const std::string& text)>;

    virtual ~HotKeyService() = default;
    HotKeyService(const HotKeyService&) = delete;
    HotKeyService& operator=(const HotKeyService&) = delete;

    virtual Backend Kind() const = 0;
    virtual bool IsAvailable() const = 0;
    // Binding may ask the user (the portal's desktop shows its question):
    // bindings are better kept than released and bound again.
    virtual bool BindingAsksTheUser() const { return false; }
    // Why no hot key can be bound; "" while IsAvailable().
    virtual std::string UnavailableReason() const = 0;
    // Binds the key value under id, first releasing the id's earlier
    // binding. description names the command for the desktop's own lists.
    virtual GrabResult Grab(std::uint32_t id, std::uint32_t keyValue, const std::string& description) = 0;
    GrabResult Grab(std::uint32_t id, std::uint32_t keyValue) { return Grab(id, keyValue, {}); }
    // Releases the id's binding; nothing when it has none.
    virtual void Release(std::uint32_t id) = 0;
    virtual void ReleaseAll() = 0;
    // Why the last Grab failed, in words for the user.
    const std::string& LastError() const { return m_lastError; }

protected:
    HotKeyService() = default;
    std::string m_lastError;
};

}  // namespace vd::hotkeys
