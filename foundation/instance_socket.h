// The instance socket: a local stream socket per program name through which a
// second start of the program hands its command line to the running
// instance, and through which the program hands a file to a running
// companion program.
//
// The socket ".spipe.<name>" lives in the per-user socket folder:
// $XDG_RUNTIME_DIR when it is an absolute path to a folder the user owns that
// gives nothing to group and others, else "sockets" in the program's folder of
// the user's cache folder, made with mode 0700. The socket file itself has
// mode 0600.
//
// The listener (LPipeListener, a worker thread) accepts only peers running
// under its own user id (SO_PEERCRED) and hands each accepted connection to
// HandleConnection. A listener that handles only so many connections at a
// time (HasRoomForConnection) keeps accepting meanwhile: the connections wait
// in the listener's own poll, at most kWaitingPeersMax of them and each at
// most kWaitingPeerMs, and are handed on as room comes, those whose peer has
// sent something first. When that many wait, a new connection is taken only
// in place of the oldest one whose peer has been silent for a while. So peers
// that connect and stay silent, or a program that keeps connecting, cannot
// keep a peer with something to say out, nor hold the socket's backlog.
//
// LPipeListenerWithThreads gives each connection a detached thread of its
// own, at most kMaxConnections at a time. While a peer that has sent
// something waits for a thread, the oldest connection thread whose peer has
// sent nothing for kSilentGraceMs gives way. Connections busy with what their
// peer sent are never dropped. Connection threads read with a time-out
// (LPipeConnectionThread::ReceiveAll), so a silent peer cannot hold one for
// ever either.
//
// The client side (LPipeClient) runs on any thread; a listener is started and
// stopped by its owner (the main thread).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/result.h"
#include "foundation/thread.h"
#include "foundation/unique_fd.h"

// A socket address holds at most this many bytes of path.
inline constexpr std::size_t kLSocketPathMax = 107;

// The per-user socket folder (see above), made when missing. False when no
// folder could be found or made.
bool LGetSocketFolder(char* buffer /* 260 bytes */);

// The socket path of a program name: the socket folder, "/" and ".spipe.%s".
// False, with the reason recorded (result.h), when the name is empty, holds
// '/', no folder is found, or the path would not fit a socket address (it is
// never cut into another name).
bool LPipeSocketPath(char* out /* 260 bytes */, const char* name);

class LPipeClient {
public:
    // Connects to the instance socket of the name. When no such socket file
    // exists, -1 without making a socket. Otherwise a connected descriptor,
    // non-blocking and close-on-exec, or -1 when the connection failed. The
    // result is also stored in *fd when fd is not null.
    static int Connect(int* fd, const char* name);
    // The same for a socket path. A listener whose backlog is full is waited
    // for at most timeoutMs; then -1.
    static int ConnectPath(const char* path, uint32_t timeoutMs = kConnectMs);
    // Sends all n bytes on a non-blocking socket, waiting for it to become
    // writable at most timeoutMs in all. 0 sent, 2 failed (error, closed,
    // time-out). Never raises SIGPIPE.
    static LResult SendAll(int fd, const void* data, std::size_t n, uint32_t timeoutMs);
    // Receives exactly n bytes on a non-blocking socket within timeoutMs in
    // all. 0 received, 2 failed (error, the peer closed, time-out).
    static LResult ReceiveAll(int fd, void* data, std::size_t n, uint32_t timeoutMs);

    static constexpr uint32_t kConnectMs = 10000;
};

// The user id of the process at the other end of a connected local socket;
// false when it cannot be read.
bool LGetPeerUid(int fd, uid_t* uid);

class LPipeListener : public LThread {
public:
    LPipeListener();
    explicit LPipeListener(const char* threadName);
    ~LPipeListener() override;

    // The socket path to listen on; set before listening.
    void SetSocketPath(const char* path);
    const char* SocketPath() const { return m_socketPath; }

    // Binds and listens on the calling thread: an old socket file at the path
    // is removed (anything else there is left alone and fails the call). 0
    // listening, 2 failed with Result(). Run listens itself when this was not
    // called.
    LResult Listen();
    // Listen, then Start; 0 running, 2 failed (Result()).
    LResult StartListening(int priority = kLThreadPriorityWorker);

    // Why Listen or StartListening failed (a copy taken under the lock). Read
    // it when the thread is not running.
    LKeptResult Result();
    // Connections refused because their peer ran under another user.
    uint64_t RefusedPeers() const { return m_refusedPeers.load(std::memory_order_relaxed); }

    // Connections that may wait for room, and for how long. A full waiting
    // room takes a new connection only in place of one whose peer has been
    // silent for kWaitingSilentGraceMs.
    static constexpr std::size_t kWaitingPeersMax = 64;
    static constexpr uint64_t kWaitingPeerMs = 10000;
    static constexpr uint64_t kWaitingSilentGraceMs = 1000;
    // How often waiting connections look again for room.
    static constexpr int kWaitingPollMs = 5;

protected:
    // The listener loop: accepts until a stop is requested, then closes the
    // socket and removes its file (when the file is still the one it made).
    void Run() override;
    // Called on the listener thread for every accepted connection (a
    // non-blocking, close-on-exec descriptor of a peer of the same user). Set
    // *fd to -1 to keep the descriptor; otherwise the loop closes it. The
    // base does nothing.
    virtual void HandleConnection(int* fd);
    // Whether HandleConnection may have another connection now; until it
    // may, accepted connections wait in the listener (see above). The base
    // always may.
    virtual bool HasRoomForConnection();
    // Called (often) while a connection whose peer has sent something waits
    // for room: the place to make some. The base does nothing.
    virtual void MakeRoomForSpeakingPeer();

private:
    void CloseSocket();
    // Accepts one connection of a peer of this user; -1 when there was none
    // to take (*stop set when the socket cannot accept any more).
    int AcceptPeer(int listenFd, bool* stop);

    char m_socketPath[260] = {};
    LUniqueFd m_listenFd;
    dev_t m_socketDev = 0;
    ino_t m_socketIno = 0;
    LKeptResult m_result;  // under Lock()
    std::atomic<uint64_t> m_refusedPeers{0};
};

// A connection thread: owns the accepted descriptor and closes it when it is
// destroyed. Subclasses read in their Run with ReceiveAll.
class LPipeConnectionThread : public LDetachedThread {
public:
    explicit LPipeConnectionThread(int fd, const char* threadName = "LPipeConnection");
    ~LPipeConnectionThread() override;

    int Fd() const { return m_fd.Get(); }

    // The listener's question while a speaking peer waits for a thread
    // (under the thread list's lock): a connection that has waited in
    // ReceiveAll for at least graceMs while nothing came from its peer gives
    // way (its thread is asked to stop) and answers true. One whose peer is
    // sending keeps its place.
    bool GiveWayWhenSilent(uint32_t graceMs);
    // It gave way and is ending.
    bool IsGivingWay() const;

protected:
    // Receives exactly n bytes within timeoutMs in all. 0 received, 1 a stop
    // was requested (or the connection gave way), 2 the peer closed, an
    // error, or the time ran out. Until it has the bytes, the connection may
    // give way to a newer one.
    LResult ReceiveAll(void* buffer, std::size_t n, uint32_t timeoutMs);

private:
    enum : int { kWaitingForPeer, kServing, kGaveWay };

    LUniqueFd m_fd;
    // Only a connection still waiting for its peer may give way.
    std::atomic<int> m_phase{kWaitingForPeer};
    // Since when, on the socket clock (milliseconds).
    std::atomic<uint64_t> m_waitingSince;
};

// The listener with one detached thread per connection. Connection must be
// an LPipeConnectionThread subclass made from the descriptor.
template <class Connection> class LPipeListenerWithThreads : public LPipeListener {
public:
    static constexpr int kMaxConnections = 8;

    LPipeListenerWithThreads()
        : LPipeListener("LPipeListener") {}
    ~LPipeListenerWithThreads() override { StopAllThreads(); }

    // Stops the listener first (no new connections), then every connection
    // thread, waiting for each and deleting it.
    void StopAllThreads() {
        m_threads.RequestStopAll();
        StopAndWait();
        m_threads.StopAll();
    }

    int ConnectionCount() { return m_threads.Count(); }

protected:
    bool HasRoomForConnection() override { return m_threads.Count() < kMaxConnections; }

    void MakeRoomForSpeakingPeer() override {
        // One at a time: a thread that gave way is still ending.
        auto giving = [](LDetachedThread& thread) { return static_cast<Connection&>(thread).IsGivingWay(); };
        if (m_threads.GiveWayOldestFirst(giving)) return;
        m_threads.GiveWayOldestFirst(
            [](LDetachedThread& thread) { return static_cast<Connection&>(thread).GiveWayWhenSilent(kSilentGraceMs); });
    }

    void HandleConnection(int* fd) override {
        // The listener hands a connection on only when there is room; should
        // there be none after all, it waits for a connection thread to end
        // (each has its read time-out); only a stop gives the connection up.
        while (m_threads.Count() >= kMaxConnections)
            if (Sleep(kFullWaitMs) != kLDone) return;  // the loop closes it
        auto* thread = new Connection(*fd);
        *fd = -1;
        m_threads.Add(thread, kLThreadPriorityWorker);
    }

private:
    static constexpr uint32_t kFullWaitMs = 5;
    // How long a connection thread's peer must have been silent before the
    // thread gives way: a second start is silent only for the moment between
    // its connect and its send.
    static constexpr uint32_t kSilentGraceMs = 1000;
    LDetachedThreadList m_threads;
};
