// The desktop's notification service ("org.freedesktop.Notifications" on the
// session bus): the one place in the program that talks D-Bus. The notifier
// of the main window (ui/controls/prompts/notification_bubble) posts its notices here
// when the service is there and falls back to its own bubble otherwise.
//
// Title, body and program name travel only as D-Bus string arguments; nothing
// is pasted into a script or a command line. When the service renders body
// markup, the body is escaped so that it shows as the plain text it is.
//
// Every notice asks for the service's "default" action, the click on the
// notice itself; DesktopNoticeWatch hears that click and the notice's closing.
//
// Main thread only (Qt's session-bus connection). Without a session bus
// every call answers "not there" or fails with a message. The plain calls
// wait for the service's answer (at most 5 s each); windows use the
// asynchronous forms, whose answer comes later on the main loop, so a service
// that hangs never freezes a window.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace vd::notify {

// True when the session bus is reachable and the notification service has an
// owner now or can be started by the bus.
bool DesktopNoticesPresent();

// The service's name and version ("name version"); false with message set
// when the service does not answer.
bool DesktopNoticesServer(QString* nameAndVersion, std::string* message);

// Posts a notice: appName names the program, title is the summary line, body
// the text below it (may be empty). timeoutMs: how long the notice stays; 0
// keeps it until the user closes it, -1 leaves the choice to the service.
// Returns the service's id of the notice (not 0); 0 with message set when the
// service is missing or refused it.
std::uint32_t PostDesktopNotice(const QString& appName, const QString& title, const QString& body, int timeoutMs,
                                std::string* message);

// Asks the service to take the notice down; false when it did not answer.
bool CloseDesktopNotice(std::uint32_t id);

// The asynchronous forms: each returns at once; done runs later on the main
// loop with what the plain call would have returned (after at most 5 s per
// call to the service), and never once context is gone.
using ServerAnswer = std::function<void(bool answered, const QString& nameAndVersion, const std::string& message)>;
using NoticeAnswer = std::function<void(std::uint32_t id, const std::string& message)>;
void AskDesktopNoticesServer(QObject* context, ServerAnswer done);
void PostDesktopNoticeAsync(QObject* context, const QString& appName, const QString& title, const QString& body,
                            int timeoutMs, NoticeAnswer done);

// Hears the service's signals about notices: the user clicked one (its
// "default" action) or it closed (timed out, dismissed, taken down). The
// signals name the notices of every program on the bus: the owner keeps the
// ids it posted and ignores the rest. Only the signals the service itself
// sends count; another program sending the same signal is not heard. Make the watch before posting, so that
// no answer comes before it listens.
class DesktopNoticeWatch : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Clicked, Closed };
    using Handler = std::function<void(std::uint32_t id, Outcome outcome)>;

    explicit DesktopNoticeWatch(Handler handler);
    ~DesktopNoticeWatch() override;
    // False without a session bus.
    bool IsListening() const { return m_listening; }

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    Handler m_handler;
    bool m_listening = false;
};

}  // namespace vd::notify
