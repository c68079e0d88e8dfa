#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/instance_socket.h"
#include "tests/foundation/process_test_support.h"

namespace {

using namespace vd::test;

// A connection that reads one 16-byte record with a short time-out.
std::atomic<int> g_received{0};
std::atomic<int> g_failed{0};

class ShortConnection : public LPipeConnectionThread {
public:
    explicit ShortConnection(int fd)
        : LPipeConnectionThread(fd) {}

protected:
    void Run() override {
        char record[16];
        if (ReceiveAll(record, sizeof record, 500) == 0)
            ++g_received;
        else
            ++g_failed;
    }
};

// A connection that waits a minute for its record: only a stop ends it sooner.
std::atomic<int> g_patientResult{-1};

class PatientConnection : public LPipeConnectionThread {
public:
    explicit PatientConnection(int fd)
        : LPipeConnectionThread(fd) {}

protected:
    void Run() override {
        char record[16];
        g_patientResult = ReceiveAll(record, sizeof record, 60000);
    }
};

// A connection that waits up to 20 s for its record, counts it, and then
// stays busy with it until told to end, as an instance's connection waits for
// its main thread's answer.
std::atomic<int> g_records{0};
std::atomic<bool> g_holdRecords{false};

class RecordConnection : public LPipeConnectionThread {
public:
    explicit RecordConnection(int fd)
        : LPipeConnectionThread(fd) {}

protected:
    void Run() override {
        char record[16];
        if (ReceiveAll(record, sizeof record, 20000) != 0) return;
        ++g_records;
        while (g_holdRecords && Sleep(5) == 0) {}
    }
};

using RecordListener = LPipeListenerWithThreads<RecordConnection>;

// Starts the listener on the socket of the name, whose path goes to path,
// with the record counts cleared.
void Listen(RecordListener& listener, const char* name, char* path /* 260 bytes */, bool holdRecords) {
    g_records = 0;
    g_holdRecords = holdRecords;
    ASSERT_TRUE(LPipeSocketPath(path, name));
    listener.SetSocketPath(path);
    ASSERT_EQ(listener.StartListening(), 0);
}

// Every peer sees its connection end; the listener stops and its socket goes.
void ExpectAllClosedAndStop(RecordListener& listener, const std::vector<int>& peers, const char* path) {
    for (int peer : peers) {
        EXPECT_TRUE(PeerCloses(peer));
        close(peer);
    }
    listener.StopAllThreads();
    EXPECT_FALSE(PathExists(path));
}

TEST(InstanceSocket, connections_busy_with_their_record_make_a_new_peer_wait_for_a_free_thread) {
    char path[260];
    RecordListener listener;
    Listen(listener, "Full", path, true);
    if (HasFatalFailure()) return;
    std::vector<int> busy;
    for (int i = 0; i < RecordListener::kMaxConnections; ++i) {
        busy.push_back(LPipeClient::ConnectPath(path));
        ASSERT_GE(busy.back(), 0);
        ASSERT_EQ(LPipeClient::SendAll(busy.back(), "0123456789abcdef", 16, 5000), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return g_records.load() == RecordListener::kMaxConnections; }));
    // Every thread works for a peer that sent its record: the next peer's
    // record waits, unread but kept, and no busy peer is dropped for it.
    const int late = LPipeClient::ConnectPath(path);
    ASSERT_GE(late, 0);
    ASSERT_EQ(LPipeClient::SendAll(late, "0123456789abcdef", 16, 5000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_records.load(), RecordListener::kMaxConnections);
    EXPECT_EQ(listener.ConnectionCount(), RecordListener::kMaxConnections);
    // The work ends; the waiting record is read.
    g_holdRecords = false;
    EXPECT_TRUE(WaitUntil([] { return g_records.load() == RecordListener::kMaxConnections + 1; }));
    busy.push_back(late);
    ExpectAllClosedAndStop(listener, busy, path);
}

TEST(InstanceSocket, silent_peers_give_way_oldest_first_to_a_new_peer_with_a_record) {
    // Silent peers on every thread, and with them in every place of the
    // listener's waiting room too.
    for (const size_t waitingToo : {size_t{0}, RecordListener::kWaitingPeersMax}) {
        SCOPED_TRACE(waitingToo);
        char path[260];
        RecordListener listener;
        Listen(listener, "Crowded", path, false);
        if (HasFatalFailure()) return;
        std::vector<int> silent;
        for (int i = 0; i < RecordListener::kMaxConnections; ++i) {
            silent.push_back(LPipeClient::ConnectPath(path));
            ASSERT_GE(silent.back(), 0);
            ASSERT_TRUE(WaitUntil([&] { return listener.ConnectionCount() == i + 1; }));
        }
        for (size_t i = 0; i < waitingToo; ++i) {
            silent.push_back(LPipeClient::ConnectPath(path, 2000));
            ASSERT_GE(silent.back(), 0) << i;
        }
        // A peer with a record is served well within the silent peers' own
        // 20 s: the oldest silent peer makes way.
        const int late = LPipeClient::ConnectPath(path);
        ASSERT_GE(late, 0);
        ASSERT_EQ(LPipeClient::SendAll(late, "0123456789abcdef", 16, 5000), 0);
        for (int i = 0; i < 100 && g_records.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(g_records.load(), 1);
        EXPECT_TRUE(PeerCloses(silent.front()));
        // With room to wait, the others keep their connections.
        for (size_t i = 1; waitingToo == 0 && i < silent.size(); ++i) {
            char byte;
            EXPECT_EQ(recv(silent[i], &byte, 1, MSG_DONTWAIT), -1) << "silent peer " << i << " was dropped";
        }
        // The rest end with the listener.
        listener.StopAllThreads();
        silent.push_back(late);
        ExpectAllClosedAndStop(listener, silent, path);
    }
}

TEST(InstanceSocket, connection_threads_are_bounded_and_time_out) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Threads"));
    g_received = 0;
    g_failed = 0;
    LPipeListenerWithThreads<ShortConnection> listener;
    listener.SetSocketPath(path);
    ASSERT_EQ(listener.StartListening(), 0);

    // One whole record arrives.
    int fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LPipeClient::SendAll(fd, "0123456789abcdef", 16, 5000), 0);
    EXPECT_TRUE(WaitUntil([] { return g_received.load() == 1; }));
    close(fd);

    // Silent peers: at most kMaxConnections threads, each gives up after its
    // time-out and closes; the ones over the limit wait for a free thread and
    // then go the same way.
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(LPipeClient::ConnectPath(path));
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_LE(listener.ConnectionCount(), LPipeListenerWithThreads<ShortConnection>::kMaxConnections);
    for (int s : silent) {
        EXPECT_TRUE(PeerCloses(s));
        close(s);
    }
    EXPECT_TRUE(WaitUntil([&] { return listener.ConnectionCount() == 0; }));
    EXPECT_GE(g_failed.load(), 1);
    EXPECT_LE(g_failed.load(), 12);
    EXPECT_EQ(g_received.load(), 1);
    listener.StopAllThreads();
    EXPECT_FALSE(PathExists(path));
}

TEST(InstanceSocket, stopping_ends_waiting_connection_threads) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Stop"));
    auto listener = std::make_unique<LPipeListenerWithThreads<ShortConnection>>();
    listener->SetSocketPath(path);
    ASSERT_EQ(listener->StartListening(), 0);
    const int fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    if (!WaitUntil([&] { return listener->ConnectionCount() == 1; })) {
        close(fd);
        FAIL() << "waited 20 s for the listener to count the connection";
    }
    listener.reset();  // stops and deletes the connection thread
    EXPECT_FALSE(PathExists(path));
    close(fd);
}

TEST(InstanceSocket, destroying_the_listener_while_a_client_holds_a_connection_open_stops_its_thread_at_once) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Held"));
    g_patientResult = -1;
    auto listener = std::make_unique<LPipeListenerWithThreads<PatientConnection>>();
    listener->SetSocketPath(path);
    ASSERT_EQ(listener->StartListening(), 0);
    const int fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    // Half a record: the connection thread is inside its read.
    EXPECT_EQ(LPipeClient::SendAll(fd, "0123", 4, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return listener->ConnectionCount() == 1; }));
    listener.reset();
    // Ended by the stop (1), not by its minute running out (2).
    EXPECT_EQ(g_patientResult.load(), 1);
    EXPECT_TRUE(PeerCloses(fd));
    EXPECT_FALSE(PathExists(path));
    close(fd);
}

}  // namespace
