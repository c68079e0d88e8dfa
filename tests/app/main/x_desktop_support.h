// A private desktop for the tests that need what only a real X server with
// a window manager does (pop-up grabs, input focus, stacking): Xvfb on a
// display it picks itself, openbox managing it, and one test of this program
// run again on it as a child with Qt's xcb platform. The child moves the
// pointer, clicks and types with xdotool as a user would, and runs its steps
// from the event loop, so they go on inside the program's own modal loops and
// menus; a step that does not come about in its time fails the child instead
// of hanging it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/child_process.h"
#include "tests/support/child_test.h"
#include "tests/support/test_support.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/platform/hotkeys/x_test_server.h"

namespace vd::test {

// Set to "1" in the environment of the child run on the desktop.
inline constexpr const char* kXDesktopChild = "VD_X_DESKTOP_CHILD";

inline bool InXDesktopChild() {
    const char* value = std::getenv(kXDesktopChild);
    return value && std::string(value) == "1";
}

class XDesktop {
public:
    XDesktop() = default;
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;
    ~XDesktop() {
        if (m_manager.Pid() > 0 && !m_manager.HasEnded()) {
            ::kill(m_manager.Pid(), SIGTERM);
            m_manager.Wait(nullptr, 5000);
        }
    }

    // "" once the server runs and openbox manages it, else what did not.
    std::string Start() {
        m_server = std::make_unique<XTestServer>("1280x1024x24");
        if (m_server->Display().empty()) return "Xvfb did not start";
        LChildOptions quiet;
        quiet.out = LChildStream::kNull;
        quiet.err = LChildStream::kNull;
        if (!m_manager.Start({"openbox", "--sm-disable"}, quiet, {"DISPLAY=" + Display()}))
            return "openbox did not start: " + std::string(m_manager.Result().Text());
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (WindowManagerRuns()) return "";
            ::usleep(50000);
        }
        return "openbox did not take over the screen";
    }

    const std::string& Display() const { return m_server->Display(); }

    // Runs the test of this program named "Suite.name" on the desktop with
    // Qt's xcb platform; a child still running after limitMs is killed. 0
    // when the child ran exactly that test and it passed (or skipped, and the
    // calling test with it); else its exit code, 1 when it ran no test or
    // more than one, or -1 when it had to be killed.
    int RunTest(const std::string& name, int limitMs = 180000) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return -1;
        self[n] = 0;
        const ChildTestRun run(name);
        LArgv argv = {self};
        for (const std::string& argument : run.Arguments())
            argv.push_back(argument);
        LChildProcess child;
        // The X client libraries keep caches until the process ends: their
        // leaks are not the program's.
        if (!child.Start(argv, {},
                         {"DISPLAY=" + Display(), "QT_QPA_PLATFORM=xcb", std::string(kXDesktopChild) + "=1",
                          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"}))
            return -1;
        if (child.Wait(nullptr, static_cast<uint32_t>(limitMs)) != 0) {
            ::kill(child.Pid(), SIGKILL);
            child.Wait(nullptr, 10000);
            return -1;
        }
        if (child.ExitCode() != 0) return child.ExitCode();
        return run.RanItsTest(0) ? 0 : 1;
    }

private:
    // The window manager names its window on the root window once it runs.
    bool WindowManagerRuns() const {
        ::Display* x = XOpenDisplay(Display().c_str());
        if (!x) return false;
        bool named = false;
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (check != None && XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type,
                                                &format, &items, &after, &data) == Success) {
            named = data && items > 0;
            if (data) XFree(data);
        }
        XCloseDisplay(x);
        return named;
    }

    std::unique_ptr<XTestServer> m_server;
    LChildProcess m_manager;
};

// The visible top-level window with the title, null for none.
inline QWidget* VisibleTopTitled(const char* title) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == title) return top;
    return nullptr;
}

// What a stuck step leaves open is closed from the program's side, one
// pop-up or modal window at a time, each from the loop of the one below.
inline void CloseEverything() {
    auto* closer = new QTimer;
    closer->setInterval(100);
    QObject::connect(closer, &QTimer::timeout, [closer] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        else
            closer->deleteLater();
    });
    closer->start();
}

// xdotool on the child's own display (DISPLAY is set); true when it ran well.
inline bool XDo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult result = RunTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0;
}

// Moves the pointer to a point of the widget, as global coordinates.
inline bool XMoveTo(const QWidget* widget, const QPoint& point) {
    const QPoint at = widget->mapToGlobal(point);
    return XDo({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
}

// Steps run in turn from the event loop: each is asked every 50 ms until it
// says it is done. A step that is not done within its time fails the test,
// and stuck() is called to let the program out of wherever it hangs.
class XSteps {
public:
    using Step = std::function<bool()>;

    explicit XSteps(std::function<void()> stuck)
        : m_stuck(std::move(stuck)) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }

    void Add(const char* name, Step step, int limitMs = 20000) { m_steps.push_back({name, std::move(step), limitMs}); }
    // An action done once, then done.
    void Do(const char* name, std::function<void()> action) {
        Add(name, [action = std::move(action)] {
            action();
            return true;
        });
    }

    void Start() {
        m_deadline = QDeadlineTimer(m_steps.empty() ? 0 : m_steps.front().limitMs);
        m_timer.start();
    }
    bool Finished() const { return m_next >= m_steps.size() || m_failed; }
    bool Failed() const { return m_failed; }

private:
    struct Entry {
        const char* name;
        Step step;
        int limitMs;
    };

    void Tick() {
        if (Finished()) {
            m_timer.stop();
            return;
        }
        Entry& entry = m_steps[m_next];
        if (entry.step()) {
            if (++m_next < m_steps.size()) m_deadline = QDeadlineTimer(m_steps[m_next].limitMs);
            return;
        }
        if (!m_deadline.hasExpired()) return;
        ADD_FAILURE() << "did not come about: " << entry.name;
        m_failed = true;
        m_timer.stop();
        m_stuck();
    }

    std::vector<Entry> m_steps;
    std::size_t m_next = 0;
    bool m_failed = false;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
    std::function<void()> m_stuck;
};

}  // namespace vd::test
