/*
 * Hot keys over the desktop portal's GlobalShortcuts interface on the session bus. Grab and
 * Release only edit m_bindings and schedule one deferred Sync. When the wanted list differs from
 * what was last asked, Sync closes the old session, creates a new one and binds every wanted
 * shortcut in it. Each portal call goes through Ask, which stores a callback under the request's
 * object path until that path's Response signal arrives. m_syncing and m_syncAgain keep one
 * exchange in flight. Activated and Deactivated signals for the current session are mapped back to
 * binding ids for the handler.
 */
#include "platform/hotkeys/portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QTimer>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/hotkeys/key_syms.h"

namespace vd::hotkeys {

// One element of the portal's shortcut lists, a(sa{sv}): the shortcut's id
// and its properties.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Marshals the entry as a D-Bus struct (sa{sv}), so a QList of entries travels as a(sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

}  // namespace vd::hotkeys

// Lets QVariant carry an entry; RegisterTypes then registers the entry and its list with the D-Bus
// type system.
Q_DECLARE_METATYPE(vd::hotkeys::PortalShortcutEntry)

namespace vd::hotkeys {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The portal may have to be started first; a portal that hangs must not
// hold the program's start for long.
constexpr int kPresenceTimeoutMs = 5000;
// Limits the wait for each asynchronous call's reply; the request's Response signal may come much
// later.
constexpr int kCallTimeoutMs = 10000;
// Request results: 0 success, 1 cancelled by the user, 2 anything else.
constexpr std::uint32_t kResponseSuccess = 0;
constexpr std::uint32_t kResponseCancelled = 1;
constexpr std::uint32_t kResponseFailed = 2;

// Tokens end the paths of requests; unique in the process, so two clients
// on one connection never share a path.
unsigned g_tokens = 0;
// The session's token is the program's own and never changes: desktops keep
// what the user agreed to under it, and ask again only for what is new.
const QString kSessionToken = QStringLiteral("vantrel_dictate_hot_keys");

// The counter is pre-incremented, so tokens start at 1 and each call yields one not used before.
QString NextToken() {
    return QStringLiteral("vantrel%1").arg(++g_tokens);
}

// call_once keeps the registration to once per process, however many services are built.
void RegisterTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
    });
}

// Without an address Qt's session bus would fall back to starting a bus of
// its own (dbus-launch on an X display): a desktop with a portal always has
// a bus to name.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    // Otherwise the bus is looked for at XDG_RUNTIME_DIR/bus, and only a socket there counts.
    struct stat info {};
    return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The portal gives object paths as 'o' or, for the session handle, as 's'.
QString PathOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// A transport error's text takes precedence over the response code. Any code other than cancelled
// reads as a refusal.
QString ReasonOf(std::uint32_t response, const QString& error) {
    if (!error.isEmpty()) return error;
    return response == kResponseCancelled ? QStringLiteral("the question was cancelled on the desktop")
                                          : QStringLiteral("the desktop refused");
}

}  // namespace

bool PortalShortcuts::Present() {
    if (!SessionBusNamed()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // A portal without a back end for global shortcuts has no such interface.
    const QDBusMessage reply = bus.call(get, QDBus::Block, kPresenceTimeoutMs);
    // Any error reply, including an unknown interface or a timeout after 5 s, means there is no
    // usable portal.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // toUInt gives 0 for a missing or non-numeric value, so such a version also counts as absent.
    return reply.arguments()[0].value<QDBusVariant>().variant().toUInt() >= 1;
}

PortalShortcuts::PortalShortcuts(Handler handler, NoticeHandler notices)
    : m_handler(std::move(handler)),
      m_notices(std::move(notices)) {
    RegisterTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Request paths name the caller: its unique name without ':' and with
    // '_' for '.'.
    m_sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // These signals arrive for the object's whole lifetime; Deliver filters them by the current
    // session.
    bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(OnActivated(QDBusMessage)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(OnDeactivated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() {
    // Close first, then drop every signal connection, including each pending request's Response
    // listener, so no slot runs on a destroyed object.
    CloseSession();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(OnActivated(QDBusMessage)));
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(OnDeactivated(QDBusMessage)));
    for (const auto& request : m_requests)
        ListenForResponse(request.first, false);
}

bool PortalShortcuts::IsAvailable() const {
    // m_sender is set only when the constructor reached a connected bus, so it doubles as the
    // availability flag.
    return !m_sender.isEmpty();
}

std::string PortalShortcuts::UnavailableReason() const {
    if (IsAvailable()) return {};
    return "System-wide hot keys are not available: the desktop's session bus cannot be reached.";
}

GrabResult PortalShortcuts::Grab(std::uint32_t id, std::uint32_t keyValue, const std::string& description) {
    // Releasing first means a failed Grab leaves the id unbound.
    Release(id);
    if (!IsAvailable()) {
        m_lastError = UnavailableReason();
        return GrabResult::kNotAvailable;
    }
    if (TriggerOfKeyValue(keyValue).empty()) {
        m_lastError = "The hot key names no key the desktop knows.";
        return GrabResult::kNoKey;
    }
    // Success here only means the binding is queued. The desktop answers later, and refusals come
    // back as notices.
    m_bindings[id] = {keyValue, description};
    ScheduleSync();
    return GrabResult::kGrabbed;
}

void PortalShortcuts::Release(std::uint32_t id) {
    // erase returns 0 for an unknown id, so releasing an id with no binding schedules no sync.
    if (m_bindings.erase(id) != 0) ScheduleSync();
}

void PortalShortcuts::ReleaseAll() {
    if (m_bindings.empty()) return;
    m_bindings.clear();
    ScheduleSync();
}

bool PortalShortcuts::Settled() const {
    return !m_syncScheduled && !m_syncing;
}

std::vector<std::string> PortalShortcuts::BoundTriggers() const {
    std::vector<std::string> triggers;
    for (const Shortcut& shortcut : m_bound)
        triggers.push_back(shortcut.trigger.toStdString());
    return triggers;
}

std::vector<PortalShortcuts::Shortcut> PortalShortcuts::WantedShortcuts() const {
    // Ids grow with each registration: the oldest binding of a key names it.
    std::vector<Shortcut> wanted;
    // Only the first binding met for a key value makes a shortcut. Its id is the key value in hex,
    // so 0x30052 gives key_30052, and an empty description falls back to the trigger text.
    for (const auto& [id, binding] : m_bindings) {
        bool known = false;
        for (const Shortcut& shortcut : wanted)
            known = known || shortcut.keyValue == binding.keyValue;
        if (known) continue;
        const QString trigger = QString::fromStdString(TriggerOfKeyValue(binding.keyValue));
        const QString description = binding.description.empty() ? trigger : QString::fromStdString(binding.description);
        wanted.push_back(
            {QStringLiteral("key_%1").arg(binding.keyValue, 0, 16), description, trigger, binding.keyValue});
    }
    return wanted;
}

void PortalShortcuts::ScheduleSync() {
    // Collapses any number of Grab and Release calls in one event-loop pass into a single Sync.
    if (m_syncScheduled) return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] { Sync(); });
}

void PortalShortcuts::Sync() {
    m_syncScheduled = false;
    // An exchange with the portal is in flight, so EndSync will run Sync again when it finishes.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    std::vector<Shortcut> wanted = WantedShortcuts();
    // With an unchanged list, the current session stays and the desktop is not asked again.
    if (wanted == m_asked) return;
    // Any change replaces the whole session; an empty list only closes it.
    CloseSession();
    m_asked = wanted;
    if (wanted.empty()) return;
    m_syncing = true;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), kSessionToken);
    Ask(QStringLiteral("CreateSession"), {}, options,
        [this, wanted = std::move(wanted)](std::uint32_t response, const QVariantMap& results, const QString& error) {
            const QString session = PathOf(results.value(QStringLiteral("session_handle")));
            // Clearing m_asked makes the next sync try again, even with an identical list.
            if (response != kResponseSuccess || session.isEmpty()) {
                Notice("The desktop opened no session for the hot keys: " + ReasonOf(response, error).toStdString() +
                       ".");
                m_asked.clear();
                EndSync();
                return;
            }
            m_session = session;
            // The desktop may close the session on its own; OnSessionClosed then forgets it.
            QDBusConnection::sessionBus().connect(kService, m_session, kSessionInterface, QStringLiteral("Closed"),
                                                  this, SLOT(OnSessionClosed(QDBusMessage)));
            Bind(wanted);
        });
}

void PortalShortcuts::Bind(std::vector<Shortcut> wanted) {
    QList<PortalShortcutEntry> entries;
    for (const Shortcut& shortcut : wanted) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), shortcut.description);
        properties.insert(QStringLiteral("preferred_trigger"), shortcut.trigger);
        entries.append({shortcut.id, properties});
    }
    // No parent window: the program's window has no handle a portal reads on
    // every desktop, and the desktop then centres its question.
    const QList<QVariant> arguments = {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(entries),
                                       QString()};
    // The third argument, an empty string, is the parent window. Ask appends the options map that
    // carries the handle token.
    Ask(QStringLiteral("BindShortcuts"), arguments, {},
        [this](std::uint32_t response, const QVariantMap& results, const QString& error) {
            if (response != kResponseSuccess) {
                Notice("The desktop set none of the hot keys: " + ReasonOf(response, error).toStdString() + ".");
                // Asked again at the next registration, even of the same keys.
                CloseSession();
                m_asked.clear();
            } else {
                TakeBound(results);
            }
            EndSync();
        });
}

// Matches the portal's returned entries against the asked shortcuts by id. Only matched shortcuts
// go into m_bound, which Deliver uses, and each missing one gets a notice.
void PortalShortcuts::TakeBound(const QVariantMap& results) {
    const QList<PortalShortcutEntry> bound =
        qdbus_cast<QList<PortalShortcutEntry>>(results.value(QStringLiteral("shortcuts")));
    m_bound.clear();
    for (const Shortcut& shortcut : m_asked) {
        bool taken = false;
        for (const PortalShortcutEntry& entry : bound)
            taken = taken || entry.id == shortcut.id;
        if (taken)
            m_bound.push_back(shortcut);
        else
            Notice("The desktop did not take the hot key " + shortcut.trigger.toStdString() + " (" +
                   shortcut.description.toStdString() + ").");
    }
}

// A sync requested while this one ran starts now, after m_syncing is cleared, so it is not
// deferred again.
void PortalShortcuts::EndSync() {
    m_syncing = false;
    if (!m_syncAgain) return;
    m_syncAgain = false;
    Sync();
}

// Close is sent without waiting for a reply. Clearing m_bound stops Deliver from matching ids of
// the old session.
void PortalShortcuts::CloseSession() {
    if (m_session.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QDBusMessage)));
    bus.send(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")));
    m_session.clear();
    m_bound.clear();
}

void PortalShortcuts::Ask(const QString& method, QList<QVariant> arguments, QVariantMap options, Answer answer) {
    const QString token = NextToken();
    // The expected request path has the form
    // /org/freedesktop/portal/desktop/request/<sender>/<token>.
    const QString path = kPath + QStringLiteral("/request/") + m_sender + QLatin1Char('/') + token;
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // Listening before the call: the answer may come before the reply.
    m_requests[path] = std::move(answer);
    ListenForResponse(path, true);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    // The watcher is a child of this object and schedules its own deletion once finished.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        auto it = m_requests.find(path);
        // The Response signal already arrived and consumed this request's entry.
        if (it == m_requests.end()) return;  // answered already
        const QString handle = PathOf(reply.arguments().value(0));
        const bool failed = reply.type() != QDBusMessage::ReplyMessage;
        // A portal older than handle tokens chooses the request's path itself.
        if (!failed && (handle.isEmpty() || handle == path)) return;
        // The portal chose another path: on failure the callback runs with the error; otherwise it
        // moves, together with its listener, to the returned handle.
        Answer waiting = std::move(it->second);
        m_requests.erase(it);
        ListenForResponse(path, false);
        if (failed) {
            waiting(kResponseFailed, {}, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            return;
        }
        m_requests[handle] = std::move(waiting);
        ListenForResponse(handle, true);
    });
}

void PortalShortcuts::ListenForResponse(const QString& path, bool listen) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (listen)
        bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(OnResponse(QDBusMessage)));
    else
        bus.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                       SLOT(OnResponse(QDBusMessage)));
}

// Each answer runs once: the entry and its listener are removed before the callback, which may
// start another Ask.
void PortalShortcuts::OnResponse(const QDBusMessage& message) {
    auto it = m_requests.find(message.path());
    if (it == m_requests.end()) return;
    Answer answer = std::move(it->second);
    m_requests.erase(it);
    ListenForResponse(message.path(), false);
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        answer(kResponseFailed, {}, QStringLiteral("the portal's answer was not understood"));
        return;
    }
    // The first argument is the response code and the second the results map.
    answer(arguments[0].toUInt(), qdbus_cast<QVariantMap>(arguments[1]), {});
}

void PortalShortcuts::OnActivated(const QDBusMessage& message) {
    Deliver(message, true);
}

void PortalShortcuts::OnDeactivated(const QDBusMessage& message) {
    Deliver(message, false);
}

void PortalShortcuts::Deliver(const QDBusMessage& message, bool pressed) {
    const QList<QVariant> arguments = message.arguments();
    // Signals for other sessions, including one already closed, are ignored.
    if (arguments.size() < 2 || m_session.isEmpty() || PathOf(arguments[0]) != m_session) return;
    const QString id = arguments[1].toString();
    for (const Shortcut& shortcut : m_bound) {
        if (shortcut.id != id) continue;
        // The shortcut goes to the first binding met with its key value, the same binding
        // WantedShortcuts chose it from.
        for (const auto& [bindingId, binding] : m_bindings) {
            if (binding.keyValue != shortcut.keyValue) continue;
            // The handler may release or delete this object: nothing after it.
            if (m_handler) m_handler(bindingId, pressed);
            return;
        }
        // A shortcut whose key value no binding holds any more is dropped silently.
        return;
    }
}

void PortalShortcuts::OnSessionClosed(const QDBusMessage& message) {
    if (m_session.isEmpty() || message.path() != m_session) return;
    QDBusConnection::sessionBus().disconnect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                                             SLOT(OnSessionClosed(QDBusMessage)));
    m_session.clear();
    m_bound.clear();
    // Clearing m_asked means the next Grab or Release makes Sync open a new session, even for the
    // same keys.
    m_asked.clear();
    Notice("The desktop ended the hot keys' session: they work again once registered again.");
}

void PortalShortcuts::Notice(const std::string& text) const {
    if (m_notices) m_notices(text);
}

}  // namespace vd::hotkeys
