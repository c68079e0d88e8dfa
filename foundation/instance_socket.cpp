#include "foundation/instance_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "foundation/formatter.h"
#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

uint64_t SocketClockMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

std::string SocketErrorText(int err) {
    char buffer[128];
    return strerror_r(err, buffer, sizeof buffer);
}

// A folder is a fit home for the sockets when it is a real folder (no link)
// of the user that gives nothing to group and others.
bool IsPrivateFolder(const char* path) {
    struct stat st = {};
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(sockaddr_un* address, const char* path) {
    const size_t length = strlen(path);
    if (length == 0 || length > kLSocketPathMax || length >= sizeof address->sun_path) return false;
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path, length + 1);
    return true;
}

// Receives exactly n bytes on a non-blocking socket within timeoutMs in all.
// wait(ms) waits at most ms for the socket to become readable: 0 (readable
// or not), 1 a stop was requested, 2 failed or its time is up.
template <class Wait> LResult ReceiveExactly(int fd, char* bytes, std::size_t n, uint32_t timeoutMs, Wait wait) {
    const uint64_t start = SocketClockMs();
    while (n > 0) {
        const ssize_t got = recv(fd, bytes, n, 0);
        if (got > 0) {
            bytes += got;
            n -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0) return LFailText("The other instance closed the connection before it sent everything.");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return LFailErrno("Cannot read from the other instance", nullptr);
        const uint64_t spent = SocketClockMs() - start;
        const LResult r = spent >= timeoutMs ? kLFailed : wait(static_cast<uint32_t>(timeoutMs - spent));
        if (r == kLFailed && SocketClockMs() - start >= timeoutMs)
            return LFailF("The other instance did not send everything within %u ms.", timeoutMs);
        if (r != kLDone) return r;
    }
    return kLDone;
}

}  // namespace

bool LGetSocketFolder(char* buffer) {
    buffer[0] = 0;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && strlen(runtime) < 260 && IsPrivateFolder(runtime)) {
        LCopyToBufferN(buffer, 260, runtime);
        return true;
    }
    char caches[260];
    LGetCachesFolder(caches);
    if (!caches[0]) return false;
    char folder[260];
    if (LFormatToBuffer(folder, "%s/vantrel-sockets", static_cast<const char*>(caches)) >= 259) return false;
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    if (!IsPrivateFolder(folder)) return false;
    LCopyToBufferN(buffer, 260, folder);
    return true;
}

bool LPipeSocketPath(char* out, const char* name) {
    out[0] = 0;
    if (!name || !*name || strchr(name, '/')) {
        LFailText("The instance socket's name is empty or holds a '/'.");
        return false;
    }
    char folder[260];
    if (!LGetSocketFolder(folder)) {
        LFailText("No folder could be found for the program's instance socket.");
        return false;
    }
    // The whole path, even when a socket address cannot hold it, to name it.
    const std::string path = std::string(folder) + "/.spipe." + name;
    if (path.size() > kLSocketPathMax) {
        LFailF("The instance socket %s cannot be made: its path is %zu bytes long, and a socket address holds at "
               "most %zu.",
               path, path.size(), kLSocketPathMax);
        return false;
    }
    LCopyToBufferN(out, 260, path.c_str());
    return true;
}

bool LGetPeerUid(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return false;
    *uid = credentials.uid;
    return true;
}

// ---- Client -------------------------------------------------------------------

int LPipeClient::Connect(int* fd, const char* name) {
    char path[260];
    const int result = LPipeSocketPath(path, name) ? ConnectPath(path) : -1;
    if (fd) *fd = result;
    return result;
}

int LPipeClient::ConnectPath(const char* path, uint32_t timeoutMs) {
    sockaddr_un address;
    if (!path || !FillAddress(&address, path)) return -1;
    struct stat st = {};
    if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
    // Blocking connect, then non-blocking use. A local connect waits while
    // the listener's backlog is full, for as long as the send time-out says:
    // without one it would wait for ever.
    LUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    if (timeoutMs == 0) timeoutMs = 1;  // 0 would mean no limit
    const timeval wait{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
    if (setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) return -1;
    int r;
    do {
        r = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    const int flags = r == 0 ? fcntl(fd.Get(), F_GETFL) : -1;
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    return fd.Release();
}

LResult LPipeClient::SendAll(int fd, const void* data, std::size_t n, uint32_t timeoutMs) {
    if (fd < 0) return LFailText("There is no connection to the other instance to send on.");
    const char* bytes = static_cast<const char*>(data);
    const uint64_t start = SocketClockMs();
    while (n > 0) {
        const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return LFailErrno("Cannot send to the other instance", nullptr);
        const uint64_t spent = SocketClockMs() - start;
        if (spent >= timeoutMs) return LFailF("The other instance did not take everything within %u ms.", timeoutMs);
        pollfd entry{fd, POLLOUT, 0};
        if (LPollRetrying(&entry, 1, static_cast<int>(timeoutMs - spent)) < 0)
            return LFailErrno("Cannot wait to send to the other instance", nullptr);
    }
    return kLDone;
}

LResult LPipeClient::ReceiveAll(int fd, void* data, std::size_t n, uint32_t timeoutMs) {
    if (fd < 0) return LFailText("There is no connection to the other instance to read from.");
    return ReceiveExactly(fd, static_cast<char*>(data), n, timeoutMs, [fd](uint32_t ms) {
        pollfd entry{fd, POLLIN, 0};
        if (LPollRetrying(&entry, 1, static_cast<int>(ms)) < 0)
            return LFailErrno("Cannot wait for the other instance", nullptr);
        return kLDone;
    });
}

// ---- Listener --------------------------------------------------------------------

LPipeListener::LPipeListener()
    : LThread("LPipeListener") {}

LPipeListener::LPipeListener(const char* threadName)
    : LThread(threadName) {}

LPipeListener::~LPipeListener() {
    StopAndWait();
    CloseSocket();
}

void LPipeListener::SetSocketPath(const char* path) {
    LCopyToBufferN(m_socketPath, sizeof m_socketPath, path);
}

LKeptResult LPipeListener::Result() {
    LLockGuard guard(Lock());
    return m_result;
}

LResult LPipeListener::Listen() {
    LLockGuard guard(Lock());
    if (m_listenFd) return kLDone;
    m_result = LKeptResult();
    auto fail = [&](const char* what, int err) {
        m_result = err ? LKeptResult(LFailF("The instance socket %s could not be %s: %s", m_socketPath, what,
                                            SocketErrorText(err)))
                       : LKeptResult(LFailF("The instance socket %s could not be %s.", m_socketPath, what));
        return m_result.Code();
    };
    sockaddr_un address;
    if (!FillAddress(&address, m_socketPath)) return fail("made (the path is too long for a socket)", 0);

    struct stat st = {};
    if (lstat(m_socketPath, &st) == 0) {
        // Only a socket left by an earlier run is ours to remove.
        if (!S_ISSOCK(st.st_mode)) return fail("made (something else has that name)", 0);
        if (unlink(m_socketPath) != 0) return fail("replaced", errno);
    }
    LUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail("made", errno);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        fd.Reset();
        return fail("bound", err);
    }
    // From here on a failure removes the file it made.
    if (chmod(m_socketPath, 0600) != 0 || lstat(m_socketPath, &st) != 0 || listen(fd.Get(), 5) != 0) {
        const int err = errno;
        fd.Reset();
        unlink(m_socketPath);
        return fail("opened for connections", err);
    }
    m_socketDev = st.st_dev;
    m_socketIno = st.st_ino;
    m_listenFd = std::move(fd);
    return kLDone;
}

LResult LPipeListener::StartListening(int priority) {
    if (Listen() != kLDone) return kLFailed;
    if (Start(priority) == kLFailed) {
        // Start has recorded the system's reason.
        LLockGuard guard(Lock());
        m_result = LKeptResult(kLFailed, "The thread of the instance socket could not be started.");
        return kLFailed;
    }
    return kLDone;
}

void LPipeListener::CloseSocket() {
    LLockGuard guard(Lock());
    if (!m_listenFd) return;
    m_listenFd.Reset();
    // Remove the file only when it is still the socket this listener made: a
    // later instance may have put its own there.
    struct stat st = {};
    if (lstat(m_socketPath, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == m_socketDev && st.st_ino == m_socketIno)
        unlink(m_socketPath);
}

void LPipeListener::HandleConnection(int*) {}

bool LPipeListener::HasRoomForConnection() {
    return true;
}

void LPipeListener::MakeRoomForSpeakingPeer() {}

int LPipeListener::AcceptPeer(int listenFd, bool* stop) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // Out of descriptors or memory: breathe before accepting again.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            Sleep(100);
        else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR && err != ECONNABORTED && err != EPROTO)
            *stop = true;
        return -1;
    }
    uid_t peer = 0;
    if (!LGetPeerUid(fd, &peer) || peer != geteuid()) {
        m_refusedPeers.fetch_add(1, std::memory_order_relaxed);
        LCloseDescriptor(fd);
        return -1;
    }
    return fd;
}

void LPipeListener::Run() {
    if (Listen() != kLDone) return;
    int listenFd;
    {
        LLockGuard guard(Lock());
        listenFd = m_listenFd.Get();
    }
    // Connections accepted while there is no room to handle them, oldest
    // first, with the time each came.
    struct WaitingPeer {
        int fd;
        uint64_t since;
        bool spoke;  // its peer has sent something (or gone), at the last look
    };
    std::deque<WaitingPeer> waiting;
    auto handOn = [this, &waiting](std::deque<WaitingPeer>::iterator it) {
        int fd = it->fd;
        auto next = waiting.erase(it);
        HandleConnection(&fd);
        LCloseDescriptor(fd);
        return next;
    };
    bool stop = false;
    bool acceptPaused = false;
    while (!stop && !IsCancelled()) {
        uint64_t now = SocketClockMs();
        while (!waiting.empty() && now - waiting.front().since >= kWaitingPeerMs) {
            LCloseDescriptor(waiting.front().fd);
            waiting.pop_front();
        }
        // poll passes over a negative descriptor.
        std::vector<pollfd> entries = {{StopSignal().ReadFd(), POLLIN, 0}, {acceptPaused ? -1 : listenFd, POLLIN, 0}};
        for (const WaitingPeer& peer : waiting)
            entries.push_back({peer.fd, POLLIN, 0});
        // While connections wait, look again at the room for them often.
        const int ready = LPollRetrying(entries.data(), entries.size(), waiting.empty() ? -1 : kWaitingPollMs);
        if (ready < 0) break;
        if (entries[0].revents & POLLIN) break;
        if (entries[1].revents & (POLLERR | POLLNVAL)) break;
        for (std::size_t i = 0; i < waiting.size(); ++i)
            waiting[i].spoke = entries[2 + i].revents != 0;
        // Those whose peers have sent something (or gone) go on first, then
        // the silent ones, oldest first, as far as there is room.
        bool speakerWaits = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (!it->spoke) {
                ++it;
            } else if (HasRoomForConnection()) {
                it = handOn(it);
            } else {
                speakerWaits = true;
                break;
            }
        }
        if (speakerWaits) MakeRoomForSpeakingPeer();
        while (!waiting.empty() && HasRoomForConnection())
            handOn(waiting.begin());
        // A full waiting room takes a new peer only in place of the oldest
        // one that has been silent a while; else the new ones wait in the
        // socket's backlog.
        const bool knocking = (entries[1].revents & POLLIN) != 0;
        acceptPaused = false;
        if (waiting.size() >= kWaitingPeersMax) {
            now = SocketClockMs();
            auto silent = std::find_if(waiting.begin(), waiting.end(), [now](const WaitingPeer& peer) {
                return !peer.spoke && now - peer.since >= kWaitingSilentGraceMs;
            });
            if (silent == waiting.end()) {
                acceptPaused = true;
                continue;
            }
            if (!knocking) continue;
            LCloseDescriptor(silent->fd);
            waiting.erase(silent);
        }
        if (!knocking) continue;
        int fd = AcceptPeer(listenFd, &stop);
        if (fd < 0) continue;
        if (!waiting.empty() || !HasRoomForConnection()) {
            waiting.push_back({fd, SocketClockMs(), false});
            continue;
        }
        HandleConnection(&fd);
        LCloseDescriptor(fd);
    }
    for (WaitingPeer& peer : waiting)
        LCloseDescriptor(peer.fd);
    CloseSocket();
}

// ---- Connection threads -------------------------------------------------------------

LPipeConnectionThread::LPipeConnectionThread(int fd, const char* threadName)
    : LDetachedThread(threadName),
      m_fd(fd),
      m_waitingSince(SocketClockMs()) {}

LPipeConnectionThread::~LPipeConnectionThread() {
    StopAndWait();
}

bool LPipeConnectionThread::IsGivingWay() const {
    return m_phase.load(std::memory_order_acquire) == kGaveWay;
}

bool LPipeConnectionThread::GiveWayWhenSilent(uint32_t graceMs) {
    if (m_phase.load(std::memory_order_acquire) != kWaitingForPeer) return false;
    if (SocketClockMs() - m_waitingSince.load(std::memory_order_acquire) < graceMs) return false;
    // Bytes waiting to be read (or the peer's end) mean the peer has spoken.
    pollfd entry{m_fd.Get(), POLLIN, 0};
    if (poll(&entry, 1, 0) != 0) return false;
    int phase = kWaitingForPeer;
    if (!m_phase.compare_exchange_strong(phase, kGaveWay, std::memory_order_acq_rel)) return false;
    RequestStop();
    return true;
}

LResult LPipeConnectionThread::ReceiveAll(void* buffer, std::size_t n, uint32_t timeoutMs) {
    if (!m_fd) return LFailText("There is no connection to the other instance to read from.");
    int phase = kServing;
    if (m_phase.compare_exchange_strong(phase, kWaitingForPeer, std::memory_order_acq_rel))
        m_waitingSince.store(SocketClockMs(), std::memory_order_release);
    if (IsCancelled() || phase == kGaveWay) return kLCancelled;
    // The thread's wait ends with a stop request too.
    const LResult r = ReceiveExactly(m_fd.Get(), static_cast<char*>(buffer), n, timeoutMs, [this](uint32_t ms) {
        LPollSet set;
        set.Add(m_fd.Get());
        return WaitPollSet(set, ms);
    });
    if (r != kLDone) return r;
    // What the peer sent is served unless the connection gave way meanwhile.
    phase = kWaitingForPeer;
    return m_phase.compare_exchange_strong(phase, kServing, std::memory_order_acq_rel) ? kLDone : kLCancelled;
}
