/*
 * Tests the HTTP client against a Python fixture server, Python's own http.server and openssl
 * s_server, using status 0 for success, 2 for failure and 1 for a cancelled transfer. Each case
 * checks the bytes at the target, the one message a failure records, and that a failure leaves no
 * file or the old file untouched. The time-outs are set through LHttpSetDefaultTimeouts, a default
 * shared by every later call, so the tests that shrink them save the old value first and set it
 * back when done. The last tests check URL splitting and the resolution of redirect targets.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "foundation/result.h"
#include "net/tls_socket.h"
#include "tests/net/net_test_support.h"

namespace {

using vd::nettest::DataFile;
using vd::nettest::MakeTestCa;
using vd::nettest::RecordingTask;
using vd::nettest::RunWithin;
using vd::nettest::Server;
using vd::nettest::StopAndTime;
using vd::nettest::TaskThread;
using vd::test::ReadFileBytes;
using Clock = std::chrono::steady_clock;

// The most the downloads of these tests may bring.
constexpr uint64_t kCap = 1 << 20;

// Checks only that the path exists, not whether it can be read; a test that fails on purpose must
// leave neither a finished nor a partial file here.
bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A file of every byte value and some length that is no multiple of the
// 1028-byte chunk.
std::string MakePayload() {
    // Byte i is (i * 7 + i / 256) & 0xFF, for example 0, 7, 14 for i = 0, 1, 2, and 1 for i = 256.
    // The length 70001 is 68 whole chunks of 1028 bytes (69904) plus 97, so the last read is a
    // short one.
    std::string bytes;
    for (int i = 0; i < 70001; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// Each test gets a fresh temp folder holding file.bin, plus a running http_fixture.py that is
// handed that file's path; base is the fixture's plain-http address.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vd::test::MakeTempDir("http");
        payload = MakePayload();
        ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/file.bin", payload));
        ASSERT_TRUE(
            fixture.Start({vd::test::SystemPython(), "-u", DataFile("http_fixture.py"), dir + "/file.bin"}, "PORT "));
        base = "http://127.0.0.1:" + std::to_string(fixture.Port());
    }
    std::string dir;
    std::string payload;
    std::string base;
    Server fixture;
};

// An independent server checks interoperability. Port 0 lets the system choose the port, and "
// port " is the text Start is given to wait for.
TEST_F(HttpTest, downloads_from_python_http_server_byte_identical) {
    Server real;
    ASSERT_TRUE(real.Start(
        {vd::test::SystemPython(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir},
        " port "));
    RecordingTask task;
    const std::string target = dir + "/copy.bin";
    const std::string url = "http://127.0.0.1:" + std::to_string(real.Port()) + "/file.bin";
    // kCap (1 MiB) is well above the 70001-byte payload, so the cap plays no part here.
    ASSERT_EQ(LHttpDownloadFile(task, url.c_str(), target.c_str(), true, kCap), 0) << task.AllMessages();
    EXPECT_EQ(ReadFileBytes(target), payload);
    ASSERT_FALSE(task.progress.empty());
    // The last progress report must sit within 2% of complete.
    EXPECT_NEAR(task.progress.back(), 1.0, 0.02);
}

TEST_F(HttpTest, follows_one_relative_redirect) {
    struct Case {
        const char* path;
        int status;
    } cases[] = {
        {"/a/moved", 0},    // "../file.bin" against /a/moved, which counts as a folder: /a/file.bin
        {"/abs-moved", 0},  // "/a/file.bin" keeps only scheme and host
        {"/loop", 2},       // a second redirect is not followed
    };
    for (const Case& c : cases) {
        RecordingTask task;
        const std::string target = dir + "/redirected.bin";
        // Removing the target before each case keeps a file left by an earlier case from passing
        // this one.
        unlink(target.c_str());
        EXPECT_EQ(LHttpDownloadFile(task, (base + c.path).c_str(), target.c_str(), true, kCap), c.status) << c.path;
        if (c.status == 0) {
            EXPECT_EQ(ReadFileBytes(target), payload) << c.path;
        } else {
            EXPECT_FALSE(Exists(target)) << c.path;
            // A refused redirect must leave no file and record exactly one message.
            EXPECT_EQ(task.messages.size(), 1u) << c.path;
        }
    }
    RecordingTask task;
    // With false as the fourth argument, the same redirect that succeeds in the first case is not
    // followed, and the call fails with 2.
    EXPECT_EQ(LHttpDownloadFile(task, (base + "/a/moved").c_str(), (dir + "/x").c_str(), false, kCap), 2);
}

TEST_F(HttpTest, replies_and_what_they_leave) {
    struct Case {
        const char* path;
        int status;
        const char* content;  // null: no file is left
    } cases[] = {
        {"/short", 2, nullptr},        // 2000 announced, 500 sent, then closed
        {"/empty", 0, ""},             // Content-Length: 0
        {"/lower", 0, "hello"},        // lower-case "http" and header name
        {"/nocontent", 0, ""},         // 204 without a body
        {"/missing", 2, nullptr},      // 404
        {"/headerclose", 2, nullptr},  // connection ends inside the header
    };
    for (const Case& c : cases) {
        RecordingTask task;
        const std::string target = dir + "/reply.bin";
        // Each case starts without a target, so a null content row really shows that nothing was
        // created.
        unlink(target.c_str());
        EXPECT_EQ(LHttpDownloadFile(task, (base + c.path).c_str(), target.c_str(), true, kCap), c.status) << c.path;
        if (c.content) {
            EXPECT_EQ(ReadFileBytes(target), c.content) << c.path;
        } else {
            EXPECT_FALSE(Exists(target)) << c.path;
            EXPECT_EQ(task.messages.size(), 1u) << c.path;
        }
    }
}

TEST_F(HttpTest, a_body_past_the_callers_cap_or_the_free_space_fails_and_leaves_the_target_as_it_was) {
    struct Case {
        const char* path;
        uint64_t cap;
        const char* says;
    } cases[] = {
        {"/endless", kCap, "1048576 bytes allowed"},  // no length: stopped at the cap
        {"/huge", kCap, "1048576 bytes allowed"},     // an announced length past the cap
        {"/huge", UINT64_MAX, "free space"},          // past what the disk holds
    };
    for (const Case& c : cases) {
        // A fresh folder per case lets the listing below show that no temporary or partial file
        // stayed beside the target.
        const std::string folder = vd::test::MakeTempDir("capped");
        const std::string target = folder + "/dictation.dct";
        ASSERT_TRUE(vd::test::WriteFileBytes(target, "the old file"));
        RecordingTask task;
        const auto start = Clock::now();
        // UINT64_MAX as the cap leaves the free-space check as the only thing that can refuse the
        // announced length.
        EXPECT_EQ(LHttpDownloadFile(task, (base + c.path).c_str(), target.c_str(), true, c.cap), 2) << c.path;
        // The 30-second bound shows /endless was stopped by the byte cap rather than by a
        // time-out.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << c.path;
        ASSERT_EQ(task.messages.size(), 1u) << c.path;
        // kCap is 1 << 20, so the message must name 1048576 allowed bytes.
        EXPECT_NE(task.messages[0].find(c.says), std::string::npos) << task.messages[0];
        EXPECT_EQ(ReadFileBytes(target), "the old file") << c.path;
        // ls -A also lists hidden files, so a leftover dot-file would make this comparison fail.
        EXPECT_EQ(vd::test::RunTool({"ls", "-A", folder}).out, "dictation.dct\n") << c.path;
    }
}

TEST_F(HttpTest, a_download_is_private_to_the_user_under_an_empty_umask) {
    RecordingTask task;
    const std::string target = dir + "/private.bin";
    // With the umask cleared, the file mode comes only from what the client requests, so a mode of
    // 0600 shows that the client itself restricts it.
    const mode_t old = umask(0);
    const int status = LHttpDownloadFile(task, (base + "/a/file.bin").c_str(), target.c_str(), true, kCap);
    // The umask is restored before the assertions, so a failed ASSERT that returns early cannot
    // leave the process with umask 0.
    umask(old);
    ASSERT_EQ(status, 0) << task.AllMessages();
    struct stat st = {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(HttpTest, without_a_length_everything_up_to_the_close_is_the_file) {
    RecordingTask task;
    const std::string target = dir + "/noclen.bin";
    ASSERT_EQ(LHttpDownloadFile(task, (base + "/noclen").c_str(), target.c_str(), true, kCap), 0);
    EXPECT_EQ(ReadFileBytes(target), payload);
}

TEST_F(HttpTest, cancelling_stops_a_transfer_within_200_ms_and_removes_the_file) {
    const std::string url = base + "/stall";
    const std::string target = dir + "/stalled.bin";
    TaskThread worker(
        [&](LTaskContext& task) { return LHttpDownloadFile(task, url.c_str(), target.c_str(), true, kCap); });
    ASSERT_EQ(worker.Start(kLThreadPriorityWorker), 0);
    // The first 3000 bytes arrive, then the server stalls.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The test waits for at least two progress calls, up to 20 s, so the transfer is really under
    // way before it is stopped.
    while (worker.progressCalls.load() < 2 && Clock::now() < deadline)
        LSleepMs(10);
    ASSERT_GE(worker.progressCalls.load(), 2);
    // The extra 300 ms lets the client settle into waiting on the stalled server, so the cancel
    // has to interrupt a blocked read.
    LSleepMs(300);
    EXPECT_LT(StopAndTime(worker), std::chrono::milliseconds(200));
    // A cancelled transfer returns 1, unlike the 2 of a failure.
    EXPECT_EQ(worker.Result(), 1);
    EXPECT_FALSE(Exists(target));
}

TEST_F(HttpTest, a_stalled_body_fails_at_the_time_out) {
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    LHttpTimeouts shorter = saved;
    // With a 500 ms body time-out, the stall ends the download well inside the 10-second bound
    // checked below.
    shorter.body = 500;
    LHttpSetDefaultTimeouts(shorter);
    RecordingTask task;
    const std::string target = dir + "/stalled.bin";
    const auto start = Clock::now();
    EXPECT_EQ(LHttpDownloadFile(task, (base + "/stall").c_str(), target.c_str(), true, kCap), 2);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // Restored only after the EXPECT checks, which do not return early, so the shorter time-out
    // never outlives this test.
    LHttpSetDefaultTimeouts(saved);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(task.messages.size(), 1u);
}

// Without a length only the server's orderly end ends the body: its close,
// over TLS its closing alert (an end without one OpenSSL takes as an error,
// since anyone on the way can forge a close). A body that stops coming on an
// open connection, or whose connection is reset, is cut short: the download
// fails and leaves no file.
TEST_F(HttpTest, a_body_without_a_length_ends_only_at_the_servers_orderly_end) {
    VD_REQUIRE_TOOLS("openssl");
    const auto& ca = MakeTestCa();
    ASSERT_TRUE(ca.ok);
    Server secure;
    // Given a certificate and key, the same fixture script serves over TLS; the certificate is
    // made for the name localhost.
    ASSERT_TRUE(secure.Start(
        {vd::test::SystemPython(), "-u", DataFile("http_fixture.py"), dir + "/file.bin", ca.certFile, ca.keyFile},
        "PORT "));
    const std::string secureBase = "https://localhost:" + std::to_string(secure.Port());
    struct Case {
        // A reference, so that the address comparison below can tell which server a row uses; in
        // the table, plain base is the fixture member.
        const std::string& base;
        const char* path;
        int result;
    } cases[] = {
        {base, "/noclen", 0},
        {base, "/stall-noclen", 2},
        {base, "/reset-noclen", 2},
        {secureBase, "/noclen-alert", 0},
        {secureBase, "/noclen", 2},
        {secureBase, "/stall-noclen", 2},
        {secureBase, "/reset-noclen", 2},
    };
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    LHttpTimeouts shorter = saved;
    // A 1-second body time-out ends the stalled cases quickly.
    shorter.body = 1000;
    LHttpSetDefaultTimeouts(shorter);
    for (const Case& c : cases) {
        const std::string url = c.base + c.path;
        SCOPED_TRACE(url);
        RecordingTask task;
        const std::string target = dir + "/end.bin";
        // Rows are routed by the identity of their base string, not its text.
        const bool tls = &c.base == &secureBase;
        const auto start = Clock::now();
        // LHttpsGet and LHttpDownloadFile take the same arguments, so the conditional picks which
        // one is called.
        EXPECT_EQ((tls ? LHttpsGet : LHttpDownloadFile)(task, url.c_str(), target.c_str(), true, kCap), c.result)
            << task.AllMessages();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        if (c.result == 0) {
            EXPECT_EQ(ReadFileBytes(target), payload);
            unlink(target.c_str());
            continue;
        }
        ASSERT_EQ(task.messages.size(), 1u) << task.AllMessages();
        // Every cut-short ending, whether a stall, a reset or a TLS end without the closing alert,
        // must give this exact message.
        EXPECT_EQ(task.messages[0], "The download of " + url + " failed: the server stopped sending.");
        EXPECT_FALSE(Exists(target));
    }
    LHttpSetDefaultTimeouts(saved);
}

// A body that comes a byte a second passes every per-read time-out; the
// floor on progress (shrunk here to a 3-second window) stops it, with or
// without a length, and nothing is left at the target.
TEST(HttpSlowPeer, a_body_that_comes_a_byte_a_second_fails_once_a_window_passed_below_the_floor) {
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    LHttpTimeouts shorter = saved;
    // Only the progress window shrinks; the per-read time-outs keep their defaults, which one byte
    // a second never trips.
    shorter.floor.windowMs = 3000;
    LHttpSetDefaultTimeouts(shorter);
    const std::string dir = vd::test::MakeTempDir("httpslow");
    for (const char* head : {"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}) {
        // The peer sends the head, then "x" once every 1000 ms; the first head announces 100000
        // bytes and the second announces no length.
        vd::nettest::EndlessPeer peer(head, "x", 1000);
        const std::string target = dir + "/status.bin";
        const std::string url = "http://" + peer.Host() + "/file.bin";
        std::string why;
        // RunWithin gives up after 90 s and reports whether the call ended, its result and how
        // long it took.
        const auto run = RunWithin(90000, [&](LTaskContext& context) {
            const int result = LHttpDownloadFile(context, url.c_str(), target.c_str(), true, kCap);
            // LFailureText is read on the same thread right after the call, where the failure
            // reason is still available.
            why = LFailureText();
            return result;
        });
        ASSERT_TRUE(run.ended) << head << "still downloading after 90 s";
        EXPECT_EQ(run.result, 2) << head;
        // The failure must not come before most of the 3-second window has passed.
        EXPECT_GE(run.took, std::chrono::milliseconds(2500)) << head;
        // The expected 3072 bytes in 3 seconds works out to a floor of 1024 bytes per second over
        // the shrunk window.
        EXPECT_NE(why.find("moved fewer than 3072 bytes in 3 seconds"), std::string::npos) << why;
        EXPECT_FALSE(Exists(target)) << head;
    }
    LHttpSetDefaultTimeouts(saved);
}

// A steady slow peer, 1.5 KB/s (the floor's window is shrunk to 4 s so it
// judges, and passes, it): a body without a length and without end stops at
// its deadline, which the cap sets (raised rate here, so seconds), with the
// server and the file named; an honest body of the length it announced is
// done well within the deadline that length gives at the floor's own rate.
TEST_F(HttpTest, a_trickled_body_is_done_within_its_deadline_or_fails_there) {
    struct Case {
        const char* path;
        uint32_t deadlineBytesPerSecond;
        int result;
    } cases[] = {
        {"/trickle", 1 << 20, 2},
        {"/trickle-3000", 1024, 0},
    };
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    for (const Case& c : cases) {
        // Each row starts from the saved defaults, so settings from one row never carry over to
        // the next.
        LHttpTimeouts limits = saved;
        limits.floor.windowMs = 4000;
        limits.floor.deadlineAllowanceMs = 6000;
        limits.floor.deadlineBytesPerSecond = c.deadlineBytesPerSecond;
        LHttpSetDefaultTimeouts(limits);
        const std::string target = dir + "/trickled.bin";
        const std::string url = base + c.path;
        std::string why;
        const auto run = RunWithin(40000, [&](LTaskContext& context) {
            const int result = LHttpDownloadFile(context, url.c_str(), target.c_str(), true, kCap);
            why = LFailureText();
            return result;
        });
        ASSERT_TRUE(run.ended) << c.path << ": still downloading after 40 s";
        EXPECT_EQ(run.result, c.result) << c.path << ": " << why;
        if (c.result == 0) {
            // The fixture's /trickle-3000 body is 3000 letters t.
            EXPECT_EQ(ReadFileBytes(target), std::string(3000, 't'));
            continue;
        }
        // The deadline in the message is the 6000 ms allowance plus kCap at 1 MiB per second,
        // which is one second, giving 7 seconds. The took check lets 500 ms of scheduling slack
        // through.
        EXPECT_GE(run.took, std::chrono::milliseconds(6500)) << c.path;
        // The message must name the path, the server's host and port, and the rounded deadline.
        EXPECT_NE(why.find("The download of \"/trickle\" from \"127.0.0.1:" + std::to_string(fixture.Port()) +
                           "\" took too long: it was not done within 7 seconds."),
                  std::string::npos)
            << why;
        EXPECT_FALSE(Exists(target)) << c.path;
    }
    LHttpSetDefaultTimeouts(saved);
}

// A head that never ends: the status line and the header lines each end
// within their time-out (a trickle keeps every single read alive), the head
// at the size caps; the download fails with the reason and leaves no file.
TEST(HttpEndlessPeer, the_reply_head_ends_at_its_deadline_or_size_cap) {
    // The trickles meet a 2 s time-out; a head sent at full speed meets its
    // size cap, with time-outs far beyond what a busy machine needs to read
    // a megabyte, so that only the cap can end it.
    struct Case {
        // name labels the case; prefix is sent once, then body is sent again and again, intervalMs
        // apart.
        const char* name;
        std::string prefix;
        std::string body;
        int intervalMs;
        // timeoutMs sets both the status-line and header time-outs for the case.
        std::uint32_t timeoutMs;
        const char* says;
    } cases[] = {
        {"status line trickled", "", "HTTP/1.0 200 a byte every half second\r\n", 500, 2000,
         "did not finish its reply within 2 seconds"},
        {"header trickled", "HTTP/1.0 200 OK\r\n", "X-Slow: a byte every half second\r\n", 500, 2000,
         "did not finish its reply within 2 seconds"},
        {"header of one endless line", "HTTP/1.0 200 OK\r\nX-Long: ", std::string(4096, 'x'), 0, 120000,
         "reply line longer than 64 KiB"},
        {"endless headers", "HTTP/1.0 200 OK\r\n", "X-Filler: " + std::string(4000, 'x') + "\r\n", 0, 120000,
         "reply longer than 1 MiB"},
    };
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    const std::string dir = vd::test::MakeTempDir("httphead");
    for (const Case& c : cases) {
        LHttpTimeouts shorter = saved;
        // The size-cap rows set these to 120 s so that only a cap, never a time-out, can end the
        // reply.
        shorter.statusLine = c.timeoutMs;
        shorter.header = c.timeoutMs;
        LHttpSetDefaultTimeouts(shorter);
        // The "header of one endless line" row sends 4096 x's again and again with no line end, so
        // one line grows past 64 KiB; the "endless headers" row sends complete lines of about 4 KB
        // until the whole head passes 1 MiB.
        vd::nettest::EndlessPeer peer(c.prefix, c.body, c.intervalMs);
        RecordingTask task;
        const std::string target = dir + "/reply.bin";
        const auto start = Clock::now();
        EXPECT_EQ(LHttpDownloadFile(task, ("http://" + peer.Host() + "/file.bin").c_str(), target.c_str(), true, kCap),
                  2)
            << c.name;
        // The bound is the case's time-out plus 8 s of slack.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(c.timeoutMs) + std::chrono::seconds(8)) << c.name;
        ASSERT_EQ(task.messages.size(), 1u) << c.name;
        // The message must name the server by its address.
        EXPECT_NE(task.messages[0].find("The server 127.0.0.1:"), std::string::npos) << task.messages[0];
        EXPECT_NE(task.messages[0].find(c.says), std::string::npos) << c.name << ": " << task.messages[0];
        EXPECT_FALSE(Exists(target)) << c.name;
    }
    LHttpSetDefaultTimeouts(saved);
}

// A GET into memory ends at its time-out however slowly the answer trickles.
TEST(HttpEndlessPeer, a_fetch_into_memory_ends_at_its_deadline) {
    // The peer sends the head and then "slow" every 500 ms without end.
    vd::nettest::EndlessPeer peer("HTTP/1.0 200 OK\r\n\r\n", "slow", 500);
    char buffer[65536];
    const auto start = Clock::now();
    // Even when the 2000 ms deadline cuts the answer short, the call returns 0 with what arrived
    // so far; no task context is passed.
    EXPECT_EQ(LHttpGetUrlToBuffer(nullptr, ("http://" + peer.Host() + "/version").c_str(), buffer, sizeof buffer, 2000),
              0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // An rfind at position 0 checks that the raw reply, head included, starts the buffer.
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.0 200 OK\r\n\r\n", 0), 0u) << buffer;
}

TEST_F(HttpTest, fetches_into_memory_and_posts) {
    RecordingTask task;
    int fd = -1;
    // Connect with a host:port text, fetch over the open descriptor, then close it; the caller
    // owns fd.
    ASSERT_EQ(LHttpConnect(task, fd, ("127.0.0.1:" + std::to_string(fixture.Port())).c_str(), 5000), 0);
    char buffer[64];
    ASSERT_EQ(LHttpGetOnFd(task, fd, "127.0.0.1", "/lower", buffer, sizeof buffer, 5000), 0);
    LCloseDescriptor(fd);
    // The buffer holds the raw reply, its lower-case status line and header included, not only the
    // body.
    EXPECT_STREQ(buffer, "http/1.0 200 OK\r\ncontent-length: 5\r\n\r\nhello");
    // A buffer of 10 bytes keeps 9 characters plus the terminator, so only "http/1.0 " fits.
    EXPECT_EQ(LHttpGetUrlToBuffer(nullptr, (base + "/lower").c_str(), buffer, 10, 5000), 0);
    EXPECT_STREQ(buffer, "http/1.0 ");
    EXPECT_EQ(LHttpPost(task, (base + "/post").c_str(), "a=1&b=2", 5000), 0);
}

TEST_F(HttpTest, refuses_addresses_that_would_split_the_request) {
    RecordingTask task;
    const std::string target = dir + "/x.bin";
    // A space or CR LF in the path could end the request line or add a header, so both are refused
    // before anything is written.
    EXPECT_EQ(LHttpDownloadFile(task, (base + "/a b").c_str(), target.c_str(), true, kCap), 2);
    EXPECT_EQ(LHttpDownloadFile(task, (base + "/a\r\nX-Evil: 1").c_str(), target.c_str(), true, kCap), 2);
    EXPECT_FALSE(Exists(target));
}

TEST(Http, downloads_over_tls_from_openssl_s_server) {
    VD_REQUIRE_TOOLS("openssl");
    const auto& ca = MakeTestCa();
    ASSERT_TRUE(ca.ok);
    const std::string dir = vd::test::MakeTempDir("https");
    const std::string payload = MakePayload();
    ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/file.bin", payload));
    // s_server -WWW serves files of its working folder.
    Server server;
    // python -c changes to the folder and then runs openssl in its place, because s_server -WWW
    // serves files from its working folder.
    ASSERT_TRUE(server.Start(
        {vd::test::SystemPython(), "-c", "import os,sys; os.chdir(sys.argv[1]); os.execvp(sys.argv[2], sys.argv[2:])",
         dir, "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", ca.certFile, "-key", ca.keyFile, "-WWW"},
        "ACCEPT 127.0.0.1:"));
    const std::string port = std::to_string(server.Port());
    RecordingTask task;
    ASSERT_EQ(LHttpsGet(task, ("https://localhost:" + port + "/file.bin").c_str(), (dir + "/copy").c_str(), true, kCap),
              0)
        << task.AllMessages();
    EXPECT_EQ(ReadFileBytes(dir + "/copy"), payload);

    RecordingTask wrongName;
    EXPECT_EQ(
        LHttpsGet(wrongName, ("https://127.0.0.1:" + port + "/file.bin").c_str(), (dir + "/copy2").c_str(), true, kCap),
        2);
    EXPECT_FALSE(Exists(dir + "/copy2"));
    ASSERT_EQ(wrongName.messages.size(), 1u);
    EXPECT_NE(wrongName.messages[0].find("certificate"), std::string::npos) << wrongName.messages[0];
}

TEST(Http, splits_urls) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://name:81/a/b", "name:81", "/a/b"},
        {"https://example.com", "example.com", ""},
        {"http://h/", "h", "/"},
        {"h/x?y=1", "h", "/x?y=1"},
    };
    for (const Case& c : cases) {
        char host[260];
        char path[1024];
        // Only the path buffer's size is passed; host is given 260 bytes.
        LHttpSplitUrl(c.url, host, path, sizeof path);
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
    }
}

TEST(Http, resolves_location_values) {
    struct Case {
        const char* current;
        const char* location;
        const char* result;  // null: fails
    } cases[] = {
        {"http://name/a/b", "../x", "http://name/a/x"},
        {"http://name/a/b", "/x", "http://name/x"},
        {"http://name/a/b", "https://other/y", "https://other/y"},
        {"http://name/a/b", "", "http://name/a/b/"},
        {"http://name/a/b", "./c", "http://name/a/b/c"},
        {"http://name/a/b", "c", "http://name/a/b/c"},
        {"http://name/a", "../../x", nullptr},
    };
    for (const Case& c : cases) {
        LStringLongTemplate<char> out;
        const bool ok = LUrlResolveRelative(out, c.current, c.location);
        if (c.result) {
            EXPECT_TRUE(ok) << c.location;
            EXPECT_STREQ(out.c_str(), c.result) << c.location;
        } else {
            EXPECT_FALSE(ok) << c.location;
        }
    }
    char out[260];
    // A scheme with no host has nothing to strip and fails.
    EXPECT_FALSE(LUrlStripLastComponent(out, "http://"));
    // The trailing slash and the last component are dropped, leaving scheme and host.
    EXPECT_TRUE(LUrlStripLastComponent(out, "http://name/a/"));
    EXPECT_STREQ(out, "http://name");
    // With no path left, the host itself is stripped, leaving an empty string.
    EXPECT_TRUE(LUrlStripLastComponent(out, "http://name"));
    EXPECT_STREQ(out, "");
}

}  // namespace
