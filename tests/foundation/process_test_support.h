// Helpers shared by the tests of child processes, the instance socket, the
// launcher and the process watcher.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/task_context.h"

namespace vd::test {

inline bool PathExists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

// Polls the predicate every 50 ms for up to 20 s.
template <class Predicate> bool WaitUntil(Predicate predicate) {
    for (int i = 0; i < 400; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

inline bool WaitForFile(const std::string& path) {
    return WaitUntil([&] { return PathExists(path); });
}

// Reads a socket until the peer closes or 20 s pass: true when it closed.
inline bool PeerCloses(int fd) {
    char byte;
    for (int i = 0; i < 200; ++i) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) > 0) {
            const ssize_t n = recv(fd, &byte, 1, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
    }
    return false;
}

// A plain context that keeps what it is told.
class RecordingContext : public LDefaultTaskContext {
public:
    void ReportMessage(const char* text) override { messages.emplace_back(text); }
    void SetStatusText(const char* text, int line) override {
        if (line >= 0 && line < kLStatusLineCount) status[line] = text;
    }
    std::vector<std::string> messages;
    std::string status[kLStatusLineCount];
};

}  // namespace vd::test
