/*
 * Wraps a non-blocking pipe as a wake-up signal: Set writes a byte, the waits poll the read end
 * without reading it, and Reset drains it, so the signal stays set until its owner resets it.
 */
#include "foundation/signal_object.h"

#include "foundation/poll_set.h"
#include "platform/eventloop/main_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

bool LIsMainThread() {
    return vd::eventloop::IsMainThread();
}

namespace {

// Close-on-exec keeps the pipe out of child processes; non-blocking lets Set on a full pipe and
// Reset on an empty one return at once instead of stalling. False on the first fcntl call that
// fails.
bool AddDescriptorFlags(int fd) {
    int fdFlags = fcntl(fd, F_GETFD);
    if (fdFlags < 0 || fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) < 0) return false;
    int statusFlags = fcntl(fd, F_GETFL);
    return statusFlags >= 0 && fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) >= 0;
}

}  // namespace

LSignalObject::LSignalObject() {
    int fds[2];
    // On any failure both descriptors stay -1, which makes the object invalid and every call on it
    // a quiet no-op.
    if (pipe(fds) != 0) return;
    if (!AddDescriptorFlags(fds[0]) || !AddDescriptorFlags(fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
}

LSignalObject::~LSignalObject() {
    if (m_readFd >= 0) close(m_readFd);
    if (m_writeFd >= 0) close(m_writeFd);
}

void LSignalObject::Set() {
    if (m_writeFd < 0) return;
    const unsigned char one = 1;
    // A full pipe (EAGAIN) already holds unread bytes, so the signal is set anyway.
    while (write(m_writeFd, &one, 1) < 0 && errno == EINTR) {}
}

bool LSignalObject::IsSet() const {
    return Wait(0);
}

bool LSignalObject::Wait(int ms) const {
    if (m_readFd < 0) return false;
    pollfd entry{m_readFd, POLLIN, 0};
    return LPollRetrying(&entry, 1, ms) > 0;
}

void LSignalObject::Reset() {
    if (m_readFd < 0) return;
    unsigned char sink[64];
    for (;;) {
        ssize_t got = read(m_readFd, sink, sizeof sink);
        if (got == static_cast<ssize_t>(sizeof sink)) continue;
        if (got > 0) return;  // a pipe hands over all it holds: a short read emptied it
        if (got < 0 && errno == EINTR) continue;
        return;  // EAGAIN: drained
    }
}

bool LSignalObject::WaitForEither(const LSignalObject& first, const LSignalObject& second, int ms) {
    pollfd entries[2] = {{first.m_readFd, POLLIN, 0}, {second.m_readFd, POLLIN, 0}};
    // poll skips entries whose descriptor is negative, so one invalid signal never fires; with
    // both invalid the call answers false without waiting.
    if (first.m_readFd < 0 && second.m_readFd < 0) return false;
    return LPollRetrying(entries, 2, ms) > 0;
}
