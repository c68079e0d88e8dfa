// Shared by the notice tests: a private session bus (dbus-daemon with a
// session configuration of its own, which starts no service) and the stub
// notification service of data/notify_stub.py, which logs what it gets.
// Start the bus before anything in the test program touches D-Bus: Qt reads
// DBUS_SESSION_BUS_ADDRESS once.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace vd::test {

// A child process whose standard output the test reads line by line.
class ReadChild {
public:
    ReadChild() = default;
    ReadChild(const ReadChild&) = delete;
    ReadChild& operator=(const ReadChild&) = delete;
    ~ReadChild() { Stop(); }

    bool Start(const std::vector<std::string>& argv) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int started = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        m_out = pipeFds[0];
        if (started != 0) m_pid = -1;
        return started == 0;
    }

    // The next line of output without its line feed; "" after timeoutMs or
    // at the end of the output.
    std::string ReadLine(int timeoutMs = 20000) {
        std::string line;
        while (true) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return {};
            char c;
            if (read(m_out, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0) close(m_out);
        m_out = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// For tests without a GUI: the desktop's services (hot keys, buses) read
// their events through Qt's event loop.
inline void EnsureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vd-desktop-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// dbus-daemon on a socket in a fresh folder (one whose path a socket address
// holds); DBUS_SESSION_BUS_ADDRESS names it.
inline bool StartPrivateSessionBus(ReadChild& daemon) {
    const std::string dir = MakeShortTempDir("bus");
    const std::string config = dir + "/session.conf";
    WriteFileBytes(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
                       dir +
                       "</listen>\n  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    if (!daemon.Start({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config})) return false;
    const std::string address = daemon.ReadLine();
    if (address.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

// The stub service logging to logPath; true once it owns its name. modes:
// the stub's words ("markup", "click", "close"), see data/notify_stub.py.
inline bool StartNotifyStub(ReadChild& stub, const std::string& logPath, const std::vector<std::string>& modes = {}) {
    std::vector<std::string> argv = {
        SystemPython(), std::string(VD_TEST_SOURCE_ROOT) + "/platform/notify/data/notify_stub.py", logPath};
    argv.insert(argv.end(), modes.begin(), modes.end());
    return stub.Start(argv) && stub.ReadLine() == "ready";
}

// The stub's log, one object per call.
inline QList<QJsonObject> StubCalls(const std::string& logPath) {
    QList<QJsonObject> calls;
    const QByteArray all = QByteArray::fromStdString(ReadFileBytes(logPath));
    for (const QByteArray& line : all.split('\n'))
        if (!line.isEmpty()) calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}

}  // namespace vd::test
