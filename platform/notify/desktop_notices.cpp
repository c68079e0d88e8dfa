/*
 * Talks to the freedesktop notification service over the session bus, either waiting for its
 * answer or through callbacks on the main loop. Call and CallAsync build the same method call, and
 * one set of readers turns each reply into a result or a user message, so a plain function and its
 * asynchronous form read answers alike. Posting asks the service's capabilities first, then sends
 * Notify with the body escaped or not by that answer. DesktopNoticeWatch subscribes to the
 * service's click and close signals for its lifetime.
 */
#include "platform/notify/desktop_notices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <utility>

namespace vd::notify {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that hangs must not freeze the window that posts.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage Call(const char* method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(method));
    call.setArguments(arguments);
    // Blocks the calling thread, event loop included, for up to five seconds; a timeout comes back
    // as an error reply, which the readers below turn into text.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
}

// The same call without waiting: done gets the reply (or the error) on the
// main loop, unless context is gone by then.
void CallAsync(QObject* context, const char* method, const QList<QVariant>& arguments,
               std::function<void(const QDBusMessage&)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(method));
    call.setArguments(arguments);
    // The watcher is a child of context, so destroying context deletes it and drops the connection
    // below, and done is never run.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)](QDBusPendingCallWatcher*) {
                         // deleteLater defers the deletion to the event loop, so the watcher and
                         // its reply stay readable for the rest of this call.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

void SetMessage(std::string* message, const QString& text) {
    if (message) *message = text.toStdString();
}

QString ErrorOf(const QDBusMessage& reply) {
    return QStringLiteral("The desktop notification service did not answer: %1 (%2)")
        .arg(reply.errorMessage(), reply.errorName());
}

bool ServerOf(const QDBusMessage& reply, QString* nameAndVersion, std::string* message) {
    // GetServerInformation answers name, vendor, version and spec version; an error reply or fewer
    // values counts as no answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 4) {
        SetMessage(message, ErrorOf(reply));
        return false;
    }
    const QList<QVariant> values = reply.arguments();
    // Example: ("Notifier", "Vendor", "2.1", "1.2") gives "Notifier 2.1".
    if (nameAndVersion) *nameAndVersion = values[0].toString() + QLatin1Char(' ') + values[2].toString();
    return true;
}

// A service that renders markup would read "<" and "&" as tags and entities.
QString ShownBody(const QDBusMessage& capabilities, const QString& body) {
    // A failed capabilities call leaves the body unescaped. For a markup service, "a<b & c" is
    // sent as "a&lt;b &amp; c".
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty() &&
        capabilities.arguments()[0].toStringList().contains(QStringLiteral("body-markup")))
        return body.toHtmlEscaped();
    return body;
}

QList<QVariant> NotifyArguments(const QString& appName, const QString& title, const QString& shownBody, int timeoutMs) {
    // The order is Notify's fixed argument list; the typed QVariants carry the unsigned and signed
    // 32-bit types its signature asks for.
    return {
        appName,
        QVariant::fromValue<std::uint32_t>(0),  // replaces no earlier notice
        QString(),                              // no icon
        title,
        shownBody,
        // The click on the notice itself, without a button of its own.
        QStringList{QStringLiteral("default"), QString()},
        QVariantMap(),  // no hints
        QVariant::fromValue<std::int32_t>(timeoutMs),
    };
}

std::uint32_t NoticeOf(const QDBusMessage& reply, std::string* message) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        SetMessage(message, ErrorOf(reply));
        return 0;
    }
    const std::uint32_t id = reply.arguments()[0].toUInt();
    // A reply of 0 is a refusal and returns 0 like a failed call; only the message tells the two
    // apart.
    if (id == 0) SetMessage(message, QStringLiteral("The desktop notification service refused the notice."));
    return id;
}

}  // namespace

bool DesktopNoticesPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return false;
    // Asks the bus daemon, not the service, so no service has to be started to answer.
    QDBusReply<bool> owned = daemon->isServiceRegistered(kService);
    if (owned.isValid() && owned.value()) return true;
    QDBusReply<QStringList> startable = daemon->call(QStringLiteral("ListActivatableNames"));
    return startable.isValid() && startable.value().contains(kService);
}

bool DesktopNoticesServer(QString* nameAndVersion, std::string* message) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        SetMessage(message, QStringLiteral("There is no desktop session bus."));
        return false;
    }
    // Checked first so a missing bus gets its own message rather than a call that can only fail.
    return ServerOf(Call("GetServerInformation", {}), nameAndVersion, message);
}

std::uint32_t PostDesktopNotice(const QString& appName, const QString& title, const QString& body, int timeoutMs,
                                std::string* message) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        SetMessage(message, QStringLiteral("There is no desktop session bus."));
        return 0;
    }
    // Capabilities are asked on every post, so one post can wait up to twice the call timeout.
    const QString shownBody = ShownBody(Call("GetCapabilities", {}), body);
    return NoticeOf(Call("Notify", NotifyArguments(appName, title, shownBody, timeoutMs)), message);
}

void AskDesktopNoticesServer(QObject* context, ServerAnswer done) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Deferred through the loop so done never runs inside this call, just as with a bus, and
        // not at all once context is gone.
        QTimer::singleShot(0, context,
                           [done = std::move(done)] { done(false, QString(), "There is no desktop session bus."); });
        return;
    }
    CallAsync(context, "GetServerInformation", {}, [done = std::move(done)](const QDBusMessage& reply) {
        QString server;
        std::string message;
        const bool answered = ServerOf(reply, &server, &message);
        done(answered, server, message);
    });
}

void PostDesktopNoticeAsync(QObject* context, const QString& appName, const QString& title, const QString& body,
                            int timeoutMs, NoticeAnswer done) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(0, "There is no desktop session bus."); });
        return;
    }
    CallAsync(context, "GetCapabilities", {},
              [context, appName, title, body, timeoutMs, done = std::move(done)](const QDBusMessage& capabilities) {
                  const QString shownBody = ShownBody(capabilities, body);
                  CallAsync(context, "Notify", NotifyArguments(appName, title, shownBody, timeoutMs),
                            [done](const QDBusMessage& reply) {
                                std::string message;
                                const std::uint32_t id = NoticeOf(reply, &message);
                                done(id, message);
                            });
              });
}

bool CloseDesktopNotice(std::uint32_t id) {
    if (!QDBusConnection::sessionBus().isConnected()) return false;
    QDBusMessage reply = Call("CloseNotification", {QVariant::fromValue<std::uint32_t>(id)});
    // CloseNotification returns no values, so any reply that is not an error counts as success.
    return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopNoticeWatch::DesktopNoticeWatch(Handler handler)
    : m_handler(std::move(handler)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Only the service's own signals: Qt follows the name to its current
    // owner (also after the service restarts) and drops the same signal sent
    // by any other connection on the bus.
    const bool clicks = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(OnActionInvoked(uint, QString)));
    const bool closes = bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                    SLOT(OnNotificationClosed(uint, uint)));
    // One failed subscription leaves IsListening false, though the other may still deliver.
    m_listening = clicks && closes;
}

DesktopNoticeWatch::~DesktopNoticeWatch() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Service, path, interface, signal name and slot must match the connect above exactly for the
    // subscription to be removed.
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(OnActionInvoked(uint, QString)));
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(OnNotificationClosed(uint, uint)));
}

void DesktopNoticeWatch::OnActionInvoked(uint id, const QString& action) {
    // Only the click on the notice itself counts; any other action key is ignored.
    if (action == QStringLiteral("default") && m_handler) m_handler(id, Outcome::Clicked);
}

void DesktopNoticeWatch::OnNotificationClosed(uint id, uint /*reason*/) {
    // The reason is ignored: expiry, dismissal and a close on request are all reported as Closed.
    if (m_handler) m_handler(id, Outcome::Closed);
}

}  // namespace vd::notify
