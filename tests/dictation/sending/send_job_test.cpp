// The send job by each route against real peers: an FTP upload to pyftpdlib
// with explicit TLS, a folder copy with the typist's status files written by
// Python, the user's command line through /bin/sh, and the outbox worker
// draining sends to a slow server, also after a SIGKILL (by FTP, and by
// e-mail to each address's exchanger after the first took it).
#include "dictation/sending/send_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recipient_settings.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/child_process.h"
#include "foundation/debug_log.h"
#include "tests/dictation/self_child_support.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "net/ftp_connection.h"
#include "net/mail_exchanger.h"
#include "platform/eventloop/main_queue.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/support/child_test.h"
#include "tests/support/refusing_folder.h"

namespace {

using vd::nettest::RecordingTask;

using vd::test::MakeQueuedDictation;
using vd::test::SetFtpRecipient;
using vd::test::SetRecipient;

std::string StatusOf(const std::string& record) {
    LDictation d(record.c_str());
    return d.header.statusText;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    const auto r = vd::test::RunTool({"ls", "-A", folder});
    std::vector<std::string> names;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        names.push_back(r.out.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

class SendJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataFolder = vd::test::UseFreshDataFolder();
        LSettingsWrite("Registration", "ID", "7");
        LSettingsWrite("Registration", "Name", "Dr Test");
    }
    std::string dataFolder;
    RecordingTask task;
};

TEST_F(SendJobTest, ftp_upload_over_explicit_tls_ends_under_the_final_name) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start(vd::ftptest::FtpServerOptions::Tls()));
    mkdir((server.root + "/inbox").c_str(), 0700);
    SetFtpRecipient(server, true);
    const std::string record = MakeQueuedDictation("Letter To Smith");
    LDictation d(record.c_str());
    const std::string expected = "7-" + std::to_string(d.header.fileNumber) + "_letter_to_smith.dct";

    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    EXPECT_EQ(FilesIn(server.root + "/inbox"), std::vector<std::string>{expected});
    std::vector<std::string> sequence;
    for (const auto& line : server.Commands())
        for (const char* verb : {"CWD ", "STOR ", "RNFR ", "RNTO "})
            if (line.rfind(verb, 0) == 0) sequence.push_back(line);
    EXPECT_EQ(sequence, (std::vector<std::string>{"CWD inbox", "STOR " + expected + "_", "RNFR " + expected + "_",
                                                  "RNTO " + expected}));
    EXPECT_EQ(StatusOf(record), "Uploaded");
    EXPECT_NE(LDictation(record.c_str()).header.sentTime, 0u);
    // The send file made in the Send folder is gone.
    EXPECT_FALSE(vd::test::Exists(std::string(LGetSendFolder()) + "/7-" + std::to_string(d.header.fileNumber) +
                                  " Letter To Smith.dct"));
}

TEST_F(SendJobTest, ftp_failure_moves_the_dictation_back_to_current) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    SetFtpRecipient(server, false);  // no "inbox" folder on the server
    const std::string record = MakeQueuedDictation("Lost");
    char title[kLPathSize];
    LPathGetFileName(title, record.c_str());
    ASSERT_EQ(LSendDictation(task, record.c_str()), 2);
    EXPECT_NE(task.AllMessages().find("Ftp upload failed because the directory \"inbox\" was not found on the server"),
              std::string::npos)
        << task.AllMessages();
    EXPECT_FALSE(vd::test::Exists(record));
    EXPECT_TRUE(vd::test::Exists(std::string(LGetCurrentFolder()) + "/" + title));
}

TEST_F(SendJobTest, ftp_with_tls_asked_and_refused_sends_no_password_and_fails) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    vd::ftptest::FtpServerOptions options = vd::ftptest::FtpServerOptions::Tls();
    options.refuseAuthTls = true;
    ASSERT_TRUE(server.Start(options));
    SetFtpRecipient(server, true);
    const std::string record = MakeQueuedDictation("Secret");
    EXPECT_EQ(LSendDictation(task, record.c_str()), 2);
    EXPECT_FALSE(server.Received("PASS"));
    EXPECT_NE(task.AllMessages().find("Unable to logon to ftp server"), std::string::npos);
    EXPECT_EQ(task.AllMessages().find(server.password), std::string::npos);
}

TEST_F(SendJobTest, folder_route_copies_and_applies_the_typists_status_file) {
    const std::string target = vd::test::MakeTempDir("typist");
    SetRecipient(2);
    LSettingsWrite("SendTo1", "Folder", target.c_str());
    // An earlier dictation already in the Send folder, and the typist's word on it.
    const std::string earlier = MakeQueuedDictation("Earlier");
    const uint32_t earlierNumber = LDictation(earlier.c_str()).header.fileNumber;
    const auto written = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import struct, sys\n"
         "open(sys.argv[1], 'wb').write(struct.pack('<I', 1) + struct.pack('<I16sI', int(sys.argv[2]), "
         "b'Typed', 2000000000))\n",
         target + "/s0000007-abc.sta", std::to_string(earlierNumber)});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const std::string record = MakeQueuedDictation("Now");
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;

    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    EXPECT_TRUE(vd::test::Exists(target + "/7-" + std::to_string(number) + " Now.dct"));
    EXPECT_EQ(StatusOf(record), "Copied into Folder");
    EXPECT_EQ(StatusOf(earlier), "Typed");
}

// ---- Thousands of status files ----------------------------------------------------------------

// A folder as inotify sees it: how often its entries were read (an open of
// the folder with a read before its close; an open to sync it reads none),
// which of its files were opened, in order, and how often a file was renamed
// onto each name (a dictation's record is saved so: a temporary file renamed
// over it).
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_ok = m_fd >= 0 &&
               inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_MOVED_TO) >= 0;
    }
    ~FolderWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // Takes in what happened so far.
    void Read() {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) overflowed = true;
                if (event->len > 0) {
                    if (event->mask & IN_OPEN) opened.emplace_back(event->name);
                    if (event->mask & IN_MOVED_TO) ++renamedOnto[event->name];
                } else if (event->mask & IN_OPEN) {
                    m_entriesRead = false;
                } else if (event->mask & IN_ACCESS) {
                    m_entriesRead = true;
                } else if ((event->mask & IN_CLOSE_NOWRITE) && m_entriesRead) {
                    ++listings;
                    m_entriesRead = false;
                }
            }
        }
    }
    // The saves of the record at path.
    int SavesOf(const std::string& path) const {
        const auto found = renamedOnto.find(path.substr(path.rfind('/') + 1));
        return found == renamedOnto.end() ? 0 : found->second;
    }
    int listings = 0;
    std::vector<std::string> opened;
    std::map<std::string, int> renamedOnto;
    bool overflowed = false;

private:
    int m_fd;
    bool m_ok = false;
    bool m_entriesRead = false;
};

// count status files of user 7 in the folder, as the typist's side leaves
// them: their names' order says nothing of their age (the times are a
// shuffle of the last count minutes, so a LIST line shows them to the
// minute). Every file gives the dictation numbered
// `every` the file's age rank as its status ("r0" the oldest); the oldest
// alone also speaks of `oldest`. The names, newest first.
std::vector<std::string> WriteStatusFiles(const std::string& folder, int count, uint32_t every, uint32_t oldest) {
    const auto written = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import os, struct, sys, time\n"
         "folder, count, every, oldest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
         "now = int(time.time())\n"
         "ranked = []\n"
         "for i in range(count):\n"
         "    rank = i * 7919 % count\n"
         "    records = struct.pack('<I16sI', every, b'r%d' % rank, 2000000000)\n"
         "    if rank == 0:\n"
         "        records += struct.pack('<I16sI', oldest, b'Oldest word', 2000000000)\n"
         "    path = os.path.join(folder, 's0000007-%d.sta' % i)\n"
         "    open(path, 'wb').write(struct.pack('<I', 1) + records)\n"
         "    when = now - (count - rank) * 60\n"
         "    os.utime(path, (when, when))\n"
         "    ranked.append((rank, os.path.basename(path)))\n"
         "for rank, name in sorted(ranked, reverse=True):\n"
         "    print(name)\n",
         folder, std::to_string(count), std::to_string(every), std::to_string(oldest)});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = written.out.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(written.out.substr(at, end - at));
    EXPECT_EQ(names.size(), static_cast<size_t>(count));
    return names;
}

// The files the server was asked for, in order.
std::vector<std::string> Downloads(const vd::ftptest::PyFtpServer& server) {
    std::vector<std::string> names;
    for (const auto& line : server.Commands())
        if (line.rfind("RETR ", 0) == 0) names.push_back(line.substr(5));
    return names;
}

uint32_t FileNumberOf(const std::string& record) {
    return LDictation(record.c_str()).header.fileNumber;
}

// The program's temporary files ("0XXXXXX") left in the caches folder.
std::vector<std::string> CachesTemporaries() {
    char caches[kLPathSize];
    LGetCachesFolder(caches);
    std::vector<std::string> left;
    for (const auto& name : FilesIn(caches))
        if (name.size() == 7 && name[0] == '0') left.push_back(name);
    return left;
}

constexpr int kManyStatusFiles = 3000;

// 3,000 status files on the server: the send downloads only the newest of
// them, newest first, loads the Send folder once for all of them, and the
// newest file's word stands; a status refresh of the recipient reads the same.
TEST_F(SendJobTest, an_ftp_send_reads_only_the_newest_of_thousands_of_status_files) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    const std::string inbox = server.root + "/inbox";
    ASSERT_EQ(mkdir(inbox.c_str(), 0700), 0);
    SetFtpRecipient(server, false);
    const std::string every = MakeQueuedDictation("In every file");
    const std::string oldest = MakeQueuedDictation("In the oldest file");
    // What a send lists of the Send folder when there is no status file.
    const std::string first = MakeQueuedDictation("First");
    int listingsWithoutStatusFiles = 0;
    {
        FolderWatch watch(LGetSendFolder());
        ASSERT_TRUE(watch.Ok());
        ASSERT_EQ(LSendDictation(task, first.c_str()), 0) << task.AllMessages();
        watch.Read();
        listingsWithoutStatusFiles = watch.listings;
    }
    const std::vector<std::string> newest =
        WriteStatusFiles(inbox, kManyStatusFiles, FileNumberOf(every), FileNumberOf(oldest));
    ASSERT_EQ(newest.size(), static_cast<size_t>(kManyStatusFiles));
    const std::vector<std::string> expected(newest.begin(),
                                            newest.begin() + static_cast<std::ptrdiff_t>(kLStatusFilesPerRead));
    const std::string oldestStatus = StatusOf(oldest);
    const auto downloads = [&] { return Downloads(server); };

    const std::string record = MakeQueuedDictation("Now");
    FolderWatch watch(LGetSendFolder());
    ASSERT_TRUE(watch.Ok());
    const auto run =
        vd::nettest::RunWithin(120000, [&](LTaskContext& context) { return LSendDictation(context, record.c_str()); });
    ASSERT_TRUE(run.ended) << "the send was still reading status files after 120 s (" << downloads().size()
                           << " downloaded)";
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(StatusOf(record), "Uploaded");
    EXPECT_EQ(downloads(), expected);
    EXPECT_EQ(StatusOf(every), "r" + std::to_string(kManyStatusFiles - 1));
    EXPECT_EQ(StatusOf(oldest), oldestStatus);
    watch.Read();
    EXPECT_FALSE(watch.overflowed);
    EXPECT_EQ(watch.listings, listingsWithoutStatusFiles + 1);
    EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});

    // The status refresh of the recipient: the same files, one listing.
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, 0);
    FolderWatch refresh(LGetSendFolder());
    ASSERT_TRUE(refresh.Ok());
    ASSERT_EQ(LReadRecipientStatusFiles(task, key), 0) << task.AllMessages();
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(downloads(), twice);
    refresh.Read();
    EXPECT_EQ(refresh.listings, 1);
    EXPECT_EQ(StatusOf(oldest), oldestStatus);
}

// The same in a shared folder: the newest files are read (the newest
// last, so its word stands), the rest are not even opened, and the Send
// folder is listed once.
TEST_F(SendJobTest, a_folder_send_reads_only_the_newest_of_thousands_of_status_files) {
    const std::string target = vd::test::MakeTempDir("typist");
    SetRecipient(2);
    LSettingsWrite("SendTo1", "Folder", target.c_str());
    const std::string every = MakeQueuedDictation("In every file");
    const std::string oldest = MakeQueuedDictation("In the oldest file");
    const std::vector<std::string> newest =
        WriteStatusFiles(target, kManyStatusFiles, FileNumberOf(every), FileNumberOf(oldest));
    ASSERT_EQ(newest.size(), static_cast<size_t>(kManyStatusFiles));
    std::vector<std::string> expected(newest.begin(),
                                      newest.begin() + static_cast<std::ptrdiff_t>(kLStatusFilesPerRead));
    std::reverse(expected.begin(), expected.end());
    const std::string oldestStatus = StatusOf(oldest);

    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, 0);
    FolderWatch typist(target);
    FolderWatch send(LGetSendFolder());
    ASSERT_TRUE(typist.Ok() && send.Ok());
    ASSERT_EQ(LReadRecipientStatusFiles(task, key), 0) << task.AllMessages();
    typist.Read();
    send.Read();
    EXPECT_FALSE(typist.overflowed || send.overflowed);
    EXPECT_EQ(typist.opened, expected);
    EXPECT_EQ(send.listings, 1);
    EXPECT_EQ(StatusOf(every), "r" + std::to_string(kManyStatusFiles - 1));
    EXPECT_EQ(StatusOf(oldest), oldestStatus);
}

// ---- Status files the typist's side got wrong ----------------------------------------------------

// Twenty files dated 2100, named to sort above the rest, beside the typist's
// real files, the newest of which is stamped ten minutes ahead (a clock that
// runs a little fast). Files dated decades ahead cannot hold the newest
// word: the newest real files are the ones read, the newest last. (The
// server lists with MLSD: pyftpdlib's LIST shows a date ahead without its
// year, which reads as a date of the past year.)
TEST_F(SendJobTest, status_files_dated_far_ahead_do_not_hide_the_newest_real_ones) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, 0);
    for (const bool ftp : {true, false}) {
        SCOPED_TRACE(ftp ? "by FTP" : "in a folder");
        vd::ftptest::PyFtpServer server;
        std::string folder;
        if (ftp) {
            vd::ftptest::FtpServerOptions options;
            options.featMlsd = true;
            ASSERT_TRUE(server.Start(options));
            folder = server.root + "/inbox";
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            SetFtpRecipient(server, false);
        } else {
            folder = vd::test::MakeTempDir("typist");
            SetRecipient(2);
            LSettingsWrite("SendTo1", "Folder", folder.c_str());
        }
        const std::string every = MakeQueuedDictation("In every file");
        const std::string oldest = MakeQueuedDictation("In the oldest file");
        std::vector<std::string> newest = WriteStatusFiles(folder, 30, FileNumberOf(every), FileNumberOf(oldest));
        const auto written =
            vd::test::RunTool({vd::test::SystemPython(), "-c",
                               "import os, struct, sys, time\n"
                               "folder, every = sys.argv[1], int(sys.argv[2])\n"
                               "def write(name, said, when):\n"
                               "    path = os.path.join(folder, name)\n"
                               "    record = struct.pack('<I16sI', every, said, 2000000000)\n"
                               "    open(path, 'wb').write(struct.pack('<I', 1) + record)\n"
                               "    os.utime(path, (when, when))\n"
                               "for i in range(20):\n"
                               "    write('s0000007-zz%d.sta' % i, b'Dated 2100', 4102444800 + i * 60)\n"
                               "write('s0000007-ahead.sta', b'Ahead', int(time.time()) + 600)\n",
                               folder, std::to_string(FileNumberOf(every))});
        ASSERT_EQ(written.exitCode, 0) << written.err;
        newest.insert(newest.begin(), "s0000007-ahead.sta");
        std::vector<std::string> expected(newest.begin(),
                                          newest.begin() + static_cast<std::ptrdiff_t>(kLStatusFilesPerRead));

        FolderWatch typist(folder);
        ASSERT_TRUE(typist.Ok());
        ASSERT_EQ(LReadRecipientStatusFiles(task, key), 0) << task.AllMessages();
        typist.Read();
        if (ftp) {
            EXPECT_EQ(Downloads(server), expected);
        } else {
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(typist.opened, expected);
        }
        EXPECT_EQ(StatusOf(every), "Ahead");
    }
}

// A send of the dictation "Now" to an FTP typist: the server starts with
// the options, the Python writer leaves status files in its inbox (its
// arguments: the inbox and the file number of the dictation "Earlier", made
// first), and the send runs within the status read limits, its debug log
// kept.
struct StatusReadSend {
    bool ready = false;
    vd::nettest::TimedRun run;
    std::string earlier, record, logged;
};
StatusReadSend SendBesideStatusFiles(vd::ftptest::PyFtpServer& server, const vd::ftptest::FtpServerOptions& options,
                                     const char* writer, const LStatusReadLimits& limits = {}) {
    StatusReadSend send;
    if (!server.Start(options)) {
        ADD_FAILURE() << "the FTP server did not start";
        return send;
    }
    const std::string inbox = server.root + "/inbox";
    EXPECT_EQ(mkdir(inbox.c_str(), 0700), 0);
    SetFtpRecipient(server, false);
    send.earlier = MakeQueuedDictation("Earlier");
    const auto written =
        vd::test::RunTool({vd::test::SystemPython(), "-c", writer, inbox, std::to_string(FileNumberOf(send.earlier))});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    if (written.exitCode != 0) return send;
    const std::string debugLog = vd::test::MakeTempDir("debug") + "/debug.log";
    LDebugLog::Program().SetPath(debugLog.c_str());
    LSetStatusReadLimitsForTesting(limits);
    send.record = MakeQueuedDictation("Now");
    send.run = vd::nettest::RunWithin(
        120000, [&](LTaskContext& context) { return LSendDictation(context, send.record.c_str()); });
    LSetStatusReadLimitsForTesting({});
    LDebugLog::Program().SetPath("");
    send.logged = vd::test::ReadFileBytes(debugLog);
    send.ready = true;
    return send;
}

// A writer for SendBesideStatusFiles: the status files "s0000007-1.sta"
// (older, "Older") and "s0000007-2.sta" (newer, "Typed"), both of the
// dictation "Earlier", written minutes ago.
const char* const kOlderAndTypedStatusFiles =
    "import os, struct, sys, time\n"
    "folder, number = sys.argv[1], int(sys.argv[2])\n"
    "now = int(time.time())\n"
    "for i, said in ((1, b'Older'), (2, b'Typed')):\n"
    "    path = os.path.join(folder, 's0000007-%d.sta' % i)\n"
    "    open(path, 'wb').write(struct.pack('<I', 1) + struct.pack('<I16sI', number, said, 2000000000))\n"
    "    os.utime(path, (now - 600 + i * 60, now - 600 + i * 60))\n";

// The send of kOlderAndTypedStatusFiles stood, and both files were read,
// the newer first, so the newer's word stands.
void ExpectOlderAndTypedApplied(const StatusReadSend& send, const vd::ftptest::PyFtpServer& server) {
    ASSERT_TRUE(send.ready);
    ASSERT_TRUE(send.run.ended) << "the send was still reading status files after 120 s";
    EXPECT_EQ(send.run.result, 0);
    EXPECT_EQ(StatusOf(send.record), "Uploaded");
    EXPECT_EQ(StatusOf(send.earlier), "Typed");
    EXPECT_EQ(Downloads(server), (std::vector<std::string>{"s0000007-2.sta", "s0000007-1.sta"}));
}

// The typist's server announces status files of 16 MiB and sends them at
// 2 KiB/s, above the least rate a transfer must keep: at that pace one file
// would take over two hours. The download, or the whole read, is given up
// at its bound (shortened here), named in the debug log; the newer file
// already read is applied, no older one is asked for, and the send stands.
TEST_F(SendJobTest, a_status_read_that_trickles_is_given_up_at_its_bound_and_the_send_stands) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    struct Case {
        const char* bounded;
        LStatusReadLimits limits;
        std::string logged;
    } cases[] = {
        {"each download",
         {3000, 600000},
         "The status file \"s0000007-3.sta\" from \"localhost\" took too long: its download was given up after 3 "
         "seconds."},
        {"the whole read",
         {600000, 8000},
         "Reading the status files from \"localhost\" took too long: it was given up after 8 seconds, with 1 of the "
         "newest 4 files downloaded."},
    };
    // The newest file is small and says "Typed"; three older ones are
    // 16 MiB all but one record's room.
    const char* writer =
        "import os, struct, sys, time\n"
        "folder, number = sys.argv[1], int(sys.argv[2])\n"
        "now = int(time.time())\n"
        "for i in (1, 2, 3):\n"
        "    path = os.path.join(folder, 's0000007-%d.sta' % i)\n"
        "    with open(path, 'wb') as f:\n"
        "        f.write(struct.pack('<I', 1))\n"
        "        f.truncate(16 * 1024 * 1024 - 20)\n"
        "    os.utime(path, (now - 600 + i * 60, now - 600 + i * 60))\n"
        "path = os.path.join(folder, 's0000007-9.sta')\n"
        "open(path, 'wb').write(struct.pack('<I', 1) + struct.pack('<I16sI', number, b'Typed', 2000000000))\n"
        "os.utime(path, (now - 60, now - 60))\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounded);
        vd::ftptest::FtpServerOptions options;
        options.writeLimit = 2048;
        vd::ftptest::PyFtpServer server;
        const StatusReadSend send = SendBesideStatusFiles(server, options, writer, c.limits);
        ASSERT_TRUE(send.ready);
        ASSERT_TRUE(send.run.ended) << "the send was still reading status files after 120 s";
        EXPECT_EQ(send.run.result, 0);
        EXPECT_EQ(StatusOf(send.record), "Uploaded");
        EXPECT_EQ(StatusOf(send.earlier), "Typed");
        EXPECT_EQ(Downloads(server), (std::vector<std::string>{"s0000007-9.sta", "s0000007-3.sta"}));
        EXPECT_NE(send.logged.find(c.logged), std::string::npos) << send.logged;
        EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
    }
}

// The typist's server lists on and on: after the folder's own files, 9,000
// made-up entries on lines of 8,000 bytes (72 MB), or one line of 80 MB.
// The status read keeps a few MiB of the listing at most and reads no more
// than the listing's bytes read, cut there as the debug log says; the status
// files in the part read are applied, the newest last, and the send stands.
TEST_F(SendJobTest, a_status_listing_without_end_is_cut_and_the_status_files_in_it_are_applied) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    struct Case {
        const char* name;
        int fillerLines, fillerLength;
        bool mlsd;
        const char* why;
    } cases[] = {
        {"LIST of 72 MB", 9000, 8000, false, "it went on past 67108864 bytes read."},
        {"MLSD of 72 MB", 9000, 8000, true, "it went on past 67108864 bytes read."},
        {"LIST of one line of 80 MB", 1, 80000000, false, "it went on past 67108864 bytes read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd::ftptest::FtpServerOptions options;
        options.featMlsd = c.mlsd;
        options.fillerLines = c.fillerLines;
        options.fillerLength = c.fillerLength;
        vd::ftptest::PyFtpServer server;
        const StatusReadSend send = SendBesideStatusFiles(server, options, kOlderAndTypedStatusFiles);
        ExpectOlderAndTypedApplied(send, server);
        // The cut, and where: within 4 MiB kept.
        const std::string cut = std::string("The listing \"") + (c.mlsd ? "MLSD" : "LIST") +
                                "\" from the FTP server \"localhost\" was cut after ";
        const size_t at = send.logged.find(cut);
        EXPECT_NE(at, std::string::npos) << send.logged;
        if (at != std::string::npos) {
            const std::string line = send.logged.substr(at, send.logged.find('\n', at) - at);
            EXPECT_LE(std::stoull(line.substr(cut.size())), 4u << 20) << line;
            EXPECT_NE(line.find(c.why), std::string::npos) << line;
        }
        EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
    }
}

// The typist's folder holds 120,000 other entries, listed before the status
// files (more than the status read keeps, and far more than the 50,000 lines
// it once read): the read drops them as they come, so the status files
// listed last are found and applied, the newest last, and nothing is cut.
TEST_F(SendJobTest, status_files_listed_after_many_other_entries_are_still_read) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    for (const bool mlsd : {false, true}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        vd::ftptest::FtpServerOptions options;
        options.featMlsd = mlsd;
        options.fillerLines = 120000;
        options.fillerLength = 0;
        options.fillersFirst = true;
        vd::ftptest::PyFtpServer server;
        const StatusReadSend send = SendBesideStatusFiles(server, options, kOlderAndTypedStatusFiles);
        ExpectOlderAndTypedApplied(send, server);
        EXPECT_EQ(send.logged.find("was cut"), std::string::npos) << send.logged;
        EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
    }
}

// A busy typist's folder: 25,000 older status files (dated 2020) listed
// before the two the typist wrote minutes ago, or after them, and once with
// a line of 20 MB among them. The read keeps the newest as the lines come,
// whatever their number and order: the newer file is read first and its
// "Typed" stands, and the listing is never cut. (The old files are only
// listed: the download of the first of them fails and ends the reading.)
TEST_F(SendJobTest, the_newest_status_file_is_read_after_25000_older_ones) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    struct Case {
        const char* name;
        bool mlsd, olderFirst;
        int longLine;  // bytes of the line of the old file numbered 12,000 (0: as long as the others)
    } cases[] = {
        {"LIST, the older first", false, true, 0},
        {"MLSD, the older first", true, true, 0},
        {"LIST, the older after", false, false, 0},
        {"MLSD, the older after", true, false, 0},
        {"LIST, the older first, one line of 20 MB among them", false, true, 20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd::ftptest::FtpServerOptions options;
        options.featMlsd = c.mlsd;
        options.fillerLines = 25000;
        options.fillerLength = 0;
        options.fillersFirst = c.olderFirst;
        options.fillerName = "s0000007-2020-%d.sta";
        if (c.longLine) {
            options.longFillerIndex = 12000;
            options.longFillerLength = c.longLine;
        }
        vd::ftptest::PyFtpServer server;
        const StatusReadSend send = SendBesideStatusFiles(server, options, kOlderAndTypedStatusFiles);
        ASSERT_TRUE(send.ready);
        ASSERT_TRUE(send.run.ended) << "the send was still reading status files after 120 s";
        EXPECT_EQ(send.run.result, 0);
        EXPECT_EQ(StatusOf(send.record), "Uploaded");
        EXPECT_EQ(StatusOf(send.earlier), "Typed");
        std::vector<std::string> downloads = Downloads(server);
        ASSERT_GE(downloads.size(), 2u);
        EXPECT_EQ(downloads[0], "s0000007-2.sta");
        EXPECT_EQ(downloads[1], "s0000007-1.sta");
        if (downloads.size() > 2) {
            EXPECT_EQ(downloads.size(), 3u);
            EXPECT_EQ(downloads[2], "s0000007-2020-24999.sta");
        }
        EXPECT_EQ(send.logged.find("was cut"), std::string::npos) << send.logged;
        EXPECT_EQ(send.logged.find("skipped 1 line longer than 64 KiB.") != std::string::npos, c.longLine != 0)
            << send.logged;
        EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
    }
}

// A typist's server that lists slowly on and on (2 KiB/s, some 100 seconds
// of lines after the folder's own files): the listing is cut at its time
// (shortened here), and the status files it listed by then are downloaded
// in the rest of the read's time and applied, the newer last.
TEST_F(SendJobTest, a_status_listing_cut_at_its_time_still_applies_the_status_files_it_listed) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    vd::ftptest::FtpServerOptions options;
    options.writeLimit = 2048;
    options.fillerLines = 2000;
    options.fillerLength = 100;
    LStatusReadLimits limits;
    limits.readMs = 30000;
    limits.listingMs = 4000;
    vd::ftptest::PyFtpServer server;
    const StatusReadSend send = SendBesideStatusFiles(server, options, kOlderAndTypedStatusFiles, limits);
    ExpectOlderAndTypedApplied(send, server);
    EXPECT_NE(send.logged.find("The listing \"LIST\" from the FTP server \"localhost\" was cut after "),
              std::string::npos)
        << send.logged;
    EXPECT_NE(send.logged.find(": it went on past 4 seconds."), std::string::npos) << send.logged;
    EXPECT_EQ(send.logged.find("took too long"), std::string::npos) << send.logged;
    EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
}

// The typist's server lists the folder's own entries, the two status files
// among them, and then fails: it answers 426, its data connection stalls, or
// it goes on below the least rate of a transfer (the per-line wait and the
// floor's window shortened here). The status files listed by then are read,
// the newer first, so its "Typed" stands; the debug log names the failure,
// and the send stands.
TEST_F(SendJobTest, a_status_listing_that_fails_after_lines_still_applies_the_status_files_it_listed) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    struct Case {
        const char* name;
        const char* listingBreak;
        int writeLimit;
        const char* why;
    } cases[] = {
        {"426 after the lines", "426", 0,
         "The FTP server \"localhost\" refused LIST: 426 Connection closed; transfer aborted."},
        {"the data connection stalls after the lines", "stall", 0,
         "The server localhost did not finish its reply within 5 seconds."},
        {"a trickle under the floor", "", 200,
         "The transfer with \"localhost\" stopped: it moved fewer than 3072 bytes in 3 seconds."},
    };
    LFtpTimeouts timeouts;
    timeouts.dataLine = 5000;
    timeouts.floor.windowMs = 3000;
    LSetRecipientFtpTimeoutsForTesting(&timeouts);
    struct Restore {
        ~Restore() { LSetRecipientFtpTimeoutsForTesting(nullptr); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd::ftptest::FtpServerOptions options;
        options.listingBreak = c.listingBreak;
        options.writeLimit = c.writeLimit;
        // After the folder's own entries, lines enough for a minute at
        // that pace.
        options.fillerLines = c.writeLimit ? 300 : 0;
        options.fillerLength = 0;
        vd::ftptest::PyFtpServer server;
        const StatusReadSend send = SendBesideStatusFiles(server, options, kOlderAndTypedStatusFiles);
        ExpectOlderAndTypedApplied(send, server);
        const std::string broke = "The listing of the status files from \"localhost\" broke off after ";
        const size_t at = send.logged.find(broke);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the debug log names no broken-off listing:\n" << send.logged;
            continue;
        }
        const std::string line = send.logged.substr(at, send.logged.find('\n', at) - at);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_NE(line.find("The newest 2 status files listed by then are read."), std::string::npos) << line;
        EXPECT_EQ(send.logged.find(server.password), std::string::npos) << send.logged;
        EXPECT_EQ(CachesTemporaries(), std::vector<std::string>{});
    }
}

// A typist's side that repeats itself: one status file of 100,001 records,
// nearly all about one dictation. The records are applied in memory, in
// file order: that dictation is saved once, with the last record's word; one
// the records only confirm is not saved at all; read again, the file saves
// nothing.
TEST_F(SendJobTest, a_status_file_of_many_records_saves_each_changed_dictation_once) {
    const std::string talkedOf = MakeQueuedDictation("Talked of");
    const std::string confirmed = MakeQueuedDictation("Confirmed");
    const std::string untouched = MakeQueuedDictation("Untouched");
    const std::string confirmedStatus = StatusOf(confirmed);
    const std::string untouchedStatus = StatusOf(untouched);
    const std::string statusFile = vd::test::MakeTempDir("typist") + "/s0000007-many.sta";
    const auto written = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import struct, sys\n"
         "path, talked, confirmed, said = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].encode()\n"
         "records = []\n"
         "for i in range(100000):\n"
         "    if i % 10 == 9:\n"
         "        records.append(struct.pack('<I16sI', confirmed, said, 2000000000))\n"
         "    else:\n"
         "        records.append(struct.pack('<I16sI', talked, b'Pass %d' % i, 2000000000))\n"
         "records.append(struct.pack('<I16sI', talked, b'Typed', 2000000000))\n"
         "open(path, 'wb').write(struct.pack('<I', 1) + b''.join(records))\n",
         statusFile, std::to_string(FileNumberOf(talkedOf)), std::to_string(FileNumberOf(confirmed)), confirmedStatus});
    ASSERT_EQ(written.exitCode, 0) << written.err;

    FolderWatch send(LGetSendFolder());
    ASSERT_TRUE(send.Ok());
    ASSERT_TRUE(LReadStatusFiles(statusFile.c_str()));
    send.Read();
    ASSERT_FALSE(send.overflowed) << "the Send folder saw more changes than inotify keeps";
    EXPECT_EQ(send.SavesOf(talkedOf), 1);
    EXPECT_EQ(send.SavesOf(confirmed), 0);
    EXPECT_EQ(send.SavesOf(untouched), 0);
    EXPECT_EQ(StatusOf(talkedOf), "Typed");
    EXPECT_EQ(StatusOf(confirmed), confirmedStatus);
    EXPECT_EQ(StatusOf(untouched), untouchedStatus);

    FolderWatch again(LGetSendFolder());
    ASSERT_TRUE(again.Ok());
    ASSERT_TRUE(LReadStatusFiles(statusFile.c_str()));
    again.Read();
    EXPECT_FALSE(again.overflowed);
    EXPECT_EQ(again.renamedOnto, (std::map<std::string, int>{}));
    EXPECT_EQ(StatusOf(talkedOf), "Typed");
}

TEST_F(SendJobTest, a_typists_status_keeps_no_control_or_reordering_character) {
    // What Python's struct writes into the 16-byte field, and what the list
    // is to show of it.
    struct Case {
        const char* written;  // a Python bytes literal
        const char* shown;
    } cases[] = {
        {"b'Ty\\xe2\\x80\\xaeped'", "Typed"},                  // U+202E right-to-left override
        {"b'\\xe2\\x81\\xa6Done\\xe2\\x81\\xa9'", "Done"},     // U+2066 and U+2069 isolates
        {"b'A\\xe2\\x80\\x8eB\\xe2\\x80\\x8fC'", "ABC"},       // U+200E and U+200F marks
        {"b'\\x1b[2JCleared\\r\\n'", "[2JCleared"},            // C0 controls
        {"b'Held\\xc2\\x85\\xc2\\x9b\\x7f'", "Held"},          // C1 controls and DEL
        {"b'Caf\\xc3\\xa9 \\xff typed'", "Caf\u00e9  typed"},  // a byte that is no UTF-8 goes, the rest stays
        {"b'Typed 3/4: ok'", "Typed 3/4: ok"},
        {"b'Typed by Maria\\xc3\\xa9'", "Typed by Maria"},  // the field's end cuts the last character
    };
    std::vector<std::string> records;
    std::string program = "import struct, sys\nrecords = [";
    for (const Case& c : cases) {
        records.push_back(MakeQueuedDictation("Status"));
        program += "(" + std::to_string(LDictation(records.back().c_str()).header.fileNumber) + ", " + c.written + "),";
    }
    program += "]\nopen(sys.argv[1], 'wb').write(struct.pack('<I', 1) + b''.join(struct.pack('<I16sI', n, s, "
               "2000000000) for n, s in records))\n";
    const std::string statusFile = vd::test::MakeTempDir("typist") + "/s0000007-abc.sta";
    const auto written = vd::test::RunTool({vd::test::SystemPython(), "-c", program, statusFile});
    ASSERT_EQ(written.exitCode, 0) << written.err;

    ASSERT_TRUE(LReadStatusFiles(statusFile.c_str()));
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(StatusOf(records[i]), cases[i].shown) << cases[i].written;
}

TEST_F(SendJobTest, an_unwritable_folder_returns_the_dictation_to_current_with_the_message) {
    SetRecipient(2);
    const std::string target = vd::test::MakeTempDir("ro");
    chmod(target.c_str(), 0500);
    LSettingsWrite("SendTo1", "Folder", (geteuid() == 0 ? std::string("/proc/none") : target).c_str());
    const std::string record = MakeQueuedDictation("Blocked");
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;
    char title[kLPathSize];
    LPathGetFileName(title, record.c_str());
    ASSERT_EQ(LSendDictation(task, record.c_str()), 2);
    const std::string name = "7-" + std::to_string(number) + " Blocked.dct";
    EXPECT_NE(task.AllMessages().find("Unable to copy the file \"" + name + "\" into the send folder"),
              std::string::npos)
        << task.AllMessages();
    EXPECT_TRUE(vd::test::Exists(std::string(LGetCurrentFolder()) + "/" + title));
    EXPECT_FALSE(vd::test::Exists(record));
}

// The Send folder takes no file (the data folder became read-only): the
// file to send cannot be made. The message says so in its own words first,
// then which file and the system's reason on a line of their own, so it
// does not read as a damaged dictation; nothing is sent.
TEST_F(SendJobTest, a_file_to_send_the_send_folder_refuses_is_told_with_the_file_and_the_reason) {
    SetRecipient(2);
    const std::string target = vd::test::MakeTempDir("target");
    LSettingsWrite("SendTo1", "Folder", target.c_str());
    const std::string record = MakeQueuedDictation("Blocked");
    vd::test::RefusingFolder locked(LGetSendFolder());
    VD_REQUIRE_PRESENT(locked.Missing());
    ASSERT_EQ(LSendDictation(task, record.c_str()), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u) << task.AllMessages();
    const std::string& told = task.messages[0];
    const std::string name = "7-" + std::to_string(LDictation(record.c_str()).header.fileNumber) + " Blocked.dct";
    EXPECT_EQ(told.rfind("File could not be opened\n", 0), 0u) << told;
    EXPECT_NE(told.find(std::string(LGetSendFolder()) + "/" + name), std::string::npos) << "which file: " << told;
    EXPECT_NE(told.find(std::strerror(locked.Error())), std::string::npos) << "why: " << told;
    EXPECT_TRUE(FilesIn(target).empty());
}

// Whatever way a send fails, the file it built for the typist does not stay
// behind in the Send folder.
TEST_F(SendJobTest, a_failed_send_leaves_no_built_file_in_the_send_folder) {
    const std::string readOnly = vd::test::MakeTempDir("ro");
    ASSERT_EQ(chmod(readOnly.c_str(), 0500), 0);
    struct Case {
        int method;
        const char* key;
        std::string value;
    } cases[] = {
        {4, "RunCommand", "/bin/false %filepath%"},
        {2, "Folder", geteuid() == 0 ? std::string("/proc/none") : readOnly},
    };
    for (const Case& c : cases) {
        SetRecipient(c.method);
        LSettingsWrite("SendTo1", c.key, c.value.c_str());
        const std::string record = MakeQueuedDictation("Failing");
        ASSERT_EQ(LSendDictation(task, record.c_str()), 2) << c.value;
        EXPECT_EQ(FilesIn(LGetSendFolder()), std::vector<std::string>{}) << c.value;
    }
}

TEST_F(SendJobTest, command_line_route_runs_the_users_command_with_the_path_quoted) {
    const std::string target = vd::test::MakeTempDir("cmd");
    SetRecipient(4);
    LSettingsWrite("SendTo1", "RunCommand", ("/bin/cp %filepath% " + target).c_str());
    const std::string work = vd::test::MakeTempDir("cwd");
    ASSERT_EQ(chdir(work.c_str()), 0);
    // "/tmp/x" may belong to somebody else: it must be neither made nor touched.
    struct stat before = {};
    const bool existed = stat("/tmp/x", &before) == 0;
    LSleepMs(20);
    const std::string record = MakeQueuedDictation("$(touch /tmp/x)");
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;
    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    // The name went into the file name (its '/' dropped) and stayed a name.
    EXPECT_TRUE(vd::test::Exists(target + "/7-" + std::to_string(number) + " $(touch tmpx).dct"));
    struct stat after = {};
    if (existed) {
        ASSERT_EQ(stat("/tmp/x", &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else {
        EXPECT_FALSE(vd::test::Exists("/tmp/x"));
    }
    const auto found =
        vd::test::RunTool({"find", vd::test::TestHome(), work, "/tmp", "-maxdepth", "6", "-name", "tmpx"});
    EXPECT_EQ(found.out, "");
    EXPECT_EQ(StatusOf(record), "Sent");
    ASSERT_EQ(chdir(vd::test::TestHome().c_str()), 0);

    // A command that fails is a failed send.
    LSettingsWrite("SendTo1", "RunCommand", "/bin/false %filepath%");
    const std::string other = MakeQueuedDictation("Other");
    EXPECT_EQ(LSendDictation(task, other.c_str()), 2);
    EXPECT_NE(task.AllMessages().find("Unable to run the command \"/bin/false '"), std::string::npos);
}

// Bare, double-quoted or single-quoted, %filepath% gives the command the
// send file's exact name, and nothing in the name runs.
TEST_F(SendJobTest, command_line_route_keeps_the_path_one_word_in_every_quoting) {
    SetRecipient(4);
    const std::string work = vd::test::MakeTempDir("cwd");
    ASSERT_EQ(chdir(work.c_str()), 0);
    const char* name = "it's \"$(touch made)\" `touch made`; touch made";
    for (const char* templ : {"/bin/cp %filepath% %s", "/bin/cp \"%filepath%\" \"%s\"", "/bin/cp '%filepath%' '%s/'"}) {
        const std::string target = vd::test::MakeTempDir("cmd");
        std::string line = templ;
        line.replace(line.find("%s"), 2, target);
        LSettingsWrite("SendTo1", "RunCommand", line.c_str());
        const std::string record = MakeQueuedDictation(name);
        const uint32_t number = LDictation(record.c_str()).header.fileNumber;
        ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << line << "\n" << task.AllMessages();
        EXPECT_EQ(FilesIn(target), std::vector<std::string>{"7-" + std::to_string(number) + " " + name + ".dct"})
            << line;
        EXPECT_EQ(FilesIn(work), std::vector<std::string>{}) << line;
        EXPECT_EQ(StatusOf(record), "Sent");
    }
    ASSERT_EQ(chdir(vd::test::TestHome().c_str()), 0);
}

TEST_F(SendJobTest, nothing_to_send_is_never_success) {
    EXPECT_EQ(LSendDictation(task, (std::string(LGetSendFolder()) + "/404.ddf").c_str()), 2);
    SetRecipient(2);
    LSettingsWrite("SendTo1", "FileNameFormat", "");
    const std::string record = MakeQueuedDictation("No format");
    EXPECT_EQ(LSendDictation(task, record.c_str()), 2);
    EXPECT_NE(task.AllMessages().find("has no file name format"), std::string::npos);
}

// The test's mail server (aiosmtpd on 127.0.0.1, its messages in dir) for
// recipient 1, who mails to the addresses "to" with the subject "Dictation
// <name>" through the program's own SMTP client.
struct MailServer {
    const std::string netData = std::string(VD_TEST_DATA_DIR) + "/../../net/data";
    const std::string dir = vd::test::MakeTempDir("smtp");
    vd::nettest::Server smtp;
    std::string host;

    bool Start(const char* to, const std::vector<std::string>& options = {}) {
        LArgv argv{vd::test::SystemPython(),
                   "-u",
                   netData + "/smtp_server.py",
                   "--log",
                   dir + "/commands.log",
                   "--outdir",
                   dir};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!smtp.Start(argv, "PORT ")) return false;
        host = "localhost:" + std::to_string(smtp.Port());
        MailThrough(host, to);
        return true;
    }

    static void MailThrough(const std::string& host, const char* to) {
        LSettingsWrite("Email", "UseAppleMail", "0");
        LSettingsWrite("Email", "UseSendMail", "0");
        LSettingsWrite("Email", "MailSMTPHost", host.c_str());
        LSettingsWrite("Email", "SMTPDownSend", "0");
        LSettingsWrite("Email", "DefaultsSet", "1");
        LSettingsWrite("Registration", "Email", "doctor@example.com");
        SetRecipient(0);
        LSettingsWrite("SendTo1", "EmailTo", to);
        LSettingsWrite("SendTo1", "EmailSubjectFormatSend", "Dictation %filename%");
    }
};

// Recipient 1, "Typist", mails to the addresses "to" in one message with no
// mail server set up: straight to each address's exchanger.
void MailDirectlyTo(const char* to) {
    MailServer::MailThrough("", to);
    LSettingsWrite("Email", "UseSMTPHost", "0");
    LSettingsWrite("SendTo1", "AutoSplit", "0");
    LSettingsWrite("SendTo1", "Name", "Typist");
}

// The test's mail server as the exchanger of every address of example.test
// (the test's DNS names localhost for it, and direct delivery connects to
// the server's port) while the object lives; recipient 1 mails there
// directly.
struct DirectMail {
    MailServer mail;
    vd::nettest::Server dns;

    bool Start(const char* to, const std::vector<std::string>& options) {
        if (!mail.Start(to, options)) return false;
        MailDirectlyTo(to);
        if (!dns.Start({vd::test::SystemPython(), "-u", mail.netData + "/mx_dns.py", "example.test", "10:localhost"},
                       "PORT "))
            return false;
        LSetMxNameserverForTesting("127.0.0.1", static_cast<uint16_t>(dns.Port()));
        LSetMailExchangerPortForTesting(static_cast<uint16_t>(mail.smtp.Port()));
        return true;
    }
    ~DirectMail() {
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);
    }
};

TEST_F(SendJobTest, email_route_sends_a_split_dictation_whole_in_one_message) {
    MailServer mail;
    ASSERT_TRUE(mail.Start("typist@example.com"));
    const std::string& netData = mail.netData;
    const std::string& dir = mail.dir;
    LSettingsWrite("SendTo1", "AutoSplitSize", "0.0022");  // chunks of 1088 bytes
    const std::string record = MakeQueuedDictation("Long");
    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    EXPECT_EQ(StatusOf(record), "Emailed");
    const auto parsed = vd::test::RunTool({vd::test::SystemPython(), netData + "/parse_mail.py", dir + "/msg0.eml"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    size_t parts = 0;
    for (size_t at = parsed.out.find("\"sha\""); at != std::string::npos; at = parsed.out.find("\"sha\"", at + 1))
        ++parts;
    EXPECT_GE(parts, 2u);
    EXPECT_NE(parsed.out.find("Dictation Long [1 - " + std::to_string(parts) + "]"), std::string::npos) << parsed.out;
    // No part file is left in the Send folder.
    for (const auto& name : FilesIn(LGetSendFolder()))
        EXPECT_EQ(name.find(".dct"), std::string::npos) << name;
}

// A recipient of two addresses whose mail server refuses the second at RCPT
// TO: the dictation goes to the first, counts as e-mailed with its sent-log
// row, and the person is told the refused address with the server's reply.
// The job writes no line of it to the debug log: the window that tells the
// person writes it there, once.
TEST_F(SendJobTest, an_email_recipients_refused_address_is_told_and_the_accepted_one_has_the_dictation) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    MailServer mail;
    ASSERT_TRUE(mail.Start("office@example.com, tpyist@example.com", {"--reject-rcpt", "tpyist@example.com"}));
    const std::string& dir = mail.dir;
    const std::string& host = mail.host;
    LSettingsWrite("SendTo1", "AutoSplit", "0");  // one message
    const std::string log = vd::test::MakeTempDir("debug") + "/debug.log";
    LDebugLog::Program().SetPath(log.c_str());
    const std::string record = MakeQueuedDictation("Letter");
    const LResult result = LSendDictation(task, record.c_str());
    LDebugLog::Program().SetPath("");

    EXPECT_EQ(result, kLDone) << task.AllMessages();
    EXPECT_EQ(StatusOf(record), "Emailed");
    EXPECT_EQ(vd::test::SentLogRows("Letter").size(), 1u);
    EXPECT_EQ(vd::test::ReadFileBytes(dir + "/msg0.env"),
              "{\"from\": \"doctor@example.com\", \"to\": [\"office@example.com\"]}");
    EXPECT_NE(access((dir + "/msg1.eml").c_str(), F_OK), 0) << "a second message went out";
    const std::string refusal = "The mail server \"" + host +
                                "\" refused the recipient <tpyist@example.com>: 550 5.1.1 <tpyist@example.com>: "
                                "Recipient address rejected";
    ASSERT_EQ(task.messages.size(), 1u) << task.AllMessages();
    EXPECT_NE(task.messages[0].find("\"Dictation Letter\" was sent to <office@example.com> only"), std::string::npos)
        << task.messages[0];
    EXPECT_NE(task.messages[0].find(refusal), std::string::npos) << task.messages[0];
    EXPECT_EQ(vd::test::ReadFileBytes(log).find("tpyist@example.com"), std::string::npos)
        << vd::test::ReadFileBytes(log);
}

// The deliveries of the test's mail server, message by message: how many
// each address got, as Python's json reads the stored envelopes.
std::map<std::string, int> DeliveriesPerAddress(const std::string& dir) {
    const auto r = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                      "import glob, json, sys\n"
                                      "for path in glob.glob(sys.argv[1] + '/msg*.env'):\n"
                                      "    for to in json.load(open(path))['to']:\n"
                                      "        print(to)\n",
                                      dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int> count;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        ++count[r.out.substr(at, end - at)];
    return count;
}

// No mail server set up: the dictation goes straight to each address's
// exchanger (the test's DNS names localhost for example.test; 127.0.0.2 has
// no MX and nothing listens there), one conversation per address. A send
// that reached an address is e-mailed with its one sent-log row (read by
// Python's csv; two addresses that both take it are still one send), and
// each address not reached is told why: the exchanger's
// refusal for good or for now, or the connection's fault. Nothing brings it
// back to be sent again, so a second attempt never sends the reached
// address a second copy; only a send that reached none fails (back in
// Current, no row), and its retry reaches nobody either.
TEST_F(SendJobTest, a_direct_send_that_reached_an_address_is_emailed_once_and_tells_each_one_not_reached) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    struct Case {
        const char* name;
        const char* to;
        std::vector<std::string> options;  // the mail server's refusals
        LResult result;
        int officeGets;
        const char* told;  // what the message says of the address not reached (null: no message)
        std::size_t addressesReached = 1;
    } const cases[] = {
        // One e-mail, two deliveries: one send, one row.
        {"both take it", "office@example.test, typist@example.test", {}, kLDone, 1, nullptr, 2},
        {"the second refused for good",
         "office@example.test, tpyist@example.test",
         {"--reject-rcpt", "tpyist@example.test"},
         kLDone,
         1,
         "refused the recipient <tpyist@example.test>: 550 5.1.1 <tpyist@example.test>: Recipient address rejected"},
        {"the second refused for now",
         "office@example.test, later@example.test",
         {"--defer-rcpt", "later@example.test"},
         kLDone,
         1,
         "refused the recipient <later@example.test>: 450 4.2.0 <later@example.test>: Recipient address "
         "rejected: Greylisted, try again later"},
        {"the second's exchanger not reached",
         "office@example.test, typist@127.0.0.2",
         {},
         kLDone,
         1,
         "<typist@127.0.0.2> was not reached: Unable to connect to mail server \"127.0.0.2\"."},
        {"both refused",
         "office@example.test, tpyist@example.test",
         {"--reject-rcpt", "office@example.test", "--reject-rcpt", "tpyist@example.test"},
         kLFailed,
         0,
         "refused the recipient <tpyist@example.test>: 550"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectMail direct;
        ASSERT_TRUE(direct.Start(c.to, c.options));
        const std::string name = "Letter " + std::to_string(++n);
        const std::string record = MakeQueuedDictation(name.c_str());
        const std::string inCurrent = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));

        RecordingTask sent;
        EXPECT_EQ(LSendDictation(sent, record.c_str()), c.result) << sent.AllMessages();
        if (c.told)
            EXPECT_NE(sent.AllMessages().find(c.told), std::string::npos) << sent.AllMessages();
        else
            EXPECT_TRUE(sent.messages.empty()) << sent.AllMessages();
        // The person's retry: what a failed send brought back to Current is
        // sent again; what was e-mailed stays among the sent ones.
        if (access(inCurrent.c_str(), F_OK) == 0) {
            LDictation back(inCurrent.c_str());
            ASSERT_TRUE(back.MoveToFolder(LGetSendFolder())) << back.Result().Text();
            RecordingTask again;
            EXPECT_EQ(LSendDictation(again, record.c_str()), kLFailed) << again.AllMessages();
        }

        const std::map<std::string, int> got = DeliveriesPerAddress(direct.mail.dir);
        EXPECT_EQ(got.count("office@example.test") ? got.at("office@example.test") : 0, c.officeGets);
        EXPECT_EQ(got.size(), c.officeGets ? c.addressesReached : 0u);
        const std::vector<vd::test::SentLogRow> rows = vd::test::SentLogRows(name);
        ASSERT_EQ(rows.size(), c.result == kLDone ? 1u : 0u);
        if (c.result == kLDone) {
            EXPECT_EQ(rows[0].recipient, "Typist");
            EXPECT_EQ(StatusOf(record), "Emailed");
            EXPECT_NE(access(inCurrent.c_str(), F_OK), 0) << "brought back to be sent again";
        }
    }
}

// Run as a child process: the outbox worker mails the queue with no mail
// server set up, to the exchangers the parent's DNS names on the parent's
// mail server; the parent kills it in the middle of a send.
VD_CHILD_TEST(SendJobChild, mails_the_queue_directly, std::getenv("VD_SEND_JOB_MAIL_CHILD_DATA") != nullptr) {
    LSettingsWrite("Settings", "WorkingDataFolder", std::getenv("VD_SEND_JOB_MAIL_CHILD_DATA"));
    LSetUpWorkingFoldersAgainForTesting();
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("Registration", "Name", "Dr Test");
    MailDirectlyTo(std::getenv("VD_SEND_JOB_MAIL_CHILD_TO"));
    LSetMxNameserverForTesting("127.0.0.1",
                               static_cast<uint16_t>(std::atoi(std::getenv("VD_SEND_JOB_MAIL_CHILD_DNS"))));
    LSetMailExchangerPortForTesting(static_cast<uint16_t>(std::atoi(std::getenv("VD_SEND_JOB_MAIL_CHILD_SMTP"))));
    LSendQueueThread worker;
    const std::string queue = std::string(LGetSendFolder()) + "/sending.dat";
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
    LSleepMs(120000);
}

// The outbox worker at a start, until it has nothing more to send; what it
// tells reaches told, as the window would get it.
void RunQueueAtStart(const std::string& queue, RecordingTask& told) {
    LSendQueueThread worker;
    worker.SetListener(&told);
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
    for (int i = 0; i < 6000 && worker.IsBusy(); ++i) {
        vd::eventloop::RunMainThreadTasks();
        LSleepMs(10);
    }
    EXPECT_FALSE(worker.IsBusy()) << "the worker to finish the queue";
    worker.StopAndWait();
    vd::eventloop::RunMainThreadTasks();
}

// No mail server set up, three addresses: the first's exchanger takes the
// dictation, the second's refuses it (550), the third's stalls after the
// data, and the run ends there: the send is cancelled with the window still
// there, the window is taken away first (a quit: a quit signal, -exit, a
// logout, Quit answered "No"), or the process is killed. The first address
// is remembered the moment it took it, so nothing ever sends it a second
// copy: the dictation is e-mailed with one sent-log row (read by Python's
// csv). The addresses not reached are told exactly once: at once when the
// window is there, else by the next start, and a start after that tells
// nothing more. So too when the starts after the quit or the kill end
// before the telling reaches anyone (their window taken away before their
// worker told it, or before their worker ran) until the outbox, found
// unfinished at too many starts, is set aside.
TEST_F(SendJobTest, a_direct_send_that_ended_after_one_address_took_it_never_sends_that_address_again) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    enum class End { kCancel, kQuit, kKill };
    // How the starts that tell nobody end.
    enum class Untold { kNone, kWindowGoneFirst, kBeforeTheWorker };
    struct Case {
        const char* name;
        End end;
        std::vector<std::string> told;  // what is said of the addresses not reached
        Untold untold = Untold::kNone;  // two such starts, when not kNone
    } const cases[] = {
        {"cancelled in the stall",
         End::kCancel,
         {"refused the recipient <refused@example.test>: 550",
          "\n<slow@example.test> was not reached: the send was cancelled before it got the message.\n"}},
        {"a quit in the stall",
         End::kQuit,
         {"\n<refused@example.test> was not reached: the send ended before it got the message.\n",
          "\n<slow@example.test> was not reached: the send ended before it got the message.\n"}},
        {"killed in the stall",
         End::kKill,
         {"\n<refused@example.test> was not reached: the send ended before it got the message.\n",
          "\n<slow@example.test> was not reached: the send ended before it got the message.\n"}},
        {"a quit in the stall, then two starts quit before their worker told",
         End::kQuit,
         {"\n<refused@example.test> was not reached: the send ended before it got the message.\n",
          "\n<slow@example.test> was not reached: the send ended before it got the message.\n"},
         Untold::kWindowGoneFirst},
        {"killed in the stall, then two starts quit before their worker ran",
         End::kKill,
         {"\n<refused@example.test> was not reached: the send ended before it got the message.\n",
          "\n<slow@example.test> was not reached: the send ended before it got the message.\n"},
         Untold::kBeforeTheWorker},
    };
    const auto setAside = [] {
        int count = 0;
        for (const std::string& file : FilesIn(LGetSendFolder()))
            count += file.rfind("sending-failed", 0) == 0 ? 1 : 0;
        return count;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* to = "office@example.test, refused@example.test, slow@example.test";
        DirectMail direct;
        ASSERT_TRUE(direct.Start(to, {"--reject-rcpt", "refused@example.test", "--stall-data", "slow@example.test",
                                      "--stall-seconds", "30"}));
        const MailServer& mail = direct.mail;
        const vd::nettest::Server& dns = direct.dns;
        const std::string name = "Letter " + std::to_string(++n);
        const std::string record = MakeQueuedDictation(name.c_str());
        // Marked as sending, as the window's send marks it.
        ASSERT_TRUE(LIniSetString(LDictation(record.c_str()).datPath, "Delegate", "Sending", "true"));
        ASSERT_TRUE(LIniFlushFile(LDictation(record.c_str()).datPath));
        const std::string queue = std::string(LGetSendFolder()) + "/sending.dat";
        LSendQueueRecord queued;
        LCopyToBuffer260(queued.path, record.c_str());
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), queued));
        const auto stalled = [&] {
            return vd::test::ReadFileBytes(mail.dir + "/commands.log").find("STALL") != std::string::npos;
        };

        RecordingTask told;
        if (c.end == End::kKill) {
            LChildProcess child;
            ASSERT_TRUE(vd::test::StartSelfAsChild(
                child, "SendJobChild.mails_the_queue_directly",
                {"VD_SEND_JOB_MAIL_CHILD_DATA=" + dataFolder, std::string("VD_SEND_JOB_MAIL_CHILD_TO=") + to,
                 "VD_SEND_JOB_MAIL_CHILD_DNS=" + std::to_string(dns.Port()),
                 "VD_SEND_JOB_MAIL_CHILD_SMTP=" + std::to_string(mail.smtp.Port())}));
            for (int i = 0; i < 6000 && !stalled(); ++i)
                LSleepMs(10);
            kill(child.Pid(), SIGKILL);
            child.Wait(nullptr, 10000);
            ASSERT_TRUE(stalled()) << vd::test::ReadFileBytes(mail.dir + "/commands.log");
        } else {
            LSendQueueThread worker;
            worker.SetListener(&told);
            worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
            for (int i = 0; i < 6000 && !stalled(); ++i)
                LSleepMs(10);
            // A quit takes the window away, then stops the worker, which
            // cancels its send.
            if (c.end == End::kQuit) worker.SetListener(nullptr);
            worker.StopAndWait();
            vd::eventloop::RunMainThreadTasks();
            ASSERT_TRUE(stalled()) << vd::test::ReadFileBytes(mail.dir + "/commands.log");
            ASSERT_EQ(told.messages.size(), c.end == End::kQuit ? 0u : 1u) << told.AllMessages();
        }
        if (c.untold != Untold::kNone) {
            const int asideBefore = setAside();
            for (int i = 0; i < 2; ++i) {
                LSendQueueThread worker;
                worker.SetListener(&told);
                worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
                if (c.untold == Untold::kWindowGoneFirst) {
                    worker.SetListener(nullptr);
                    worker.StartWorker();
                    for (int j = 0; j < 6000 && worker.IsBusy(); ++j)
                        LSleepMs(10);
                    EXPECT_FALSE(worker.IsBusy()) << "the worker to end its run";
                }
                worker.StopAndWait();
                vd::eventloop::RunMainThreadTasks();
            }
            EXPECT_TRUE(told.messages.empty()) << told.AllMessages();
            EXPECT_EQ(setAside(), asideBefore + 1) << "the outbox found unfinished at too many starts";
        }
        // The next start, and the one after it.
        RunQueueAtStart(queue, told);
        const std::string all = told.AllMessages();
        RunQueueAtStart(queue, told);

        const std::map<std::string, int> got = DeliveriesPerAddress(mail.dir);
        EXPECT_EQ(got, (std::map<std::string, int>{{"office@example.test", 1}}));
        const std::vector<vd::test::SentLogRow> rows = vd::test::SentLogRows(name);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].recipient, "Typist");
        EXPECT_EQ(StatusOf(record), "Emailed");
        EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u) << "still queued";
        EXPECT_NE(all.find("was sent to <office@example.test> only."), std::string::npos) << all;
        for (const std::string& line : c.told)
            EXPECT_NE(all.find(line), std::string::npos) << all;
        ASSERT_EQ(told.messages.size(), 1u) << told.AllMessages();
    }
}

TEST(SendJobSplit, chunk_sizes) {
    EXPECT_EQ(LSendSplitChunkSize("1.5"), 1147481u);
    EXPECT_EQ(LSendSplitChunkSize("0.0001"), 0u);
    EXPECT_EQ(LSendSplitChunkSize("0.001"), 0u);  // 1048 bytes give a chunk below 1025
    EXPECT_EQ(LSendSplitChunkSize(""), 0u);
    EXPECT_EQ(3000000u / LSendSplitChunkSize("1.5") + 1, 3u);
}

// The outbox in a Send folder that others can write: private under an empty
// umask, and never written through a link another user planted.
TEST(SendJobOutbox, the_queue_file_is_private_and_never_written_through_a_planted_link) {
    const std::string shared = vd::test::MakeReachableTempDir();
    ASSERT_FALSE(shared.empty());
    // Writable by all without the sticky bit: the kernel's own link
    // protection covers sticky folders only.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    LSendQueueRecord record;
    LCopyToBuffer260(record.path, "/somewhere/1234.ddf");
    const std::string queue = shared + "/sending.dat";
    const mode_t old = umask(0);
    const bool appended = LOutboxAppend(queue.c_str(), record);
    umask(old);
    ASSERT_TRUE(appended);
    struct stat st = {};
    ASSERT_EQ(stat(queue.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(unlink(queue.c_str()), 0);
    const std::string profile = vd::test::TestHome() + "/.profile";
    ASSERT_TRUE(vd::test::WriteFileBytes(profile, "export PATH=/usr/bin\n"));
    if (!vd::test::PlantLinkAsAnotherUser(profile, queue)) {
        vd::test::RunTool({"rm", "-rf", shared});
        GTEST_SKIP() << "needs root and setpriv";
    }
    EXPECT_FALSE(LOutboxAppend(queue.c_str(), record));
    EXPECT_FALSE(LOutboxCheckAtStart(queue.c_str(), 3));
    EXPECT_EQ(vd::test::ReadFileBytes(profile), "export PATH=/usr/bin\n");
    vd::test::RunTool({"rm", "-rf", shared});
}

// ---- The outbox worker with the real send job ---------------------------------------------------

// Run as a child process: the queue worker sends to the server given in the
// environment; the parent kills it in the middle of a send.
VD_CHILD_TEST(SendJobChild, sends_the_queue, std::getenv("VD_SEND_JOB_CHILD_DATA") != nullptr) {
    const char* data = std::getenv("VD_SEND_JOB_CHILD_DATA");
    LSettingsWrite("Settings", "WorkingDataFolder", data);
    LSetUpWorkingFoldersAgainForTesting();
    LSettingsWrite("Registration", "ID", "7");
    SetRecipient(3);
    LSettingsWrite("SendTo1", "FtpServer", std::getenv("VD_SEND_JOB_CHILD_HOST"));
    LSettingsWrite("SendTo1", "FtpUserName", "typist");
    LSettingsWriteObscured("SendTo1", "FtpPassword", "s3cret-pass");
    LSettingsWrite("SendTo1", "FtpDirectory", "/");
    LSendQueueThread worker;
    const std::string queue = std::string(LGetSendFolder()) + "/sending.dat";
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
    LSleepMs(60000);
}

class SendQueueFtpTest : public SendJobTest {
protected:
    void SetUp() override {
        SendJobTest::SetUp();
        VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
        vd::ftptest::FtpServerOptions options;
        options.delayStor = 1.0;  // every upload waits a second before the server answers
        ASSERT_TRUE(server.Start(options));
        SetFtpRecipient(server, false);
        LSettingsWrite("SendTo1", "FtpDirectory", "/");
        queue = std::string(LGetSendFolder()) + "/sending.dat";
        for (const char* name : {"One", "Two", "Three"})
            records.push_back(MakeQueuedDictation(name));
    }
    std::vector<std::string> Stored() {
        std::vector<std::string> names;
        for (const auto& line : server.Commands())
            if (line.rfind("RNTO ", 0) == 0) names.push_back(line.substr(5));
        return names;
    }
    std::string Final(const std::string& record) {
        return "7-" + std::to_string(LDictation(record.c_str()).header.fileNumber) + "_" + [&] {
            std::string name = LDictation(record.c_str()).header.name;
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        }() + ".dct";
    }
    vd::ftptest::PyFtpServer server;
    std::string queue;
    std::vector<std::string> records;
};

TEST_F(SendQueueFtpTest, three_queued_sends_wait_in_the_outbox_and_drain_in_order) {
    LSendQueueThread worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    for (const auto& record : records) {
        LSendQueueRecord queued;
        LCopyToBuffer260(queued.path, record.c_str());
        ASSERT_TRUE(worker.Append(queued));
    }
    // While the first upload waits for the server, all three are queued.
    const std::string bytes = vd::test::ReadFileBytes(queue);
    ASSERT_EQ(bytes.size(), 8u + 3 * 280);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\x00\x00\x00\x18\x01\x00\x00", 8));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(bytes.data() + 8 + i * 280), records[i]);
    for (int i = 0; i < 3000 && worker.IsBusy(); ++i)
        LSleepMs(10);
    ASSERT_FALSE(worker.IsBusy());
    EXPECT_EQ(Stored(), (std::vector<std::string>{Final(records[0]), Final(records[1]), Final(records[2])}));
    for (const auto& record : records)
        EXPECT_EQ(StatusOf(record), "Uploaded");
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
}

TEST_F(SendQueueFtpTest, a_kill_during_a_send_sends_the_head_again) {
    for (const auto& record : records) {
        LSendQueueRecord queued;
        LCopyToBuffer260(queued.path, record.c_str());
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), queued));
    }
    setenv("VD_SEND_JOB_CHILD_DATA", dataFolder.c_str(), 1);
    setenv("VD_SEND_JOB_CHILD_HOST", server.Host().c_str(), 1);
    LChildProcess child;
    ASSERT_TRUE(vd::test::StartSelfAsChild(child, "SendJobChild.*"));
    unsetenv("VD_SEND_JOB_CHILD_DATA");
    unsetenv("VD_SEND_JOB_CHILD_HOST");
    // Killed while the server holds its first upload.
    for (int i = 0; i < 2000 && !server.Received("STOR"); ++i)
        LSleepMs(10);
    ASSERT_TRUE(server.Received("STOR"));
    kill(child.Pid(), SIGKILL);
    child.Wait(nullptr, 10000);
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 8u + 3 * 280);
    EXPECT_TRUE(Stored().empty());

    LSendQueueThread worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
    LSleepMs(50);
    for (int i = 0; i < 3000 && worker.IsBusy(); ++i)
        LSleepMs(10);
    ASSERT_FALSE(worker.IsBusy());
    EXPECT_EQ(Stored(), (std::vector<std::string>{Final(records[0]), Final(records[1]), Final(records[2])}));
    for (const auto& record : records)
        EXPECT_EQ(StatusOf(record), "Uploaded");
    EXPECT_EQ(FilesIn(server.root).size(), 3u);
}

}  // namespace
