// The desktop's notification service ("org.freedesktop.Notifications" on the
// session bus): the one place in the program that talks D-Bus. The notifier
// of the main window (ui/controls/notification_bubble) posts its notices here
// when the service is there and falls back to its own bubble otherwise.
//
// Title, body and program name travel only as D-Bus string arguments; nothing
// is pasted into a script or a command line. When the service renders body
// markup, the body is escaped so that it shows as the plain text it is.
//
// Main thread only (Qt's session-bus connection). Without a session bus
// every call answers "not there" or fails with a message.
#pragma once

#include <QString>

#include <cstdint>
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

}  // namespace vd::notify
