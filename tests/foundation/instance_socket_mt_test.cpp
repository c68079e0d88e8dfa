#include <gtest/gtest.h>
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

// A connection that waits up to 20 s for its record and counts it.
std::atomic<int> g_records{0};

class RecordConnection : public LPipeConnectionThread {
public:
    explicit RecordConnection(int fd)
        : LPipeConnectionThread(fd) {}

protected:
    void Run() override {
        char record[16];
        if (ReceiveAll(record, sizeof record, 20000) == 0) ++g_records;
    }
};

TEST(InstanceSocket, a_connection_beyond_the_limit_waits_for_a_free_thread_instead_of_being_dropped) {
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Full"));
    g_records = 0;
    LPipeListenerWithThreads<RecordConnection> listener;
    listener.SetSocketPath(path);
    ASSERT_EQ(listener.StartListening(), 0);
    constexpr int kMax = LPipeListenerWithThreads<RecordConnection>::kMaxConnections;
    std::vector<int> silent;
    for (int i = 0; i < kMax; ++i) {
        silent.push_back(LPipeClient::ConnectPath(path));
        ASSERT_GE(silent.back(), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return listener.ConnectionCount() == kMax; }));
    // Every thread is busy: the next peer's record waits, unread but kept.
    const int late = LPipeClient::ConnectPath(path);
    ASSERT_GE(late, 0);
    ASSERT_EQ(LPipeClient::SendAll(late, "0123456789abcdef", 16, 5000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_records.load(), 0);
    // One silent peer goes; its thread ends and the waiting record is read.
    close(silent.back());
    silent.pop_back();
    EXPECT_TRUE(WaitUntil([] { return g_records.load() == 1; }));
    EXPECT_TRUE(PeerCloses(late));
    close(late);
    for (int s : silent)
        close(s);
    listener.StopAllThreads();
    EXPECT_FALSE(PathExists(path));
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
    WaitUntil([&] { return listener->ConnectionCount() == 1; });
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
