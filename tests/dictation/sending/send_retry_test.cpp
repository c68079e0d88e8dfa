// A failed send leaves nothing behind that stops the next one: sent again
// with the peer up, the dictation is delivered, in the same run and after a
// restart, by mail, FTP and folder; a dictation edited in the middle (two
// cuts of one segment file) reaches the typist as sox decodes its source
// without the deleted stretch. The day's sent log has one row per delivery,
// at its time, and none for a send that failed, by every way of sending. A
// key/value file is never made for a dictation whose record is not in that
// folder, and the start-up removes the stray ones an earlier run left, and
// nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/sending_dictation.h"
#include "dictation/sending/stranded_sends.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "net/hosted_server_settings.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/net/hosted_server_test_support.h"
#include "tests/net/mail_test_support.h"
#include "tests/support/test_support.h"

namespace {

using vd::nettest::RecordingTask;
using vd::test::Exists;
using vd::test::LogLines;
using vd::test::MakeRecordedDictation;

std::vector<std::string> FilesIn(const std::string& folder) {
    const auto r = vd::test::RunTool({"ls", "-A", folder});
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(r.out.substr(at, end - at));
    return names;
}

std::string Title(const std::string& record) {
    char title[kLPathSize];
    LPathGetTitle(title, record.c_str());
    return title;
}

std::string InFolder(const std::string& folder, const std::string& record, const char* extension) {
    return folder + "/" + Title(record) + extension;
}

// The files of the dictation's title in the folder ("<n>.ddf", "<n>.dat",
// "<n>_<id>.dau").
std::vector<std::string> FilesOfTitle(const std::string& folder, const std::string& record) {
    std::vector<std::string> found;
    const std::string title = Title(record);
    for (const auto& name : FilesIn(folder))
        if (name.rfind(title + ".", 0) == 0 || name.rfind(title + "_", 0) == 0) found.push_back(name);
    return found;
}

// The key/value file as Python's configparser reads it: "section/key=value"
// lines, or "unreadable".
std::string ReadKeysWithPython(const std::string& path) {
    const auto r = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                      "import configparser, sys\n"
                                      "c = configparser.RawConfigParser()\n"
                                      "c.optionxform = str\n"
                                      "c.read(sys.argv[1])\n"
                                      "for s in c.sections():\n"
                                      "    for k, v in c.items(s):\n"
                                      "        print('%s/%s=%s' % (s, k, v))\n",
                                      path});
    return r.exitCode == 0 ? r.out : "unreadable";
}

class SendRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        vd::test::UseFreshDataFolder();
        // Each case sets up its recipient and mail from nothing.
        LSettingsDeleteTree(kLSettingsCurrentUser, "SendTo1");
        LSettingsDeleteTree(kLSettingsCurrentUser, "Email");
        LSettingsWrite("Registration", "ID", "7");
        LSettingsWrite("Registration", "Name", "Dr Test");
        queue = std::string(LGetSendFolder()) + "/sending.dat";
    }
    std::string queue;
    RecordingTask task;
};

// ---- A failed send, then a send with the peer up ---------------------------------------------

// One recipient's peer: first it refuses the send, then it takes it.
class Peer {
public:
    virtual ~Peer() = default;
    // Sets recipient 1 up against the peer as it refuses the send.
    virtual bool Refuse() = 0;
    // The peer takes the next send.
    virtual bool Accept() = 0;
    // How many dictation files the peer holds.
    virtual size_t Delivered() = 0;
    // The status text a delivered dictation shows.
    virtual const char* Status() const = 0;
};

class MailPeer : public Peer {
public:
    // down: no server listens; otherwise the server answers the message 554.
    explicit MailPeer(bool down)
        : m_down(down) {}
    bool Refuse() override {
        vd::nettest::UseOwnSmtpClientAsDrTest();
        vd::test::SetRecipient(0);
        LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
        LSettingsWrite("SendTo1", "EmailSubjectFormatSend", "Dictation %filename%");
        if (!m_refusing.Start(false, {"--reject-data", "554"})) return false;
        LSettingsWrite("Email", "MailSMTPHost", m_refusing.HostText().c_str());
        // A stopped server's port: the connection is refused.
        if (m_down) m_refusing.Stop();
        return true;
    }
    bool Accept() override {
        if (!m_accepting.Start(false)) return false;
        LSettingsWrite("Email", "MailSMTPHost", m_accepting.HostText().c_str());
        return true;
    }
    size_t Delivered() override { return m_accepting.HasMessage(1) ? 2 : m_accepting.HasMessage(0) ? 1 : 0; }
    const char* Status() const override { return "Emailed"; }

private:
    bool m_down;
    vd::nettest::SmtpServer m_refusing;
    vd::nettest::SmtpServer m_accepting;
};

// The FTP server refuses the log-on (a wrong password), then takes it.
class FtpPeer : public Peer {
public:
    bool Refuse() override {
        if (!m_server.Start()) return false;
        vd::test::SetFtpRecipient(m_server, false);
        LSettingsWrite("SendTo1", "FtpDirectory", "/");
        LSettingsWriteObscured("SendTo1", "FtpPassword", "not-the-password");
        return true;
    }
    bool Accept() override {
        LSettingsWriteObscured("SendTo1", "FtpPassword", m_server.password.c_str());
        return true;
    }
    size_t Delivered() override {
        size_t files = 0;
        for (const auto& name : FilesIn(m_server.root))
            files += name.find(".dct") != std::string::npos;
        return files;
    }
    const char* Status() const override { return "Uploaded"; }

private:
    vd::ftptest::PyFtpServer m_server;
};

// The recipient's folder cannot be written (it is not there), then it is.
class FolderPeer : public Peer {
public:
    bool Refuse() override {
        m_folder = vd::test::MakeTempDir("typist") + "/inbox";
        vd::test::SetRecipient(2);
        LSettingsWrite("SendTo1", "Folder", m_folder.c_str());
        return true;
    }
    bool Accept() override { return mkdir(m_folder.c_str(), 0700) == 0; }
    size_t Delivered() override { return Exists(m_folder) ? FilesIn(m_folder).size() : 0; }
    const char* Status() const override { return "Copied into Folder"; }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The user's command line: a command that fails, then one that copies the
// file into the typist's folder.
class CommandPeer : public Peer {
public:
    bool Refuse() override {
        m_folder = vd::test::MakeTempDir("typist");
        vd::test::SetRecipient(4);
        return LSettingsWrite("SendTo1", "RunCommand", "/bin/false %filepath%");
    }
    bool Accept() override {
        return LSettingsWrite("SendTo1", "RunCommand", ("/bin/cp %filepath% " + m_folder).c_str());
    }
    size_t Delivered() override { return FilesIn(m_folder).size(); }
    const char* Status() const override { return "Sent"; }

private:
    std::string m_folder;
};

// The user's mail program, which can only be asked to compose the message
// (a stand-in xdg-email first on PATH), then the sendmail tool (a stand-in
// that keeps each message it is given).
class MailProgramPeer : public Peer {
public:
    ~MailProgramPeer() override {
        if (!m_path.empty()) setenv("PATH", m_path.c_str(), 1);
    }
    bool Refuse() override {
        vd::nettest::UseOwnSmtpClientAsDrTest();
        vd::test::SetRecipient(0);
        LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
        m_bin = vd::test::MakeTempDir("bin");
        m_mail = vd::test::MakeTempDir("mail");
        if (!Program("xdg-email", "exit 0\n") ||
            !Program("sendmail", "cat > \"$(mktemp '" + m_mail + "/XXXXXX.eml')\"\n"))
            return false;
        // Set before any worker runs, and put back after the last has ended.
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (m_bin + ":" + m_path).c_str(), 1);
        return LSettingsWrite("Email", "UseAppleMail", "1");
    }
    bool Accept() override {
        return LSettingsWrite("Email", "UseAppleMail", "0") && LSettingsWrite("Email", "UseSendMail", "1") &&
               LSettingsWrite("Email", "SendmailProgram", (m_bin + "/sendmail").c_str());
    }
    size_t Delivered() override { return FilesIn(m_mail).size(); }
    const char* Status() const override { return "Emailed"; }

private:
    bool Program(const char* name, const std::string& body) {
        const std::string path = m_bin + "/" + name;
        return vd::test::WriteFileBytes(path, "#!/bin/sh\n" + body) && chmod(path.c_str(), 0700) == 0;
    }
    std::string m_bin, m_mail, m_path;
};

// The hosted dictation server: nothing listens at first, then our stand-in
// server takes the upload.
class HostedPeer : public Peer {
public:
    bool Refuse() override {
        LSettingsWrite("Registration", "ID", "7");
        vd::test::SetRecipient(5);
        LSettingsWrite("SendTo1", kLDelegateAddressSetting, "127.0.0.1");
        LSettingsWrite("SendTo1", kLDelegatePortSetting, "1");
        LSettingsWrite("SendTo1", kLDelegateEmailSetting, vd::hostedtest::kEmail);
        return LSettingsWriteObscured("SendTo1", kLDelegatePasswordSetting, vd::hostedtest::kPassword);
    }
    bool Accept() override {
        return m_server.Start() &&
               LSettingsWrite("SendTo1", kLDelegatePortSetting, std::to_string(m_server.Port()).c_str());
    }
    size_t Delivered() override { return m_server.store.empty() ? 0 : FilesIn(m_server.store).size(); }
    const char* Status() const override { return "Uploaded"; }

private:
    vd::hostedtest::Fixture m_server;
};

enum class Route {
    kMailDown,
    kMailRefused,
    kMailProgramThenSendmail,
    kFtpRefused,
    kFolderMissing,
    kCommandFailing,
    kHostedServerDown,
};

std::unique_ptr<Peer> MakePeer(Route route) {
    switch (route) {
    case Route::kMailDown: return std::make_unique<MailPeer>(true);
    case Route::kMailRefused: return std::make_unique<MailPeer>(false);
    case Route::kMailProgramThenSendmail: return std::make_unique<MailProgramPeer>();
    case Route::kFtpRefused: return std::make_unique<FtpPeer>();
    case Route::kCommandFailing: return std::make_unique<CommandPeer>();
    case Route::kHostedServerDown: return std::make_unique<HostedPeer>();
    case Route::kFolderMissing: break;
    }
    return std::make_unique<FolderPeer>();
}

// The Python modules the route's server needs ("" for none).
const char* ServerModule(Route route) {
    if (route == Route::kMailDown || route == Route::kMailRefused) return "aiosmtpd";
    return route == Route::kFtpRefused ? "pyftpdlib" : "";
}

struct RetryCase {
    const char* name;
    Route route;
    bool restart;  // the program is started again between the two sends
    // The dictation is edited in the middle before it is sent, and the
    // recipient takes 16-bit PCM WAV files (folder route only).
    bool editedInTheMiddle = false;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

// Sends the dictation from the Current folder as the main window does: it
// moves into the Send folder and is queued for the worker.
int SendFromCurrent(LTaskContext& task, LDictation& d, LSendQueueThread& worker) {
    LSendingRequest request;
    request.dictation = &d;
    request.recipient = 0;
    request.worker = &worker;
    return LSendingDictation(task, request);
}

int SendFromCurrent(LTaskContext& task, const std::string& record, LSendQueueThread& worker) {
    LDictation d(record.c_str());
    return SendFromCurrent(task, d, worker);
}

bool WaitUntilIdle(const LSendQueueThread& worker) {
    for (int i = 0; i < 12000 && worker.IsBusy(); ++i)
        LSleepMs(10);
    return !worker.IsBusy();
}

// 16-bit mono PCM as sox decodes the file (sox's trim effect, when given).
std::string SoxPcm(const std::string& path, const std::vector<std::string>& trim = {}) {
    std::vector<std::string> argv = {"sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-"};
    if (!trim.empty()) {
        argv.push_back("trim");
        argv.insert(argv.end(), trim.begin(), trim.end());
    }
    const auto r = vd::test::RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A dictation edited in the middle: sox's two-second sweep (each stretch of
// it unlike any other), recorded, with frames [kFrom, kTo) then deleted
// through the editing call the main window uses. The dictation is held with
// its undo history, as the main window holds it when the user sends it.
struct EditedDictation {
    static constexpr int64_t kFrom = 15000, kTo = 30000;
    std::string source;  // the sox file
    LDictationSavingUndoOwner owner;
    std::unique_ptr<LDictation> dictation;
};

void EditInTheMiddle(EditedDictation& edited, const char* name) {
    edited.source = vd::test::MakeTempDir("source") + "/sweep.wav";
    const auto made = vd::test::RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", edited.source, "synth", "2",
                                         "sine", "300-3000", "vol", "0.5"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string record = vd::test::MakeRecordedDictationFromPcm(name, SoxPcm(edited.source));
    edited.dictation = std::make_unique<LDictation>(record.c_str());
    LDictation& d = *edited.dictation;
    ASSERT_TRUE(LDictationDeleteRegionWithUndo(edited.owner, d, EditedDictation::kFrom, EditedDictation::kTo));
    ASSERT_EQ(d.cuts.GetCount(), 2u);
    ASSERT_EQ(d.cuts.GetAt(0)->segmentId, d.cuts.GetAt(1)->segmentId) << "not two cuts of one segment file";
}

// The recipient takes 16-bit PCM WAV files of the source's own format (the
// format record of the source, as the format dialog stores it), without
// automatic gain control.
void UsePcmWavLike(const std::string& source) {
    const std::string wav = vd::test::ReadFileBytes(source);
    const size_t fmt = wav.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    const uint32_t size = static_cast<uint8_t>(wav[fmt + 4]) | static_cast<uint8_t>(wav[fmt + 5]) << 8;
    char codec[kLPathSize];
    ASSERT_TRUE(LRecipientCodecFilePath(codec, "Codec", 0));
    ASSERT_TRUE(vd::test::WriteFileBytes(codec, wav.substr(fmt + 8, size)));
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    LSettingsWrite("SendTo1", "AGCOn", "0");  // the samples as recorded
}

class SendRetry : public SendRetryTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SendRetry, a_failed_send_then_a_send_with_the_peer_up_delivers) {
    const RetryCase& c = GetParam();
    VD_REQUIRE_PYTHON_MODULES(ServerModule(c.route));
    std::unique_ptr<Peer> peer = MakePeer(c.route);
    ASSERT_TRUE(peer->Refuse());
    std::string record;
    EditedDictation edited;
    if (c.editedInTheMiddle) {
        ASSERT_EQ(c.route, Route::kFolderMissing);
        VD_REQUIRE_TOOLS("sox");
        ASSERT_NO_FATAL_FAILURE(EditInTheMiddle(edited, "Retried"));
        ASSERT_NO_FATAL_FAILURE(UsePcmWavLike(edited.source));
        record = edited.dictation->recordPath;
    } else {
        record = MakeRecordedDictation("Retried");
    }
    const std::string send = LGetSendFolder();
    auto worker = std::make_unique<LSendQueueThread>();
    worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);

    if (edited.dictation) {
        ASSERT_EQ(SendFromCurrent(task, *edited.dictation, *worker), 0) << task.AllMessages();
    } else {
        ASSERT_EQ(SendFromCurrent(task, record, *worker), 0) << task.AllMessages();
    }
    ASSERT_TRUE(WaitUntilIdle(*worker));
    EXPECT_EQ(peer->Delivered(), 0u);
    // Back in the Current folder, and nothing of it is left in the Send folder.
    EXPECT_TRUE(Exists(record));
    EXPECT_EQ(FilesOfTitle(send, record), std::vector<std::string>{});
    // The mark of the attempt is cleared where the dictation is now.
    EXPECT_EQ(ReadKeysWithPython(InFolder(LGetCurrentFolder(), record, ".dat")),
              "Delegate/Sending=false\nSend/File=\n");

    if (c.restart) {
        // The process ends (its key/value cache is written and gone) and the
        // program starts again with the outbox.
        worker.reset();
        LIniCacheDestroy();
        worker = std::make_unique<LSendQueueThread>();
        worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
        ASSERT_TRUE(WaitUntilIdle(*worker));
    }
    ASSERT_TRUE(peer->Accept());
    ASSERT_EQ(SendFromCurrent(task, record, *worker), 0) << task.AllMessages();
    ASSERT_TRUE(WaitUntilIdle(*worker));
    EXPECT_EQ(peer->Delivered(), 1u);
    const std::string sent = InFolder(send, record, ".ddf");
    EXPECT_EQ(std::string(LDictation(sent.c_str()).header.statusText), peer->Status());
    EXPECT_EQ(FilesOfTitle(LGetCurrentFolder(), record), std::vector<std::string>{});
    if (c.editedInTheMiddle) {
        // The source without the deleted stretch, as sox cuts it.
        const std::string expected = SoxPcm(edited.source, {"0", std::to_string(EditedDictation::kFrom) + "s"}) +
                                     SoxPcm(edited.source, {std::to_string(EditedDictation::kTo) + "s"});
        const std::string folder = static_cast<FolderPeer&>(*peer).Folder();
        const std::vector<std::string> delivered = FilesIn(folder);
        ASSERT_EQ(delivered.size(), 1u);
        const std::string audio = SoxPcm(folder + "/" + delivered[0]);
        EXPECT_EQ(audio.size(), expected.size());
        EXPECT_TRUE(audio == expected) << "the delivered audio is not the edited source";
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, SendRetry,
                         ::testing::Values(RetryCase{"mail_server_down", Route::kMailDown, false},
                                           RetryCase{"mail_server_down_then_restart", Route::kMailDown, true},
                                           RetryCase{"mail_answering_554", Route::kMailRefused, false},
                                           RetryCase{"mail_answering_554_then_restart", Route::kMailRefused, true},
                                           RetryCase{"ftp_log_on_refused", Route::kFtpRefused, false},
                                           RetryCase{"ftp_log_on_refused_then_restart", Route::kFtpRefused, true},
                                           RetryCase{"folder_missing", Route::kFolderMissing, false},
                                           RetryCase{"folder_missing_then_restart", Route::kFolderMissing, true},
                                           RetryCase{"folder_missing_then_restart_edited_in_the_middle",
                                                     Route::kFolderMissing, true, true}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// ---- The sent log: one row per delivery, at its time ---------------------------------------------

// An outbox worker that holds each send until the gate opens, so that the
// clock can pass between the queueing of a dictation and its delivery.
class GatedWorker : public LSendQueueThread {
public:
    ~GatedWorker() override { StopAndWait(); }
    std::atomic<bool> open{false};

protected:
    LResult SendRecord(const LSendQueueRecord& record) override {
        while (!open.load() && !IsCancelled())
            LSleepMs(5);
        return open.load() ? LSendQueueThread::SendRecord(record) : kLCancelled;
    }
};

enum class Outcome { kDelivered, kFailed, kFailedThenDelivered };

struct LoggedCase {
    const char* name;
    Route route;  // the peer refuses the first send, then takes the next
    Outcome outcome;
    bool restart = false;  // the program is started again between the two sends
    // The e-mail recipient's addresses, when not the peer's one: one
    // message to several addresses is one delivery to the recipient.
    const char* emailTo = nullptr;
};

void PrintTo(const LoggedCase& c, std::ostream* out) {
    *out << c.name;
}

class SentLogOfSends : public SendRetryTest, public ::testing::WithParamInterface<LoggedCase> {};

TEST_P(SentLogOfSends, each_delivery_has_one_row_at_its_time_and_a_failed_send_none) {
    const LoggedCase& c = GetParam();
    VD_REQUIRE_PYTHON_MODULES(ServerModule(c.route));
    std::unique_ptr<Peer> peer = MakePeer(c.route);
    ASSERT_TRUE(peer->Refuse());
    const char* recipientName = "Typing pool, \"B\"";
    LSettingsWrite("SendTo1", "Name", recipientName);
    if (c.emailTo) LSettingsWrite("SendTo1", "EmailTo", c.emailTo);
    if (c.outcome == Outcome::kDelivered) {
        ASSERT_TRUE(peer->Accept());
    }
    const std::string record = MakeRecordedDictation("Logged");
    auto worker = std::make_unique<GatedWorker>();
    worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);

    if (c.outcome != Outcome::kDelivered) {
        worker->open = true;
        ASSERT_EQ(SendFromCurrent(task, record, *worker), 0) << task.AllMessages();
        ASSERT_TRUE(WaitUntilIdle(*worker));
        ASSERT_EQ(peer->Delivered(), 0u);
        ASSERT_TRUE(Exists(record)) << "the failed send did not come back to Current";
        EXPECT_EQ(vd::test::SentLogRows("Logged").size(), 0u) << "a send that failed is in the sent log";
        if (c.outcome == Outcome::kFailed) return;
        if (c.restart) {
            worker.reset();
            LIniCacheDestroy();
            worker = std::make_unique<GatedWorker>();
            worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
            ASSERT_TRUE(WaitUntilIdle(*worker));
        }
        worker->open = false;
        ASSERT_TRUE(peer->Accept());
    }
    // Queued in one second, delivered in a later one.
    ASSERT_EQ(SendFromCurrent(task, record, *worker), 0) << task.AllMessages();
    const time_t queued = time(nullptr);
    while (time(nullptr) == queued)
        LSleepMs(10);
    const time_t released = time(nullptr);
    worker->open = true;
    ASSERT_TRUE(WaitUntilIdle(*worker));
    const time_t idle = time(nullptr);
    ASSERT_EQ(peer->Delivered(), 1u) << task.AllMessages();
    const std::vector<vd::test::SentLogRow> rows = vd::test::SentLogRows("Logged");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0].sent, released) << "logged when it was queued, not when it was delivered";
    EXPECT_LE(rows[0].sent, idle);
    EXPECT_EQ(rows[0].recipient, recipientName);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SentLogOfSends,
    ::testing::Values(
        LoggedCase{"smtp_delivered", Route::kMailRefused, Outcome::kDelivered},
        LoggedCase{"smtp_to_two_addresses_delivered", Route::kMailRefused, Outcome::kDelivered, false,
                   "typist@example.com, second@example.com"},
        LoggedCase{"smtp_answering_554", Route::kMailRefused, Outcome::kFailed},
        LoggedCase{"smtp_down_then_delivered_after_a_restart", Route::kMailDown, Outcome::kFailedThenDelivered, true},
        LoggedCase{"mail_program_composing_then_sendmail_delivered", Route::kMailProgramThenSendmail,
                   Outcome::kFailedThenDelivered},
        LoggedCase{"ftp_log_on_refused", Route::kFtpRefused, Outcome::kFailed},
        LoggedCase{"ftp_log_on_refused_then_delivered", Route::kFtpRefused, Outcome::kFailedThenDelivered},
        LoggedCase{"folder_delivered", Route::kFolderMissing, Outcome::kDelivered},
        LoggedCase{"folder_missing_then_delivered_after_a_restart", Route::kFolderMissing,
                   Outcome::kFailedThenDelivered, true},
        LoggedCase{"command_failing", Route::kCommandFailing, Outcome::kFailed},
        LoggedCase{"command_failing_then_delivered", Route::kCommandFailing, Outcome::kFailedThenDelivered},
        LoggedCase{"hosted_server_delivered", Route::kHostedServerDown, Outcome::kDelivered},
        LoggedCase{"hosted_server_down_then_delivered", Route::kHostedServerDown, Outcome::kFailedThenDelivered}),
    [](const ::testing::TestParamInfo<LoggedCase>& info) { return info.param.name; });

// ---- No key/value file without its record ------------------------------------------------------

TEST_F(SendRetryTest, a_key_value_file_is_made_only_beside_its_dictations_record) {
    const std::string record = MakeRecordedDictation("Moving");
    LDictation d(record.c_str());
    const std::string current = d.datPath;
    // Beside its record the file is made.
    ASSERT_FALSE(Exists(current));
    ASSERT_TRUE(LIniSetString(current.c_str(), "Send", "File", "/somewhere/7-1 Moving.dct"));
    ASSERT_TRUE(LIniFlushFile(current.c_str()));
    EXPECT_EQ(ReadKeysWithPython(current), "Send/File=/somewhere/7-1 Moving.dct\n");

    // Moved away, with the key gone from the moved file: a write by the old
    // path (the cache still holds that file's copy) makes nothing.
    ASSERT_TRUE(d.MoveToFolder(LGetSendFolder()));
    ASSERT_TRUE(LIniSetString(d.datPath, "Send", "File", nullptr));
    EXPECT_FALSE(LIniSetString(current.c_str(), "Send", "File", ""));
    LIniFlushFile(current.c_str());
    EXPECT_FALSE(Exists(current));
    // Nor for a number that has no dictation at all, in either folder.
    for (const char* folder : {LGetCurrentFolder(), LGetSendFolder()}) {
        const std::string none = std::string(folder) + "/999990.dat";
        EXPECT_FALSE(LIniSetString(none.c_str(), "Delegate", "Sending", "false"));
        EXPECT_FALSE(Exists(none));
    }

    // Back in the Current folder the file is the one the dictation took
    // along: the old copy's key does not come back into it.
    ASSERT_TRUE(d.MoveToFolder(LGetCurrentFolder()));
    ASSERT_TRUE(LIniSetString(current.c_str(), "Delegate", "Sending", "false"));
    EXPECT_EQ(ReadKeysWithPython(current), "Delegate/Sending=false\n");
}

// ---- The start-up removes stray key/value files ------------------------------------------------

// What the earlier fault left: a send's marks with nothing beside them.
constexpr const char* kStrayKeys = "[Delegate]\r\nSending=true\r\n\r\n[Send]\r\nFile=\r\n\r\n";

struct StrayCase {
    const char* name;
    // Makes the files of the case; returns the stray file's path.
    std::string (*make)(const std::string& record);
    bool removed;
};

std::string StrayIn(const char* folder, const std::string& record) {
    const std::string stray = InFolder(folder, record, ".dat");
    EXPECT_TRUE(vd::test::WriteFileBytes(stray, kStrayKeys));
    return stray;
}

const StrayCase kStrayCases[] = {
    {"in_send_with_the_dictation_whole_in_current",
     [](const std::string& record) { return StrayIn(LGetSendFolder(), record); }, true},
    {"in_current_with_the_dictation_whole_in_send",
     [](const std::string& record) {
         LDictation d(record.c_str());
         EXPECT_TRUE(d.MoveToFolder(LGetSendFolder()));
         return StrayIn(LGetCurrentFolder(), record);
     },
     true},
    {"beside_its_record",
     [](const std::string& record) {
         LDictation d(record.c_str());
         EXPECT_TRUE(d.MoveToFolder(LGetSendFolder()));
         return StrayIn(LGetSendFolder(), record);
     },
     false},
    {"of_no_dictation",
     [](const std::string& record) {
         EXPECT_EQ(unlink(record.c_str()), 0);
         return StrayIn(LGetSendFolder(), record);
     },
     false},
    {"of_a_record_that_does_not_load",
     [](const std::string& record) {
         EXPECT_TRUE(vd::test::WriteFileBytes(record, "not a dictation record"));
         return StrayIn(LGetSendFolder(), record);
     },
     false},
    {"of_a_dictation_missing_a_segment",
     [](const std::string& record) {
         for (const auto& name : FilesOfTitle(LGetCurrentFolder(), record)) {
             if (name.find(".dau") != std::string::npos) {
                 EXPECT_EQ(unlink((std::string(LGetCurrentFolder()) + "/" + name).c_str()), 0);
             }
         }
         return StrayIn(LGetSendFolder(), record);
     },
     false},
    {"while_a_move_of_it_has_a_journal",
     [](const std::string& record) {
         EXPECT_TRUE(vd::test::WriteFileBytes(InFolder(LGetCurrentFolder(), record, ".move"), "journal"));
         return StrayIn(LGetSendFolder(), record);
     },
     false},
};

TEST_F(SendRetryTest, the_start_removes_a_stray_key_value_file_only_when_its_dictation_is_whole_elsewhere) {
    for (const StrayCase& c : kStrayCases) {
        SCOPED_TRACE(c.name);
        vd::test::UseFreshDataFolder();
        queue = std::string(LGetSendFolder()) + "/sending.dat";
        const std::string record = MakeRecordedDictation("Stranded");
        const std::string stray = c.make(record);
        // The outbox's own files are key/value-like names with no record.
        const std::string setAside = std::string(LGetSendFolder()) + "/sending-failed.dat";
        ASSERT_TRUE(vd::test::WriteFileBytes(setAside, "kept"));
        LogLines log;
        {
            LSendQueueThread worker;
            worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
        }
        EXPECT_EQ(Exists(stray), !c.removed);
        EXPECT_EQ(vd::test::ReadFileBytes(setAside), "kept");
        EXPECT_EQ(log.Containing(stray).size(), c.removed ? 1u : 0u);
        if (!c.removed) {
            EXPECT_EQ(vd::test::ReadFileBytes(stray), kStrayKeys);
            continue;
        }
        // The way into the stray's folder is open again.
        char folder[kLPathSize];
        LPathGetFolder(folder, stray.c_str());
        const std::string now = Exists(record) ? record : InFolder(LGetSendFolder(), record, ".ddf");
        LDictation d(now.c_str());
        EXPECT_TRUE(d.MoveToFolder(folder)) << d.Result().Text();
    }
}

TEST_F(SendRetryTest, the_start_never_takes_the_outbox_for_a_stray_key_value_file) {
    // A whole dictation whose title is the outbox's: its record in Current
    // must not make the Send folder's outbox, or its set-aside copy, a stray.
    vd::test::UseFreshDataFolder();
    const std::string record = MakeRecordedDictation("Planted");
    const std::string current = LGetCurrentFolder();
    for (const char* title : {"sending", "sending-failed"}) {
        SCOPED_TRACE(title);
        for (const auto& name : FilesOfTitle(current, record)) {
            if (name.find(".dat") != std::string::npos) continue;
            const std::string to = current + "/" + title + name.substr(Title(record).size());
            ASSERT_TRUE(vd::test::RunTool({"cp", current + "/" + name, to}).exitCode == 0) << to;
        }
        const std::string outbox = std::string(LGetSendFolder()) + "/" + title + ".dat";
        ASSERT_TRUE(vd::test::WriteFileBytes(outbox, "queued sends"));
        EXPECT_EQ(LRemoveStrayKeyValueFiles(LGetSendFolder()), 0);
        EXPECT_EQ(vd::test::ReadFileBytes(outbox), "queued sends");
    }
}

// ---- A folder named like the sweep's pattern --------------------------------------------------

// Every file under the folder, by path below it, with its size and a hash
// of its bytes (a folder stands as "folder").
std::map<std::string, std::string> TreeBytes(const std::string& folder, const std::string& under = "") {
    std::map<std::string, std::string> tree;
    for (const auto& name : vd::test::AllEntriesIn(folder + under)) {
        const std::string relative = under + "/" + name;
        struct stat st = {};
        if (lstat((folder + relative).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            tree[relative] = "folder";
            tree.merge(TreeBytes(folder, relative));
        } else {
            const std::string bytes = vd::test::ReadFileBytes(folder + relative);
            tree[relative] =
                std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
        }
    }
    return tree;
}

struct PlantedCase {
    const char* name;
    // Where the folder "*.dat" is planted, and the name of the header-only
    // record put in the Current folder ("<n>" is the archived dictation's
    // title).
    bool inSend;
    const char* recordName;
};

// Listing the planted folder instead of its own, the sweep took the names in
// it for the Current folder's: it rewrote the record as a key/value file, or
// removed the archived dictation's audio as a stray key/value file whose
// dictation (the header-only record) is whole in the other folder.
const PlantedCase kPlantedCases[] = {
    {"in_current_beside_a_record_of_the_archived_title", false, "<n>.ddf"},
    {"in_send_with_a_record_named_like_its_audio_in_current", true, "<n>_0.ddf"},
};

std::string WithTitle(std::string text, const std::string& title) {
    for (size_t at; (at = text.find("<n>")) != std::string::npos;)
        text.replace(at, 3, title);
    return text;
}

TEST_F(SendRetryTest, a_folder_named_like_the_sweeps_pattern_changes_no_file_at_the_start) {
    for (const PlantedCase& c : kPlantedCases) {
        SCOPED_TRACE(c.name);
        vd::test::UseFreshDataFolder();
        queue = std::string(LGetSendFolder()) + "/sending.dat";
        // An archived dictation: its only audio is "<n>_0.dau" in the Send folder.
        const std::string archived = vd::test::MakeQueuedDictation("Archived");
        const std::string title = Title(archived);
        const std::string current = LGetCurrentFolder(), send = LGetSendFolder();
        ASSERT_EQ(FilesOfTitle(send, archived), (std::vector<std::string>{title + ".ddf", title + "_0.dau"}));
        // The folder "*.dat" holds names the sweep would take for its own.
        const std::string planted = (c.inSend ? send : current) + "/*.dat";
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        for (const char* name : {"<n>.dat", "<n>.ddf", "<n>_0.dau"})
            ASSERT_TRUE(
                vd::test::WriteFileBytes(planted + "/" + WithTitle(name, title), "[Delegate]\r\nSending=true\r\n"));
        // A record with a header only, whose name is key/value text.
        ASSERT_TRUE(vd::test::WriteRecordWithPython(
            current + "/" + WithTitle(c.recordName, title),
            "{\"file_number\": 900001, \"name\": \"\\r\\n[Delegate]\\r\\nSending=true\\r\\n\"}"));
        const auto currentBefore = TreeBytes(current), sendBefore = TreeBytes(send);
        {
            LSendQueueThread worker;  // the start's sweep, requeue and key/value visits
            worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
        }
        EXPECT_TRUE(Exists(send + "/" + title + "_0.dau"));
        EXPECT_EQ(TreeBytes(current), currentBefore);
        EXPECT_EQ(TreeBytes(send), sendBefore);
        EXPECT_EQ(LRemoveStrayKeyValueFiles(LGetSendFolder()), 0);
        EXPECT_EQ(TreeBytes(current), currentBefore);
        EXPECT_EQ(TreeBytes(send), sendBefore);
    }
}

}  // namespace
