// System-wide hot keys through the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts on org.freedesktop.portal.Desktop,
// session bus): the way a Wayland desktop lets a program have keys of its
// own, and the desktop's own way on X where it has it.
//
// The portal binds a whole set of shortcuts to a session at once, and a
// session only once, so Grab and Release only change the set the program
// wants; once the calls of one turn of the event loop are done, a set that
// differs from the one the portal was last asked for goes to a new session
// (the old one is closed). Sending the same set again asks nothing, so
// unregistering and registering everything at once does not make the
// desktop ask the user again; the session's token and the shortcuts' names
// stay the same from one session and one run to the next, so a desktop that
// remembers what the user agreed to need not ask again for the same keys.
// Each shortcut is named after its key value and carries the key as its
// preferred trigger (key_syms.h) and the command as its description; the
// desktop may show both to the user, who may still decline a shortcut or
// give it another key. A binding the desktop did
// not take, or a session it refused or closed, is reported to the notice
// handler: Grab itself cannot know (it answers kGrabbed for a key that has a
// trigger).
//
// Activated and Deactivated of the current session become presses and
// releases of the binding (of the oldest id when two share a key); signals
// are taken only from the portal's owner of the bus name. Main thread only.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/hotkeys/hot_key_service.h"

namespace vd::hotkeys {

class PortalShortcuts final : public QObject, public HotKeyService {
    Q_OBJECT

public:
    // True when the session bus has the portal and it offers global
    // shortcuts; waits a few seconds at most for the answer (the portal may
    // have to be started). Without a session bus (no address and no bus in
    // $XDG_RUNTIME_DIR) nothing is asked.
    static bool Present();

    PortalShortcuts(Handler handler, NoticeHandler notices);
    // Closes the session: the desktop gives the keys back.
    ~PortalShortcuts() override;

    Backend Kind() const override { return Backend::kDesktopPortal; }
    bool BindingAsksTheUser() const override { return true; }
    bool IsAvailable() const override;
    std::string UnavailableReason() const override;
    using HotKeyService::Grab;
    GrabResult Grab(std::uint32_t id, std::uint32_t keyValue, const std::string& description) override;
    void Release(std::uint32_t id) override;
    void ReleaseAll() override;

    // Nothing is waiting: the portal has answered for the set of bindings
    // wanted now.
    bool Settled() const;
    // The triggers of the shortcuts the portal reported bound.
    std::vector<std::string> BoundTriggers() const;

private slots:
    void OnResponse(const QDBusMessage& message);
    void OnActivated(const QDBusMessage& message);
    void OnDeactivated(const QDBusMessage& message);
    void OnSessionClosed(const QDBusMessage& message);

private:
    struct Binding {
        std::uint32_t keyValue;
        std::string description;
    };
    struct Shortcut {
        QString id;
        QString description;
        QString trigger;
        std::uint32_t keyValue;
        bool operator==(const Shortcut&) const = default;
    };
    using Answer = std::function<void(std::uint32_t response, const QVariantMap& results, const QString& error)>;

    std::vector<Shortcut> WantedShortcuts() const;
    void ScheduleSync();
    void Sync();
    void Bind(std::vector<Shortcut> wanted);
    void TakeBound(const QVariantMap& results);
    void EndSync();
    void CloseSession();
    // Calls a method of the portal that answers through a Request object.
    void Ask(const QString& method, QList<QVariant> arguments, QVariantMap options, Answer answer);
    void ListenForResponse(const QString& path, bool listen);
    void Deliver(const QDBusMessage& message, bool pressed);
    void Notice(const std::string& text) const;

    Handler m_handler;
    NoticeHandler m_notices;
    std::map<std::uint32_t, Binding> m_bindings;  // by id
    QString m_sender;                             // the connection's unique name as the portal's paths write it
    QString m_session;                            // path of the current session, "" without one
    std::vector<Shortcut> m_asked;                // the set the portal was last asked to bind
    std::vector<Shortcut> m_bound;                // what it reported bound
    std::map<QString, Answer> m_requests;         // by request path
    unsigned m_tokens = 0;
    bool m_syncScheduled = false;
    bool m_syncing = false;
    bool m_syncAgain = false;
};

}  // namespace vd::hotkeys
