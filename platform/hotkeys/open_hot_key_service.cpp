#include "platform/hotkeys/open_hot_key_service.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/hotkeys/portal_shortcuts.h"
#include "platform/hotkeys/x_key_grabs.h"

namespace vd::hotkeys {
namespace {

// What a desktop without either service gets: every Grab says why.
class NoHotKeys final : public HotKeyService {
public:
    explicit NoHotKeys(std::string reason)
        : m_reason(std::move(reason)) {}

    Backend Kind() const override { return Backend::kNone; }
    bool IsAvailable() const override { return false; }
    std::string UnavailableReason() const override { return m_reason; }
    using HotKeyService::Grab;
    GrabResult Grab(std::uint32_t, std::uint32_t, const std::string&) override {
        m_lastError = m_reason;
        return GrabResult::kNotAvailable;
    }
    void Release(std::uint32_t) override {}
    void ReleaseAll() override {}

private:
    std::string m_reason;
};

bool EnvironmentSays(const char* name, const char* value = nullptr) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    return !value || std::strcmp(text, value) == 0;
}

// X grabs through XWayland only see the keys typed into X programs: on a
// Wayland desktop they would be hot keys that mostly do nothing.
bool WaylandSession() {
    return EnvironmentSays("WAYLAND_DISPLAY") || EnvironmentSays("XDG_SESSION_TYPE", "wayland");
}

}  // namespace

std::unique_ptr<HotKeyService> OpenHotKeyService(HotKeyService::Handler handler, HotKeyService::NoticeHandler notices) {
    if (PortalShortcuts::Present()) return std::make_unique<PortalShortcuts>(std::move(handler), std::move(notices));
    if (WaylandSession())
        return std::make_unique<NoHotKeys>(
            "Hot-keys cannot be set: this Wayland desktop has no global shortcuts portal.");
    auto grabs = std::make_unique<XKeyGrabs>(std::move(handler));
    if (grabs->IsAvailable()) return grabs;
    return std::make_unique<NoHotKeys>("Hot-keys cannot be set: there is no X display and no global shortcuts portal.");
}

}  // namespace vd::hotkeys
