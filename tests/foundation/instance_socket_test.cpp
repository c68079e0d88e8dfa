/*
 * Tests the single-instance socket layer. LPipeSocketPath builds the per-user socket path, an
 * LPipeListener subclass binds it and gets each accepted connection through HandleConnection, and
 * LPipeClient connects to it and sends with a deadline. Each test sets a path with SetSocketPath,
 * starts the listener with Listen or StartListening, and drives it with client calls or raw
 * socketpairs. The checks cover file modes, descriptor flags, cleanup on destruction or failed
 * bind, takeover of a stale socket, refusal of other users' peers and the text recorded for each
 * failure.
 */
#include "foundation/instance_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/result.h"
#include "tests/foundation/process_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Counts the entries in /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds, so only the difference between two calls means anything. Returns 0 if the folder cannot
// be opened.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        ++count;
    if (dir) closedir(dir);
    return count;
}

TEST(InstanceSocket, path_is_in_the_private_runtime_folder) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Vantrel"));
    EXPECT_EQ(std::string(path), std::string(getenv("XDG_RUNTIME_DIR")) + "/.spipe.Vantrel");
    // A name with a slash, an empty name, or one whose full path would not fit is refused outright
    // rather than shortened.
    EXPECT_FALSE(LPipeSocketPath(path, "a/b"));
    EXPECT_FALSE(LPipeSocketPath(path, ""));
    EXPECT_FALSE(LPipeSocketPath(path, std::string(120, 'n').c_str()));  // never cut into another name
}

TEST(InstanceSocket, a_runtime_folder_open_to_others_is_not_used) {
    const std::string open = MakeTempDir("openrt");
    // Mode 0755 lets group and others read the folder, so LPipeSocketPath must not put the socket
    // there.
    chmod(open.c_str(), 0755);
    vd::test::ScopedEnv env("XDG_RUNTIME_DIR", open.c_str());
    // The socket is then made in the cache folder: one whose path a socket
    // address holds, whatever TMPDIR is.
    vd::test::ScopedEnv cache("XDG_CACHE_HOME", MakeShortTempDir("cache").c_str());
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Vantrel"));
    // The fallback folder is XDG_CACHE_HOME/vantrel-sockets, created with mode 0700 so only the
    // owner can reach the socket.
    const std::string folder = std::string(getenv("XDG_CACHE_HOME")) + "/vantrel-sockets";
    EXPECT_EQ(std::string(path), folder + "/.spipe.Vantrel");
    struct stat st = {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceSocket, connect_without_a_socket_makes_no_socket) {
    const int before = OpenDescriptors();
    // fd starts at 5 so the test sees Connect overwrite it with -1 on failure instead of leaving
    // it alone.
    int fd = 5;
    EXPECT_EQ(LPipeClient::Connect(&fd, "NoSuchProgram"), -1);
    EXPECT_EQ(fd, -1);
    // A regular file at the path must fail too, and neither failure may leave a descriptor open,
    // as the before and after counts show.
    const std::string file = MakeTempDir("plain") + "/file";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    EXPECT_EQ(LPipeClient::ConnectPath(file.c_str()), -1);
    EXPECT_EQ(OpenDescriptors(), before);
}

// Counts each connection passed to HandleConnection. With take set, it keeps the descriptor in
// taken and sets *fd to -1, which stops the listener from closing it. The destructor calls
// StopAndWait so listening ends before the fields HandleConnection writes are destroyed.
class CountingListener : public LPipeListener {
public:
    ~CountingListener() override { StopAndWait(); }
    std::atomic<int> connections{0};
    bool take = false;
    // Stays -1 until a connection is taken, and send_all waits for it to turn non-negative.
    std::atomic<int> taken{-1};

protected:
    void HandleConnection(int* fd) override {
        ++connections;
        if (take) {
            taken = *fd;
            *fd = -1;
        }
    }
};

TEST(InstanceSocket, listener_accepts_closes_untaken_connections_and_removes_its_socket) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "ListenerTest"));
    auto listener = std::make_unique<CountingListener>();
    listener->SetSocketPath(path);
    // StartListening returns 0 on success; on failure Result().Text() carries the reason into the
    // assertion message.
    ASSERT_EQ(listener->StartListening(), 0) << listener->Result().Text();
    struct stat st = {};
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int fd = -1;
    ASSERT_GE(LPipeClient::Connect(&fd, "ListenerTest"), 0);
    // Descriptors from Connect come back non-blocking and close-on-exec.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The listener closes its end because HandleConnection left *fd unchanged, and PeerCloses sees
    // that.
    EXPECT_TRUE(PeerCloses(fd));  // not taken: the listener closed it
    close(fd);
    EXPECT_EQ(listener->connections.load(), 1);
    EXPECT_EQ(listener->RefusedPeers(), 0u);

    // Destroying the listener removes its socket file, so a later Connect by name fails.
    listener.reset();
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(LPipeClient::Connect(&fd, "ListenerTest"), -1);
}

TEST(InstanceSocket, a_listener_that_cannot_bind_leaves_nothing_behind) {
    CountingListener missingFolder;
    const std::string bad = MakeShortTempDir("bind") + "/no/such/folder/.spipe.x";
    missingFolder.SetSocketPath(bad.c_str());
    // Listen fails with 2 and records a message, and no file is left at the path.
    EXPECT_EQ(missingFolder.Listen(), 2);
    EXPECT_TRUE(missingFolder.Result().HasText());
    EXPECT_FALSE(PathExists(bad));

    // A file that is not a socket is somebody's data: left alone.
    const std::string file = MakeShortTempDir("bind") + "/.spipe.x";
    ASSERT_TRUE(WriteFileBytes(file, "keep"));
    CountingListener onFile;
    onFile.SetSocketPath(file.c_str());
    // A regular file at the path makes Listen fail and keeps the file's bytes, so only a stale
    // socket is replaced.
    EXPECT_EQ(onFile.Listen(), 2);
    EXPECT_EQ(vd::test::ReadFileBytes(file), "keep");

    CountingListener tooLong;
    // A 125-byte path ("/tmp/" plus 120) does not fit a Unix socket address, so binding fails.
    tooLong.SetSocketPath(("/tmp/" + std::string(120, 'x')).c_str());
    EXPECT_EQ(tooLong.Listen(), 2);
}

TEST(InstanceSocket, a_stale_socket_is_replaced_and_a_later_instance_keeps_its_socket) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Stale"));
    auto first = std::make_unique<CountingListener>();
    first->SetSocketPath(path);
    ASSERT_EQ(first->Listen(), 0);
    // The second takes over the path; when the first goes, the file stays.
    CountingListener second;
    second.SetSocketPath(path);
    ASSERT_EQ(second.StartListening(), 0) << second.Result().Text();
    // The first listener must not unlink a socket file that now belongs to the second.
    first.reset();
    EXPECT_TRUE(PathExists(path));
    int fd = -1;
    ASSERT_GE(LPipeClient::Connect(&fd, "Stale"), 0);
    // The connection is handled asynchronously, so WaitUntil polls for the count.
    EXPECT_TRUE(WaitUntil([&] { return second.connections.load() == 1; }));
    close(fd);
}

TEST(InstanceSocket, send_all_delivers_every_byte) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "SendAll"));
    CountingListener listener;
    listener.take = true;
    listener.SetSocketPath(path);
    ASSERT_EQ(listener.StartListening(), 0);
    const int fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitUntil([&] { return listener.taken.load() >= 0; }));
    const int peer = listener.taken.load();
    // Each byte is i*7 cut to a char, so a lost or reordered chunk shows as a mismatch. For
    // example, byte 40 is 280 & 0xFF = 24.
    std::string data(300000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string received;
    // The reader drains the taken peer while SendAll runs; otherwise the socket buffers fill and
    // the send cannot finish. A recv that fails is simply retried after the next poll, and a recv
    // of 0 means the other end closed.
    std::thread reader([&] {
        char buffer[8192];
        while (received.size() < data.size()) {
            pollfd entry{peer, POLLIN, 0};
            poll(&entry, 1, 1000);
            const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
            if (n == 0) break;
        }
    });
    EXPECT_EQ(LPipeClient::SendAll(fd, data.data(), data.size(), 20000), 0);
    reader.join();
    EXPECT_EQ(received, data);
    close(fd);
    close(peer);
    // Nobody reading: the send times out instead of hanging.
    const int idle = LPipeClient::ConnectPath(path);
    ASSERT_GE(idle, 0);
    // The listener keeps this peer in taken but nothing reads it, so once the buffers fill,
    // SendAll returns 2 after its 300 ms deadline.
    EXPECT_EQ(LPipeClient::SendAll(idle, data.data(), data.size(), 300), 2);
    close(idle);
}

TEST(InstanceSocket, failures_record_what_failed_and_why) {
    // A listener's record is its message.
    CountingListener missingFolder;
    const std::string bad = MakeShortTempDir("record") + "/no/such/folder/.spipe.x";
    missingFolder.SetSocketPath(bad.c_str());
    EXPECT_EQ(missingFolder.Listen(), kLFailed);
    EXPECT_EQ(std::string(missingFolder.Result().Text()),
              "The instance socket " + bad + " could not be bound: No such file or directory");
    // LFailureText returns the same message as the listener's Result, so the last failure can be
    // read either way.
    EXPECT_STREQ(LFailureText(), missingFolder.Result().Text());

    // A peer that has gone, and one that takes nothing.
    int gone[2], full[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, gone), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, full), 0);
    close(gone[1]);
    const std::string data(1 << 22, 'x');
    EXPECT_EQ(LPipeClient::SendAll(gone[0], data.data(), data.size(), 1000), kLFailed);
    EXPECT_EQ(std::string(LFailureText()), "Cannot send to the other instance: Broken pipe");
    EXPECT_EQ(LPipeClient::SendAll(full[0], data.data(), data.size(), 200), kLFailed);
    EXPECT_EQ(std::string(LFailureText()), "The other instance did not take everything within 200 ms.");
    for (int fd : {gone[0], full[0], full[1]})
        close(fd);
}

// Root only: a peer of another user is refused even when it can reach the
// socket file.
TEST(InstanceSocket, a_peer_of_another_user_is_refused) {
    // Root is needed to run the child under uid and gid 65534 through setpriv.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user id";
    VD_REQUIRE_TOOLS("setpriv");
    char folder[] = "/tmp/vd-peer.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Mode 0711 lets the other user pass through the folder to the socket without listing it.
    chmod(folder, 0711);
    const std::string path = std::string(folder) + "/.spipe.Peer";
    CountingListener listener;
    listener.SetSocketPath(path.c_str());
    ASSERT_EQ(listener.StartListening(), 0);
    chmod(path.c_str(), 0666);  // reachable, so only the peer check stands in the way

    // The peer connects and waits up to 20 s for one byte; an empty recv prints "closed", meaning
    // the listener shut the connection.
    const char* script = "import socket,sys\n"
                         "s=socket.socket(socket.AF_UNIX)\n"
                         "s.connect(sys.argv[1])\n"
                         "s.settimeout(20)\n"
                         "print('closed' if s.recv(1)==b'' else 'open')\n";
    const auto other =
        RunTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", SystemPython(), "-c", script, path});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, "closed\n");
    // The other user's peer is counted as refused, and HandleConnection never ran for it.
    EXPECT_EQ(listener.RefusedPeers(), 1u);
    EXPECT_EQ(listener.connections.load(), 0);

    // The same from this user is handed on.
    const auto same = RunTool({SystemPython(), "-c", script, path});
    // This peer also reads "closed", but only because HandleConnection ran and, with take false,
    // left the descriptor to be closed.
    EXPECT_EQ(same.out, "closed\n");
    EXPECT_EQ(listener.connections.load(), 1);
    listener.StopAndWait();
    rmdir(folder);
}

}  // namespace
