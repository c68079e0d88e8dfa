/*
 * Connects the settings' hot-key entries to the platform hot-key service. The handler owns the
 * service and a list of nodes, each tying a client and an entry ordinal to the serial it grabbed
 * the key under. The service reports presses by serial, and Deliver maps them back to the client's
 * OnHotKeyPressed or OnHotKeyReleased with the ordinal. Clients register every entry from the
 * settings through RegisterAll and give them back through UnregisterAll. Suspend and Resume
 * bracket the time the settings are being edited.
 */
#include "devices/hot_keys_registration.h"

#include "devices/hot_keys.h"
#include "foundation/debug_log.h"
#include "platform/hotkeys/open_hot_key_service.h"

namespace {

// The handler of the process (the main window's), for the Preferences.
LHotKeyEventHandlerAppLevel* g_processHandler = nullptr;

}  // namespace

LHotKeyEventHandlerAppLevel::LHotKeyEventHandlerAppLevel()
    : m_service(vd::hotkeys::OpenHotKeyService(
          [this](std::uint32_t serial, bool pressed) { Deliver(serial, pressed); },
          [](const std::string& text) { LDebugLog::Program().WriteJoined("Hot keys: %s", text.c_str()); })) {
    // Only the first handler made becomes the process handler; later ones never replace it.
    if (!g_processHandler) g_processHandler = this;
}

LHotKeyEventHandlerAppLevel::~LHotKeyEventHandlerAppLevel() {
    // Clears the process handler only if it is this one, so LHotKeysUnavailableReason never calls
    // into a destroyed handler.
    if (g_processHandler == this) g_processHandler = nullptr;
}

bool LHotKeyEventHandlerAppLevel::IsAvailable() const {
    return m_service->IsAvailable();
}

std::string LHotKeyEventHandlerAppLevel::UnavailableReason() const {
    return m_service->UnavailableReason();
}

vd::hotkeys::Backend LHotKeyEventHandlerAppLevel::Backend() const {
    return m_service->Kind();
}

LHotKeyRegistration LHotKeyEventHandlerAppLevel::Register(LHotKeyClient* client, std::uint32_t ordinal,
                                                          std::uint64_t key, const std::string& description) {
    // Returns before Unregister, so a key of 0 leaves the pair's earlier registration in place.
    if (key == 0) return kLHotKeyNoKey;
    Unregister(client, ordinal);
    // Each grab gets a new serial, so a press that arrives late for a released grab matches no
    // node.
    const std::uint32_t serial = ++m_serial;
    // Key values are 32 bits wide; the settings' 64-bit field keeps none above.
    switch (m_service->Grab(serial, static_cast<std::uint32_t>(key), description)) {
    case vd::hotkeys::GrabResult::kGrabbed:
        // A node is stored only for a key the service actually took; any failure leaves the pair
        // with no registration.
        m_nodes.push_front({client, ordinal, serial, key});
        return kLHotKeyRegistered;
    case vd::hotkeys::GrabResult::kNotAvailable: return Refused(kLHotKeyNotAvailable);
    case vd::hotkeys::GrabResult::kNoKey: return Refused(kLHotKeyNoKey);
    case vd::hotkeys::GrabResult::kRefused: break;
    }
    return Refused(kLHotKeyRefused);
}

LHotKeyRegistration LHotKeyEventHandlerAppLevel::Refused(LHotKeyRegistration why) {
    // Keeps the service's own words so that Result() can tell the user why the grab failed.
    m_result = LKeptResult(LFailText(m_service->LastError().c_str()));
    return why;
}

void LHotKeyEventHandlerAppLevel::Drop(std::list<Node>::iterator node) {
    // The grab is released with the service before the node is erased, while its serial is still
    // known.
    m_service->Release(node->serial);
    m_nodes.erase(node);
}

void LHotKeyEventHandlerAppLevel::Unregister(LHotKeyClient* client, std::uint32_t ordinal) {
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->client == client && it->ordinal == ordinal) {
            Drop(it);
            return;
        }
    }
}

void LHotKeyEventHandlerAppLevel::UnregisterClient(LHotKeyClient* client) {
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        // Saves the next position first because Drop erases the current node and makes its
        // iterator invalid.
        auto next = std::next(it);
        if (it->client == client) Drop(it);
        it = next;
    }
}

void LHotKeyEventHandlerAppLevel::Deliver(std::uint32_t serial, bool pressed) {
    // While paused, presses are dropped rather than queued.
    if (m_paused) return;
    for (const Node& node : m_nodes) {
        if (node.serial != serial) continue;
        // The client may unregister from inside its handler: copy first.
        LHotKeyClient* client = node.client;
        const std::uint32_t ordinal = node.ordinal;
        if (pressed)
            client->OnHotKeyPressed(ordinal);
        else
            client->OnHotKeyReleased(ordinal);
        // Stops at the first match without touching the list again, because the handler may have
        // erased this node or others.
        return;
    }
}

LHotKeyClient::~LHotKeyClient() {
    if (m_handler) m_handler->UnregisterClient(this);
}

LHotKeyRegisterReport LHotKeyClient::RegisterAll() {
    LHotKeyRegisterReport report;
    // available is false without a handler; the entries with keys are still walked and each one
    // lands in notRegistered.
    report.available = m_handler && m_handler->IsAvailable();
    for (LHotKeyIterator it; it.Next();) {
        const std::uint32_t key = it.Key();
        // Entries without a key are left out of both the count and notRegistered.
        if (key == 0) continue;
        const int command = it.Command();
        // A command number outside 1 .. 22 gives an empty description rather than an index past
        // the name table.
        const char* name = command > 0 && command < kLHotKeyCommandCount ? kLHotKeyCommandNames[command] : "";
        if (m_handler && m_handler->Register(this, it.Ordinal(), key, name) == kLHotKeyRegistered)
            ++report.registered;
        else
            report.notRegistered.push_back(it.Ordinal());
    }
    return report;
}

void LHotKeyClient::UnregisterAll() {
    if (!m_handler) return;
    for (LHotKeyIterator it; it.Next();)
        m_handler->Unregister(this, it.Ordinal());
    // Catches nodes whose ordinals the walk no longer reaches, such as entries removed since they
    // were registered.
    m_handler->UnregisterClient(this);
}

std::string LHotKeysUnavailableReason() {
    if (g_processHandler) return g_processHandler->UnavailableReason();
    // With no handler, a short-lived service with no callbacks is opened just to ask for its
    // reason.
    return vd::hotkeys::OpenHotKeyService({})->UnavailableReason();
}

void LHotKeyClient::Suspend() {
    if (!m_handler) return;
    // Where a new binding would make the desktop ask the user again, the keys stay held and only
    // delivery is muted.
    if (m_handler->Service().BindingAsksTheUser())
        m_handler->SetPaused(true);
    else
        UnregisterAll();
}

void LHotKeyClient::Resume() {
    if (!m_handler) return;
    // Dropped and registered in one go: a service that binds a whole set at
    // once sees only the difference.
    UnregisterAll();
    if (LHotKeysEnabled()) RegisterAll();
    // Delivery is turned back on only after the new set is registered.
    m_handler->SetPaused(false);
}

bool LHotKeysToggle(LHotKeyClient& client) {
    const bool enable = !LHotKeysEnabled();
    // On a failed write the old state, !enable, is returned and the registrations are left as they
    // were.
    if (!LHotKeysSetEnabled(enable)) return !enable;
    if (enable)
        client.RegisterAll();
    else
        client.UnregisterAll();
    return enable;
}

void LHotKeyCommandClient::Forward(std::uint32_t ordinal, bool pressed) {
    // The ordinal is turned back into a command through a fresh walk of the settings, so it
    // follows the list as it is now.
    const int command = LHotKeyGetCommand(ordinal);
    // Command 0, an out-of-range number or a missing listener means the press is dropped.
    if (command >= 1 && command < kLHotKeyCommandCount && m_listener) m_listener->OnHotKeyCommand(command, pressed);
}
