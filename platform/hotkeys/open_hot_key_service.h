// Which hot-key service this desktop gets. OpenHotKeyService chooses once:
// the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts
// over the session bus) where the desktop has them; else passive key grabs on
// the X display; else none, and UnavailableReason() says why in words for the
// user (a Wayland desktop without the portal lets no program take a key for
// itself; X grabs through XWayland would only see keys typed into X programs).
//
// Main thread only, as the services themselves (hot_key_service.h).
#pragma once

#include <memory>

#include "platform/hotkeys/hot_key_service.h"

namespace vd::hotkeys {

// The desktop portal's global shortcuts, else X grabs, else a service that
// binds nothing and says why.
std::unique_ptr<HotKeyService> OpenHotKeyService(HotKeyService::Handler handler,
                                                 HotKeyService::NoticeHandler notices = {});

}  // namespace vd::hotkeys
