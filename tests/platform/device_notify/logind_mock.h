// Shared by the sleep tests: python3-dbusmock's logind template on a private
// bus that stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS names it, so
// Qt's system-bus connection reaches it when made afterwards), with the
// template's inhibitor list and its signal emitter.
#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/notify/notify_test_support.h"

namespace vd::test {

// Checks done before each turn, so a condition that already holds returns true without pumping;
// each turn processes events for up to 20 ms, and once 20 seconds pass without done holding it
// returns false.
inline bool PumpEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class LogindMock {
public:
    // Starts the bus and the mock; "" when both run, else what failed.
    std::string Start() {
        // The order matters: the private daemon has to be running before its address can be copied
        // into DBUS_SYSTEM_BUS_ADDRESS, and that copy has to exist before dbusmock starts with
        // --system, which inherits it.
        if (!StartPrivateSessionBus(m_daemon)) return "dbus-daemon did not start";
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
        // A named connection, so the destructor can disconnect it by the same name.
        m_bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("vd-logind-mock-bus"));
        if (!m_bus.isConnected()) return "no connection to the private bus";
        if (!m_logind.Start({SystemPython(), "-m", "dbusmock", "--system", "--template", "logind"}))
            return "dbusmock did not start";
        // A started dbusmock process has not necessarily taken its name yet, so Start waits until
        // the bus reports logind registered.
        if (!PumpEventsUntil([&] { return Running(); })) return "dbusmock's logind did not take its name";
        return {};
    }
    // Teardown runs in reverse: the mock stops first, m_bus drops its reference so that
    // disconnectFromBus can close the connection, and the daemon stops last.
    ~LogindMock() {
        m_logind.Stop();
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("vd-logind-mock-bus"));
        m_daemon.Stop();
    }

    QDBusConnection& Bus() { return m_bus; }
    bool Running() { return m_bus.interface()->isServiceRegistered(kLogind).value(); }
    void StopLogind() { m_logind.Stop(); }

    // The inhibitors logind holds, as "what/who/mode".
    std::vector<std::string> Inhibitors() {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            kLogind, kPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        // An error reply comes back as a single "error: …" entry, so a comparison against the
        // expected list fails and prints the bus error.
        if (reply.type() != QDBusMessage::ReplyMessage) return {"error: " + reply.errorMessage().toStdString()};
        std::vector<std::string> held;
        // ListInhibitors returns a(ssssuu); why, uid and pid are read only to step past them, so
        // one held entry reads, for example, "sleep/Vantrel Dictate/delay".
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            held.push_back((what + "/" + who + "/" + mode).toStdString());
        }
        list.endArray();
        return held;
    }

    // logind's PrepareForSleep signal; "" when the mock sent it.
    std::string AnnounceSleep(bool sleeping) {
        // The signal is not sent directly: the mock's EmitSignal method is asked to emit
        // PrepareForSleep with signature "b" from logind's path, so receivers see logind as its
        // sender.
        QDBusMessage signal = QDBusMessage::createMethodCall(
            kLogind, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        signal << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
               << QStringLiteral("b") << QVariant::fromValue(QVariantList{sleeping});
        const QDBusMessage reply = m_bus.call(signal);
        return reply.type() == QDBusMessage::ReplyMessage ? "" : reply.errorMessage().toStdString();
    }

private:
    inline static const QString kLogind = QStringLiteral("org.freedesktop.login1");
    inline static const QString kPath = QStringLiteral("/org/freedesktop/login1");
    ReadChild m_daemon;
    ReadChild m_logind;
    // Until Start succeeds, this is an unconnected connection.
    QDBusConnection m_bus{QString()};
};

}  // namespace vd::test
