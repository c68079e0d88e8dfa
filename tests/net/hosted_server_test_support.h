// Helpers of the hosted-server client tests: our stand-in server (the Python
// fixture in data/hosted_server_fixture.py, which checks every request
// strictly and logs one JSON object per connection) and a scripted peer for
// the replies no well-behaved server gives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/hosted_server_client.h"
#include "tests/net/net_test_support.h"

namespace vd::hostedtest {

// The fixture's user; the password has bytes that need encoding.
inline constexpr const char* kEmail = "author@example.com";
inline constexpr const char* kPassword = "p&ss w=rd+\xC3\xBC%";

// Time-outs short enough for tests that wait on purpose, long enough for a
// loaded machine.
inline void ShortenTimeouts(LDelegateConnection& connection) {
    connection.timeouts.connect = 10000;
    connection.timeouts.send = 10000;
    connection.timeouts.replyWait = 15000;
    connection.timeouts.receive = 15000;
}

class Fixture {
public:
    bool Start(const std::vector<std::string>& extra = {}) {
        dir = vd::test::MakeTempDir("delegate");
        logPath = dir + "/log.jsonl";
        store = dir + "/store";
        vd::test::RunTool({"mkdir", "-p", store});
        LArgv argv{vd::test::SystemPython(),
                   vd::nettest::DataFile("hosted_server_fixture.py"),
                   "--log",
                   logPath,
                   "--store",
                   store,
                   "--email",
                   kEmail,
                   "--password",
                   kPassword};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return server.Start(argv, "PORT ");
    }
    int Port() const { return server.Port(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    void Configure(LDelegateConnection& connection, bool tls = false) const {
        connection.SetServer("127.0.0.1", static_cast<uint16_t>(server.Port()), tls);
        ShortenTimeouts(connection);
    }

    // The log's entries in connection order once it holds at least count of
    // them (waits up to 20 s: the fixture writes an entry when it has
    // finished a connection).
    std::vector<QJsonObject> Log(size_t count) const {
        std::vector<QJsonObject> entries;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            entries.clear();
            const std::string text = vd::test::ReadFileBytes(logPath);
            size_t start = 0;
            while (start < text.size()) {
                size_t stop = text.find('\n', start);
                if (stop == std::string::npos) break;
                const QByteArray line = QByteArray::fromStdString(text.substr(start, stop - start));
                entries.push_back(QJsonDocument::fromJson(line).object());
                start = stop + 1;
            }
            if (entries.size() >= count) break;
            usleep(20000);
        } while (std::chrono::steady_clock::now() < end);
        // Entries are written when a connection ends; "seq" is the order in
        // which they began.
        std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("seq").toInt() < b.value("seq").toInt();
        });
        return entries;
    }

    // Every error the fixture found in what the client sent, one per line.
    std::string Errors(size_t count) const {
        std::string all;
        for (const QJsonObject& entry : Log(count))
            for (const auto& error : entry.value("errors").toArray())
                all += entry.value("path").toString().toStdString() + ": " + error.toString().toStdString() + "\n";
        return all;
    }

    std::string dir;
    std::string logPath;
    std::string store;

private:
    vd::nettest::Server server;
};

// One connection's script: the peer reads the request (head and the body the
// Content-Length announces), then runs the steps in order and closes.
struct PeerStep {
    enum Kind { kSend, kExpect, kSleep, kReset } kind;
    std::string bytes;  // kSend
    size_t count = 0;   // kExpect: bytes to read; kSleep: milliseconds
};

inline PeerStep Send(std::string bytes) {
    return {PeerStep::kSend, std::move(bytes), 0};
}
inline PeerStep Expect(size_t n) {
    return {PeerStep::kExpect, {}, n};
}
inline PeerStep Pause(size_t ms) {
    return {PeerStep::kSleep, {}, ms};
}
// Resets the connection (no orderly close) and ends the script.
inline PeerStep Reset() {
    return {PeerStep::kReset, {}, 0};
}

// A reply as the server writes it: status line, headers, document.
inline std::string Reply(const std::string& inner, bool success = true, const std::string& description = "Success",
                         const std::string& command = "test") {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\"?>\n<delegate><result><command>" +
           command + "</command><success>" + (success ? "true" : "false") + "</success><description>" + description +
           "</description></result>" + inner + "</delegate>";
}

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<PeerStep> steps)
        : m_steps(std::move(steps)) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 4) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) close(m_listener);
    }
    int Port() const { return m_port; }
    void Configure(LDelegateConnection& connection) const {
        connection.SetServer("127.0.0.1", static_cast<uint16_t>(m_port), false);
        ShortenTimeouts(connection);
    }
    // Everything the client sent (valid once the client closed).
    std::string Received() {
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    // Reads up to n more bytes within 20 s; false when the client closed.
    bool ReadSome(int fd, size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            char buffer[65536];
            const ssize_t got = recv(fd, buffer, std::min(n, sizeof buffer), 0);
            if (got <= 0) return false;
            m_received.append(buffer, static_cast<size_t>(got));
            return true;
        }
        return false;
    }
    void Serve() {
        int fd = -1;
        while (!m_stop.load() && fd < 0) {
            pollfd entry{m_listener, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0) fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0) return;
        size_t headEnd;
        while ((headEnd = m_received.find("\r\n\r\n")) == std::string::npos)
            if (!ReadSome(fd, 65536)) break;
        if (headEnd != std::string::npos) {
            size_t length = 0;
            const size_t at = m_received.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd) length = std::stoul(m_received.substr(at + 16));
            while (m_received.size() < headEnd + 4 + length)
                if (!ReadSome(fd, headEnd + 4 + length - m_received.size())) break;
            for (const PeerStep& step : m_steps) {
                if (step.kind == PeerStep::kSend) {
                    if (send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
                } else if (step.kind == PeerStep::kExpect) {
                    const size_t want = m_received.size() + step.count;
                    while (m_received.size() < want)
                        if (!ReadSome(fd, want - m_received.size())) break;
                } else if (step.kind == PeerStep::kReset) {
                    linger hard{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    close(fd);
                    return;
                } else {
                    for (size_t waited = 0; waited < step.count && !m_stop.load(); waited += 10)
                        usleep(10000);
                }
            }
        }
        // Drain until the client closes, so what it sent last is kept.
        shutdown(fd, SHUT_WR);
        while (ReadSome(fd, 65536)) {}
        close(fd);
    }

    std::vector<PeerStep> m_steps;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_received;
};

}  // namespace vd::hostedtest
