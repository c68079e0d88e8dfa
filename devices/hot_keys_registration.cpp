#include "devices/hot_keys_registration.h"

#include "devices/hot_keys.h"
#include "platform/hotkeys/x_key_grabs.h"

LHotKeyEventHandlerAppLevel::LHotKeyEventHandlerAppLevel()
    : m_grabs(std::make_unique<vd::hotkeys::XKeyGrabs>(
          [this](std::uint32_t serial, bool pressed) { Deliver(serial, pressed); })) {}

LHotKeyEventHandlerAppLevel::~LHotKeyEventHandlerAppLevel() = default;

bool LHotKeyEventHandlerAppLevel::IsAvailable() const {
    return m_grabs->IsAvailable();
}

LHotKeyRegistration LHotKeyEventHandlerAppLevel::Register(LHotKeyClient* client, std::uint32_t ordinal,
                                                          std::uint64_t key) {
    if (key == 0) return kLHotKeyNoKey;
    Unregister(client, ordinal);
    const std::uint32_t serial = ++m_serial;
    // Key values are 32 bits wide; the settings' 64-bit field keeps none above.
    switch (m_grabs->Grab(serial, static_cast<std::uint32_t>(key))) {
    case vd::hotkeys::GrabResult::kGrabbed:
        m_nodes.push_front({client, ordinal, serial, key});
        return kLHotKeyRegistered;
    case vd::hotkeys::GrabResult::kNotAvailable: m_lastError = m_grabs->LastError(); return kLHotKeyNotAvailable;
    case vd::hotkeys::GrabResult::kNoKey: m_lastError = m_grabs->LastError(); return kLHotKeyNoKey;
    case vd::hotkeys::GrabResult::kRefused: break;
    }
    m_lastError = m_grabs->LastError();
    return kLHotKeyRefused;
}

void LHotKeyEventHandlerAppLevel::Drop(std::list<Node>::iterator node) {
    m_grabs->Release(node->serial);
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
        auto next = std::next(it);
        if (it->client == client) Drop(it);
        it = next;
    }
}

void LHotKeyEventHandlerAppLevel::Deliver(std::uint32_t serial, bool pressed) {
    for (const Node& node : m_nodes) {
        if (node.serial != serial) continue;
        // The client may unregister from inside its handler: copy first.
        LHotKeyClient* client = node.client;
        const std::uint32_t ordinal = node.ordinal;
        if (pressed)
            client->OnHotKeyPressed(ordinal);
        else
            client->OnHotKeyReleased(ordinal);
        return;
    }
}

LHotKeyClient::~LHotKeyClient() {
    if (m_handler) m_handler->UnregisterClient(this);
}

LHotKeyRegisterReport LHotKeyClient::RegisterAll() {
    LHotKeyRegisterReport report;
    report.available = m_handler && m_handler->IsAvailable();
    for (LHotKeyIterator it; it.Next();) {
        const std::uint32_t key = it.Key();
        if (key == 0) continue;
        if (m_handler && m_handler->Register(this, it.Ordinal(), key) == kLHotKeyRegistered)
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
    m_handler->UnregisterClient(this);
}

bool LHotKeysToggle(LHotKeyClient& client) {
    const bool enable = !LHotKeysEnabled();
    if (!LHotKeysSetEnabled(enable)) return !enable;
    if (enable)
        client.RegisterAll();
    else
        client.UnregisterAll();
    return enable;
}

void LHotKeyCommandClient::Forward(std::uint32_t ordinal, bool pressed) {
    const int command = LHotKeyGetCommand(ordinal);
    if (command >= 1 && command < kLHotKeyCommandCount && m_listener) m_listener->OnHotKeyCommand(command, pressed);
}
