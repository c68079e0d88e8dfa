// The hosted-server jobs against our stand-in server on 127.0.0.1
// (tests/net/data/hosted_server_fixture.py): a queued send through the send
// job, a cancelled upload, the recall, the recovery (killed under gdb at
// its steps too) and the status refresh.
#include "dictation/sending/hosted_server_jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recover_job.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "net/hosted_server_setup.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/net/hosted_server_test_support.h"
#include "tests/support/child_test.h"

namespace {

using vd::nettest::RecordingTask;

std::string Md5Of(const std::string& path) {
    const auto r = vd::test::RunTool({"md5sum", path});
    return r.out.substr(0, 32);
}

std::string DelegateValue(const std::string& record, const char* name) {
    LDictation d(record.c_str());
    char value[260] = {};
    LIniGetString(d.datPath, "Delegate", name, "", value);
    return value;
}

// Recipient 1 on the fixture's server, as its user.
void UseHostedRecipient() {
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("Registration", "Name", "Dr Test");
    LRecipientAdd(0);
    LSettingsWrite("SendTo1", "SendMethod", "5");
    LSettingsWrite("SendTo1", kLDelegateAddressSetting, "127.0.0.1");
    LSettingsWrite("SendTo1", kLDelegateEmailSetting, vd::hostedtest::kEmail);
    LSettingsWriteObscured("SendTo1", kLDelegatePasswordSetting, vd::hostedtest::kPassword);
}

void UseServer(int port) {
    LSettingsWrite("SendTo1", kLDelegatePortSetting, std::to_string(port).c_str());
}

class HostedJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataFolder = vd::test::UseFreshDataFolder();
        UseHostedRecipient();
    }

    // A half-second dictation for recipient 1 with one attachment, queued in
    // the Send folder as the outbox leaves it; its record path.
    std::string MakeQueued(const char* name, const std::string& attachment) {
        LDictation d;
        EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
        d.header.recipient = 0;
        d.header.priority = 80;
        {
            LSoundSink sink;
            EXPECT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
            std::vector<int32_t> samples(11025);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (i / 20) % 2 ? 6000 : -6000;
            sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        }
        d.UpdateDuration();
        d.SetName(name);
        if (!attachment.empty()) {
            EXPECT_TRUE(d.AddAttachment(attachment.c_str())) << d.Result().Text();
        }
        EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
        LIniSetString(d.datPath, "Delegate", "Sending", "true");
        LIniFlushFile(d.datPath);
        return d.recordPath;
    }

    // An uploaded dictation, with its send's record in the outbox as a sent
    // one leaves it; its record path.
    std::string MakeUploaded(const char* name) {
        const std::string record = MakeQueued(name, "");
        LSendQueueRecord sent;
        LCopyToBuffer260(sent.path, record.c_str());
        EXPECT_TRUE(LOutboxAppend(Queue().c_str(), sent));
        EXPECT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
        EXPECT_TRUE(LDelegateIsValidId(DelegateValue(record, "RecordingID").c_str()));
        return record;
    }
    static std::string Queue() { return std::string(LGetSendFolder()) + "/" + kLOutboxFileName; }
    static std::vector<LSendQueueRecord> Queued() {
        LVector<LSendQueueRecord> records;
        LOutboxRead(Queue().c_str(), records);
        return std::vector<LSendQueueRecord>(records.begin(), records.end());
    }
    // Starts the outbox as the program does and lets its worker send what
    // waits.
    static void StartAndDrainOutbox() {
        LSendQueueThread worker;
        worker.Start(Queue().c_str(), LSendQueueThread::kStopOnCancel, true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker.IsBusy() && std::chrono::steady_clock::now() < end)
            usleep(20000);
        EXPECT_FALSE(worker.IsBusy());
    }
    static std::string InCurrent(const std::string& record) {
        return std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
    }

    std::string dataFolder;
    RecordingTask task;
};

TEST(TranscriptStatusText, names_known_codes_and_flags_others) {
    const std::vector<std::pair<int, std::string>> cases = {{0, "Unassigned"},     {1, "Assigned"},
                                                            {2, "Transcribing"},   {3, "Finished"},
                                                            {4, "Invalid status"}, {-1, "Invalid status"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(LTranscriptStatusText(code), text) << code;
}

TEST_F(HostedJobsTest, queued_send_uploads_container_and_attachment_and_stores_the_recording_id) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    UseServer(server.Port());
    const std::string attachment = vd::test::MakeTempDir("att") + "/memo.txt";
    ASSERT_TRUE(vd::test::WriteFileBytes(attachment, "Please send the letter today.\n"));
    const std::string record = MakeQueued("Letter To Jones", attachment);
    const std::string backup = vd::test::MakeTempDir("backup");
    LSettingsWrite("SendTo1", "Backup", "1");
    LSettingsWrite("SendTo1", "BackupFolder", backup.c_str());

    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();

    const auto log = server.Log(4);
    QJsonObject create;
    for (const QJsonObject& entry : log)
        if (entry.value("path").toString() == "/sdk-dict-create") create = entry;
    ASSERT_FALSE(create.isEmpty()) << server.Errors(4);
    EXPECT_EQ(server.Errors(4), "");
    const QJsonArray parts = create.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("name").toString().toStdString(), "Letter To Jones.dct");
    EXPECT_EQ(parts[1].toObject().value("name").toString().toStdString(), "memo.txt");
    for (const auto& part : parts)
        EXPECT_TRUE(part.toObject().value("md5ok").toBool());
    EXPECT_EQ(parts[1].toObject().value("received_md5").toString().toStdString(), Md5Of(attachment));

    // What the server stored is a container our reader opens.
    const std::string recording = create.value("recording").toString().toStdString();
    const std::string stored = server.store + "/" + recording + ".0";
    LDctReadInfo info;
    std::string messages;
    EXPECT_EQ(vd::test::LoadDctWithOurReader(stored, info, messages), 0) << messages;
    EXPECT_STREQ(info.name, "Letter To Jones");
    // The backup copy is the uploaded container.
    EXPECT_EQ(Md5Of(backup + "/Letter To Jones.dct"),
              parts[0].toObject().value("received_md5").toString().toStdString());

    EXPECT_EQ(DelegateValue(record, "RecordingID"), recording);
    EXPECT_EQ(DelegateValue(record, "Sending"), "false");
    EXPECT_NE(LDictation(record.c_str()).header.sentTime, 0u);
    // The private upload file is gone.
    char caches[260];
    LGetCachesFolder(caches);
    EXPECT_EQ(vd::test::RunTool({"find", caches, "-name", "0??????"}).out, "");

    // The status refresh finds the new recording unassigned; the recall
    // deletes it and forgets its id.
    ASSERT_EQ(LUpdateStatusFromServer(task, "SendTo1"), 0) << task.AllMessages();
    EXPECT_STREQ(LDictation(record.c_str()).header.statusText, "Unassigned");
    EXPECT_EQ(DelegateValue(record, "TranscriptStatus"), "Unassigned");
    LDictation d(record.c_str());
    ASSERT_EQ(LRecallDictation(task, d), 0) << LFailureText();
    EXPECT_EQ(DelegateValue(record, "RecordingID"), "0");
    ASSERT_EQ(LUpdateStatusFromServer(task, "SendTo1"), 0);
    EXPECT_STREQ(LDictation(record.c_str()).header.statusText, "Invalid ID");
}

TEST_F(HostedJobsTest, cancel_mid_upload_leaves_the_dictation_queued_and_unsent) {
    // A server that takes the request and then says nothing.
    vd::hostedtest::ScriptedPeer peer({vd::hostedtest::Pause(8000)});
    UseServer(peer.Port());
    const std::string record = MakeQueued("Held Letter", "");
    std::thread canceller([&] {
        usleep(700000);
        task.cancelled.store(true);
    });
    const int result = LSendDictation(task, record.c_str());
    canceller.join();
    EXPECT_EQ(result, 1) << task.AllMessages();
    LDictation d(record.c_str());
    EXPECT_FALSE(d.IsEmpty());  // still in the Send folder
    EXPECT_EQ(d.header.sentTime, 0u);
    EXPECT_EQ(DelegateValue(record, "Sending"), "true");
    EXPECT_TRUE(task.messages.empty()) << task.AllMessages();
}

// Once the server has given the recording its id the dictation is
// delivered: a log-off that fails or is cancelled does not send it back to
// the list to be uploaded a second time, and a run killed from then on finds
// the delivery mark and does not upload it again.
TEST_F(HostedJobsTest, a_log_off_that_fails_after_the_upload_leaves_the_dictation_sent) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start({"--fault", "close-on-logoff"}));
    UseServer(server.Port());
    const std::string record = MakeQueued("Accepted Letter", "");

    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    EXPECT_TRUE(task.messages.empty()) << task.AllMessages();

    int creates = 0;
    std::string recording;
    for (const QJsonObject& entry : server.Log(4))
        if (entry.value("path").toString() == "/sdk-dict-create") {
            ++creates;
            recording = entry.value("recording").toString().toStdString();
        }
    EXPECT_EQ(creates, 1);
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(DelegateValue(record, "RecordingID"), recording);
    LDictation d(record.c_str());
    ASSERT_FALSE(d.IsEmpty()) << "the dictation left the Send folder";
    EXPECT_NE(d.header.sentTime, 0u);
    EXPECT_EQ(DelegateValue(record, "Sending"), "false");
    // What the outbox worker of the next run checks first.
    EXPECT_TRUE(LSendFinishDelivered(task, d));
}

TEST_F(HostedJobsTest, server_down_fails_and_returns_the_dictation_to_current) {
    UseServer(1);  // nothing listens there
    const std::string record = MakeQueued("Lost Letter", "");
    EXPECT_EQ(LSendDictation(task, record.c_str()), 2);
    EXPECT_FALSE(task.messages.empty());
    const std::string moved = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
    EXPECT_STREQ(LDictation(moved.c_str()).header.name, "Lost Letter");
    EXPECT_EQ(LDictation(moved.c_str()).header.sentTime, 0u);
}

TEST_F(HostedJobsTest, finished_transcript_sets_the_status_and_downloads_under_a_safe_name) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start({"--transcript-name", "../../x"}));
    UseServer(server.Port());
    const std::string record = MakeQueued("Finished Letter", "");
    {
        LDictation d(record.c_str());
        LIniSetString(d.datPath, "Delegate", "Sending", "false");
        d.SetRecordingId("RECORDING0000001");
    }

    // Every used recipient in turn; the fixture's recording is finished.
    ASSERT_EQ(LUpdateDictationStatuses(task), 0) << task.AllMessages();
    EXPECT_STREQ(LDictation(record.c_str()).header.statusText, "Finished");

    LDictation d(record.c_str());
    ASSERT_EQ(LDownloadTranscript(task, d), 0) << task.AllMessages();
    LDictation back(record.c_str());
    ASSERT_EQ(back.attachments.GetCount(), 1u);
    const std::string kept = back.attachments.Head()->path;
    char own[260];
    ASSERT_TRUE(LMakeAppDataSubfolder("Current", own));
    EXPECT_EQ(kept.substr(0, kept.rfind('/')), own);
    const std::string name = kept.substr(kept.rfind('/') + 1);
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name[0], '.');
    EXPECT_EQ(vd::test::ReadFileBytes(kept), "{\\rtf1 Dear Sir,\\par}");
    // Nothing was written two folders up.
    const std::string up = std::string(own) + "/../../x";
    EXPECT_FALSE(vd::test::Exists(up));
}

TEST_F(HostedJobsTest, priority_and_notes_become_the_servers_priority_tags_and_notes) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    UseServer(server.Port());
    struct Case {
        int priority;
        const char* notes;
        const char* priority_sent;
        const char* tag;  // "label=value", or "" for none
        const char* notes_sent;
    };
    const Case cases[] = {
        {24, "<a>x</a>\nHello", "Low", "a=x", "Hello"},
        {25, "Plain notes & more <", "Normal", "", "Plain notes & more <"},
        {75, "", "Normal", "", ""},
        {76, "<ward>7</ward><bed>12</bed>\r\nSee me", "High", "bed=12", "See me"},
    };
    size_t connections = 0;
    for (const Case& c : cases) {
        LDictation d(MakeQueued("Tagged", "").c_str());
        d.header.priority = static_cast<uint8_t>(c.priority);
        d.notes.Assign(c.notes);
        ASSERT_TRUE(d.Save()) << d.Result().Text();
        ASSERT_EQ(LUploadDictation(task, d, "SendTo1"), 0) << task.AllMessages();
        connections += 4;
        const auto log = server.Log(connections);
        QJsonObject params;
        for (const QJsonObject& entry : log)
            if (entry.value("path").toString() == "/sdk-dict-create") params = entry.value("params").toObject();
        EXPECT_EQ(params.value("priority").toString().toStdString(), c.priority_sent) << c.priority;
        EXPECT_EQ(params.value("notes").toString().toStdString(), c.notes_sent) << c.priority;
        std::string lastTag;
        for (int n = 0; params.contains(QString("taglabel%1").arg(n)); ++n)
            lastTag = params.value(QString("taglabel%1").arg(n)).toString().toStdString() + "=" +
                      params.value(QString("tagvalue%1").arg(n)).toString().toStdString();
        EXPECT_EQ(lastTag, c.tag) << c.priority;
    }
    EXPECT_EQ(server.Errors(connections), "");
}

TEST_F(HostedJobsTest, recovering_an_uploaded_dictation_deletes_the_recording_and_brings_it_back) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    UseServer(server.Port());
    const std::string record = MakeQueued("Recalled", "");
    const std::string queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    LSendQueueRecord sent;
    LCopyToBuffer260(sent.path, record.c_str());
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), sent));
    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    ASSERT_TRUE(LDelegateIsValidId(DelegateValue(record, "RecordingID").c_str()));

    LDictation d(record.c_str());
    LRecoverRequest request;
    request.dictation = &d;
    request.queuePath = queue.c_str();
    ASSERT_EQ(LRecoverDictation(task, request), 0) << task.AllMessages();
    const std::string back = std::string(LGetCurrentFolder()) + record.substr(record.rfind('/'));
    EXPECT_EQ(DelegateValue(back, "RecordingID"), "0");
    LVector<LSendQueueRecord> records;
    LOutboxRead(queue.c_str(), records);
    EXPECT_TRUE(records.IsEmpty());  // no cancel request: the server's copy is gone already
    const auto log = server.Log(7);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[5].value("path").toString().toStdString(), "/sdk-dict-delete");
    EXPECT_EQ(server.Errors(7), "");
}

// A server that cannot be reached once the dictation is back: it stays in
// Current, keeps its recording id, and the user is told that the typist may
// still have it; the outbox asks the server again once it is back.
TEST_F(HostedJobsTest, a_recovery_the_server_cannot_hear_of_leaves_the_dictation_back_and_says_so) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    UseServer(server.Port());
    const std::string record = MakeUploaded("Unheard");
    const std::string id = DelegateValue(record, "RecordingID");
    UseServer(1);  // nothing listens there
    const std::string queue = Queue();
    {
        LDictation d(record.c_str());
        LRecoverRequest request;
        request.dictation = &d;
        request.queuePath = queue.c_str();
        EXPECT_EQ(LRecoverDictation(task, request), 2);
    }
    EXPECT_NE(task.AllMessages().find("\"Unheard\" is back in the Current folder, but the Vantrel Delegate server "
                                      "could not be told to remove it: the typist may still have it."),
              std::string::npos)
        << task.AllMessages();
    EXPECT_STREQ(LDictation(InCurrent(record).c_str()).header.name, "Unheard");
    EXPECT_FALSE(vd::test::Exists(record));
    EXPECT_EQ(DelegateValue(InCurrent(record), "RecordingID"), id);
    ASSERT_EQ(Queued().size(), 1u);
    EXPECT_FALSE(Queued()[0].IsPathForm());

    UseServer(server.Port());
    StartAndDrainOutbox();
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(DelegateValue(InCurrent(record), "RecordingID"), "0");
    LDictation d(InCurrent(record).c_str());
    EXPECT_FALSE(LOwesServerRecall(d.datPath));
}

// The recovery of a child process, killed by gdb as it enters one step.
VD_CHILD_TEST(HostedRecoverKillChild, recovers, std::getenv("VD_HOSTED_KILL_RECORD") != nullptr) {
    LSettingsWrite("Settings", "WorkingDataFolder", std::getenv("VD_HOSTED_KILL_DATA"));
    LSetUpWorkingFoldersAgainForTesting();
    UseHostedRecipient();
    UseServer(std::atoi(std::getenv("VD_HOSTED_KILL_PORT")));
    LDictation d(std::getenv("VD_HOSTED_KILL_RECORD"));
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    LRecoverRequest request;
    request.dictation = &d;
    request.queuePath = std::getenv("VD_HOSTED_KILL_QUEUE");
    RecordingTask task;
    EXPECT_EQ(LRecoverDictation(task, request), 0) << task.AllMessages();
}

// The server hears of the recovery only once the dictation is back in
// Current: killed as it moves, or as it is about to tell the server, the
// recovery leaves the dictation whole in one folder and its recording on the
// server. Back in Current, the next start has the server told; still in the
// Send folder, nothing is owed (a recall afterwards still finds the
// recording).
TEST_F(HostedJobsTest, a_recovery_killed_before_the_server_is_told_leaves_the_recording_on_the_server) {
    VD_REQUIRE_TOOLS("gdb");
    const struct {
        const char* step;
        bool backInCurrent;
    } cases[] = {
        {"LDictation::MoveToFolder", false},
        {"LRecallDictation", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        SetUp();
        vd::hostedtest::Fixture server;
        ASSERT_TRUE(server.Start());
        UseServer(server.Port());
        const std::string record = MakeUploaded("Killed Recall");
        std::string log;
        ASSERT_TRUE(vd::test::KillSelfChildAt(
            c.step, "HostedRecoverKillChild.recovers",
            {"VD_HOSTED_KILL_RECORD=" + record, "VD_HOSTED_KILL_DATA=" + std::string(LGetWorkingDataFolder()),
             "VD_HOSTED_KILL_QUEUE=" + Queue(), "VD_HOSTED_KILL_PORT=" + std::to_string(server.Port()),
             "TMPDIR=" + vd::test::MakeTempDir("child")},
            &log))
            << log;
        const std::string where = c.backInCurrent ? InCurrent(record) : record;
        LDictation d(where.c_str());
        ASSERT_FALSE(d.IsEmpty()) << where << ": " << d.Result().Text();
        EXPECT_STREQ(d.header.name, "Killed Recall");
        EXPECT_FALSE(vd::test::Exists(c.backInCurrent ? record : InCurrent(record)));
        EXPECT_TRUE(LDelegateIsValidId(DelegateValue(where, "RecordingID").c_str()));

        StartAndDrainOutbox();
        EXPECT_TRUE(Queued().empty());
        EXPECT_FALSE(LOwesServerRecall(d.datPath));
        if (c.backInCurrent)
            EXPECT_EQ(DelegateValue(where, "RecordingID"), "0");
        else
            EXPECT_EQ(LRecallDictation(task, d), 0) << LFailureText();
    }
}

}  // namespace
