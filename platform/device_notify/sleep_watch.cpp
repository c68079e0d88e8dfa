/*
 * Subscribes a SleepWatch to logind's PrepareForSleep signal and holds a delay inhibitor obtained
 * by calling Inhibit. Start subscribes first, then takes the inhibitor, so m_started is true even
 * when the inhibitor is refused, and the destructor undoes only a subscription that was made. On
 * sleep, the handler runs to completion before the inhibitor descriptor is dropped. On resume, a
 * new one is requested.
 */
#include "platform/device_notify/sleep_watch.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace vd::devnotify {
namespace {

// Both the signal match and the Inhibit call use this service, path and interface, so connect and
// disconnect name the same rule.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// A logind that hangs must not freeze the program.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

SleepWatch::SleepWatch(std::function<void()> beforeSleep, const QDBusConnection& bus)
    : m_beforeSleep(std::move(beforeSleep)),
      m_bus(bus) {}

SleepWatch::~SleepWatch() {
    // disconnect must repeat exactly the arguments given to connect, or the subscription stays in
    // place.
    if (m_started)
        m_bus.disconnect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(OnPrepareForSleep(bool)));
}

bool SleepWatch::Start(std::string* message) {
    if (m_started) return true;
    if (!m_bus.isConnected()) {
        if (message) *message = "There is no system bus to hear of sleep from.";
        return false;
    }
    if (!m_bus.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(OnPrepareForSleep(bool)))) {
        if (message)
            *message = "The announcement of sleep cannot be received: " + m_bus.lastError().message().toStdString();
        return false;
    }
    m_started = true;
    return TakeInhibitor(message);
}

// Inhibit takes what is blocked, who asks, why, and the mode, and answers with a descriptor. The
// call blocks for up to kCallTimeoutMs. A valid reply carrying an invalid descriptor also counts
// as a refusal.
bool SleepWatch::TakeInhibitor(std::string* message) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vantrel Dictate")
         << QStringLiteral("Recording and playback stop before the computer sleeps") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) {
        if (message)
            *message = "The system's login manager gave no sleep delay: " + reply.error().message().toStdString();
        return false;
    }
    m_inhibitor = reply.value();
    return true;
}

void SleepWatch::OnPrepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_beforeSleep) m_beforeSleep();
        // Closing our copy of the descriptor lets the system go to sleep.
        m_inhibitor = QDBusUnixFileDescriptor();
    } else if (!m_inhibitor.isValid()) {
        TakeInhibitor(nullptr);
    }
}

}  // namespace vd::devnotify
