/*
 * Runs the TLS upgrade of LSocket against an openssl s_server holding the test CA's certificate
 * for "localhost", and against a listener that never answers. A socket is first connected plainly
 * under a peer name, then StartTls checks the server's certificate against that name and the trust
 * store. A refused upgrade must return 2, leave the socket plain and open, and keep the reason in
 * TlsResult. The silent-listener tests check the handshake time limit and that cancelling from
 * another thread ends a handshake with no limit.
 */
#include "net/tls_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/net/net_test_support.h"

namespace {

using vd::nettest::Loopback;
using vd::nettest::MakeTestCa;
using vd::nettest::RecordingTask;
using vd::nettest::Server;
using vd::nettest::StopAndTime;
using vd::nettest::TaskThread;
using Clock = std::chrono::steady_clock;

// openssl s_server with the test CA's certificate for "localhost", echoing
// each line reversed.
class TlsServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port. Start is given the prefix of the line s_server
    // prints once it listens. -rev echoes each line reversed, and -naccept 10 ends the server
    // after ten connections.
    void SetUp() override {
        VD_REQUIRE_TOOLS("openssl");
        const auto& ca = MakeTestCa();
        ASSERT_TRUE(ca.ok);
        ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", ca.certFile, "-key",
                                  ca.keyFile, "-rev", "-naccept", "10"},
                                 "ACCEPT 127.0.0.1:"));
    }
    Server server;
};

TEST_F(TlsServerTest, connects_when_the_peer_name_matches_the_certificate) {
    RecordingTask task;
    LSocket socket;
    // The connect address is the server's loopback port; the name "localhost:1" only labels the
    // peer, and PeerName keeps just "localhost". "hello tls\n" comes back as "slt olleh\n" because
    // of -rev.
    ASSERT_EQ(LConnectAddress(task, socket, "localhost:1", Loopback(server.Port()), 5000), 0);
    EXPECT_STREQ(socket.PeerName(), "localhost");
    ASSERT_EQ(socket.StartTls(task, 10000), 0) << socket.TlsResult().Text();
    EXPECT_TRUE(socket.IsTls());
    const std::string hello = "hello tls\n";
    ASSERT_EQ(socket.SendAll(task, hello.data(), hello.size(), 5000), 0);
    char line[100];
    size_t got = 0;
    ASSERT_EQ(socket.RecvLine(task, line, sizeof line, &got, "\n", 10000), 0);
    EXPECT_EQ(std::string(line, got), "slt olleh\n");
}

// "wrong.example" is not the name on the certificate, so the handshake must be refused with a
// reason mentioning the certificate.
TEST_F(TlsServerTest, refuses_a_certificate_for_another_name) {
    RecordingTask task;
    LSocket socket;
    ASSERT_EQ(LConnectAddress(task, socket, "wrong.example", Loopback(server.Port()), 5000), 0);
    EXPECT_EQ(socket.StartTls(task, 10000), 2);
    EXPECT_FALSE(socket.IsTls());
    EXPECT_NE(std::string(socket.TlsResult().Text()).find("certificate"), std::string::npos)
        << socket.TlsResult().Text();
    // The thread's record names what failed and the peer; the kept result is the TLS layer's reason.
    EXPECT_EQ(std::string(LFailureText()),
              "Cannot set up a secure connection to \"wrong.example\": " + std::string(socket.TlsResult().Text()));
    EXPECT_TRUE(socket.IsOpen());  // the caller decides what to do with the plain connection
}

// A numeric peer name is refused as well, because the certificate is issued for the name
// localhost.
TEST_F(TlsServerTest, refuses_an_address_the_certificate_does_not_name) {
    RecordingTask task;
    LSocket socket;
    ASSERT_EQ(LConnectAddress(task, socket, "127.0.0.1", Loopback(server.Port()), 5000), 0);
    EXPECT_EQ(socket.StartTls(task, 10000), 2);
}

TEST_F(TlsServerTest, refuses_a_server_the_trust_store_does_not_know) {
    // Pointing SSL_CERT_FILE at /dev/null leaves OpenSSL's default trust store empty, so the test
    // CA is not trusted. The old value is put back after the check.
    const std::string saved = getenv("SSL_CERT_FILE");
    setenv("SSL_CERT_FILE", "/dev/null", 1);
    RecordingTask task;
    LSocket socket;
    ASSERT_EQ(LConnectAddress(task, socket, "localhost", Loopback(server.Port()), 5000), 0);
    EXPECT_EQ(socket.StartTls(task, 10000), 2);
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
}

// A server that takes the connection and never answers the handshake.
using SilentListener = vd::nettest::LoopbackListener;

// The listener accepts the TCP connection but sends nothing, so the 600 ms limit must run out.
// StartTls must then return 2 after at least 550 ms and under 5 s, with "in time" in the reason.
TEST(TlsSocket, a_stalled_handshake_is_abandoned_at_the_time_out) {
    MakeTestCa();
    SilentListener silent;
    RecordingTask task;
    LSocket socket;
    ASSERT_EQ(LConnectAddress(task, socket, "localhost", Loopback(silent.port), 5000), 0);
    const auto start = Clock::now();
    EXPECT_EQ(socket.StartTls(task, 600), 2);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(550));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_NE(std::string(socket.TlsResult().Text()).find("in time"), std::string::npos) << socket.TlsResult().Text();
}

TEST(TlsSocket, cancelling_stops_a_stalled_handshake_within_200_ms) {
    MakeTestCa();
    SilentListener silent;
    const int port = silent.port;
    std::atomic<bool> handshaking{false};
    // The worker connects, raises handshaking, and handshakes with no time limit, so only
    // cancelling can end it. The main thread waits for the flag plus 300 ms, then requires
    // StopAndTime under 200 ms and a result of 1. handshaking is atomic because it is written on
    // the worker and polled here.
    TaskThread worker([&](LTaskContext& task) {
        LSocket socket;
        if (LConnectAddress(task, socket, "localhost", Loopback(port), 5000) != 0) return kLFailed;
        handshaking = true;
        return socket.StartTls(task, kLNoTimeLimit);
    });
    ASSERT_EQ(worker.Start(kLThreadPriorityWorker), 0);
    while (!handshaking)
        LSleepMs(5);
    LSleepMs(300);
    EXPECT_LT(StopAndTime(worker), std::chrono::milliseconds(200));
    EXPECT_EQ(worker.Result(), 1);
}

// A handshake fails with 2 on a socket that was never connected, and also on a connection whose
// peer name is empty. The second failure must also leave text in TlsResult.
TEST(TlsSocket, handshake_needs_a_connection_and_a_peer_name) {
    RecordingTask task;
    LSocket socket;
    EXPECT_EQ(socket.Handshake(task, 1000), 2);
    SilentListener silent;
    ASSERT_EQ(LConnectAddress(task, socket, "", Loopback(silent.port), 5000), 0);
    EXPECT_EQ(socket.Handshake(task, 1000), 2);
    EXPECT_TRUE(socket.TlsResult().HasText());
}

}  // namespace
