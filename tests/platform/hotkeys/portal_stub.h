// Shared by the hot-key tests of the desktop portal: the stub portal of
// data/portal_stub.py on the private session bus of the test program (one
// bus for the whole program, started before anything touches D-Bus: Qt reads
// DBUS_SESSION_BUS_ADDRESS once), what it was asked, and the desktop's side
// of a key press.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/device_notify/logind_mock.h"
#include "tests/platform/notify/notify_test_support.h"

namespace vd::test {

// The program's private bus, stopped when the program ends, and the event
// loop its messages come through; false when dbus-daemon did not start.
inline bool StartProgramSessionBus() {
    EnsureCoreApplication();
    static ReadChild daemon;
    static const bool started = MissingTools({"dbus-daemon"}).empty() && StartPrivateSessionBus(daemon);
    return started;
}

class PortalStub {
public:
    // Starts the stub with the modes of data/portal_stub.py; "" when it owns
    // its name, else what failed.
    std::string Start(const std::vector<std::string>& modes = {}) {
        if (!StartProgramSessionBus()) return "dbus-daemon did not start";
        m_log = MakeTempDir("portal") + "/calls.jsonl";
        std::vector<std::string> argv = {
            SystemPython(), std::string(VD_TEST_SOURCE_ROOT) + "/platform/hotkeys/data/portal_stub.py", m_log};
        argv.insert(argv.end(), modes.begin(), modes.end());
        if (!m_stub.Start(argv) || m_stub.ReadLine() != "ready") return "the portal stub did not start";
        return {};
    }
    // Stops the stub and waits until the bus has let go of its name.
    void Stop() {
        m_stub.Stop();
        if (!StartProgramSessionBus()) return;
        PumpEventsUntil([] {
            return !QDBusConnection::sessionBus()
                        .interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
                        .value();
        });
    }
    ~PortalStub() { Stop(); }

    // Every call the stub got, oldest first.
    QList<QJsonObject> Calls() const { return StubCalls(m_log); }
    // The names of the calls, oldest first.
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const QJsonObject& call : Calls())
            names.push_back(call["call"].toString().toStdString());
        return names;
    }
    // The shortcuts of the newest BindShortcuts as (id, description,
    // preferred trigger).
    struct Asked {
        std::string id;
        std::string description;
        std::string trigger;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> LastBound() const {
        std::vector<Asked> asked;
        const QList<QJsonObject> calls = Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if ((*it)["call"].toString() != QStringLiteral("BindShortcuts")) continue;
            for (const QJsonValue& shortcut : (*it)["shortcuts"].toArray()) {
                const QJsonArray pair = shortcut.toArray();
                const QJsonObject properties = pair[1].toObject();
                asked.push_back({pair[0].toString().toStdString(), properties["description"].toString().toStdString(),
                                 properties["preferred_trigger"].toString().toStdString()});
            }
            break;
        }
        return asked;
    }
    // The id the newest BindShortcuts gave the trigger; "" when none.
    std::string IdOf(const std::string& trigger) const {
        for (const Asked& asked : LastBound())
            if (asked.trigger == trigger) return asked.id;
        return {};
    }

    // The desktop's side: the shortcut pressed or let go; "" when sent.
    std::string Press(const std::string& id, bool pressed = true) const {
        return Test("Press", {QString::fromStdString(id), pressed});
    }
    std::string PressIn(const std::string& session, const std::string& id) const {
        return Test("PressIn", {QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session))),
                                QString::fromStdString(id)});
    }
    std::string EndSession() const { return Test("EndSession", {}); }

private:
    static std::string Test(const char* method, const QList<QVariant>& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.vantrel.test.PortalStub"), QString::fromLatin1(method));
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        return reply.type() == QDBusMessage::ReplyMessage ? "" : reply.errorMessage().toStdString();
    }

    ReadChild m_stub;
    std::string m_log;
};

}  // namespace vd::test
