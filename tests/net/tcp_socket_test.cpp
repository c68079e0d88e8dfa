/*
 * Exercises the plain TCP helpers over real loopback connections: splitting host and port,
 * resolving names, connecting, waiting, line and chunk reads, and bulk sends. Most tests build a
 * Pair, whose constructor connects a client descriptor through the library and accepts the server
 * end with a bare accept. The test can then write, close or read the raw server side while the
 * library works the client side. Failure text is read from the thread's failure record, cleared
 * with LClearFailure before the call being checked. The tests expect 0 on success, 2 on failure,
 * and 1 once the task is marked cancelled.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/result.h"
#include "net/line_reader.h"
#include "net/tls_socket.h"
#include "tests/net/net_test_support.h"

namespace {

using vd::nettest::RecordingTask;
using Listener = vd::nettest::LoopbackListener;

// A connected pair: client (ours, through LConnectPlainAddress) and server.
struct Pair {
    // Listener must stay declared before client and server, because members are built in order and
    // the constructor needs the listener's address and descriptor.
    Listener listener;
    int client = -1;
    int server = -1;
    // The connect completes against the listen backlog, so calling accept afterwards on the same
    // thread does not block forever.
    Pair() {
        RecordingTask task;
        EXPECT_EQ(LConnectPlainAddress(task, client, listener.Address(), 5000), 0);
        server = accept(listener.fd, nullptr, nullptr);
    }
    // The server end is closed only while it is still open, because HangUp closes it and sets it
    // to -1; this avoids closing the descriptor twice.
    ~Pair() {
        LCloseDescriptor(client);
        if (server >= 0) close(server);
    }
    // An ASSERT inside a void helper returns only from Say, so a short write fails the test while
    // the caller carries on.
    void Say(const std::string& text) { ASSERT_EQ(write(server, text.data(), text.size()), (ssize_t)text.size()); }
    // After this, the client's next read meets end of stream.
    void HangUp() {
        close(server);
        server = -1;
    }
};

// Without a colon, the default port is returned. An empty port, an out-of-range one (99999 is over
// 65535) or a non-numeric one gives 0, while the host before the colon is still copied out.
TEST(TcpSocket, splits_host_and_port) {
    struct Case {
        const char* text;
        uint16_t defaultPort;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"mail.example.com:2525", 25, "mail.example.com", 2525},
        {"mail.example.com", 587, "mail.example.com", 587},
        {"127.0.0.1:80", 443, "127.0.0.1", 80},
        {"host:", 25, "host", 0},
        {"host:99999", 25, "host", 0},
        {"host:12x", 25, "host", 0},
    };
    for (const Case& c : cases) {
        char host[260];
        EXPECT_EQ(LSplitHostPort(c.text, host, c.defaultPort), c.port) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
    }
}

// Each call refills the same list. The dotted quad gives exactly one address, equal in network
// order to loopback. "localhost" may give one to four, and the reserved .invalid name leaves count
// at 0.
TEST(TcpSocket, resolves_dotted_quads_and_local_names) {
    LHostAddressList list;
    LResolveHost(list, "127.0.0.1");
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.addresses[0], htonl(INADDR_LOOPBACK));
    LResolveHost(list, "localhost");
    ASSERT_GE(list.count, 1);
    EXPECT_LE(list.count, 4);
    LResolveHost(list, "no-such-host.invalid");
    EXPECT_EQ(list.count, 0);
}

// Destroying the listener inside the block frees its port, so connecting to the saved address is
// refused. The descriptor must stay -1, and an empty address list must fail with the same code.
TEST(TcpSocket, connect_to_a_closed_port_fails_and_leaves_nothing_open) {
    sockaddr_in address;
    {
        Listener gone;
        address = gone.Address();
    }
    RecordingTask task;
    int fd = -1;
    EXPECT_EQ(LConnectPlainAddress(task, fd, address, 2000), 2);
    EXPECT_EQ(fd, -1);
    LHostAddressList empty;
    EXPECT_EQ(LConnectPlain(task, fd, empty, 2000), 2);
}

// Every way of connecting names the address it tried and the system's
// reason when nothing listens there.
TEST(TcpSocket, a_refused_connection_names_the_address_and_the_reason) {
    sockaddr_in address;
    {
        Listener gone;
        address = gone.Address();
    }
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    struct Case {
        const char* name;
        std::function<int(RecordingTask&)> connect;
    } cases[] = {
        {"bare descriptor",
         [&](RecordingTask& task) {
             int fd = -1;
             return LConnectPlainAddress(task, fd, address, 2000);
         }},
        {"socket",
         [&](RecordingTask& task) {
             LSocket socket;
             return LConnectAddress(task, socket, where.c_str(), address, 2000);
         }},
        {"socket over an address list",
         [&](RecordingTask& task) {
             LHostAddressList list;
             LResolveHost(list, "127.0.0.1");
             list.port = ntohs(address.sin_port);
             LSocket socket;
             return LConnectFirstReachable(task, socket, where.c_str(), list, 2000);
         }},
    };
    // A fresh task and a cleared record per case mean the compared message comes from that case's
    // connect alone.
    for (const Case& c : cases) {
        RecordingTask task;
        LClearFailure();
        EXPECT_EQ(c.connect(task), kLFailed) << c.name;
        EXPECT_EQ(std::string(LFailureText()), "Cannot connect to \"" + where + "\": " + std::strerror(ECONNREFUSED))
            << c.name;
    }
}

// A peer that hangs up is named with its address, whichever read meets it.
TEST(TcpSocket, a_closed_peer_is_named_in_the_failure) {
    using Read = std::function<int(RecordingTask&, int, char*, size_t*)>;
    // The chunk reader and the line reader each get a fresh Pair whose server has already hung up.
    // Each must fail with a message naming the listener's port.
    const Read reads[] = {
        [](RecordingTask& task, int fd, char* buffer, size_t* got) {
            return LRecvSome(task, fd, buffer, 16, got, 2000);
        },
        [](RecordingTask& task, int fd, char* buffer, size_t* got) {
            return LRecvLine(task, fd, buffer, 16, got, "\n", 2000);
        },
    };
    for (const Read& read : reads) {
        Pair pair;
        pair.HangUp();
        RecordingTask task;
        char buffer[16];
        size_t got = 0;
        LClearFailure();
        EXPECT_EQ(read(task, pair.client, buffer, &got), kLFailed);
        EXPECT_EQ(std::string(LFailureText()),
                  "The server \"127.0.0.1:" + std::to_string(pair.listener.port) + "\" closed the connection.");
    }
}

// Both the all-zero any-address and the broadcast address must be refused with 2, whatever the
// port.
TEST(TcpSocket, refuses_the_no_host_addresses) {
    RecordingTask task;
    int fd = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = INADDR_ANY;  // would reach this machine
    EXPECT_EQ(LConnectPlainAddress(task, fd, address, 1000), 2);
    address.sin_addr.s_addr = INADDR_BROADCAST;
    EXPECT_EQ(LConnectPlainAddress(task, fd, address, 1000), 2);
}

// In the first case, two replies arrive together, and each call must stop after its own "\n",
// leaving the second line for the next call. In the second case, a 4-byte limit returns
// "abcdefghij\n" as "abcd" then "efgh", each call succeeding with a full buffer even though no
// line end was seen.
TEST(TcpSocket, line_reads_never_take_more_than_one_line_or_the_buffer) {
    struct Case {
        const char* sent;
        size_t bufferSize;
        std::vector<std::string> lines;
    } cases[] = {
        {"220 first\r\n250 second\r\n", 100, {"220 first\r\n", "250 second\r\n"}},  // two lines in one segment
        {"abcdefghij\n", 4, {"abcd", "efgh"}},                                      // longer than the buffer
    };
    for (const Case& c : cases) {
        Pair pair;
        pair.Say(c.sent);
        // The 50 ms pause lets all the sent bytes reach the client first, so each case splits data
        // that is already buffered rather than data arriving in pieces.
        usleep(50000);
        RecordingTask task;
        for (const std::string& expected : c.lines) {
            char buffer[100];
            size_t got = 0;
            ASSERT_EQ(LRecvLine(task, pair.client, buffer, c.bufferSize, &got, "\n", 2000), 0);
            EXPECT_EQ(std::string(buffer, got), expected) << c.sent;
        }
    }
}

// A zero-length receive must succeed and reset got, primed here to 7, to 0.
TEST(TcpSocket, receive_of_nothing_returns_at_once) {
    Pair pair;
    RecordingTask task;
    char buffer[4];
    size_t got = 7;
    EXPECT_EQ(LRecvSome(task, pair.client, buffer, 0, &got, 10), 0);
    EXPECT_EQ(got, 0u);
}

// Once the peer has closed before the read, LRecvSome must report failure rather than an empty
// success.
TEST(TcpSocket, peer_that_closes_while_we_wait_gives_failed) {
    Pair pair;
    close(pair.server);
    pair.server = -1;
    RecordingTask task;
    char buffer[4];
    size_t got = 0;
    EXPECT_EQ(LRecvSome(task, pair.client, buffer, sizeof buffer, &got, 2000), 2);
}

// With nothing sent, a 300 ms wait must return 2 after at least 290 ms, allowing for timer
// granularity, and under 3 s. Once cancelled is set, even a 5000 ms wait returns 1.
TEST(TcpSocket, wait_times_out_and_sees_cancel) {
    Pair pair;
    RecordingTask task;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LWaitReadable(task, pair.client, 300), 2);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    task.cancelled = true;
    EXPECT_EQ(LWaitReadable(task, pair.client, 5000), 1);
}

// The stream holds a status line ending "\r\n", a 150-byte line ending "\n", and an unterminated
// "partial", then the server closes. The string reader strips the line end, and the 100-byte
// buffer keeps only the first 100 bytes of the long line. The partial line still comes back, and
// only the read after it, at end of stream, returns 2.
TEST(TcpSocket, whole_line_readers_drop_the_line_end_and_keep_a_partial_last_line) {
    Pair pair;
    const std::string longLine(150, 'q');
    pair.Say("HTTP/1.0 200 OK\r\n" + longLine + "\npartial");
    close(pair.server);
    pair.server = -1;
    RecordingTask task;
    LStringLongTemplate<char> line;
    ASSERT_EQ(LReadLineFromFdToString(task, pair.client, line, 2000), 0);
    EXPECT_STREQ(line.c_str(), "HTTP/1.0 200 OK");
    LByteBuffer bounded(100);
    ASSERT_EQ(LReadLineFromFdToBuffer(task, pair.client, bounded, 2000), 0);
    EXPECT_EQ(bounded.Length(), 100u);  // the rest did not fit and was dropped
    line.Clear();
    ASSERT_EQ(LReadLineFromFdToString(task, pair.client, line, 2000), 0);
    EXPECT_STREQ(line.c_str(), "partial");
    line.Clear();
    EXPECT_EQ(LReadLineFromFdToString(task, pair.client, line, 2000), 2);
}

TEST(TcpSocket, sends_a_large_block_to_a_slow_reader) {
    Pair pair;
    // 4 << 20 bytes (4 MiB) is far more than socket buffers hold, so the send must keep writing
    // while the reader thread drains the server end.
    std::string block(4 << 20, 'z');
    RecordingTask task;
    std::string received;
    // The reader stops at the full count or when read returns 0 or an error. Joining before the
    // size check makes received safe to read here.
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < block.size()) {
            const ssize_t got = read(pair.server, buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<size_t>(got));
        }
    });
    EXPECT_EQ(LSocketSendAllPlain(task, pair.client, block.data(), block.size(), 5000), 0);
    reader.join();
    EXPECT_EQ(received.size(), block.size());
}

}  // namespace
