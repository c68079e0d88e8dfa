// Sleep notifications from systemd-logind (org.freedesktop.login1 on the
// system bus): the watch holds a "delay" inhibitor for sleep, so the system
// waits while the program stops recording and playback. When logind
// announces sleep (PrepareForSleep true) the handler runs at once, then the
// inhibitor is let go and the system sleeps; after the resume
// (PrepareForSleep false) a new inhibitor is taken for the next time.
//
// Main thread (Qt's bus connection delivers there). Without a system bus or
// logind the watch does nothing and says why.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <string>

namespace vd::devnotify {

class SleepWatch : public QObject {
    Q_OBJECT
public:
    // The handler runs on the main thread before the system may sleep.
    explicit SleepWatch(std::function<void()> beforeSleep, const QDBusConnection& bus = QDBusConnection::systemBus());
    ~SleepWatch() override;

    // Subscribes to the announcement and takes the inhibitor; false with
    // message set when logind cannot be reached. Once started, the watch
    // stays subscribed even when an inhibitor is refused later.
    bool Start(std::string* message);
    bool HoldsInhibitor() const { return m_inhibitor.isValid(); }

private Q_SLOTS:
    void OnPrepareForSleep(bool sleeping);

private:
    bool TakeInhibitor(std::string* message);

    std::function<void()> m_beforeSleep;
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_started = false;
};

}  // namespace vd::devnotify
