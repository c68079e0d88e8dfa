#include "platform/hotkeys/x_key_grabs.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <vector>

#include "platform/hotkeys/key_syms.h"

// Xlib last: its macros (None, Bool, KeyPress...) must not reach Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vd::hotkeys {
namespace {

// The grab's error handler is process-wide; it counts the errors of the
// display being grabbed on while it is installed.
Display* g_grabDisplay = nullptr;
int g_grabErrors = 0;

int CountGrabError(Display* display, XErrorEvent*) {
    if (display == g_grabDisplay) ++g_grabErrors;
    return 0;
}

// Xlib ends the process when a connection breaks unless told otherwise; a
// lost X server only ends the hot keys (the flag is the Impl's "lost").
void NoteConnectionLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

// Xlib's own handler ends the process before the exit handler is asked;
// this one returns, so each display's exit handler decides (Xlib's default
// one still ends the process for connections that set none).
int ReturnFromIOError(Display*) {
    return 0;
}

}  // namespace

struct XKeyGrabs::Impl {
    struct Binding {
        std::uint32_t id;
        std::uint32_t keyValue;
        KeyCode keyCode;  // 0 while the keymap has no key for it
        unsigned modifiers;
        bool down;
    };

    Display* display = nullptr;
    Window root = 0;
    unsigned numLockMask = 0;
    unsigned altMask = Mod1Mask;
    unsigned metaMask = Mod4Mask;
    bool detectableRepeat = false;
    bool lost = false;  // the connection broke: nothing more is read or sent
    std::vector<Binding> bindings;
    std::unique_ptr<QSocketNotifier> notifier;
    Handler handler;
    // Cleared when the object goes, so a handler that deletes it ends the read.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl() {
        *alive = false;
        notifier.reset();
        if (display) XCloseDisplay(display);
    }

    bool Usable() const { return display && !lost; }

    // After a broken connection: no more reading, every binding gone.
    void Abandon() {
        notifier.reset();
        bindings.clear();
    }

    unsigned MaskOfKeySym(KeySym sym) const {
        unsigned mask = 0;
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return 0;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == sym) mask |= 1u << modifier;
            }
        XFreeModifiermap(map);
        return mask;
    }

    void ReadModifiers() {
        numLockMask = MaskOfKeySym(XK_Num_Lock);
        if (unsigned alt = MaskOfKeySym(XK_Alt_L)) altMask = alt;
        if (unsigned super = MaskOfKeySym(XK_Super_L)) metaMask = super;
    }

    // The modifiers that tell bindings apart: all but Caps Lock and Num Lock.
    unsigned Significant() const {
        return (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~numLockMask;
    }

    unsigned ModifiersOf(std::uint32_t keyValue) const {
        unsigned mods = 0;
        if (keyValue & kKeyCommandBit) mods |= ControlMask;
        if (keyValue & kKeyShiftBit) mods |= ShiftMask;
        if (keyValue & kKeyOptionBit) mods |= altMask;
        if (keyValue & kKeyControlBit) mods |= metaMask;
        return mods;
    }

    // Every Caps Lock and Num Lock state of the combination.
    std::vector<unsigned> Variants(unsigned mods) const {
        std::vector<unsigned> all = {mods, mods | LockMask};
        if (numLockMask) {
            all.push_back(mods | numLockMask);
            all.push_back(mods | numLockMask | LockMask);
        }
        return all;
    }

    void Ungrab(const Binding& binding) {
        if (lost) return;
        g_grabDisplay = display;
        XErrorHandler previous = XSetErrorHandler(CountGrabError);
        for (unsigned mods : Variants(binding.modifiers))
            XUngrabKey(display, binding.keyCode, mods, root);
        XSync(display, False);
        XSetErrorHandler(previous);
        g_grabDisplay = nullptr;
    }

    // Grabs every Caps Lock and Num Lock state of the binding; false (and
    // nothing grabbed) when the server refuses one.
    bool GrabVariants(const Binding& binding) {
        g_grabDisplay = display;
        g_grabErrors = 0;
        XErrorHandler previous = XSetErrorHandler(CountGrabError);
        for (unsigned mods : Variants(binding.modifiers))
            XGrabKey(display, binding.keyCode, mods, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        XSetErrorHandler(previous);
        g_grabDisplay = nullptr;
        if (g_grabErrors == 0) return true;
        Ungrab(binding);
        return false;
    }

    KeyCode KeyCodeOf(std::uint32_t keyValue) const {
        const KeySym sym = KeySymOfKeyValue(keyValue);  // X and xkbcommon number keysyms alike
        return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    }

    // The keyboard layout changed: each binding's key may sit elsewhere now.
    void GrabAgain() {
        for (Binding& binding : bindings)
            if (binding.keyCode != 0) Ungrab(binding);
        ReadModifiers();
        for (Binding& binding : bindings) {
            binding.keyCode = KeyCodeOf(binding.keyValue);
            binding.modifiers = ModifiersOf(binding.keyValue);
            binding.down = false;
            if (binding.keyCode != 0 && !GrabVariants(binding)) binding.keyCode = 0;
        }
    }

    void ScheduleDrain() {
        // XSync may have moved events into Xlib's queue without the socket
        // showing anything more to read.
        if (Usable() && XEventsQueued(display, QueuedAlready) > 0)
            QTimer::singleShot(0, notifier.get(), [this] { Drain(); });
    }

    // A release followed at once by a press of the same key at the same time
    // is the server's auto-repeat (when it cannot be made detectable).
    bool IsRepeatRelease(const XKeyEvent& release) {
        if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type != KeyPress || next.xkey.keycode != release.keycode || next.xkey.time != release.time)
            return false;
        XNextEvent(display, &next);
        return true;
    }

    void Drain() {
        std::weak_ptr<bool> guard = alive;
        while (!lost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                if (event.xmapping.request != MappingPointer) GrabAgain();
                continue;
            }
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            const bool pressed = event.type == KeyPress;
            if (!pressed && !detectableRepeat && IsRepeatRelease(event.xkey)) continue;
            const unsigned state = event.xkey.state & Significant();
            std::uint32_t id = 0;
            bool deliver = false;
            for (Binding& binding : bindings) {
                if (binding.keyCode == 0 || binding.keyCode != event.xkey.keycode) continue;
                // A release ends the press of its key whatever modifiers were let go first.
                if (pressed ? binding.modifiers != state : !binding.down) continue;
                // A held key repeats its press: only the first one counts.
                deliver = pressed != binding.down;
                binding.down = pressed;
                id = binding.id;
                break;
            }
            if (!deliver || !handler) continue;
            handler(id, pressed);
            if (guard.expired() || !*guard.lock()) return;
        }
        if (lost) Abandon();
    }
};

XKeyGrabs::XKeyGrabs(Handler handler)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = std::move(handler);
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    Display* display = XOpenDisplay(name);
    if (!display) return;
    m_impl->display = display;
    XSetIOErrorHandler(ReturnFromIOError);
    XSetIOErrorExitHandler(display, NoteConnectionLost, &m_impl->lost);
    m_impl->root = DefaultRootWindow(display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_impl->detectableRepeat = supported == True;
    m_impl->ReadModifiers();
    m_impl->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    Impl* impl = m_impl.get();
    QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, [impl] { impl->Drain(); });
    XSync(display, False);
    m_impl->ScheduleDrain();
}

XKeyGrabs::~XKeyGrabs() {
    ReleaseAll();
}

bool XKeyGrabs::IsAvailable() const {
    return m_impl->Usable();
}

std::string XKeyGrabs::UnavailableReason() const {
    if (m_impl->Usable()) return {};
    return m_impl->display ? "System-wide hot keys are not available: the connection to the X display was lost."
                           : "System-wide hot keys are not available: there is no X display.";
}

GrabResult XKeyGrabs::Grab(std::uint32_t id, std::uint32_t keyValue, const std::string& /*description*/) {
    Release(id);
    if (!m_impl->Usable()) {
        m_lastError = UnavailableReason();
        return GrabResult::kNotAvailable;
    }
    const KeyCode keyCode = m_impl->KeyCodeOf(keyValue);
    if (keyCode == 0) {
        m_lastError = "The hot key names no key of the current keyboard layout.";
        return GrabResult::kNoKey;
    }
    const Impl::Binding binding{id, keyValue, keyCode, m_impl->ModifiersOf(keyValue), false};
    const bool refused = !m_impl->GrabVariants(binding);
    if (refused)
        m_lastError = "Another program already uses this key combination as its hot key.";
    else
        m_impl->bindings.push_back(binding);
    m_impl->ScheduleDrain();
    return refused ? GrabResult::kRefused : GrabResult::kGrabbed;
}

void XKeyGrabs::Release(std::uint32_t id) {
    auto& bindings = m_impl->bindings;
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        if (it->id != id) continue;
        const Impl::Binding binding = *it;
        bindings.erase(it);
        // Another binding may share the combination (two entries, one key).
        bool shared = binding.keyCode == 0;
        for (const Impl::Binding& other : bindings)
            shared = shared || (other.keyCode == binding.keyCode && other.modifiers == binding.modifiers);
        if (!shared) m_impl->Ungrab(binding);
        return;
    }
}

void XKeyGrabs::ReleaseAll() {
    while (!m_impl->bindings.empty())
        Release(m_impl->bindings.front().id);
}

}  // namespace vd::hotkeys
