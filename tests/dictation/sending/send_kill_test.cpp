// Sends and recordings cut short by SIGKILL, and what the next start makes of
// them: a dictation killed between its move into the Send folder and its
// queueing is queued again; a send killed after the SMTP server accepted it
// is not delivered twice; a storm of kills at random moments against a slow
// aiosmtpd leaves every dictation delivered, queued or back in the list; a
// send killed after its FTP or folder delivery is finished at the next start
// (its send file removed, the backup copy made, nothing sent again); each
// delivery has its one row in the sent log, whenever the kill came; a
// recording killed part-way gets the duration of its audio; a FIFO and a link
// planted as status files in a shared send folder neither hang the send nor
// are followed. The program's work runs in child processes of this test
// program (self_child_support.h) that the parent kills.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/sending_dictation.h"
#include "dictation/sending/stranded_sends.h"
#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/child_test.h"

namespace {

using vd::test::MakeQueuedDictation;
using vd::test::SetRecipient;

// The sending task's pause (850 ms for the user to change their mind) is
// not waited for.
class InstantTask : public vd::nettest::RecordingTask {
public:
    LResult Sleep(uint32_t) override { return cancelled.load() ? kLCancelled : kLDone; }
};

std::string QueuePath() {
    return std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
}

std::vector<std::string> Names(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        LSleepMs(5);
    }
    return done();
}

// Recipient 1 e-mails through the SMTP server on that port; each message's
// subject names the dictation's file number.
void UseSmtpRecipient(int port) {
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("Registration", "Email", "doctor@example.com");
    LSettingsWrite("Email", "UseAppleMail", "0");
    LSettingsWrite("Email", "UseSendMail", "0");
    LSettingsWrite("Email", "MailSMTPHost", ("localhost:" + std::to_string(port)).c_str());
    LSettingsWrite("Email", "SMTPDownSend", "0");
    LSettingsWrite("Email", "DefaultsSet", "1");
    SetRecipient(0);
    LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
    LSettingsWrite("SendTo1", "EmailSubjectFormatSend", "Dictation %filenumber%");
    LSettingsWrite("SendTo1", "AutoSplit", "0");
}

// Recipient 1 uploads to the FTP server at host (the test server's account)
// and keeps a backup copy of each send file in the backup folder.
void UseFtpRecipient(const std::string& host, const std::string& backup) {
    LSettingsWrite("Registration", "ID", "7");
    SetRecipient(3);
    LSettingsWrite("SendTo1", "FtpServer", host.c_str());
    LSettingsWrite("SendTo1", "FtpUserName", "typist");
    LSettingsWriteObscured("SendTo1", "FtpPassword", "s3cret-pass");
    LSettingsWrite("SendTo1", "FtpDirectory", "/");
    LSettingsWrite("SendTo1", "Backup", "1");
    LSettingsWrite("SendTo1", "BackupFolder", backup.c_str());
}

// Recipient 1 copies into the folder, with the same backup.
void UseFolderRecipient(const std::string& folder, const std::string& backup) {
    LSettingsWrite("Registration", "ID", "7");
    SetRecipient(2);
    LSettingsWrite("SendTo1", "Folder", folder.c_str());
    LSettingsWrite("SendTo1", "Backup", "1");
    LSettingsWrite("SendTo1", "BackupFolder", backup.c_str());
}

// The child's own settings: the parent's data folder and recipient.
void AdoptParentsData(const char* data) {
    LSettingsWrite("Settings", "WorkingDataFolder", data);
    LSetUpWorkingFoldersAgainForTesting();
    if (const char* port = std::getenv("VD_SEND_KILL_SMTP_PORT")) UseSmtpRecipient(std::atoi(port));
    if (const char* host = std::getenv("VD_SEND_KILL_FTP_HOST"))
        UseFtpRecipient(host, std::getenv("VD_SEND_KILL_BACKUP"));
    if (const char* limit = std::getenv("VD_SEND_KILL_FAIL_LIMIT")) LSettingsWrite("Settings", "FailCount", limit);
}

// A new recorded dictation in the Current folder.
std::unique_ptr<LDictation> NewDictation(const char* name) {
    auto d = std::make_unique<LDictation>();
    EXPECT_FALSE(d->IsEmpty()) << d->Result().Text();
    {
        LSoundSink sink;
        EXPECT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr) << d->Result().Text();
        std::vector<int32_t> samples(11025, 3000);
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    d->UpdateDuration();
    d->SetName(name);
    return d;
}

// A slow SMTP server (aiosmtpd): every message is stored as it arrives and
// answered after the delay.
class SlowSmtp {
public:
    bool Start(double delay, double jitter) {
        dir = vd::test::MakeTempDir("smtp");
        const std::string netData = std::string(VD_TEST_DATA_DIR) + "/../../net/data";
        char delayText[32], jitterText[32];
        std::snprintf(delayText, sizeof delayText, "%.3f", delay);
        std::snprintf(jitterText, sizeof jitterText, "%.3f", jitter);
        return server.Start({vd::test::SystemPython(), "-u", netData + "/smtp_server.py", "--log",
                             dir + "/commands.log", "--outdir", dir, "--data-delay", delayText, "--data-jitter",
                             jitterText},
                            "PORT ");
    }
    int Port() const { return server.Port(); }
    // Messages stored per file number (from "Subject: Dictation <n>").
    std::map<uint32_t, int> Deliveries() const {
        std::map<uint32_t, int> counts;
        for (const std::string& name : Names(dir, ".eml")) {
            const std::string bytes = vd::test::ReadFileBytes(dir + "/" + name);
            const size_t at = bytes.find("Subject: Dictation ");
            if (at == std::string::npos) continue;
            ++counts[static_cast<uint32_t>(std::strtoul(bytes.c_str() + at + 19, nullptr, 10))];
        }
        return counts;
    }
    size_t MessageCount() const { return Names(dir, ".eml").size(); }

    std::string dir;

private:
    vd::nettest::Server server;
};

// An exclusive flock on the outbox, as another holder would have it.
class QueueLock {
public:
    explicit QueueLock(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
    }
    ~QueueLock() { Release(); }
    void Release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

// Runs the worker of this process until the queue is drained.
void DrainQueue() {
    LSendQueueThread worker;
    worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, true);
    LSleepMs(20);
    ASSERT_TRUE(WaitFor([&] { return !worker.IsBusy(); }, 120000));
}

bool SendingMarked(const LDictation& d) {
    return d.datPath[0] && LIniGetBool(d.datPath, "Delegate", "Sending", false);
}

// ---- the children -------------------------------------------------------------------

// Starts the outbox worker as the program does at start, queues
// VD_SEND_KILL_NEW new dictations through the sending task and waits to be
// killed.
VD_CHILD_TEST(SendKillChild, queues_and_sends, std::getenv("VD_SEND_KILL_DATA") != nullptr) {
    const char* data = std::getenv("VD_SEND_KILL_DATA");
    AdoptParentsData(data);
    LSendQueueThread worker;
    worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, false);
    worker.StartWorker();
    if (const char* ready = std::getenv("VD_SEND_KILL_READY")) vd::test::WriteFileBytes(ready, "");
    const int count = std::atoi(std::getenv("VD_SEND_KILL_NEW") ? std::getenv("VD_SEND_KILL_NEW") : "0");
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<LDictation> d = NewDictation("Queued");
        InstantTask task;
        LSendingRequest request;
        request.dictation = d.get();
        request.recipient = 0;
        request.worker = &worker;
        LSendingDictation(task, request);
    }
    LSleepMs(120000);
}

// Records into a new dictation of the Current folder until killed.
VD_CHILD_TEST(SendKillChild, records_until_killed, std::getenv("VD_SEND_KILL_DATA") != nullptr) {
    const char* data = std::getenv("VD_SEND_KILL_DATA");
    AdoptParentsData(data);
    LDictation d;
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    LSoundSink sink;
    ASSERT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
    std::vector<int32_t> samples(2205);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 25) % 2 ? 6000 : -6000;
    for (;;) {
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        LSleepMs(5);
    }
}

// Sends one dictation to the folder recipient (with a backup copy when
// VD_SEND_KILL_BACKUP names a folder), then ends.
VD_CHILD_TEST(SendKillChild, sends_to_a_folder, std::getenv("VD_SEND_KILL_DATA") != nullptr) {
    const char* data = std::getenv("VD_SEND_KILL_DATA");
    AdoptParentsData(data);
    LSettingsWrite("Registration", "ID", "7");
    SetRecipient(2);
    LSettingsWrite("SendTo1", "Folder", std::getenv("VD_SEND_KILL_FOLDER"));
    if (const char* backup = std::getenv("VD_SEND_KILL_BACKUP"))
        UseFolderRecipient(std::getenv("VD_SEND_KILL_FOLDER"), backup);
    InstantTask task;
    EXPECT_EQ(LSendDictation(task, std::getenv("VD_SEND_KILL_RECORD")), 0) << task.AllMessages();
}

// ---- the parent -------------------------------------------------------------------

class SendKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = vd::test::UseFreshDataFolder();
        LSettingsWrite("Registration", "ID", "7");
        childTemp = vd::test::MakeTempDir("children");
    }
    // A child running the named child test with the parent's data folder.
    bool StartChild(LChildProcess& child, const char* test, LEnvironmentEntries more = {}) {
        more.push_back("VD_SEND_KILL_DATA=" + data);
        // Killed children leave their homes here, removed with the parent's.
        more.push_back("TMPDIR=" + childTemp);
        return vd::test::StartSelfAsChild(child, std::string("SendKillChild.") + test, more);
    }
    static void Kill(LChildProcess& child) {
        kill(child.Pid(), SIGKILL);
        child.Wait(nullptr, 20000);
    }
    std::string data;
    std::string childTemp;
};

// Killed while the outbox is held by another, after the move into the Send
// folder and before the append: the next start queues it again and it is
// delivered once.
TEST_F(SendKillTest, a_kill_between_the_move_and_the_queueing_is_queued_again_at_start) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    SlowSmtp smtp;
    ASSERT_TRUE(smtp.Start(0.0, 0.0));
    UseSmtpRecipient(smtp.Port());
    {
        QueueLock held(QueuePath());
        LChildProcess child;
        ASSERT_TRUE(StartChild(child, "queues_and_sends",
                               {"VD_SEND_KILL_NEW=1", "VD_SEND_KILL_SMTP_PORT=" + std::to_string(smtp.Port())}));
        ASSERT_TRUE(WaitFor([] { return !Names(LGetSendFolder(), ".ddf").empty(); }, 60000));
        Kill(child);
    }
    const std::vector<std::string> sent = Names(LGetSendFolder(), ".ddf");
    ASSERT_EQ(sent.size(), 1u);
    const std::string record = std::string(LGetSendFolder()) + "/" + sent[0];
    EXPECT_TRUE(SendingMarked(LDictation(record.c_str())));

    EXPECT_EQ(vd::test::SentLogRows("Queued").size(), 0u) << "logged before it was delivered";

    DrainQueue();
    LDictation d(record.c_str());
    EXPECT_EQ(std::string(d.header.statusText), "Emailed");
    EXPECT_EQ(smtp.Deliveries(), (std::map<uint32_t, int>{{d.header.fileNumber, 1}}));
    EXPECT_EQ(vd::test::ReadFileBytes(QueuePath()).size(), 0u);
    EXPECT_EQ(vd::test::SentLogRows("Queued").size(), 1u);
}

// A queue set aside at start (it kept the program from starting) takes its
// sends with it: those dictations come back to the list, marked unsent.
TEST_F(SendKillTest, the_dictations_of_a_queue_set_aside_at_start_come_back_to_the_list) {
    const std::string record = MakeQueuedDictation("Stuck");
    {
        LDictation d(record.c_str());
        LIniSetString(d.datPath, "Delegate", "Sending", "true");
        LIniFlushFile(d.datPath);
    }
    LSendQueueRecord queued;
    LCopyToBuffer260(queued.path, record.c_str());
    ASSERT_TRUE(LOutboxAppend(QueuePath().c_str(), queued));
    for (int start = 0; start < 3; ++start) {
        LSendQueueThread worker;
        worker.Start(QueuePath().c_str(), LSendQueueThread::kStopOnCancel, false);
    }
    EXPECT_FALSE(vd::test::Exists(QueuePath()));
    char name[kLPathSize];
    LPathGetFileName(name, record.c_str());
    const std::string back = std::string(LGetCurrentFolder()) + "/" + name;
    ASSERT_TRUE(vd::test::Exists(back));
    EXPECT_FALSE(vd::test::Exists(record));
    EXPECT_FALSE(SendingMarked(LDictation(back.c_str())));
}

// Killed after the server accepted the message and before the record came
// off the queue: the next start finishes the send without a second message.
TEST_F(SendKillTest, a_kill_after_the_server_accepted_the_message_does_not_send_it_again) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    SlowSmtp smtp;
    ASSERT_TRUE(smtp.Start(1.0, 0.0));
    UseSmtpRecipient(smtp.Port());
    const std::string record = MakeQueuedDictation("Once");
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;
    LSendQueueRecord queued;
    LCopyToBuffer260(queued.path, record.c_str());
    ASSERT_TRUE(LOutboxAppend(QueuePath().c_str(), queued));
    {
        LChildProcess child;
        ASSERT_TRUE(StartChild(child, "queues_and_sends", {"VD_SEND_KILL_SMTP_PORT=" + std::to_string(smtp.Port())}));
        // The server holds its reply for a second: the queue is locked
        // meanwhile, so the record cannot come off after the reply.
        ASSERT_TRUE(WaitFor([&] { return smtp.MessageCount() == 1; }, 60000));
        QueueLock held(QueuePath());
        ASSERT_TRUE(
            WaitFor([&] { return std::string(LDictation(record.c_str()).header.statusText) == "Emailed"; }, 4000));
        Kill(child);
    }
    ASSERT_EQ(vd::test::ReadFileBytes(QueuePath()).size(), 8u + 280u);
    // Logged at the delivery, before the mark the next start finishes by.
    EXPECT_EQ(vd::test::SentLogRows("Once").size(), 1u);

    DrainQueue();
    EXPECT_EQ(smtp.Deliveries(), (std::map<uint32_t, int>{{number, 1}}));
    EXPECT_EQ(vd::test::SentLogRows("Once").size(), 1u) << "one delivery, one row";
    LDictation d(record.c_str());
    EXPECT_EQ(std::string(d.header.statusText), "Emailed");
    EXPECT_NE(d.header.sentTime, 0u);
    EXPECT_FALSE(SendingMarked(d));
    EXPECT_EQ(vd::test::ReadFileBytes(QueuePath()).size(), 0u);
}

// Killed after the FTP server took the dictation, while the typist's status
// files were being listed (the server sends the listing two bytes a second):
// the next start removes the built send file from the Send folder and makes
// the recipient's backup copy of it, and the server is sent nothing again.
TEST_F(SendKillTest, a_kill_after_an_ftp_delivery_is_finished_at_the_next_start_without_a_second_upload) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    vd::ftptest::FtpServerOptions options;
    options.writeLimit = 2;
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start(options));
    ASSERT_TRUE(vd::test::WriteFileBytes(server.root + "/s0000007-typist.sta", std::string(28, '\0')));
    const std::string backup = vd::test::MakeTempDir("backup");
    UseFtpRecipient(server.Host(), backup);
    const std::string record = MakeQueuedDictation("Delivered Once");
    LSendQueueRecord queued;
    LCopyToBuffer260(queued.path, record.c_str());
    ASSERT_TRUE(LOutboxAppend(QueuePath().c_str(), queued));
    const auto uploads = [&] {
        std::vector<std::string> names;
        for (const std::string& line : server.Commands())
            if (line.rfind("STOR ", 0) == 0) names.push_back(line.substr(5));
        return names;
    };
    {
        LChildProcess child;
        ASSERT_TRUE(StartChild(child, "queues_and_sends",
                               {"VD_SEND_KILL_FTP_HOST=" + server.Host(), "VD_SEND_KILL_BACKUP=" + backup}));
        ASSERT_TRUE(WaitFor(
            [&] { return server.Received("LIST") || server.Received("NLST") || server.Received("MLSD"); }, 60000));
        Kill(child);
    }
    // Delivered and marked so, still queued, its send file still beside it.
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(std::string(LDictation(record.c_str()).header.statusText), "Uploaded");
    const std::vector<std::string> built = Names(LGetSendFolder(), ".dct");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(Names(backup, ".dct").empty());
    EXPECT_EQ(vd::test::SentLogRows("Delivered Once").size(), 1u);

    DrainQueue();
    EXPECT_EQ(vd::test::SentLogRows("Delivered Once").size(), 1u) << "one delivery, one row";
    EXPECT_TRUE(Names(LGetSendFolder(), ".dct").empty());
    ASSERT_EQ(Names(backup, ".dct"), built);
    std::string remote = uploads()[0];
    remote.pop_back();  // uploaded under a temporary name ending in '_', then renamed
    EXPECT_EQ(vd::test::ReadFileBytes(backup + "/" + built[0]), vd::test::ReadFileBytes(server.root + "/" + remote));
    EXPECT_EQ(uploads().size(), 1u) << "sent a second time";
    LDictation d(record.c_str());
    EXPECT_EQ(std::string(d.header.statusText), "Uploaded");
    EXPECT_NE(d.header.sentTime, 0u);
    EXPECT_FALSE(SendingMarked(d));
    EXPECT_EQ(vd::test::ReadFileBytes(QueuePath()).size(), 0u);
}

// A folder send killed (under gdb) at each step after the copy into the
// typist's folder: while the typist's status files are read, and as the
// backup copy begins; its record queued, or only marked as sending. The
// typist's side has taken the delivered file away meanwhile: the next start
// makes the backup copy, removes the send file and copies nothing to the
// typist again.
TEST_F(SendKillTest, a_folder_send_killed_after_its_delivery_is_finished_at_the_next_start) {
    VD_REQUIRE_TOOLS("gdb");
    const struct {
        const char* step;
        int passes;
        bool queued;
    } cases[] = {
        {"send_job.cpp:LReadStatusFiles", 0, true},
        {"file_transfer.cpp:LCopyFileWithProgress", 1, true},
        {"file_transfer.cpp:LCopyFileWithProgress", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.queued ? ", queued" : ", marked as sending"));
        SetUp();
        const std::string typist = vd::test::MakeTempDir("typist");
        const std::string backup = vd::test::MakeTempDir("backup");
        ASSERT_TRUE(vd::test::WriteFileBytes(typist + "/s0000007-typist.sta", std::string(28, '\0')));
        UseFolderRecipient(typist, backup);
        const std::string record = MakeQueuedDictation("Copied Once");
        if (c.queued) {
            LSendQueueRecord queued;
            LCopyToBuffer260(queued.path, record.c_str());
            ASSERT_TRUE(LOutboxAppend(QueuePath().c_str(), queued));
        } else {
            ASSERT_TRUE(LIniSetString(LDictation(record.c_str()).datPath, "Delegate", "Sending", "true"));
        }
        std::string log;
        ASSERT_TRUE(vd::test::KillSelfChildAt(c.step, "SendKillChild.sends_to_a_folder",
                                              {"VD_SEND_KILL_DATA=" + data, "TMPDIR=" + childTemp,
                                               "VD_SEND_KILL_FOLDER=" + typist, "VD_SEND_KILL_RECORD=" + record,
                                               "VD_SEND_KILL_BACKUP=" + backup},
                                              &log, c.passes))
            << log;
        const std::vector<std::string> built = Names(LGetSendFolder(), ".dct");
        ASSERT_EQ(built.size(), 1u);
        ASSERT_EQ(Names(typist, ".dct"), built);
        const std::string delivered = vd::test::ReadFileBytes(typist + "/" + built[0]);
        ASSERT_EQ(unlink((typist + "/" + built[0]).c_str()), 0);
        EXPECT_TRUE(Names(backup, ".dct").empty());
        EXPECT_EQ(vd::test::SentLogRows("Copied Once").size(), 1u);

        DrainQueue();
        EXPECT_TRUE(Names(LGetSendFolder(), ".dct").empty());
        EXPECT_TRUE(Names(typist, ".dct").empty()) << "copied to the typist a second time";
        EXPECT_EQ(vd::test::SentLogRows("Copied Once").size(), 1u) << "one delivery, one row";
        ASSERT_EQ(Names(backup, ".dct"), built);
        EXPECT_EQ(vd::test::ReadFileBytes(backup + "/" + built[0]), delivered);
        LDictation d(record.c_str());
        EXPECT_EQ(std::string(d.header.statusText), "Copied into Folder");
        EXPECT_FALSE(SendingMarked(d));
    }
}

// A hundred kills at random moments while dictations are queued and sent to a
// slow server. Afterwards every dictation is delivered or back in the list,
// nothing is stranded in the Send folder, and no dictation whose delivery
// the program had recorded ("Emailed") reached the server again.
TEST_F(SendKillTest, a_hundred_kills_during_sends_strand_nothing_and_repeat_no_recorded_delivery) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    SlowSmtp smtp;
    ASSERT_TRUE(smtp.Start(0.05, 0.25));
    UseSmtpRecipient(smtp.Port());
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(0, 700);
    const std::string ready = childTemp + "/ready";
    // Deliveries of each dictation at the moment its delivery was first seen
    // recorded.
    std::map<uint32_t, int> recorded;
    for (int kills = 0; kills < 100; ++kills) {
        LChildProcess child;
        // Queues found unfinished start after start are not set aside here
        // (the start-up check has tests of its own): the sends go on.
        ASSERT_TRUE(StartChild(child, "queues_and_sends",
                               {"VD_SEND_KILL_NEW=1", "VD_SEND_KILL_SMTP_PORT=" + std::to_string(smtp.Port()),
                                "VD_SEND_KILL_FAIL_LIMIT=1000", "VD_SEND_KILL_READY=" + ready}));
        // The kill falls at a random moment of the sends, however long the
        // child took to start.
        if (!WaitFor([&] { return vd::test::Exists(ready); }, 30000)) {
            Kill(child);
            FAIL() << "waited 30 s for the child to be ready to send";
        }
        unlink(ready.c_str());
        LSleepMs(static_cast<uint32_t>(delayMs(random)));
        Kill(child);
        const std::map<uint32_t, int> delivered = smtp.Deliveries();
        for (const std::string& name : Names(LGetSendFolder(), ".ddf")) {
            LDictation d((std::string(LGetSendFolder()) + "/" + name).c_str());
            if (d.IsEmpty() || std::string(d.header.statusText) != "Emailed") continue;
            const auto found = delivered.find(d.header.fileNumber);
            ASSERT_NE(found, delivered.end()) << name << " reads \"Emailed\" but the server has nothing";
            recorded.emplace(d.header.fileNumber, found->second);
        }
    }

    LSettingsWrite("Settings", "FailCount", "1000");
    DrainQueue();
    const std::map<uint32_t, int> delivered = smtp.Deliveries();
    for (const auto& [number, count] : recorded)
        EXPECT_EQ(delivered.at(number), count) << "dictation " << number << " was delivered again";
    size_t inSend = 0, inCurrent = 0;
    for (const std::string& name : Names(LGetSendFolder(), ".ddf")) {
        LDictation d((std::string(LGetSendFolder()) + "/" + name).c_str());
        ASSERT_FALSE(d.IsEmpty()) << name;
        EXPECT_EQ(std::string(d.header.statusText), "Emailed") << name << " is stranded in the Send folder";
        EXPECT_FALSE(SendingMarked(d)) << name;
        EXPECT_GE(delivered.count(d.header.fileNumber), 1u) << name;
        ++inSend;
    }
    for (const std::string& name : Names(LGetCurrentFolder(), ".ddf")) {
        LDictation d((std::string(LGetCurrentFolder()) + "/" + name).c_str());
        EXPECT_FALSE(SendingMarked(d)) << name;
        ++inCurrent;
    }
    EXPECT_EQ(vd::test::ReadFileBytes(QueuePath()).size(), 0u);
    EXPECT_GT(inSend, 20u);
    // A row follows each message the server accepted, and comes before the
    // mark of each delivery the program recorded: no row without its message,
    // no recorded delivery without its row.
    const size_t rows = vd::test::SentLogRows("Queued").size();
    EXPECT_LE(rows, smtp.MessageCount());
    EXPECT_GE(rows, inSend);
    std::printf("[          ] %zu sent, %zu in the list, %zu messages for %zu dictations, %zu recorded\n", inSend,
                inCurrent, smtp.MessageCount(), delivered.size(), recorded.size());
}

// A recording killed part-way: the next start takes its duration from the
// audio on disk, as sox measures it.
TEST_F(SendKillTest, a_recording_killed_part_way_gets_the_duration_of_its_audio) {
    VD_REQUIRE_TOOLS("sox");
    LChildProcess child;
    ASSERT_TRUE(StartChild(child, "records_until_killed"));
    std::string audio;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> names = Names(LGetCurrentFolder(), ".dau");
            if (names.size() != 1) return false;
            audio = std::string(LGetCurrentFolder()) + "/" + names[0];
            struct stat st = {};
            return stat(audio.c_str(), &st) == 0 && st.st_size >= 3 * 2 * 22050;
        },
        60000));
    Kill(child);
    const std::vector<std::string> records = Names(LGetCurrentFolder(), ".ddf");
    ASSERT_EQ(records.size(), 1u);
    const std::string record = std::string(LGetCurrentFolder()) + "/" + records[0];
    ASSERT_EQ(LDictation(record.c_str()).header.duration, 0u);

    EXPECT_EQ(LUpdateDurationsFromAudio(LGetCurrentFolder()), 1);
    const auto stat = vd::test::RunTool(
        {"sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", audio, "-n", "stat"});
    ASSERT_EQ(stat.exitCode, 0) << stat.err;
    const size_t at = stat.err.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << stat.err;
    const double seconds = std::strtod(stat.err.c_str() + at + 17, nullptr);
    EXPECT_GE(seconds, 3.0);
    EXPECT_EQ(LDictation(record.c_str()).header.duration, static_cast<uint32_t>(seconds));
    EXPECT_EQ(LUpdateDurationsFromAudio(LGetCurrentFolder()), 0);
}

// The typist's folder is shared: a FIFO and a link planted under status file
// names neither hang the send nor lead it to another file.
TEST_F(SendKillTest, a_fifo_and_a_link_planted_as_status_files_neither_hang_nor_are_followed) {
    const std::string shared = vd::test::MakeTempDir("typist");
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string earlier = MakeQueuedDictation("Earlier");
    const std::string record = MakeQueuedDictation("Now");
    const uint32_t earlierNumber = LDictation(earlier.c_str()).header.fileNumber;
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;
    // Status files as the typist's side writes them (Python's struct).
    const std::string elsewhere = vd::test::MakeTempDir("elsewhere");
    const auto written = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import struct, sys\n"
         "def status(path, number, text):\n"
         "    open(path, 'wb').write(struct.pack('<I', 1) + struct.pack('<I16sI', number, text, 2000000000))\n"
         "status(sys.argv[1], int(sys.argv[2]), b'Typed')\n"
         "status(sys.argv[3], int(sys.argv[4]), b'Linked')\n",
         shared + "/s0000007-real.sta", std::to_string(earlierNumber), elsewhere + "/target.sta",
         std::to_string(number)});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    ASSERT_EQ(mkfifo((shared + "/s0000007-fifo.sta").c_str(), 0666), 0);
    ASSERT_EQ(symlink((elsewhere + "/target.sta").c_str(), (shared + "/s0000007-link.sta").c_str()), 0);

    LChildProcess child;
    ASSERT_TRUE(
        StartChild(child, "sends_to_a_folder", {"VD_SEND_KILL_FOLDER=" + shared, "VD_SEND_KILL_RECORD=" + record}));
    const bool ended = child.Wait(nullptr, 60000) == 0;
    if (!ended) Kill(child);
    ASSERT_TRUE(ended) << "the send hung on the planted status files";
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_TRUE(vd::test::Exists(shared + "/7-" + std::to_string(number) + " Now.dct"));
    EXPECT_EQ(std::string(LDictation(record.c_str()).header.statusText), "Copied into Folder");
    EXPECT_EQ(std::string(LDictation(earlier.c_str()).header.statusText), "Typed");
}

}  // namespace
