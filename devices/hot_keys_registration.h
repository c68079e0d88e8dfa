// Registration of the hot-key bindings with the desktop and delivery of their
// presses, through the hot-key service of platform/hotkeys (the desktop
// portal's global shortcuts, else X key grabs).
//
// LHotKeyEventHandlerAppLevel: one per process, made by the main window when
// it starts; it keeps the registrations (client, ordinal, serial, key) and
// hands each press and release to the client that registered it.
// LHotKeyClient: a receiver of hot keys (the main window is the one client).
// LHotKeyCommandClient: the client that turns a press into the entry's
// command (1-22, kLHotKeyCommandNames) for an LHotKeyCommandListener, which
// the main dialog implements.
//
// Without a service for hot keys registration reports kLHotKeyNotAvailable
// and LHotKeysUnavailableReason says why. A combination another program
// holds counts as not registered for that binding alone; the others still
// work. What the desktop portal decides later (a binding it did not take)
// goes to the debug log. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace vd::hotkeys {
class HotKeyService;
enum class Backend;
}  // namespace vd::hotkeys

class LHotKeyClient;

enum LHotKeyRegistration : int {
    kLHotKeyRegistered = 0,
    kLHotKeyNotAvailable = 1,  // no service for hot keys on this desktop
    kLHotKeyNoKey = 2,         // the key value is 0 or names no key
    kLHotKeyRefused = 3,       // another program holds the combination
};

class LHotKeyEventHandlerAppLevel {
public:
    LHotKeyEventHandlerAppLevel();
    ~LHotKeyEventHandlerAppLevel();
    LHotKeyEventHandlerAppLevel(const LHotKeyEventHandlerAppLevel&) = delete;
    LHotKeyEventHandlerAppLevel& operator=(const LHotKeyEventHandlerAppLevel&) = delete;

    // False without a service for hot keys.
    bool IsAvailable() const;
    // Why no hot key can be registered; "" while IsAvailable().
    std::string UnavailableReason() const;
    // The service chosen when the handler was made.
    vd::hotkeys::Backend Backend() const;
    vd::hotkeys::HotKeyService& Service() const { return *m_service; }
    // Registers the key under (client, ordinal), first dropping that pair's
    // earlier registration. A key of 0 registers nothing (kLHotKeyNoKey).
    // description names the command in the desktop's own lists.
    LHotKeyRegistration Register(LHotKeyClient* client, std::uint32_t ordinal, std::uint64_t key,
                                 const std::string& description = {});
    // Drops the pair's registration; nothing when it has none.
    void Unregister(LHotKeyClient* client, std::uint32_t ordinal);
    // Drops every registration of the client.
    void UnregisterClient(LHotKeyClient* client);
    // Why the last Register that failed did, for the user.
    const LKeptResult& Result() const { return m_result; }
    std::size_t RegistrationCount() const { return m_nodes.size(); }
    // While paused presses and releases reach no client.
    void SetPaused(bool paused) { m_paused = paused; }

private:
    struct Node {
        LHotKeyClient* client;
        std::uint32_t ordinal;
        std::uint32_t serial;
        std::uint64_t key;
    };
    void Deliver(std::uint32_t serial, bool pressed);
    // Keeps the service's reason as the failure of a Register; gives why.
    LHotKeyRegistration Refused(LHotKeyRegistration why);
    void Drop(std::list<Node>::iterator node);

    std::unique_ptr<vd::hotkeys::HotKeyService> m_service;
    std::list<Node> m_nodes;  // newest first
    std::uint32_t m_serial = 0;
    LKeptResult m_result;
    bool m_paused = false;
};

// What RegisterAll did.
struct LHotKeyRegisterReport {
    bool available = true;
    int registered = 0;
    // Ordinals of entries with a key that could not be registered.
    std::vector<std::uint32_t> notRegistered;
};

class LHotKeyClient {
public:
    explicit LHotKeyClient(LHotKeyEventHandlerAppLevel* handler)
        : m_handler(handler) {}
    // Drops whatever the client still has registered.
    virtual ~LHotKeyClient();
    LHotKeyClient(const LHotKeyClient&) = delete;
    LHotKeyClient& operator=(const LHotKeyClient&) = delete;

    virtual void OnHotKeyPressed(std::uint32_t ordinal) = 0;
    virtual void OnHotKeyReleased(std::uint32_t ordinal) = 0;

    // Registers the "Key" of every entry of the settings under its ordinal;
    // entries without a key keep their ordinal and register nothing.
    LHotKeyRegisterReport RegisterAll();
    // Unregisters every ordinal of the settings' walk, and anything else the
    // client still holds (entries removed since RegisterAll).
    void UnregisterAll();
    // While the settings may change (the Preferences are open) no hot key
    // acts: the keys are given back to the desktop, or, where binding them
    // again would make the desktop ask the user again, kept but muted.
    void Suspend();
    // Registers the keys of the settings as they are now ("Enabled"
    // included); keys the desktop already holds are not asked for again.
    void Resume();
    LHotKeyEventHandlerAppLevel* Handler() const { return m_handler; }

private:
    LHotKeyEventHandlerAppLevel* m_handler;
};

// Why system-wide hot keys cannot be set on this desktop, in words for the
// user; "" when they can. Asks the handler of the process when there is one,
// else looks at the desktop as a new handler would.
std::string LHotKeysUnavailableReason();

// The command that switches the hot keys on and off: flips "Hotkey" /
// "Enabled" (an empty value counts as on, so it becomes "0") and registers
// or unregisters the client's hot keys to match. Returns the new state; the
// old one when the settings could not be written (nothing changes then).
bool LHotKeysToggle(LHotKeyClient& client);

// Receives the command of a hot key (1-22) as it is pressed and released.
class LHotKeyCommandListener {
public:
    virtual void OnHotKeyCommand(int command, bool pressed) = 0;

protected:
    ~LHotKeyCommandListener() = default;
};

class LHotKeyCommandClient : public LHotKeyClient {
public:
    LHotKeyCommandClient(LHotKeyEventHandlerAppLevel* handler, LHotKeyCommandListener* listener)
        : LHotKeyClient(handler),
          m_listener(listener) {}

    void OnHotKeyPressed(std::uint32_t ordinal) override { Forward(ordinal, true); }
    void OnHotKeyReleased(std::uint32_t ordinal) override { Forward(ordinal, false); }

private:
    void Forward(std::uint32_t ordinal, bool pressed);
    LHotKeyCommandListener* m_listener;
};
