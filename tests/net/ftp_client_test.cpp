// The FTP client against real servers on 127.0.0.1: pyftpdlib (plain and
// explicit TLS with the test CA) and vsftpd (implicit TLS, local account).
#include "net/ftp_client.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "net/ftp_server_check.h"
#include "net/ftp_transfer.h"
#include "tests/net/ftp_test_support.h"

namespace {

using vd::ftptest::FtpServerOptions;
using vd::ftptest::PyFtpServer;
using vd::nettest::RecordingTask;

// Compared by size and equality, so a failure does not print megabytes.
#define EXPECT_SAME_BYTES(actual, expected)                                                                            \
    do {                                                                                                               \
        const std::string a_ = (actual), e_ = (expected);                                                              \
        EXPECT_EQ(a_.size(), e_.size());                                                                               \
        EXPECT_TRUE(a_ == e_) << "contents differ";                                                                    \
    } while (0)

// The most the downloads of these tests may bring.
constexpr uint64_t kCap = 1 << 20;

std::string Pattern(size_t n) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return data;
}

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
        local = vd::test::MakeTempDir("local");
    }
    void Start(const FtpServerOptions& options = FtpServerOptions()) { ASSERT_TRUE(server.Start(options)); }
    int LogOn(bool tls) {
        connection.timeouts.reply = 20000;
        return LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), server.password.c_str(), tls,
                         false);
    }
    std::string MakeLocal(const std::string& name, size_t size) {
        const std::string path = local + "/" + name;
        vd::test::WriteFileBytes(path, Pattern(size));
        return path;
    }

    PyFtpServer server;
    RecordingTask task;
    LFtpConnection connection;
    std::string local;
};

TEST_F(FtpClientTest, uploads_over_explicit_tls_and_protects_the_data_connection) {
    Start(FtpServerOptions::Tls());
    ASSERT_EQ(LogOn(true), 0) << LFailureText();
    EXPECT_TRUE(connection.socket.IsTls());
    const std::string path = MakeLocal("dictation.dct", 250000);
    char error[kLTextBufferSize];
    ASSERT_EQ(LFtpUploadFile(task, connection, "up.dct", path.c_str(), error, false), 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(server.root + "/up.dct"), Pattern(250000));
    const auto commands = server.Commands();
    // AUTH comes before the user name, and the data went under PROT P.
    auto at = [&](const std::string& verb) {
        return std::find_if(commands.begin(), commands.end(),
                            [&](const std::string& l) { return l.rfind(verb, 0) == 0; }) -
               commands.begin();
    };
    EXPECT_LT(at("AUTH TLS"), at("USER"));
    EXPECT_LT(at("PROT P"), at("STOR up.dct"));
    // The status line names the remote file and ends at 100%.
    EXPECT_NE(std::find(task.statusLines.begin(), task.statusLines.end(), "1:up.dct: 100%"), task.statusLines.end());
}

TEST_F(FtpClientTest, an_upload_of_245_blocks_shows_its_status_on_the_first_and_every_third_block) {
    Start();
    ASSERT_EQ(LogOn(false), 0);
    const std::string path = MakeLocal("p.dct", 245 * 1024);
    char error[kLTextBufferSize];
    ASSERT_EQ(LFtpUploadFile(task, connection, "p.dct", path.c_str(), error, false), 0) << error;
    std::vector<std::string> shown;
    for (const auto& line : task.statusLines)
        if (line.rfind("1:p.dct: ", 0) == 0) shown.push_back(line.substr(9));
    ASSERT_EQ(shown.size(), 82u);  // blocks 1, 4, 7, ..., 244
    EXPECT_EQ(shown.front(), " 0%");
    EXPECT_EQ(shown[1], " 2%");
    EXPECT_EQ(shown.back(), "100%");
}

TEST_F(FtpClientTest, files_around_the_read_size_arrive_whole_and_end_at_100_percent) {
    // Sizes at and around the 256 KiB the upload reads at a time, and one of
    // several reads that ends inside a status step.
    Start();
    ASSERT_EQ(LogOn(false), 0);
    for (size_t size : {size_t(1), size_t(262143), size_t(262144), size_t(262145), size_t(1048576 * 3 + 7)}) {
        SCOPED_TRACE(size);
        const std::string name = "s" + std::to_string(size) + ".dct";
        task.statusLines.clear();
        char error[kLTextBufferSize];
        ASSERT_EQ(LFtpUploadFile(task, connection, name.c_str(), MakeLocal(name, size).c_str(), error, false), 0)
            << error;
        EXPECT_SAME_BYTES(vd::test::ReadFileBytes(server.root + "/" + name), Pattern(size));
        ASSERT_FALSE(task.statusLines.empty());
        EXPECT_EQ(task.statusLines.back(), "1:" + name + ": 100%");
    }
}

TEST_F(FtpClientTest, tls_refused_by_the_server_fails_without_sending_the_user_or_password) {
    FtpServerOptions options = FtpServerOptions::Tls();
    options.refuseAuthTls = true;
    Start(options);
    EXPECT_EQ(LogOn(true), 2);
    EXPECT_NE(std::string(LFailureText()).find("does not offer TLS"), std::string::npos) << LFailureText();
    EXPECT_FALSE(server.Received("USER"));
    EXPECT_FALSE(server.Received("PASS"));
    EXPECT_EQ(vd::test::ReadFileBytes(LDebugLog::Program().Path()).find(server.password), std::string::npos);
}

TEST_F(FtpClientTest, a_certificate_the_trust_store_does_not_know_fails_without_sending_the_password) {
    Start(FtpServerOptions::Tls());
    const std::string saved = getenv("SSL_CERT_FILE");
    setenv("SSL_CERT_FILE", "/dev/null", 1);
    const int result = LogOn(true);
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
    EXPECT_EQ(result, 2);
    EXPECT_NE(std::string(LFailureText()).find("securely"), std::string::npos) << LFailureText();
    EXPECT_FALSE(server.Received("USER"));
    EXPECT_FALSE(server.Received("PASS"));
}

TEST_F(FtpClientTest, a_wrong_password_fails_the_log_on) {
    Start();
    connection.timeouts.reply = 20000;
    EXPECT_EQ(LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), "wrong", false, false), 2);
}

// A log-on that fails says where and why in the recorded failure,
// where it used to be empty; the password never shows.
TEST_F(FtpClientTest, a_failed_log_on_names_the_server_and_the_reason) {
    Start();
    int closedPort = 0;
    {
        vd::nettest::LoopbackListener gone;
        closedPort = gone.port;
    }
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::string host;
        const char* password;
        std::string message;  // the start of the recorded failure
    } cases[] = {
        {closed, "pw", "Cannot connect to \"" + closed + "\": " + std::strerror(ECONNREFUSED)},
        {server.Host(), "wrong-pw",
         "The FTP server \"" + server.Host().substr(0, server.Host().find(':')) + "\" refused PASS: 530 "},
    };
    for (const Case& c : cases) {
        connection.timeouts.reply = 20000;
        EXPECT_EQ(LFtpLogOn(task, connection, c.host.c_str(), server.user.c_str(), c.password, false, false), kLFailed);
        EXPECT_EQ(std::string(LFailureText()).rfind(c.message, 0), 0u) << LFailureText();
        EXPECT_EQ(std::string(LFailureText()).find(c.password), std::string::npos) << LFailureText();
    }
}

// A local file the upload cannot read fails with the file's name and the
// system's reason in the error text (it used to stay empty), and the
// connection stays usable.
TEST_F(FtpClientTest, an_unreadable_local_file_names_the_file_and_the_reason) {
    Start();
    ASSERT_EQ(LogOn(false), 0);
    struct Case {
        std::string path;
        const char* what;
        int error;
    } cases[] = {
        {local + "/missing.dct", "Cannot open", ENOENT},
        {local, "Cannot open", EISDIR},  // a folder is refused as it opens
    };
    for (const Case& c : cases) {
        char error[kLTextBufferSize];
        EXPECT_EQ(LFtpUploadFile(task, connection, "up.dct", c.path.c_str(), error, false), kLFailed) << c.path;
        EXPECT_EQ(std::string(error), std::string(c.what) + " \"" + c.path + "\": " + std::strerror(c.error));
    }
    const std::string path = MakeLocal("after.dct", 10);
    char error[kLTextBufferSize];
    EXPECT_EQ(LFtpUploadFile(task, connection, "after.dct", path.c_str(), error, false), kLDone) << error;
}

TEST_F(FtpClientTest, a_final_error_reply_after_the_data_went_out_is_a_failure) {
    FtpServerOptions options;
    options.finalReply = "550 Disk quota exceeded.";
    Start(options);
    ASSERT_EQ(LogOn(false), 0);
    const std::string path = MakeLocal("a.dct", 5000);
    char error[kLTextBufferSize];
    EXPECT_EQ(LFtpUploadFile(task, connection, "a.dct", path.c_str(), error, false), 2);
    EXPECT_STREQ(error, "550 Disk quota exceeded.");
    EXPECT_NE(vd::test::ReadFileBytes(LDebugLog::Program().Path()).find("Error uploading to server: 550"),
              std::string::npos);
}

TEST_F(FtpClientTest, the_data_connection_goes_to_the_control_peer_not_the_address_in_the_227_reply) {
    // The server names 10.0.0.5 in its 227 replies; following it would fail.
    FtpServerOptions options;
    options.masquerade = "10.0.0.5";
    Start(options);
    ASSERT_EQ(LogOn(false), 0);
    char address[kLTextBufferSize];
    ASSERT_EQ(LFtpPassive(task, connection, address), 0);
    EXPECT_EQ(std::string(address).rfind("10.0.0.5:", 0), 0u) << address;
    const std::string path = MakeLocal("b.dct", 3000);
    connection.timeouts.dataConnect = 3000;
    char error[kLTextBufferSize];
    EXPECT_EQ(LFtpUploadFile(task, connection, "b.dct", path.c_str(), error, false), 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(server.root + "/b.dct"), Pattern(3000));
}

TEST_F(FtpClientTest, resuming_sends_only_the_missing_end_with_appe) {
    Start();
    vd::test::WriteFileBytes(server.root + "/r.dct", Pattern(5000).substr(0, 3000));
    ASSERT_EQ(LogOn(false), 0);
    const std::string path = MakeLocal("r.dct", 5000);
    char error[kLTextBufferSize];
    ASSERT_EQ(LFtpUploadFile(task, connection, "r.dct", path.c_str(), error, true), 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(server.root + "/r.dct"), Pattern(5000));
    EXPECT_TRUE(server.Received("APPE"));
    EXPECT_FALSE(server.Received("STOR"));
    ASSERT_FALSE(task.progress.empty());
    EXPECT_DOUBLE_EQ(task.progress.front(), 0.6);
}

TEST_F(FtpClientTest, downloads_sizes_folders_and_renames) {
    Start(FtpServerOptions::Tls());
    mkdir((server.root + "/in").c_str(), 0700);
    vd::test::WriteFileBytes(server.root + "/in/s0000007-1.sta", Pattern(777));
    ASSERT_EQ(LogOn(true), 0);
    EXPECT_TRUE(LFtpChangeDir(connection, "in"));
    EXPECT_FALSE(LFtpChangeDir(connection, "missing"));
    char folder[kLTextBufferSize];
    ASSERT_TRUE(LFtpGetCurrentDir(connection, folder));
    EXPECT_STREQ(folder, "/in");
    uint64_t size = 0;
    ASSERT_EQ(LFtpGetRemoteSize(task, connection, "s0000007-1.sta", &size), 0);
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(LFtpGetRemoteSize(task, connection, "nothing.sta", &size), 2);
    int64_t when = 0;
    ASSERT_EQ(LFtpGetRemoteTime(task, connection, "s0000007-1.sta", &when), 0);
    struct stat info = {};
    stat((server.root + "/in/s0000007-1.sta").c_str(), &info);
    EXPECT_EQ(when, static_cast<int64_t>(info.st_mtime));
    const std::string target = local + "/got.sta";
    char error[kLTextBufferSize];
    ASSERT_EQ(LFtpDownloadFile(task, connection, "s0000007-1.sta", target.c_str(), error, kCap), 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(target), Pattern(777));
    EXPECT_EQ(LFtpDownloadFile(task, connection, "nothing.sta", target.c_str(), error, kCap), 2);
    int type = -1;
    ASSERT_TRUE(LFtpChangeDir(connection, "/"));
    ASSERT_EQ(LFtpGetEntryType(task, connection, "in", &type), 0);
    EXPECT_EQ(type, kLFtpEntryFolder);
}

TEST_F(FtpClientTest, a_download_past_the_callers_cap_stops_and_leaves_the_target_as_it_was) {
    FtpServerOptions options;
    options.endless = "lies.dct";  // SIZE says 100 bytes, the data never ends
    Start(options);
    ASSERT_EQ(LogOn(false), 0) << LFailureText();
    vd::test::WriteFileBytes(server.root + "/lies.dct", Pattern(100));
    vd::test::WriteFileBytes(server.root + "/big.dct", Pattern(3 << 20));
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"lies.dct", "1048576 bytes allowed"},  // stopped as the data passes the cap
        {"big.dct", "1048576 bytes allowed"},   // refused on SIZE's answer
    };
    for (const Case& c : cases) {
        const std::string folder = vd::test::MakeTempDir("capped");
        const std::string target = folder + "/got.dct";
        vd::test::WriteFileBytes(target, "the old file");
        char error[kLTextBufferSize];
        const mode_t old = umask(0);
        EXPECT_EQ(LFtpDownloadFile(task, connection, c.name, target.c_str(), error, kCap), 2) << c.name;
        umask(old);
        EXPECT_NE(std::string(error).find(c.says), std::string::npos) << error;
        EXPECT_EQ(vd::test::ReadFileBytes(target), "the old file") << c.name;
        EXPECT_EQ(vd::test::RunTool({"ls", "-A", folder}).out, "got.dct\n") << c.name;
    }
    // The connection stays usable, and what it brings is private under an
    // empty umask.
    const std::string target = local + "/small.dct";
    char error[kLTextBufferSize];
    const mode_t old = umask(0);
    const int result = LFtpDownloadFile(task, connection, "big.dct", target.c_str(), error, 4 << 20);
    umask(old);
    ASSERT_EQ(result, 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(target), Pattern(3 << 20));
    struct stat st = {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A server that trickles its data passes every per-read time-out: a byte a
// second for a status file, lines short enough for the per-line time-out for
// the listing that finds the status files. The floor on progress (shrunk
// here to a 3-second window) stops both, and the control connection stays in
// step.
TEST_F(FtpClientTest, a_server_that_trickles_its_data_fails_once_a_window_passed_below_the_floor) {
    struct Case {
        const char* name;
        int bytesPerSecond;
        std::function<int(LTaskContext&, std::string&)> run;
    };
    const std::string target = local + "/status.sta";
    LFtpConnection* current = nullptr;  // the case's own connection
    const Case cases[] = {
        {"download", 1,
         [&](LTaskContext& context, std::string& why) {
             char error[kLTextBufferSize];
             const int result = LFtpDownloadFile(context, *current, "s1000000-typist.sta", target.c_str(), error, kCap);
             why = error;
             return result;
         }},
        {"listing", 40,
         [&](LTaskContext& context, std::string& why) {
             LVector<LFtpListEntry> entries;
             const int result = LFtpListDirectory(entries, context, *current, "*.sta");
             why = current->failureTold ? LFailureText() : "";
             return result;
         }},
    };
    for (const Case& c : cases) {
        PyFtpServer slow;
        FtpServerOptions options;
        options.writeLimit = c.bytesPerSecond;
        ASSERT_TRUE(slow.Start(options)) << c.name;
        for (int i = 0; i < 40; ++i)
            vd::test::WriteFileBytes(slow.root + "/s" + std::to_string(1000000 + i) + "-typist.sta", Pattern(600));
        LFtpConnection slowConnection;
        current = &slowConnection;
        slowConnection.timeouts.floor.windowMs = 3000;
        ASSERT_EQ(LFtpLogOn(task, slowConnection, slow.Host().c_str(), slow.user.c_str(), slow.password.c_str(), false,
                            false),
                  0)
            << LFailureText();
        std::string why;
        const auto run = vd::nettest::RunWithin(90000, [&](LTaskContext& context) { return c.run(context, why); });
        ASSERT_TRUE(run.ended) << c.name << ": still transferring after 90 s";
        EXPECT_EQ(run.result, 2) << c.name;
        EXPECT_GE(run.took, std::chrono::milliseconds(2500)) << c.name;
        EXPECT_NE(why.find("moved fewer than 3072 bytes in 3 seconds"), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(access(target.c_str(), F_OK), 0) << c.name;
        EXPECT_TRUE(LFtpChangeDir(slowConnection, "/")) << c.name;
    }
}

// A steady slow peer above the floor (pyftpdlib's throttle, about 2 KB/s)
// whose status file never ends though SIZE said 20 bytes: the floor never
// stops it, the download's deadline (its allowance shrunk to 4 s) does, with
// a reason that names the file and the server, and the control connection
// stays in step.
TEST_F(FtpClientTest, a_status_file_that_trickles_past_its_size_fails_at_its_deadline) {
    FtpServerOptions options;
    options.endless = "s0000007-typist.sta";
    options.writeLimit = 1500;
    Start(options);
    vd::test::WriteFileBytes(server.root + "/s0000007-typist.sta", Pattern(20));
    connection.timeouts.floor.deadlineAllowanceMs = 4000;
    ASSERT_EQ(LogOn(false), 0) << LFailureText();
    const std::string target = local + "/status.sta";
    std::string why;
    const auto run = vd::nettest::RunWithin(40000, [&](LTaskContext& context) {
        char error[kLTextBufferSize];
        const int result =
            LFtpDownloadFile(context, connection, "s0000007-typist.sta", target.c_str(), error, 16u << 20);
        why = error;
        return result;
    });
    ASSERT_TRUE(run.ended) << "still downloading after 40 s";
    EXPECT_EQ(run.result, 2);
    EXPECT_GE(run.took, std::chrono::milliseconds(4000));
    EXPECT_NE(why.find("The download of \"s0000007-typist.sta\" from \"localhost\" took too long: it was not done "
                       "within 4 seconds."),
              std::string::npos)
        << why;
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_TRUE(LFtpChangeDir(connection, "/"));
}

// A server for the listing tests, started with the options and holding the
// files "a.dct" and "s0000007-1.sta", and a connection logged on to it.
void StartLister(PyFtpServer& lister, const FtpServerOptions& options, LFtpConnection& listed) {
    ASSERT_TRUE(lister.Start(options));
    vd::test::WriteFileBytes(lister.root + "/a.dct", Pattern(100));
    vd::test::WriteFileBytes(lister.root + "/s0000007-1.sta", Pattern(24));
    RecordingTask task;
    ASSERT_EQ(
        LFtpLogOn(task, listed, lister.Host().c_str(), lister.user.c_str(), lister.password.c_str(), false, false), 0)
        << LFailureText();
}

// A server that sends the folder's own entries and then fails the listing:
// it answers 426, or its data connection stalls (the per-line wait
// shortened here). A caller that needs the whole folder (the explorer's
// listing) gets the failure and no entry; one that takes the entries as they
// come has had those of the lines read, and sees the same failure with the
// bytes read. Either way the reason is recorded and the control connection
// stays in step.
TEST_F(FtpClientTest, a_listing_that_fails_after_its_lines_is_a_failure_whose_lines_were_handed_over) {
    struct Case {
        const char* listingBreak;
        bool mlsd;
        const char* why;
    } cases[] = {
        {"426", false, "The FTP server \"localhost\" refused LIST: 426 Connection closed; transfer aborted."},
        {"426", true, "The FTP server \"localhost\" refused MLSD: 426 Connection closed; transfer aborted."},
        {"stall", false, "The server localhost did not finish its reply within 2 seconds."},
        {"stall", true, "The server localhost did not finish its reply within 2 seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listingBreak) + (c.mlsd ? " over MLSD" : " over LIST"));
        PyFtpServer lister;
        FtpServerOptions options;
        options.listingBreak = c.listingBreak;
        options.featMlsd = c.mlsd;
        LFtpConnection listed;
        listed.timeouts.dataLine = 2000;
        ASSERT_NO_FATAL_FAILURE(StartLister(lister, options, listed));
        LVector<LFtpListEntry> entries;
        EXPECT_EQ(LFtpListDirectory(entries, task, listed, "*"), 2);
        EXPECT_EQ(entries.GetCount(), 0u);
        EXPECT_NE(std::string(LFailureText()).find(c.why), std::string::npos) << LFailureText();

        std::vector<std::string> taken;
        LFtpListingBound bound;
        EXPECT_EQ(LFtpEachListedEntry(
                      task, listed, "*", [&](const LFtpListEntry& entry) { taken.emplace_back(entry.name); }, &bound),
                  2);
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(taken, (std::vector<std::string>{"a.dct", "s0000007-1.sta"}));
        EXPECT_GT(bound.bytesRead, 0u);
        EXPECT_NE(std::string(LFailureText()).find(c.why), std::string::npos) << LFailureText();
        EXPECT_TRUE(LFtpChangeDir(listed, "/"));
    }
}

// A server that lists on and on: after the folder's own two files, 3,000
// made-up lines of 8,000 bytes (24 MB), or one line of 20 MB, or lines sent
// slowly for over a minute. The listing stops at its bound (4 MiB unless the
// caller sets one, or the time the caller gives it): what it keeps is the
// server's first lines, no more bytes than the bound and not a line fewer
// than fit in it; the debug log names the cut, and the control connection
// stays in step. A listing within the bound comes whole.
TEST_F(FtpClientTest, a_listing_past_its_bound_is_cut_there_and_the_connection_stays_in_step) {
    struct Case {
        const char* name;
        int fillerLines, fillerLength;
        bool mlsd;
        uint64_t maxBytes;   // 0: the listing's default bound
        uint32_t maxLines;   // 0: the listing's default bound
        const char* cutWhy;  // null: the listing comes whole
        int writeLimit;      // bytes a second (0: no limit)
        uint32_t maxMs;      // 0: none
    } cases[] = {
        {"LIST of 24 MB", 3000, 8000, false, 0, 0, "it went on past 4194304 bytes", 0, 0},
        {"MLSD of 24 MB, bound 4 MiB", 3000, 8000, true, 4u << 20, 0, "it went on past 4194304 bytes", 0, 0},
        {"LIST of one line of 20 MB", 1, 20000000, false, 0, 0, "its next line was longer than 64 KiB", 0, 0},
        {"MLSD of 80 KB", 10, 8000, true, 0, 0, nullptr, 0, 0},
        {"MLSD of 3,000 short lines, bound 1,000 lines", 3000, 100, true, 0, 1000, "it went on past 1000 lines", 0, 0},
        {"LIST of 200 KB at 2 KiB/s, bound 3 seconds", 2000, 100, false, 0, 0, "it went on past 3 seconds", 2048, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PyFtpServer lister;
        FtpServerOptions options;
        options.featMlsd = c.mlsd;
        options.fillerLines = c.fillerLines;
        options.fillerLength = c.fillerLength;
        options.writeLimit = c.writeLimit;
        LFtpConnection listed;
        ASSERT_NO_FATAL_FAILURE(StartLister(lister, options, listed));
        const std::string debugLog = vd::test::MakeTempDir("debug") + "/debug.log";
        LDebugLog::Program().SetPath(debugLog.c_str());
        LStringListTemplate<char> lines;
        LFtpListingBound bound;
        if (c.maxBytes) bound.maxBytes = c.maxBytes;
        if (c.maxLines) bound.maxLines = c.maxLines;
        if (c.maxMs) bound.maxMs = c.maxMs;
        const bool bounded = c.maxBytes || c.maxLines || c.maxMs;
        const auto run = vd::nettest::RunWithin(60000, [&](LTaskContext& context) {
            return LFtpDataCommand(context, listed, c.mlsd ? "MLSD\r\n" : "LIST\r\n", lines,
                                   bounded ? &bound : nullptr);
        });
        LDebugLog::Program().SetPath("");
        ASSERT_TRUE(run.ended) << "still listing after 60 s";
        EXPECT_EQ(run.result, 0) << LFailureText();

        // What was kept: the two files, then fillers in the server's order.
        uint64_t kept = 0;
        size_t fillers = 0;
        std::vector<std::string> files;
        for (size_t i = 0; i < lines.Count(); ++i) {
            const std::string line = lines[i];
            const std::string name = line.substr(line.rfind(' ') + 1);
            kept += line.size() + 2;
            if (i < 2) {
                files.push_back(name);
                continue;
            }
            EXPECT_EQ(line.size() + 2, static_cast<size_t>(c.fillerLength));
            EXPECT_EQ(name, "filler-" + std::to_string(fillers) + ".txt");
            ++fillers;
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"a.dct", "s0000007-1.sta"}));
        const uint64_t maxBytes = c.maxBytes ? c.maxBytes : 4u << 20;
        const std::string logged = vd::test::ReadFileBytes(debugLog);
        if (!c.cutWhy) {
            EXPECT_EQ(fillers, static_cast<size_t>(c.fillerLines));
            EXPECT_EQ(logged.find("was cut"), std::string::npos) << logged;
        } else {
            EXPECT_LE(kept, maxBytes);
            if (c.maxLines) {
                EXPECT_EQ(lines.Count(), c.maxLines);
            } else if (c.maxMs) {
                // The lines that came by then, not the end.
                EXPECT_LT(fillers, static_cast<size_t>(c.fillerLines));
            } else if (c.fillerLength < 65536) {
                EXPECT_GT(kept + c.fillerLength, maxBytes) << "fewer lines kept than fit";
            } else {
                EXPECT_EQ(fillers, 0u);
            }
            const std::string says = "The listing \"" + std::string(c.mlsd ? "MLSD" : "LIST") +
                                     "\" from the FTP server \"localhost\" was cut after " + std::to_string(kept) +
                                     " bytes (" + std::to_string(lines.Count()) + " lines): " + c.cutWhy + ".";
            EXPECT_NE(logged.find(says), std::string::npos) << says << "\n" << logged;
        }
        if (bounded) {
            EXPECT_EQ(bound.cut, c.cutWhy != nullptr);
            EXPECT_EQ(bound.bytes, kept);
        }
        char folder[kLTextBufferSize];
        EXPECT_TRUE(LFtpGetCurrentDir(listed, folder));
        EXPECT_STREQ(folder, "/");
    }
}

// The lines of a listing command as Python's ftplib receives them from the
// server, without their line ends; ftplib refuses lines longer than maxLine
// (its own default unless told).
std::vector<std::string> PythonListing(const PyFtpServer& lister, const std::string& command, size_t maxLine = 8192) {
    const char* script = "import ftplib, sys\n"
                         "ftp = ftplib.FTP()\n"
                         "ftp.maxline = int(sys.argv[5])\n"
                         "ftp.connect('127.0.0.1', int(sys.argv[1]))\n"
                         "ftp.login(sys.argv[2], sys.argv[3])\n"
                         "out = []\n"
                         "ftp.retrlines(sys.argv[4], out.append)\n"
                         "sys.stdout.write(''.join(line + '\\n' for line in out))\n";
    const auto run = vd::test::RunTool({vd::test::SystemPython(), "-c", script, std::to_string(lister.server.Port()),
                                        lister.user, lister.password, command, std::to_string(maxLine)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The bytes of those lines as they came, each with its CR LF.
uint64_t ListedBytes(const std::vector<std::string>& lines, size_t count) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < count && i < lines.size(); ++i)
        bytes += lines[i].size() + 2;
    return bytes;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A listing with a filter keeps only the lines it passes (given without
// their line ends), and its bound counts only those: the lines it drops
// count as read, never as kept, so a bound of one line still finds the one
// line wanted after 3,000 others. Only the bytes read end a listing of which
// nothing is kept. Compared with the listing as Python's ftplib reads it.
TEST_F(FtpClientTest, a_listing_filter_drops_lines_as_they_come_and_the_bound_counts_only_those_kept) {
    FtpServerOptions options;
    options.fillerLines = 3000;
    options.fillerLength = 100;
    Start(options);
    ASSERT_EQ(LogOn(false), 0) << LFailureText();
    vd::test::WriteFileBytes(server.root + "/a.dct", Pattern(100));
    vd::test::WriteFileBytes(server.root + "/s0000007-1.sta", Pattern(24));
    const std::vector<std::string> listing = PythonListing(server, "LIST");
    ASSERT_EQ(listing.size(), 3002u);
    ASSERT_TRUE(EndsWith(listing[3001], " filler-2999.txt"));
    const auto filler = [](const std::string& line) {
        const size_t at = line.rfind(" filler-");
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
    };
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> keep;
        uint64_t maxBytes, maxReadBytes;  // 0: the default
        uint32_t maxLines;                // 0: the default
        size_t keptCount;                 // the first lines the filter passes
        size_t readCount;                 // the first lines of the listing read
        const char* cutWhy;               // null: the listing comes whole
    } cases[] = {
        {"the status file, bound 1 line", [](const std::string& l) { return EndsWith(l, " s0000007-1.sta"); }, 0, 0, 1,
         1, 3002, nullptr},
        {"every line", [](const std::string&) { return true; }, 0, 0, 0, 3002, 3002, nullptr},
        {"no line", [](const std::string&) { return false; }, 0, 0, 1, 0, 3002, nullptr},
        {"even fillers, bound 1,000 lines", [&](const std::string& l) { return filler(l) >= 0 && filler(l) % 2 == 0; },
         0, 0, 1000, 1000, 2 + 2000, "it went on past 1000 lines"},
        {"fillers, bound 1,000 bytes", [&](const std::string& l) { return filler(l) >= 0; }, 1000, 0, 0, 10, 2 + 10,
         "it went on past 1000 bytes"},
        {"no line, 10,000 bytes read", [](const std::string&) { return false; }, 0, 10000, 0, 0, 0,
         "it went on past 10000 bytes read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> passed;
        for (const std::string& line : listing)
            if (c.keep(line)) passed.push_back(line);
        passed.resize(std::min(passed.size(), c.keptCount));
        size_t readCount = c.readCount;
        if (c.maxReadBytes)  // the lines read are those that fit in the bytes read
            while (ListedBytes(listing, readCount + 1) <= c.maxReadBytes)
                ++readCount;
        const std::string debugLog = vd::test::MakeTempDir("debug") + "/debug.log";
        LDebugLog::Program().SetPath(debugLog.c_str());
        LFtpListingBound bound;
        if (c.maxBytes) bound.maxBytes = c.maxBytes;
        if (c.maxReadBytes) bound.maxReadBytes = c.maxReadBytes;
        if (c.maxLines) bound.maxLines = c.maxLines;
        std::vector<std::string> seen;
        bound.keep = [&](const char* line) {
            seen.push_back(line);
            return c.keep(line);
        };
        LStringListTemplate<char> lines;
        ASSERT_EQ(LFtpDataCommand(task, connection, "LIST\r\n", lines, &bound), 0) << LFailureText();
        LDebugLog::Program().SetPath("");
        std::vector<std::string> kept;
        for (const char* line : lines)
            kept.push_back(line);
        EXPECT_EQ(kept, passed);
        // The filter saw the lines read, as Python reads them, and the one
        // it passed that the bound then cut.
        const size_t seenCount = c.cutWhy && !c.maxReadBytes ? readCount + 1 : readCount;
        EXPECT_EQ(seen, std::vector<std::string>(listing.begin(), listing.begin() + seenCount));
        EXPECT_EQ(bound.bytes, ListedBytes(passed, passed.size()));
        EXPECT_EQ(bound.bytesRead, ListedBytes(listing, readCount));
        EXPECT_EQ(bound.cut, c.cutWhy != nullptr);
        const std::string logged = vd::test::ReadFileBytes(debugLog);
        if (c.cutWhy) {
            std::string says = "The listing \"LIST\" from the FTP server \"localhost\" was cut after " +
                               std::to_string(bound.bytes) + " bytes (" + std::to_string(kept.size()) + " lines)";
            if (bound.bytesRead != bound.bytes) says += " kept of " + std::to_string(bound.bytesRead) + " bytes read";
            says += std::string(": ") + c.cutWhy + ".";
            EXPECT_NE(logged.find(says), std::string::npos) << says << "\n" << logged;
        } else {
            EXPECT_EQ(logged.find("was cut"), std::string::npos) << logged;
        }
        char folder[kLTextBufferSize];
        EXPECT_TRUE(LFtpGetCurrentDir(connection, folder));
        EXPECT_STREQ(folder, "/");
    }
}

// A server that sends, among twenty made-up files, one line longer than a
// listing line can be (64 KiB): no entry can be read from it. A listing with
// a filter skips it, reads it to its end and counts it as read, and keeps
// the lines after it: a filter of the caller's own, the folder's entries as
// the explorer lists them (LFtpListDirectory) and one by one as the status
// read takes them (LFtpEachListedEntry). Its bytes still count towards the
// bytes read. A listing without a filter, whose caller takes every line as
// it came, is cut there. A line of exactly 64 KiB is still a line. Compared
// with the listing as Python's ftplib reads it, lines of any length allowed.
TEST_F(FtpClientTest, a_line_longer_than_any_entry_is_skipped_where_the_listing_has_a_filter) {
    enum Reader { kFilter, kNoFilter, kDirectory, kEachEntry };
    struct Case {
        const char* name;
        int length;  // bytes of the line of filler-10, its CR LF included
        Reader reader;
        uint64_t maxReadBytes;  // 0: the default
        const char* cutWhy;     // null: the listing comes whole, but for the long line
    } cases[] = {
        {"65,537 bytes, a filter", 65537, kFilter, 0, nullptr},
        {"65,536 bytes, a filter", 65536, kFilter, 0, nullptr},
        {"5 MB, a filter", 5000000, kFilter, 0, nullptr},
        {"5 MB, the folder's entries", 5000000, kDirectory, 0, nullptr},
        {"5 MB, the entries one by one", 5000000, kEachEntry, 0, nullptr},
        {"5 MB, a filter, 1 MiB read", 5000000, kFilter, 1u << 20, "it went on past 1048576 bytes read"},
        {"5 MB without a filter", 5000000, kNoFilter, 0, "its next line was longer than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PyFtpServer lister;
        FtpServerOptions options;
        options.fillerLines = 20;
        options.fillerLength = 100;
        options.longFillerIndex = 10;
        options.longFillerLength = c.length;
        LFtpConnection listed;
        ASSERT_NO_FATAL_FAILURE(StartLister(lister, options, listed));
        const std::vector<std::string> listing = PythonListing(lister, "LIST", 1u << 30);
        ASSERT_EQ(listing.size(), 22u);
        size_t longAt = 0;
        while (longAt < listing.size() && listing[longAt].size() + 2 != static_cast<size_t>(c.length))
            ++longAt;
        ASSERT_LT(longAt, listing.size());
        ASSERT_TRUE(EndsWith(listing[longAt], " filler-10.txt"));
        const bool skipped = c.length > 65536;
        // What a listing of every line gives: at most 8 KiB of each line, the
        // long one skipped, or the listing cut there.
        std::vector<std::string> expected;
        for (size_t i = 0; i < listing.size(); ++i) {
            if (i == longAt && c.cutWhy) break;
            if (i == longAt && skipped) continue;
            expected.push_back(listing[i].substr(0, 8192));
        }
        std::vector<std::string> expectedNames;
        for (const std::string& line : expected)
            expectedNames.push_back(line.substr(line.rfind(' ') + 1));

        const std::string debugLog = vd::test::MakeTempDir("debug") + "/debug.log";
        LDebugLog::Program().SetPath(debugLog.c_str());
        LFtpListingBound bound;
        if (c.maxReadBytes) bound.maxReadBytes = c.maxReadBytes;
        std::vector<std::string> kept, names;
        LResult result = kLFailed;
        if (c.reader == kFilter || c.reader == kNoFilter) {
            if (c.reader == kFilter) bound.keep = [](const char*) { return true; };
            LStringListTemplate<char> lines;
            result = LFtpDataCommand(task, listed, "LIST\r\n", lines, &bound);
            for (const char* line : lines)
                kept.push_back(line);
            for (const std::string& line : kept)
                names.push_back(line.substr(line.rfind(' ') + 1));
        } else if (c.reader == kDirectory) {
            LVector<LFtpListEntry> entries;
            result = LFtpListDirectory(entries, task, listed, "*", &bound);
            for (const LFtpListEntry& entry : entries)
                names.push_back(entry.name);
        } else {
            result = LFtpEachListedEntry(
                task, listed, "*", [&](const LFtpListEntry& entry) { names.push_back(entry.name); }, &bound);
        }
        LDebugLog::Program().SetPath("");
        ASSERT_EQ(result, 0) << LFailureText();
        if (c.reader == kFilter || c.reader == kNoFilter) {
            EXPECT_EQ(kept, expected);
        }
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(bound.cut, c.cutWhy != nullptr);
        const std::string logged = vd::test::ReadFileBytes(debugLog);
        const std::string skippedText =
            "The listing \"LIST\" from the FTP server \"localhost\" skipped 1 line longer than 64 KiB.";
        if (c.reader == kNoFilter) {
            EXPECT_EQ(bound.linesSkipped, 0u);
            EXPECT_EQ(bound.bytesRead, ListedBytes(listing, longAt));
        } else if (c.maxReadBytes) {
            // Read into the long line, never past the bytes read.
            EXPECT_EQ(bound.linesSkipped, 1u);
            EXPECT_LE(bound.bytesRead, c.maxReadBytes);
            EXPECT_GT(bound.bytesRead, c.maxReadBytes - 65536);
        } else {
            EXPECT_EQ(bound.linesSkipped, skipped ? 1u : 0u);
            EXPECT_EQ(bound.bytesRead, ListedBytes(listing, listing.size()));
            EXPECT_EQ(logged.find(skippedText) != std::string::npos, skipped) << logged;
        }
        if (c.cutWhy) {
            EXPECT_NE(logged.find(std::string("was cut after ")), std::string::npos) << logged;
            EXPECT_NE(logged.find(std::string(": ") + c.cutWhy + "."), std::string::npos) << logged;
        } else {
            EXPECT_EQ(logged.find("was cut"), std::string::npos) << logged;
        }
        char folder[kLTextBufferSize];
        EXPECT_TRUE(LFtpGetCurrentDir(listed, folder));
        EXPECT_STREQ(folder, "/");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator: hooks on every block given and taken back, and
// a block's size.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

std::atomic<bool> gCountingHeap{false};
std::atomic<int64_t> gLiveHeap{0};
std::atomic<int64_t> gPeakHeap{0};

// The process's size in bytes from /proc/self/status: "VmRSS" now, "VmHWM"
// its peak.
uint64_t ProcessBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// The most memory the process takes at once while body runs, beyond what it
// held before. Under the address sanitizer, the heap blocks held at once as
// its allocator counts them: the freed blocks it keeps aside (some 256 MB)
// would swell the resident size. Otherwise the growth of the resident size's
// peak, which writing 5 to clear_refs sets to the present size.
uint64_t PeakGrowth(const std::function<void()>& body) {
#if defined(__SANITIZE_ADDRESS__)
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t size) {
                if (!gCountingHeap) return;
                const int64_t live = gLiveHeap += static_cast<int64_t>(size);
                for (int64_t peak = gPeakHeap; live > peak && !gPeakHeap.compare_exchange_weak(peak, live);) {}
            },
            [](const volatile void* block) {
                if (gCountingHeap && block) gLiveHeap -= static_cast<int64_t>(__sanitizer_get_allocated_size(block));
            }) != 0;
    EXPECT_TRUE(hooked);
    gLiveHeap = 0;
    gPeakHeap = 0;
    gCountingHeap = true;
    body();
    gCountingHeap = false;
    return static_cast<uint64_t>(gPeakHeap.load());
#else
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    EXPECT_TRUE(fd >= 0 && write(fd, "5", 1) == 1);
    if (fd >= 0) close(fd);
    const uint64_t before = ProcessBytes("VmRSS");
    body();
    return ProcessBytes("VmHWM") - before;
#endif
}

// A server without SIZE, MLST or MLSD tells a size only in "LIST <name>",
// which it answers here with over 16 MiB of short lines (305,000 made-up
// entries) before the named one. The size check keeps that one line alone,
// so it finds it after all the others, and the process takes a few MB at
// most (each entry kept would have taken a kilobyte).
TEST_F(FtpClientTest, a_size_check_by_list_keeps_only_the_named_entry) {
    FtpServerOptions options;
    options.noSizeOrMlst = true;
    options.fillerLines = 305000;
    options.fillerLength = 0;
    options.fillersFirst = true;
    Start(options);
    vd::test::WriteFileBytes(server.root + "/s0000007-1.sta", Pattern(24));
    const std::vector<std::string> listing = PythonListing(server, "LIST s0000007-1.sta");
    ASSERT_EQ(listing.size(), 305001u);
    ASSERT_TRUE(EndsWith(listing.back(), " s0000007-1.sta")) << listing.back();
    ASSERT_GT(ListedBytes(listing, listing.size()), 16u << 20);
    ASSERT_EQ(LogOn(false), 0) << LFailureText();

    uint64_t size = 0;
    LResult sized = kLFailed;
    const uint64_t grown = PeakGrowth([&] { sized = LFtpGetRemoteSize(task, connection, "s0000007-1.sta", &size); });
    EXPECT_EQ(sized, 0) << LFailureText();
    EXPECT_EQ(size, 24u);
    EXPECT_FALSE(server.Received("SIZE") || server.Received("MLST") || server.Received("MLSD"));
    EXPECT_LT(grown, uint64_t{100} << 20) << "the size check took " << (grown >> 20) << " MB";

    // What the listing kept and read.
    LFtpListingBound bound;
    LFtpListEntry entry;
    ASSERT_EQ(LFtpFindListed(task, connection, "LIST s0000007-1.sta\r\n", "s0000007-1.sta", nullptr, entry, &bound), 0)
        << LFailureText();
    EXPECT_EQ(entry.size, 24u);
    EXPECT_FALSE(bound.cut);
    EXPECT_EQ(bound.bytes, listing.back().size() + 2);
    EXPECT_EQ(bound.bytesRead, ListedBytes(listing, listing.size()));
}

TEST_F(FtpClientTest, rename_moves_the_entry_or_names_the_step_the_server_refused) {
    Start();
    mkdir((server.root + "/in").c_str(), 0700);
    ASSERT_EQ(LogOn(false), 0);
    struct Case {
        const char* from;
        const char* to;
        int result;
        const char* sent;  // the last rename command the server received
        const char* says;  // in the recorded failure
    } cases[] = {
        {"a.dct_", "a.dct", 0, "RNTO a.dct", ""},
        {"missing.dct_", "b.dct", 2, "RNFR missing.dct_", "refused RNFR: 550 "},
        {"c.dct_", "no folder/c.dct", 2, "RNTO no folder/c.dct", "refused RNTO: 550 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        vd::test::WriteFileBytes(server.root + "/in/a.dct_", "a");
        vd::test::WriteFileBytes(server.root + "/in/c.dct_", "c");
        ASSERT_TRUE(LFtpChangeDir(connection, "/in"));
        LClearFailure();
        EXPECT_EQ(LFtpRename(task, connection, c.from, c.to), c.result);
        EXPECT_NE(std::string(LFailureText()).find(c.says), std::string::npos) << LFailureText();
        std::vector<std::string> renames;
        for (const auto& line : server.Commands())
            if (line.rfind("RN", 0) == 0) renames.push_back(line);
        ASSERT_FALSE(renames.empty());
        EXPECT_EQ(renames.back(), c.sent);
        EXPECT_EQ(LFileExists((server.root + "/in/" + c.to).c_str()), c.result == 0);
    }
    EXPECT_EQ(vd::test::ReadFileBytes(server.root + "/in/a.dct"), "a");
    EXPECT_EQ(vd::test::ReadFileBytes(server.root + "/in/c.dct_"), "c");
    // The connection is still in step after each refusal.
    EXPECT_TRUE(LFtpChangeDir(connection, "/"));
}

TEST_F(FtpClientTest, a_name_with_a_line_break_is_never_sent) {
    Start();
    ASSERT_EQ(LogOn(false), 0);
    const std::string path = MakeLocal("c.dct", 10);
    char error[kLTextBufferSize];
    EXPECT_EQ(LFtpUploadFile(task, connection, "c.dct\r\nDELE x", path.c_str(), error, false), 2);
    EXPECT_FALSE(server.Received("DELE"));
    EXPECT_FALSE(LFtpChangeDir(connection, "a\r\nRMD b"));
    EXPECT_FALSE(server.Received("RMD"));
}

TEST_F(FtpClientTest, a_cancelled_upload_returns_1_and_the_connection_stays_usable) {
    Start();
    ASSERT_EQ(LogOn(false), 0);
    const std::string path = MakeLocal("big.dct", 64 * 1024 * 1024);
    vd::nettest::TaskThread worker([&](LTaskContext& context) {
        char error[kLTextBufferSize];
        return LFtpUploadFile(context, connection, "big.dct", path.c_str(), error, false);
    });
    ASSERT_EQ(worker.Start(kLThreadPriorityWorker), 0);
    while (worker.IsRunning() && worker.progressCalls.load() < 3)
        LSleepMs(5);
    const auto took = vd::nettest::StopAndTime(worker);
    EXPECT_EQ(worker.Result(), 1);
    EXPECT_LT(took.count(), 5000);
    EXPECT_TRUE(LFtpChangeDir(connection, "/"));
}

TEST_F(FtpClientTest, server_test_reports_each_step_and_the_upload_test_cleans_up) {
    Start(FtpServerOptions::Tls());
    mkdir((server.root + "/box").c_str(), 0700);
    mkdir((server.root + "/box/sub folder").c_str(), 0700);
    vd::test::WriteFileBytes(server.root + "/box/a file.txt", "x");
    LFtpTestResult result;
    LCopyToBuffer260(result.host, server.Host().c_str());
    LCopyToBuffer260(result.user, server.user.c_str());
    LCopyToBuffer260(result.password, server.password.c_str());
    LCopyToBuffer260(result.folder, "box");
    result.useTls = true;
    ASSERT_EQ(LFtpUploadTest(task, result), 0) << result.report.c_str();
    EXPECT_EQ(result.result, 1);
    const std::string report = result.report.c_str();
    EXPECT_NE(report.find("Current directory is: /box\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("File uploaded OK.\r\nFile deleted OK.\r\n"), std::string::npos) << report;
    ASSERT_EQ(result.folders.Count(), 1u);
    EXPECT_STREQ(result.folders[0], "sub folder");
    ASSERT_EQ(result.files.Count(), 1u);
    EXPECT_STREQ(result.files[0], "a file.txt");
    EXPECT_NE(access((server.root + "/box/_ftptest").c_str(), F_OK), 0);
    EXPECT_EQ(report.find(server.password), std::string::npos);

    LFtpTestResult bad = result;
    LCopyToBuffer260(bad.password, "nope");
    LFtpConnection other;
    EXPECT_EQ(LFtpTestServer(task, other, bad), 2);
    EXPECT_EQ(bad.result, 3);
}

// ---- A scripted peer for replies real servers do not give ---------------------------------------

class ScriptedPeer {
public:
    // data and ending: what RETR sends, and "close" or "stall" after it (see
    // the script).
    bool Start(const std::string& table, const std::string& data = {}, const std::string& ending = {}) {
        log = vd::test::MakeTempDir("script") + "/commands.log";
        std::vector<std::string> argv{vd::test::SystemPython(), vd::nettest::DataFile("ftp_script_server.py"), log,
                                      table};
        if (!ending.empty()) argv.insert(argv.end(), {data, ending});
        return server.Start(argv, "FTP PORT ");
    }
    std::string Commands() const { return vd::test::ReadFileBytes(log); }
    std::string log;
    vd::nettest::Server server;
};

// The greeting and the reply to PASS run over several lines whose middle
// lines carry the code too, as many servers greet: each reply is read to its
// last line, so every later command gets its own reply.
TEST(FtpClientScripted, feat_refused_falls_back_to_size_and_pasv_numbers_give_the_address) {
    ScriptedPeer peer;
    const std::string table =
        "{\"\": \"220-Welcome.\\r\\n220-Local time is now 12:00.\\r\\n220 Ready.\", \"USER u\": \"331 Password.\", "
        "\"PASS p\": \"230-Welcome.\\r\\n230-Local time is now 12:00.\\r\\n230 In.\", \"FEAT\": \"500 Unknown "
        "command.\", "
        "\"TYPE I\": \"200 Binary.\", \"SIZE a b.dct\": \"213 4242\", "
        "\"PASV\": \"227 Entering Passive Mode (10,0,0,5,4,1)\", "
        "\"CWD x\": \"250-First line\\r\\nfree text without a code\\r\\n250 Done.\"}";
    ASSERT_TRUE(peer.Start(table));
    RecordingTask task;
    LFtpConnection connection;
    connection.timeouts.reply = 5000;
    ASSERT_EQ(LFtpLogOn(task, connection, ("127.0.0.1:" + std::to_string(peer.server.Port())).c_str(), "u", "p", false,
                        false),
              0);
    uint64_t size = 0;
    ASSERT_EQ(LFtpGetRemoteSize(task, connection, "a b.dct", &size), 0);
    EXPECT_EQ(size, 4242u);
    char address[kLTextBufferSize];
    ASSERT_EQ(LFtpPassive(task, connection, address), 0);
    EXPECT_STREQ(address, "10.0.0.5:1025");
    // A multi-line reply whose middle line has no code is read to its end.
    EXPECT_TRUE(LFtpChangeDir(connection, "x"));
    EXPECT_EQ(peer.Commands(), "USER u\nPASS p\nFEAT\nTYPE I\nSIZE a b.dct\nPASV\nCWD x\n");
}

// Replies to RNFR and RNTO that are not the ones that let a rename go on,
// and a server that drops the line in the middle.
TEST(FtpClientScripted, rename_fails_on_an_unexpected_reply_or_a_dropped_line) {
    struct Case {
        const char* name;
        const char* rnfr;  // JSON: a reply, or null to drop the line
        const char* rnto;
        const char* commands;
        const char* says;
    } cases[] = {
        {"completion instead of pending", "\"250 Renamed already.\"", "\"250 Done.\"", "RNFR a b_\n",
         "refused RNFR a b_: Renamed already."},
        {"pending again after RNTO", "\"350 Go on.\"", "\"350 More.\"", "RNFR a b_\nRNTO a b\n",
         "refused RNTO a b: More."},
        {"refused at RNTO", "\"350 Go on.\"", "\"553 Not allowed.\"", "RNFR a b_\nRNTO a b\n",
         "refused RNTO: 553 Not allowed."},
        {"line dropped after RNFR", "null", "\"250 Done.\"", "RNFR a b_\n", ""},
        {"line dropped after RNTO", "\"350 Go on.\"", "null", "RNFR a b_\nRNTO a b\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Start(std::string("{\"USER u\": \"331 Password.\", \"PASS p\": \"230 In.\", \"RNFR a b_\": ") +
                               c.rnfr + ", \"RNTO a b\": " + c.rnto + "}"));
        RecordingTask task;
        LFtpConnection connection;
        connection.timeouts.reply = 5000;
        const std::string host = "127.0.0.1:" + std::to_string(peer.server.Port());
        ASSERT_EQ(LFtpLogOn(task, connection, host.c_str(), "u", "p", false, false), 0);
        LClearFailure();
        EXPECT_EQ(LFtpRename(task, connection, "a b_", "a b"), 2);
        EXPECT_EQ(peer.Commands(), std::string("USER u\nPASS p\n") + c.commands);
        const std::string failure = LFailureText();
        EXPECT_FALSE(failure.empty());
        if (c.says[0]) {
            EXPECT_NE(failure.find("\"127.0.0.1\" " + std::string(c.says)), std::string::npos) << failure;
        }
    }
}

// The data of a download ends only where the server closes the data
// connection: data that stop coming on an open connection fail the download,
// though the server calls the transfer complete, and leave nothing at the
// target; the close ends it whole.
TEST(FtpClientScripted, a_download_ends_only_where_the_server_closes_the_data_connection) {
    struct Case {
        const char* ending;
        size_t sent;
        int result;
    } cases[] = {
        {"stall", 3000, 2},
        {"close", 8000, 0},
    };
    const std::string table = "{\"USER u\": \"331 Password.\", \"PASS p\": \"230 In.\", "
                              "\"FEAT\": \"211-Features:\\r\\n SIZE\\r\\n211 End.\", \"TYPE I\": \"200 Binary.\", "
                              "\"SIZE s1.sta\": \"213 8000\"}";
    const std::string folder = vd::test::MakeTempDir("stalled");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Start(table, Pattern(c.sent), c.ending));
        RecordingTask task;
        LFtpConnection connection;
        connection.timeouts.reply = 5000;
        connection.timeouts.downloadBlock = 1000;
        const std::string host = "127.0.0.1:" + std::to_string(peer.server.Port());
        ASSERT_EQ(LFtpLogOn(task, connection, host.c_str(), "u", "p", false, false), 0) << LFailureText();
        const std::string target = folder + "/s1.sta";
        char error[kLTextBufferSize];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LFtpDownloadFile(task, connection, "s1.sta", target.c_str(), error, kCap), c.result) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        if (c.result == 0) {
            EXPECT_SAME_BYTES(vd::test::ReadFileBytes(target), Pattern(8000));
            continue;
        }
        EXPECT_NE(std::string(error).find("The FTP server \"127.0.0.1\" stopped sending \"s1.sta\": "),
                  std::string::npos)
            << error;
        EXPECT_NE(access(target.c_str(), F_OK), 0);
    }
}

// Control replies that never finish: each ends within the reply time-out
// (a trickle keeps every single read alive) or at the size caps; the reason
// is the recorded failure and the connection, out of step, is closed.
TEST(FtpClientEndlessPeer, a_control_reply_ends_at_its_deadline_or_size_cap) {
    enum Step { kLogOn, kFeatures, kPassive };
    const std::string loggedOn = "220 Ready.\r\n331 Password.\r\n230 In.\r\n";
    struct Case {
        const char* name;
        std::string prefix;
        std::string body;
        int intervalMs;
        Step step;
        std::uint32_t deadlineMs;  // the size caps must be met first, even on a loaded machine
        const char* says;
    } cases[] = {
        {"greeting of one endless line", "220 ", std::string(4096, 'x'), 0, kLogOn, 30000,
         "reply line longer than 64 KiB"},
        {"greeting trickled", "", "220-a byte every half second\r\n", 500, kLogOn, 2000,
         "did not finish its reply within 2 seconds"},
        {"endless FEAT list", loggedOn + "211-Features:\r\n", " MDTM " + std::string(4000, 'x') + "\r\n", 0, kFeatures,
         30000, "reply longer than 1 MiB"},
        {"227 trickled", loggedOn, "227 Entering Passive Mode (127,0,0,1,4,1)", 500, kPassive, 2000,
         "did not finish its reply within 2 seconds"},
    };
    for (const Case& c : cases) {
        vd::nettest::EndlessPeer peer(c.prefix, c.body, c.intervalMs);
        RecordingTask task;
        LFtpConnection connection;
        connection.timeouts.reply = c.deadlineMs;
        const auto start = std::chrono::steady_clock::now();
        const int logOn = LFtpLogOn(task, connection, peer.Host().c_str(), "u", "p", false, false);
        if (c.step == kLogOn) {
            EXPECT_EQ(logOn, 2) << c.name;
        } else {
            ASSERT_EQ(logOn, 0) << c.name;
            if (c.step == kFeatures) {
                LFtpReadFeatures(task, connection);  // a failed FEAT only means "no features"
            } else {
                char address[kLTextBufferSize];
                EXPECT_EQ(LFtpPassive(task, connection, address), 2) << c.name;
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.deadlineMs + 8000)) << c.name;
        EXPECT_NE(std::string(LFailureText()).find("The server 127.0.0.1 "), std::string::npos)
            << c.name << ": " << LFailureText();
        EXPECT_NE(std::string(LFailureText()).find(c.says), std::string::npos) << c.name << ": " << LFailureText();
        EXPECT_FALSE(connection.socket.IsOpen()) << c.name;
        EXPECT_TRUE(connection.failureTold) << c.name;
    }
}

// ---- vsftpd ---------------------------------------------------------------------------------

TEST(FtpClientVsftpd, uploads_and_lists_over_implicit_tls) {
    VD_REQUIRE_VSFTPD();
    vd::ftptest::VsftpdServer server;
    if (!server.Start()) VD_REQUIRE_PRESENT("a running vsftpd");
    RecordingTask task;
    LFtpConnection connection;
    ASSERT_EQ(
        LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), server.password.c_str(), true, true), 0)
        << LFailureText();
    EXPECT_TRUE(connection.socket.IsTls());
    ASSERT_TRUE(LFtpChangeDir(connection, server.root.c_str()));
    const std::string local = vd::test::MakeTempDir("vs") + "/file.dct";
    vd::test::WriteFileBytes(local, Pattern(100000));
    char error[kLTextBufferSize];
    ASSERT_EQ(LFtpUploadFile(task, connection, "my file.dct", local.c_str(), error, false), 0) << error;
    EXPECT_SAME_BYTES(vd::test::ReadFileBytes(server.root + "/my file.dct"), Pattern(100000));
    LVector<LFtpListEntry> entries;
    ASSERT_EQ(LFtpListDirectory(entries, task, connection, "*.DCT"), 0);
    ASSERT_EQ(entries.GetCount(), 1u);
    EXPECT_STREQ(entries[0].name, "my file.dct");
    EXPECT_EQ(entries[0].size, 100000u);
    // The server's log shows the password masked or absent, never ours in clear.
    EXPECT_EQ(vd::test::ReadFileBytes(LDebugLog::Program().Path()).find(server.password), std::string::npos);
}

}  // namespace
