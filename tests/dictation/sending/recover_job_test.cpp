// Recovering a sent dictation: its cancel-and-recover requests go through
// the outbox worker to an SMTP server on 127.0.0.1 (aiosmtpd, the mail
// tests' smtp_server.py), and stay queued while the server is down. They are
// queued only once the dictation is back in Current: a recovery whose move
// fails, or that is killed (under gdb) before its move, asks for nothing; one
// killed after its move has them queued at the next start, once.
#include "dictation/sending/recover_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dictation/sending/cancel_recover_request.h"
#include "dictation/data_folders.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/stranded_sends.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/net/mail_test_support.h"
#include "tests/support/child_test.h"

namespace {

using vd::nettest::RecordingTask;

std::string SubjectOf(const std::string& eml) {
    return vd::nettest::Text(vd::nettest::ParseMail(eml), "subject");
}

class RecoverJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::UseFreshDataFolder();
        vd::nettest::UseOwnSmtpClientAsDrTest();
        LSettingsWrite("SendTo1", "IsUsed", "1");
        LSettingsWrite("SendTo1", "SendMethod", "0");
        LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
        queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    }

    // A dictation sent in two parts (file numbers 501 and 502); its record.
    std::string MakeSentInTwo() {
        LDictation d;
        EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
        d.header.recipient = 0;
        d.SetName("Split Letter");
        EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
        d.WriteSplitSegments(501);
        d.WriteSplitSegments(502);
        LIniFlushFile(d.datPath);
        LSendQueueRecord sent;
        LCopyToBuffer260(sent.path, d.recordPath);
        EXPECT_TRUE(LOutboxAppend(queue.c_str(), sent));
        return d.recordPath;
    }

    // The cancel requests queued (numeric records).
    size_t CancelRequests() {
        size_t count = 0;
        for (const LSendQueueRecord& record : Queued())
            count += record.IsPathForm() ? 0 : 1;
        return count;
    }

    std::vector<LSendQueueRecord> Queued() {
        LVector<LSendQueueRecord> records;
        LOutboxRead(queue.c_str(), records);
        std::vector<LSendQueueRecord> out;
        for (std::size_t i = 0; i < records.GetCount(); ++i)
            out.push_back(records[i]);
        return out;
    }

    void Drain() {
        LSendQueueThread worker;
        worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker.IsBusy() && std::chrono::steady_clock::now() < end)
            usleep(20000);
        EXPECT_FALSE(worker.IsBusy());
    }

    // Recovers the dictation; the two cancel requests replace its record.
    void Recover(const std::string& record) {
        LDictation d(record.c_str());
        LRecoverRequest request;
        request.dictation = &d;
        request.queuePath = queue.c_str();
        ASSERT_EQ(LRecoverDictation(task, request), 0) << task.AllMessages();
        const std::string back = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
        EXPECT_STREQ(LDictation(back.c_str()).header.name, "Split Letter");
        ExpectTheTwoRequests();
    }

    // The outbox holds the two cancel requests of the split dictation, and
    // nothing else.
    void ExpectTheTwoRequests() {
        const auto records = Queued();
        ASSERT_EQ(records.size(), 2u);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_FALSE(records[k].IsPathForm());
            EXPECT_EQ(records[k].fileNumber, 501 + k);
            EXPECT_EQ(records[k].partIndex, k);
            EXPECT_EQ(records[k].partCount, 2u);
            EXPECT_EQ(records[k].userId, 7u);
        }
    }

    std::string queue;
    RecordingTask task;
};

TEST_F(RecoverJobTest, split_dictation_sends_one_notice_per_part_each_with_a_request_container) {
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    LSettingsWrite("Email", "SMTPUserName", "typist");
    LSettingsWrite("Email", "SMTPAuthOn", "1");
    LSettingsWriteObscured("Email", "SMTPPassword", "s3cret!pw");
    Recover(MakeSentInTwo());
    Drain();
    EXPECT_TRUE(Queued().empty());
    ASSERT_TRUE(smtp.HasMessage(1)) << smtp.Commands();
    const std::string dir = vd::test::MakeTempDir("notice");
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(SubjectOf(smtp.Message(k)), "Dictation Cancel and Recover Notice " + std::to_string(k + 1) + " / 2");
        const std::string file = dir + "/" + std::to_string(k) + ".dct";
        EXPECT_EQ(vd::nettest::SaveAttachment(smtp.Message(k), file), "dcan7-" + std::to_string(501 + k) + ".dct");
        LDctReadInfo info;
        std::string messages;
        ASSERT_EQ(vd::test::LoadDctWithOurReader(file, info, messages), 0) << messages;
        EXPECT_EQ(info.requestOnly, 1);
        EXPECT_EQ(info.userId, 7u);
        EXPECT_EQ(info.fileNumber, 501u + k);
    }
}

TEST_F(RecoverJobTest, notices_stay_queued_while_the_mail_server_is_down) {
    LSettingsWrite("Email", "MailSMTPHost", "localhost:1");
    Recover(MakeSentInTwo());
    Drain();
    EXPECT_EQ(Queued().size(), 2u);
}

// Another dictation of the same file name in Current: the recovery cannot
// move it back, so the typist's side must not be asked to drop it, and it
// keeps the numbers the typist knows it by.
TEST_F(RecoverJobTest, a_recovery_that_cannot_move_the_dictation_back_asks_the_typist_for_nothing) {
    const std::string record = MakeSentInTwo();
    const std::string clash = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
    ASSERT_TRUE(vd::test::WriteFileBytes(clash, "someone else's dictation"));
    const uint32_t number = LDictation(record.c_str()).header.fileNumber;
    {
        LDictation d(record.c_str());
        LRecoverRequest request;
        request.dictation = &d;
        request.queuePath = queue.c_str();
        EXPECT_EQ(LRecoverDictation(task, request), 2);
    }
    EXPECT_NE(task.AllMessages().find("Error moving dictation to the Current folder."), std::string::npos)
        << task.AllMessages();
    EXPECT_EQ(CancelRequests(), 0u);
    ASSERT_EQ(Queued().size(), 1u);
    EXPECT_EQ(std::string(Queued()[0].path), record);
    LDictation d(record.c_str());
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    EXPECT_EQ(d.header.fileNumber, number);
    LVector<uint32_t> parts;
    d.ReadSplitSegments(parts);
    EXPECT_EQ(parts.GetCount(), 2u);
    EXPECT_EQ(vd::test::ReadFileBytes(clash), "someone else's dictation");
}

// The recovery of a child process, killed by gdb as it enters one step.
VD_CHILD_TEST(RecoverKillChild, recovers, std::getenv("VD_RECOVER_KILL_RECORD") != nullptr) {
    LSettingsWrite("Settings", "WorkingDataFolder", std::getenv("VD_RECOVER_KILL_DATA"));
    LSetUpWorkingFoldersAgainForTesting();
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("SendTo1", "IsUsed", "1");
    LSettingsWrite("SendTo1", "SendMethod", "0");
    LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
    LDictation d(std::getenv("VD_RECOVER_KILL_RECORD"));
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    LRecoverRequest request;
    request.dictation = &d;
    request.queuePath = std::getenv("VD_RECOVER_KILL_QUEUE");
    RecordingTask task;
    EXPECT_EQ(LRecoverDictation(task, request), 0) << task.AllMessages();
}

// Killed before its move, the recovery leaves the dictation whole in the
// Send folder and the typist is never asked to drop it, not even once the
// dictation is later back in Current. Killed after the move, the dictation
// is whole in Current and the next start (run twice here) queues exactly
// the requests the whole recovery would have queued, once.
TEST_F(RecoverJobTest, a_recovery_killed_at_each_step_has_the_typist_told_once_and_only_once_it_is_back) {
    VD_REQUIRE_TOOLS("gdb");
    const struct {
        const char* step;
        int passes;
        bool backInCurrent;
        size_t queuedAtKill;
    } cases[] = {
        {"LDictation::MoveToFolder", 0, false, 0},
        {"outbox.cpp:LOutboxAppend", 0, true, 0},
        {"outbox.cpp:LOutboxAppend", 1, true, 1},
        {"LOutboxRemoveMatching", 0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " pass " + std::to_string(c.passes));
        SetUp();
        const std::string record = MakeSentInTwo();
        const std::string back = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
        std::string log;
        ASSERT_TRUE(vd::test::KillSelfChildAt(
            c.step, "RecoverKillChild.recovers",
            {"VD_RECOVER_KILL_RECORD=" + record, "VD_RECOVER_KILL_DATA=" + std::string(LGetWorkingDataFolder()),
             "VD_RECOVER_KILL_QUEUE=" + queue, "TMPDIR=" + vd::test::MakeTempDir("child")},
            &log, c.passes))
            << log;
        EXPECT_EQ(CancelRequests(), c.queuedAtKill);
        const std::string& where = c.backInCurrent ? back : record;
        LDictation d(where.c_str());
        ASSERT_FALSE(d.IsEmpty()) << where << ": " << d.Result().Text();
        EXPECT_STREQ(d.header.name, "Split Letter");
        EXPECT_FALSE(vd::test::Exists(c.backInCurrent ? record : back));

        for (int start = 0; start < 2; ++start)
            LRequeueStrandedSends(queue.c_str(), true);
        if (c.backInCurrent) {
            ExpectTheTwoRequests();
            continue;
        }
        EXPECT_EQ(CancelRequests(), 0u);
        ASSERT_TRUE(d.MoveToFolder(LGetCurrentFolder())) << d.Result().Text();
        LRequeueStrandedSends(queue.c_str(), true);
        EXPECT_EQ(CancelRequests(), 0u);
    }
}

// Killed once its requests were queued and before it noted that, the
// recovery still owes them; the worker of the next run that sends them
// first settles what is owed, so a run that ends after the sending does not
// have the typist asked twice.
TEST_F(RecoverJobTest, cancel_requests_sent_before_the_recovery_noted_them_are_not_queued_again) {
    VD_REQUIRE_TOOLS("gdb");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    const std::string record = MakeSentInTwo();
    std::string log;
    ASSERT_TRUE(vd::test::KillSelfChildAt(
        "LOutboxRemoveMatching", "RecoverKillChild.recovers",
        {"VD_RECOVER_KILL_RECORD=" + record, "VD_RECOVER_KILL_DATA=" + std::string(LGetWorkingDataFolder()),
         "VD_RECOVER_KILL_QUEUE=" + queue, "TMPDIR=" + vd::test::MakeTempDir("child")},
        &log))
        << log;
    // What the worker does with each, the run ending before a start-up.
    for (const LSendQueueRecord& request : Queued()) {
        if (request.IsPathForm()) continue;
        ASSERT_EQ(LSendCancelRecoverRequest(task, request.recipient, request.userId, request.fileNumber,
                                            request.partIndex, request.partCount),
                  0)
            << task.AllMessages();
        ASSERT_TRUE(LOutboxTakeOff(queue.c_str(), request));
    }
    ASSERT_TRUE(smtp.HasMessage(1)) << smtp.Commands();
    LRequeueStrandedSends(queue.c_str(), true);
    EXPECT_EQ(CancelRequests(), 0u);
}

TEST_F(RecoverJobTest, wav_recipient_gets_no_request) {
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    EXPECT_EQ(LSendCancelRecoverRequest(task, 0, 7, 501, 0, 0), 0);
    EXPECT_TRUE(task.messages.empty());
}

}  // namespace
