// Shared by the hot-key tests: a private Xvfb on a display number it picks
// itself (-displayfd), a window of another X client that holds the focus, and
// xdotool to type on the server as a user would.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/platform/notify/notify_test_support.h"
#include "tests/support/test_support.h"

// Xlib last: its macros must not reach Qt's headers.
#include <X11/Xlib.h>

namespace vd::test {

class XTestServer {
public:
    // screen: Xvfb's width x height x depth of screen 0.
    explicit XTestServer(const char* screen = "320x240x24") {
        if (!m_server.Start({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen}))
            return;
        // Xvfb names its display once it is ready; on a machine whose cores
        // are all busy that can take a while.
        const std::string number = m_server.ReadLine(90000);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XTestServer() {
        if (m_focus) XCloseDisplay(m_focus);
    }
    const std::string& Display() const { return m_display; }

    // Maps a window of a second client and gives it the input focus, so the
    // program under test is in the background as it would be on a desktop.
    bool FocusAnotherClient() {
        m_focus = XOpenDisplay(m_display.c_str());
        if (!m_focus) return false;
        Window window =
            XCreateSimpleWindow(m_focus, DefaultRootWindow(m_focus), 0, 0, 100, 100, 0, 0, WhitePixel(m_focus, 0));
        XSelectInput(m_focus, window, KeyPressMask | KeyReleaseMask);
        XMapRaised(m_focus, window);
        XSync(m_focus, False);
        XSetInputFocus(m_focus, window, RevertToParent, CurrentTime);
        XSync(m_focus, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(m_focus, &focused, &revert);
        return focused == window;
    }

    // xdotool with its arguments on this server.
    ToolResult Type(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        args.insert(args.begin(), "DISPLAY=" + m_display);
        args.insert(args.begin(), "env");
        return RunTool(args);
    }

    // Runs the event loop until done() or a generous limit (a failing test
    // must end, not hang); false when the limit was reached.
    static bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
        QDeadlineTimer deadline(limitMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Lets the events of a finished xdotool call arrive: a round trip through
    // a fresh connection, then the pending events are handled.
    void Settle() const {
        if (::Display* x = XOpenDisplay(m_display.c_str())) {
            XSync(x, False);
            XCloseDisplay(x);
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    ReadChild m_server;
    std::string m_display;
    ::Display* m_focus = nullptr;
};

// The hot keys then go to the test's X server: an X session, and the
// desktop's own session bus (one outside the test's socket folder) is out of
// reach, so its portal cannot take them.
inline void UseTestXServerForHotKeys(const XTestServer& server) {
    setenv("DISPLAY", server.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && std::string(bus).find(ShortTempRoot()) == std::string::npos)
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + ShortTempRoot() + "/no-bus").c_str(), 1);
}

// Starts a server, points DISPLAY at it and gives the focus to another
// client; "" when all went well, else what did not.
inline std::string StartFocusedXServer(std::unique_ptr<XTestServer>& server) {
    EnsureCoreApplication();
    server = std::make_unique<XTestServer>();
    if (server->Display().empty()) return "Xvfb did not start";
    UseTestXServerForHotKeys(*server);
    return server->FocusAnotherClient() ? "" : "another client could not take the focus";
}

}  // namespace vd::test
