// Helpers of the network tests: real servers on 127.0.0.1 started as child
// processes (their port read from their output), a test certificate
// authority made with openssl and trusted through SSL_CERT_FILE, a task
// context that records what it is told, and a worker thread to cancel.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/task_context.h"
#include "foundation/thread.h"
#include "tests/support/test_support.h"

namespace vd::nettest {

// The network tests' data files, whichever test folder includes this header.
inline std::string DataFile(const std::string& name) {
    return std::string(VD_TEST_SOURCE_ROOT) + "/net/data/" + name;
}

// A server program that prints a line holding marker followed by its port.
class Server {
public:
    ~Server() { Stop(); }
    bool Start(const LArgv& argv, const std::string& marker) {
        LChildOptions options;
        options.out = LChildStream::kPipe;
        options.err = LChildStream::kNull;
        if (!m_child.Start(argv, options)) return false;
        std::string seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{m_child.OutputFd(), POLLIN, 0};
            if (poll(&entry, 1, 200) <= 0) continue;
            char buffer[512];
            const ssize_t got = read(m_child.OutputFd(), buffer, sizeof buffer);
            if (got <= 0) return false;
            seen.append(buffer, static_cast<size_t>(got));
            const size_t at = seen.find(marker);
            if (at == std::string::npos) continue;
            size_t p = at + marker.size();
            if (p >= seen.size() || seen[p] < '0' || seen[p] > '9') continue;
            size_t q = p;
            while (q < seen.size() && seen[q] >= '0' && seen[q] <= '9')
                ++q;
            if (q == seen.size()) continue;  // the number may go on
            m_port = std::stoi(seen.substr(p, q - p));
            return true;
        }
        return false;
    }
    void Stop() {
        if (m_child.Pid() > 0 && !m_child.HasEnded()) {
            kill(m_child.Pid(), SIGTERM);
            if (m_child.Wait(nullptr, 5000) != 0) {
                kill(m_child.Pid(), SIGKILL);
                m_child.Wait(nullptr, 5000);
            }
        }
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_child.Pid(); }

private:
    LChildProcess m_child;
    int m_port = 0;
};

// A certificate authority and a server certificate for "localhost", made once
// per test program; SSL_CERT_FILE points at the authority.
struct TestCa {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    bool ok = false;
};

inline const TestCa& MakeTestCa() {
    static TestCa ca = [] {
        TestCa made;
        const std::string dir = vd::test::MakeTempDir("ca");
        made.caFile = dir + "/ca.pem";
        made.certFile = dir + "/server.pem";
        made.keyFile = dir + "/server.key";
        const std::vector<std::vector<std::string>> steps = {
            {"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             dir + "/ca.key",
             "-out",
             made.caFile,
             "-days",
             "2",
             "-subj",
             "/CN=Vantrel Test CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign"},
            {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             made.keyFile, "-out", dir + "/server.csr", "-subj", "/CN=localhost"},
            {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", made.caFile, "-CAkey", dir + "/ca.key",
             "-CAcreateserial", "-out", made.certFile, "-days", "2", "-extfile", dir + "/ext.cnf"},
        };
        vd::test::WriteFileBytes(dir + "/ext.cnf", "subjectAltName=DNS:localhost\n");
        made.ok = true;
        for (const auto& step : steps)
            if (vd::test::RunTool(step).exitCode != 0) made.ok = false;
        setenv("SSL_CERT_FILE", made.caFile.c_str(), 1);
        return made;
    }();
    return ca;
}

// A context that is cancelled on request and keeps what it was told.
class RecordingTask : public LDefaultTaskContext {
public:
    bool IsCancelled() override { return cancelled.load(); }
    LResult Sleep(uint32_t ms) override {
        LSleepMs(ms);
        return cancelled.load() ? kLCancelled : kLDone;
    }
    void ReportMessage(const char* text) override {
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(text);
    }
    void SetStatusText(const char* text, int line) override {
        std::lock_guard<std::mutex> hold(lock);
        statusLines.push_back(std::to_string(line) + ":" + text);
    }
    void SetProgress(double fraction) override {
        std::lock_guard<std::mutex> hold(lock);
        progress.push_back(fraction);
    }
    std::string AllMessages() {
        std::lock_guard<std::mutex> hold(lock);
        std::string all;
        for (const auto& m : messages)
            all += m + "\n";
        return all;
    }

    std::atomic<bool> cancelled{false};
    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<std::string> statusLines;
    std::vector<double> progress;
};

// A worker thread that runs one operation with itself as the task context,
// as the program's send thread does; RequestStop cancels it.
class TaskThread : public LThread {
public:
    explicit TaskThread(std::function<int(LTaskContext&)> body)
        : LThread("nettest"),
          m_body(std::move(body)) {}
    ~TaskThread() override { StopAndWait(); }
    int Result() const { return m_result.load(); }
    std::atomic<int> progressCalls{0};
    void SetProgress(double) override { progressCalls.fetch_add(1); }

protected:
    void Run() override { m_result.store(m_body(*this)); }

private:
    std::function<int(LTaskContext&)> m_body;
    std::atomic<int> m_result{-1};
};

inline sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A listening socket on 127.0.0.1 with a free port; it never accepts by
// itself, so a client's connection waits in the backlog unanswered.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
    LoopbackListener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    sockaddr_in Address() const { return Loopback(port); }
};

// Requests the worker's stop and answers how long it took to end (5 s at
// most are waited).
inline std::chrono::milliseconds StopAndTime(TaskThread& worker) {
    const auto start = std::chrono::steady_clock::now();
    worker.RequestStop();
    worker.FinishedSignal().Wait(5000);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// How a body run on a TaskThread of its own went: whether it ended within
// the time it was given (it is stopped otherwise), its result, and how long
// it ran.
struct TimedRun {
    bool ended = false;
    int result = -1;
    std::chrono::milliseconds took{0};
};
inline TimedRun RunWithin(uint32_t limitMs, std::function<int(LTaskContext&)> body) {
    TaskThread worker(std::move(body));
    TimedRun run;
    const auto start = std::chrono::steady_clock::now();
    if (worker.Start(kLThreadPriorityWorker) != 0) return run;
    run.ended = worker.FinishedSignal().Wait(limitMs);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!run.ended) StopAndTime(worker);
    run.result = worker.Result();
    return run;
}

// Runs a Python snippet (Debian's python3) with arguments; its output.
inline vd::test::ToolResult RunPython(const std::string& code, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{vd::test::SystemPython(), "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return vd::test::RunTool(argv);
}

// A peer that never finishes: on its one connection it sends prefix, then
// (once the client has sent the bytes of after, when given) body without
// end, either one byte every intervalMs (a trickle that keeps every single
// read alive) or, with intervalMs 0, as fast as the client takes it. What the
// client sends is otherwise dropped. It stops when the client closes or the
// peer is destroyed.
class EndlessPeer {
public:
    EndlessPeer(std::string prefix, std::string body, int intervalMs, std::string after = {})
        : m_prefix(std::move(prefix)),
          m_body(std::move(body)),
          m_intervalMs(intervalMs),
          m_after(std::move(after)) {
        m_thread = std::thread([this] { Serve(); });
    }
    ~EndlessPeer() {
        m_stop.store(true);
        m_thread.join();
    }
    EndlessPeer(const EndlessPeer&) = delete;
    EndlessPeer& operator=(const EndlessPeer&) = delete;
    int Port() const { return m_listener.port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_listener.port); }

private:
    // Sends n bytes unless the client is gone; drops what the client sent.
    bool Put(int fd, const char* bytes, size_t n) {
        while (n > 0 && !m_stop.load()) {
            pollfd entry{fd, POLLIN | POLLOUT, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            if ((entry.revents & POLLIN) && !Drain(fd)) return false;
            if (entry.revents & (POLLERR | POLLHUP)) return false;
            if (!(entry.revents & POLLOUT)) continue;
            const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (sent > 0) {
                bytes += sent;
                n -= static_cast<size_t>(sent);
            }
        }
        return n == 0;
    }
    // Reads what the client sent; false when it closed.
    bool Drain(int fd) {
        char sink[4096];
        const ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got > 0 && !m_after.empty()) {
            m_seen.append(sink, static_cast<size_t>(got));
            if (m_seen.find(m_after) != std::string::npos) m_after.clear();
        }
        return true;
    }
    void Serve() {
        int fd = -1;
        while (!m_stop.load() && fd < 0) {
            pollfd entry{m_listener.fd, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0) fd = accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0) return;
        bool open = Put(fd, m_prefix.data(), m_prefix.size());
        while (open && !m_stop.load() && !m_after.empty()) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) open = Drain(fd);
        }
        for (size_t at = 0; open && !m_stop.load(); at = (at + 1) % m_body.size()) {
            if (m_intervalMs == 0) {
                open = Put(fd, m_body.data(), m_body.size());
                continue;
            }
            open = Put(fd, &m_body[at], 1);
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_intervalMs);
            while (open && !m_stop.load() && std::chrono::steady_clock::now() < next) {
                pollfd entry{fd, POLLIN, 0};
                if (poll(&entry, 1, 20) > 0) open = Drain(fd);
            }
        }
        close(fd);
    }

    LoopbackListener m_listener;
    std::string m_prefix;
    std::string m_body;
    int m_intervalMs;
    std::string m_after;
    std::string m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace vd::nettest
