// Sending from the main window to recipients with the e-mail method, against
// aiosmtpd on 127.0.0.1: Send moves the dictation into the Send folder and
// queues it, the mailed container holds the dictation's frames (read by the
// independent Python reader and sox), the default recipient is found and
// kept, the recipients' menu sends to the one chosen; a server that stalls
// after its greeting (EHLO or HELO) lets the program quit at once when the
// user says "No", and the next start delivers the dictation; the quit's
// question goes by itself once the send has ended, and a test that ends with
// its send running fails at its clean-up instead of hanging; with no mail
// server set up, a quit after the first of three addresses took the
// dictation leaves it sent, and the next start sends it to nobody and tells
// the addresses not reached, once; a send the
// server cannot take is reported and its dictation listed again at once; an
// address refused beside one taken, through the mail server or by direct
// delivery, is told in the same box; a failed send's box names its
// dictation as it is named when the box comes up, and each failure is one
// box and one line of the debug log.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs/recipients/recipient_properties.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/debug_log.h"
#include "net/mail_exchanger.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/mail_test_support.h"
#include "tests/support/child_test.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/menus.h"

namespace {

using namespace vd::test;

constexpr int64_t kGsmFrames = 320;  // a GSM 06.10 block of the container's audio

// The recipient with index + 1 mailing to address.
void SetMailRecipient(int index, const char* name, const char* address) {
    const std::string section = "SendTo" + std::to_string(index + 1);
    LSettingsWrite(section.c_str(), "IsUsed", "1");
    LSettingsWrite(section.c_str(), "Name", name);
    LSettingsWrite(section.c_str(), "SendMethod", "0");
    LSettingsWrite(section.c_str(), "EmailTo", address);
}

std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead(section, name, "(none)", value) ? value : "(none)";
}

std::string QueuePath() {
    return std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
}

std::vector<std::string> QueuedPaths() {
    LVector<LSendQueueRecord> records;
    LOutboxRead(QueuePath().c_str(), records);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < records.GetCount(); ++i)
        paths.push_back(records[i].path);
    return paths;
}

std::string InSend(const MadeDictation& made) {
    return std::string(LGetSendFolder()) + made.record.substr(made.record.rfind('/'));
}

// The frames of the container attached to a stored message: its channel
// written out by the Python container reader, counted by sox.
int64_t MailedFrames(const std::string& eml) {
    const std::string dir = MakeTempDir("mailed");
    EXPECT_NE(vd::nettest::SaveAttachment(eml, dir + "/mailed.dct").find(".dct"), std::string::npos);
    const ToolResult read = RunTool(
        {SystemPython(), VD_TEST_SOURCE_ROOT "/dictation/data/dct_container.py", "read", dir + "/mailed.dct", dir});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    const ToolResult frames = RunTool({"sox", "--i", "-s", dir + "/channel0.wav"});
    EXPECT_EQ(frames.exitCode, 0) << frames.err;
    return std::atoll(frames.out.c_str());
}

std::string EnvelopeTo(const vd::nettest::SmtpServer& smtp, int n) {
    const std::string envelope = smtp.Envelope(n);
    const size_t at = envelope.find("\"to\": [\"");
    return at == std::string::npos ? envelope : envelope.substr(at + 8, envelope.find('"', at + 8) - at - 8);
}

// Picks the item of the recipients' pop-up menu whose text starts with
// item once the menu shows; its items (separators left out) and the checked
// one are kept.
class SendMenuPick {
public:
    explicit SendMenuPick(const char* item) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, wanted = QString::fromUtf8(item)] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            m_timer.stop();
            KeepPicture(menu->grab().toImage(), "main_dialog_send_menu_" + std::to_string(++m_shown));
            QAction* pick = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                const QString title = LMenuItemTitle(action);  // without its mnemonic mark
                items.push_back(title.toStdString());
                if (action->isChecked()) checked = title.toStdString();
                if (!pick && title.startsWith(wanted)) pick = action;
            }
            if (pick)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else
                menu->close();
        });
        m_timer.start();
    }

    std::vector<std::string> items;
    std::string checked;

private:
    QTimer m_timer;
    int m_shown = 0;
};

class MainDialogSend : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        for (int i = 1; i <= 4; ++i)
            LSettingsDeleteTree(kLSettingsCurrentUser, ("SendTo" + std::to_string(i)).c_str());
        LSettingsDelete("Settings", "nSendTo");
        LSettingsDelete("Send", "Default");
        vd::nettest::UseOwnSmtpClientAsDrTest();
        LSettingsWrite("Email", "SMTPAuthOn", "0");
        LSettingsWrite("Email", "UseSMTPHost", "1");
    }
    void TearDown() override {
        CloseMainDialog(dialog);
        LDebugLog::Program().SetPath("");
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);
    }

    // The program's debug log goes to a file of the test's until it ends.
    static std::string LogHere() {
        const std::string log = MakeTempDir("log") + "/debug.txt";
        LDebugLog::Program().SetPath(log.c_str());
        return log;
    }

    void Open() {
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        w->StartSendQueue();
    }

    void Select(const std::string& name) {
        const int row = RowNamed(w, name);
        ASSERT_GE(row, 0) << name;
        ClickRow(w, row);
        ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 1);
    }

    // The one recipient, the default, the typist, mails through host.
    static void SendToTypistThrough(const std::string& host) {
        LSettingsWrite("Email", "MailSMTPHost", host.c_str());
        SetMailRecipient(0, "Typist", "typist@example.com");
        LSettingsWrite("Settings", "nSendTo", "1");
        LSettingsWrite("Send", "Default", "0");
    }

    // No mail server set up: the test's DNS names localhost as example.com's
    // exchanger, and direct delivery connects to smtp's port (until the
    // test ends).
    static void DeliverDirectlyTo(const vd::nettest::SmtpServer& smtp, vd::nettest::Server& dns) {
        LSettingsWrite("Email", "UseSMTPHost", "0");
        ASSERT_TRUE(dns.Start(
            {SystemPython(), "-u", VD_TEST_SOURCE_ROOT "/net/data/mx_dns.py", "example.com", "10:localhost"}, "PORT "));
        LSetMxNameserverForTesting("127.0.0.1", static_cast<uint16_t>(dns.Port()));
        LSetMailExchangerPortForTesting(static_cast<uint16_t>(smtp.Port()));
    }

    // Through a server that is down: nobody listens on port 1 of the loopback.
    static void SendToDownMailServer() { SendToTypistThrough("127.0.0.1:1"); }

    // Ctrl+S (Send (Default Recipient)) typed in the list.
    void PressSendKey() {
        QWidget* list = LGetListViewImpl(w, kListId);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    }

    // Opens the window and sends the letter to the default recipient through
    // a server that stalls after its greeting: the worker stays busy.
    void SendToStallingServer(vd::nettest::Server& stalling, const std::string& log, const MadeDictation& letter) {
        ASSERT_TRUE(
            stalling.Start({SystemPython(), "-u", VD_TEST_DATA_DIR "/stalling_smtp.py", "--log", log}, "PORT "));
        SendToTypistThrough("localhost:" + std::to_string(stalling.Port()));
        Open();
        Select("Letter");
        w->OnCommand(1006, 0);
        // Moved into the Send folder and queued; the worker waits on the server.
        EXPECT_FALSE(FileExists(letter.record));
        EXPECT_TRUE(FileExists(InSend(letter)));
        EXPECT_EQ(QueuedPaths(), std::vector<std::string>{InSend(letter)});
        ASSERT_TRUE(WaitWhileRunning([&] {
            return ReadFileBytes(log).find("HELO ") != std::string::npos ||
                   ReadFileBytes(log).find("EHLO ") != std::string::npos;
        })) << ReadFileBytes(log);
        LSendQueueThread* worker = LSendQueueThread::Instance();
        ASSERT_TRUE(worker && worker->IsBusy());
    }

    // A server a test leaves running past its body (its clean-up comes
    // before this goes).
    vd::nettest::Server stallingPastTheEnd;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

// How long a child's clean-up may take before it counts as hanging: far
// more than a quit that asks nothing needs.
constexpr unsigned kCleanUpMarginSeconds = 20;

TEST_F(MainDialogSend, default_recipient_is_the_first_one_used_and_the_menu_sends_to_the_one_chosen) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    SetMailRecipient(1, "Two", "two@example.com");
    SetMailRecipient(2, "Three", "three@example.com");
    LSettingsWrite("Settings", "nSendTo", "3");
    LSettingsWrite("Send", "Default", "-1");
    const MadeDictation letter = MakeDictation("Letter", 50, "", 2.0);
    const MadeDictation memo = MakeDictation("Memo", 50, "");
    Open();

    Select("Letter");
    w->OnCommand(1006, 0);
    EXPECT_EQ(Setting("Send", "Default"), "1");
    EXPECT_FALSE(FileExists(letter.record));
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"Memo"});
    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(0); })) << smtp.Commands();
    EXPECT_EQ(EnvelopeTo(smtp, 0), "two@example.com");
    EXPECT_NEAR(MailedFrames(smtp.Message(0)), static_cast<int64_t>(letter.samples.size()), kGsmFrames);

    // The menu lists both, the default checked; the item of Three sends there.
    Select("Memo");
    SendMenuPick pick("Send to Three");
    w->OnCommand(1003, 0);
    const std::vector<std::string>& items = pick.items;
    const std::string& checked = pick.checked;
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], "Send to Two - Email (two@example.com)");
    EXPECT_EQ(items[1], "Send to Three - Email (three@example.com)");
    EXPECT_EQ(checked, items[0]);
    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(1); })) << smtp.Commands();
    EXPECT_EQ(EnvelopeTo(smtp, 1), "three@example.com");
    EXPECT_FALSE(smtp.HasMessage(2));
    EXPECT_TRUE(RowNames(w).empty());
    ASSERT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }));
}

TEST_F(MainDialogSend, quitting_while_the_server_stalls_after_its_greeting_keeps_the_dictation_for_the_next_start) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const std::string log = MakeTempDir("stall") + "/lines.log";
    vd::nettest::Server stalling;
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.5);
    ASSERT_NO_FATAL_FAILURE(SendToStallingServer(stalling, log, letter));
    LSendQueueThread* worker = LSendQueueThread::Instance();

    MessageBoxAnswers answers({"Wait", "Cancel", "No"});
    answers.expect = ShownAs::kBox;  // each a question at the quit
    answers.picture = "main_dialog_still_sending";
    // Wait: the "Waiting" window stays up while the worker sends; its Cancel
    // gives up the quit.
    bool waited = false;
    QTimer cancelWait;
    cancelWait.setInterval(20);
    QObject::connect(&cancelWait, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->windowTitle() != "Waiting") continue;
            for (QWidget* child : top->findChildren<QWidget*>())
                if (LWindow* waiting = LGetWindowFromView(child); waiting && waiting->IsReady()) {
                    auto* cancel = qobject_cast<QAbstractButton*>(LGetControl(waiting->RootView(), kCommandCancel));
                    if (!cancel) return;
                    cancelWait.stop();
                    waited = true;
                    KeepPicture(top->grab().toImage(), "main_dialog_waiting_for_send");
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    return;
                }
        }
    });
    cancelWait.start();
    EXPECT_FALSE(w->QuitRequest());
    EXPECT_TRUE(waited);
    EXPECT_TRUE(w->IsOpen());
    EXPECT_FALSE(w->QuitRequest());  // Cancel: the window stays
    EXPECT_TRUE(w->IsOpen());
    EXPECT_TRUE(worker->IsBusy());
    EXPECT_TRUE(w->QuitRequest());  // No: quit now
    EXPECT_FALSE(w->IsOpen());
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].title, "Sending");
    EXPECT_EQ(answers.seen[0].text,
              "Vantrel Dictate is still sending in the background. Do you want to wait for send to complete?");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Wait", "Cancel", "No"}));
    // The worker gave up its send and closed the connection; the record and
    // the dictation stay where they were.
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_TRUE(WaitWhileRunning([&] { return ReadFileBytes(log).find("closed") != std::string::npos; }));
    EXPECT_EQ(QueuedPaths(), std::vector<std::string>{InSend(letter)});
    EXPECT_TRUE(FileExists(InSend(letter)));
    CloseMainDialog(dialog);

    // The next start sends it to a server that answers.
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    Open();
    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(0); })) << smtp.Commands();
    EXPECT_EQ(EnvelopeTo(smtp, 0), "typist@example.com");
    EXPECT_NEAR(MailedFrames(smtp.Message(0)), static_cast<int64_t>(letter.samples.size()), kGsmFrames);
    EXPECT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }));
}

TEST_F(MainDialogSend, a_quit_nobody_can_answer_stops_the_send_and_keeps_the_dictation_queued) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const std::string log = MakeTempDir("stall") + "/lines.log";
    vd::nettest::Server stalling;
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.5);
    ASSERT_NO_FATAL_FAILURE(SendToStallingServer(stalling, log, letter));

    // A quit signal's road: no question waits for a user who is not there.
    MessageBoxAnswers answers;
    w->SetUnattendedQuit(true);
    EXPECT_TRUE(w->QuitRequest());
    EXPECT_FALSE(w->IsOpen());
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_FALSE(LSendQueueThread::Instance() && LSendQueueThread::Instance()->IsRunning());
    EXPECT_EQ(QueuedPaths(), std::vector<std::string>{InSend(letter)});
    EXPECT_TRUE(FileExists(InSend(letter)));
}

// "-exit" from a second start while a send runs: the quit asks whether to
// wait, and nobody answers. The mail server then answers the data, taking
// the dictation or refusing it: the question goes by itself and the quit
// goes on as Wait would have. The "-exit" line's run ends (its instance
// with it), so a later start's command line is not held; a refusal is told
// in a box before the window goes.
TEST_F(MainDialogSend, the_still_sending_question_goes_and_the_quit_goes_on_once_the_send_has_ended) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const struct {
        const char* name;
        std::vector<std::string> server;
        bool delivered;
    } cases[] = {
        {"delivered", {}, true},
        {"refused", {"--reject-data", "554"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshDataFolder();
        const std::string hold = MakeTempDir("hold") + "/answer";
        std::vector<std::string> options = {"--data-hold", hold};
        options.insert(options.end(), c.server.begin(), c.server.end());
        vd::nettest::SmtpServer smtp;
        ASSERT_TRUE(smtp.Start(false, options));
        SendToTypistThrough(smtp.HostText());
        const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
        Open();
        Select("Letter");
        PressSendKey();
        ASSERT_TRUE(WaitWhileRunning([&] { return smtp.Commands().find("HOLD") != std::string::npos; }, 60000))
            << "the server to hold its answer to the data\n"
            << smtp.Commands();

        MessageBoxAnswers answers;
        answers.Then(kAnswerNone, ShownAs::kBox);
        answers.Then("OK", ShownAs::kBox);  // a refusal, told on the way out
        // The server answers while the question stands.
        answers.whileUp = [&](const SeenMessageBox& box) {
            if (box.title == "Sending") {
                EXPECT_TRUE(WriteFileBytes(hold, ""));
            }
        };
        const char* const exitLine[] = {"-exit"};
        std::string reply(kLRemoteReplySize, '\0');
        EXPECT_EQ(w->RunRemoteCommand(1, exitLine, reply.data()), 0) << reply.c_str();
        ASSERT_TRUE(w->IsCloseDone()) << "the quit did not go on";
        ASSERT_GE(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Sending");
        EXPECT_EQ(answers.seen[0].text,
                  "Vantrel Dictate is still sending in the background. Do you want to wait for send to complete?");
        EXPECT_TRUE(QueuedPaths().empty());
        if (c.delivered) {
            EXPECT_EQ(answers.seen.size(), 1u) << Shown(answers.seen.back());
            ASSERT_TRUE(smtp.HasMessage(0)) << smtp.Commands();
            EXPECT_EQ(EnvelopeTo(smtp, 0), "typist@example.com");
            EXPECT_EQ(RecordField(InSend(letter), "status"), "Emailed");
        } else {
            ASSERT_EQ(answers.seen.size(), 2u);
            EXPECT_NE(answers.seen[1].text.find("The dictation \"Letter\" was not sent."), std::string::npos)
                << answers.seen[1].text;
            EXPECT_FALSE(smtp.HasMessage(0));
            EXPECT_TRUE(FileExists(letter.record));
        }
        CloseMainDialog(dialog);
    }
}

// The child: a test that ends with its send still running, the server
// stalling after its greeting (and kept up past the test's body), so its
// clean-up's quit asks whether to wait. Should that clean-up hang, the
// alarm ends the child long before the test command's time-out would.
VD_CHILD_TEST_F(MainDialogSend, child_ends_while_its_send_still_runs, IsChild("send-still-running")) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const std::string log = MakeTempDir("stall") + "/lines.log";
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
    ASSERT_NO_FATAL_FAILURE(SendToStallingServer(stallingPastTheEnd, log, letter));
    std::printf("CLEAN-UP BEGINS\n");
    std::fflush(stdout);
    alarm(kCleanUpMarginSeconds);
}

// A test that ends while its send still runs fails at its clean-up, at
// once, naming the question the quit asked, instead of holding the test
// program until the test command's time-out; the quit then goes on.
TEST_F(MainDialogSend, a_clean_up_whose_quit_asks_a_question_fails_at_once_naming_it) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const ChildTestRun run("MainDialogSend.child_ends_while_its_send_still_runs");
    std::vector<std::string> argv = {"env", "VD_TEST_CHILD=send-still-running", SelfPath()};
    for (const std::string& argument : run.Arguments())
        argv.push_back(argument);
    const ToolResult child = RunTool(argv);
    const std::string shown = child.out + child.err;
    ASSERT_NE(shown.find("CLEAN-UP BEGINS"), std::string::npos) << "the child's send did not start\n" << shown;
    // Failed: its one test, by the clean-up; not ended by the alarm.
    EXPECT_EQ(child.exitCode, 1) << "1: its test failed; 128 + SIGALRM: its clean-up hung\n" << shown;
    EXPECT_NE(shown.find("the clean-up's quit asked \"Sending\": Vantrel Dictate is still sending in the "
                         "background."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("[  FAILED  ] MainDialogSend.child_ends_while_its_send_still_runs"), std::string::npos)
        << shown;
}

// No mail server set up, three addresses: the first's exchanger takes the
// dictation, the second's refuses it (550), the third's stalls after the
// data, and the person quits: by the window's Quit answered "No" to waiting
// for the send, by a quit signal nobody answers, or by a logout (the session
// asks for what is typed, then sends the quit signal). The first address is
// remembered the moment it took the dictation: the send stands, e-mailed
// with its one sent-log row, and no start sends it to that address again.
// The addresses not reached could not be told to a window going away: the
// next start tells them, once, in a notice, and a start after that tells
// nothing more.
TEST_F(MainDialogSend, quitting_after_one_address_took_a_direct_send_never_sends_it_that_address_again) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    enum class Quit { kAnsweredNo, kSignal, kLogout };
    const struct {
        const char* name;
        Quit quit;
    } cases[] = {
        {"Quit answered No", Quit::kAnsweredNo}, {"a quit signal", Quit::kSignal}, {"a logout", Quit::kLogout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vd::nettest::SmtpServer smtp;
        ASSERT_TRUE(smtp.Start(false, {"--reject-rcpt", "refused@example.com", "--stall-data", "slow@example.com",
                                       "--stall-seconds", "30"}));
        vd::nettest::Server dns;
        ASSERT_NO_FATAL_FAILURE(DeliverDirectlyTo(smtp, dns));
        SetMailRecipient(0, "Typist", "office@example.com, refused@example.com, slow@example.com");
        LSettingsWrite("Settings", "nSendTo", "1");
        LSettingsWrite("Send", "Default", "0");
        const std::string name = std::string("Letter before ") + c.name;
        const MadeDictation letter = MakeDictation(name.c_str(), 50, "", 1.0);
        Open();
        Select(name);
        PressSendKey();
        ASSERT_TRUE(WaitWhileRunning([&] { return smtp.Commands().find("STALL") != std::string::npos; }, 60000))
            << "the third address's server to stall\n"
            << smtp.Commands();

        const std::string log = LogHere();
        {
            MessageBoxAnswers answers({"No"});
            if (c.quit == Quit::kLogout) w->SetSystemShutdown(true);
            w->SetUnattendedQuit(c.quit != Quit::kAnsweredNo);
            EXPECT_TRUE(w->QuitRequest());
            EXPECT_FALSE(w->IsOpen());
            ASSERT_EQ(answers.seen.size(), c.quit == Quit::kAnsweredNo ? 1u : 0u);
            if (c.quit == Quit::kAnsweredNo) {
                EXPECT_EQ(answers.seen[0].title, "Sending");
            }
            CloseMainDialog(dialog);
        }
        // Nobody was there to be told that the other addresses were not
        // reached: it is kept in the debug log, once.
        const std::string logged = vd::test::ReadFileBytes(log);
        EXPECT_EQ(vd::test::CountIn(logged, "<slow@example.com> was not reached"), 1) << logged;
        LDebugLog::Program().SetPath("");

        // A start whose worker drains the queue: once it is idle, what it
        // posted has reached the window, which keeps every message in the
        // debug log as it comes. Returns that log.
        const auto start = [&] {
            const std::string startLog = LogHere();
            Open();
            LSendQueueThread* worker = LSendQueueThread::Instance();
            EXPECT_TRUE(worker && WaitWhileRunning([&] { return !worker->IsBusy(); }, 30000)) << "the worker to finish";
            EXPECT_TRUE(QueuedPaths().empty()) << "still queued";
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return startLog;
        };
        // The next start tells them, and sends to nobody.
        {
            MessageBoxAnswers answers;
            const std::string next = start();
            ASSERT_NE(ReadFileBytes(next).find("<slow@example.com> was not reached"), std::string::npos)
                << "the addresses not reached were not told\n"
                << ReadFileBytes(next);
            ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); })) << "the notice";
            ASSERT_EQ(answers.seen.size(), 1u);
            const std::string& told = answers.seen[0].text;
            EXPECT_NE(told.find("was sent to <office@example.com> only."), std::string::npos) << told;
            for (const char* address : {"refused@example.com", "slow@example.com"})
                EXPECT_NE(told.find("\n<" + std::string(address) + "> was not reached"), std::string::npos) << told;
            EXPECT_NE(told.find("The dictation \"" + name + "\" was sent."), std::string::npos) << told;
            ASSERT_TRUE(WaitWhileRunning([] { return BoxOrNoticeUp() == nullptr; })) << "the notice to be answered";
            CloseMainDialog(dialog);
        }
        // The start after that tells nothing more.
        {
            MessageBoxAnswers answers;
            const std::string again = start();
            EXPECT_EQ(ReadFileBytes(again).find("was not reached"), std::string::npos) << ReadFileBytes(again);
            EXPECT_TRUE(answers.seen.empty()) << answers.seen[0].text;
            CloseMainDialog(dialog);
        }
        LDebugLog::Program().SetPath("");
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);
        ASSERT_TRUE(smtp.HasMessage(0));
        EXPECT_EQ(smtp.Envelope(0), "{\"from\": \"doctor@example.com\", \"to\": [\"office@example.com\"]}");
        EXPECT_FALSE(smtp.HasMessage(1)) << smtp.Envelope(1);
        EXPECT_TRUE(FileExists(InSend(letter)));
        EXPECT_EQ(RecordField(InSend(letter), "status"), "Emailed");
        EXPECT_EQ(vd::test::SentLogRows(name).size(), 1u);
        w = nullptr;
    }
}

TEST_F(MainDialogSend, a_send_the_mail_server_cannot_take_is_reported_and_listed_again_at_once) {
    VD_REQUIRE_TOOLS("sox");
    SendToDownMailServer();
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
    const MadeDictation memo = MakeDictation("Memo", 50, "");
    MessageBoxAnswers answers;
    answers.picture = "main_dialog_send_failed";
    Open();
    Select("Letter");

    // Ctrl+S in the list sends the selected dictation to the default recipient.
    LCocoaListViewImpl* list = LGetListViewImpl(w, kListId);
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); }, 60000));
    EXPECT_NE(answers.seen[0].text.find("Unable to connect to mail server \"127.0.0.1:1\""), std::string::npos)
        << answers.seen[0].text;
    ASSERT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }, 30000));

    // Back among the dictations to send, without a restart.
    EXPECT_TRUE(WaitWhileRunning([&] { return RowNamed(w, "Letter") >= 0; }, 10000));
    std::vector<std::string> rows = RowNames(w);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Letter", "Memo"}));
    EXPECT_TRUE(FileExists(letter.record));
    EXPECT_FALSE(FileExists(InSend(letter)));
    // Selected, it is the one a second Send would take.
    Select("Letter");
    ASSERT_NE(w->GetSelectedDictation(), nullptr);
    EXPECT_EQ(w->GetSelectedDictation()->recordPath, letter.record);
}

// The number of times text stands in bytes.
int Count(const std::string& bytes, const std::string& text) {
    return vd::test::CountIn(bytes, text);
}

// A recipient of two addresses, the second refused: through the mail server
// (one conversation), or with no mail server set up, directly to each
// address's exchanger (one conversation per address; the test's DNS names
// localhost for example.com). The background send delivers to the first and
// the dictation stays sent, e-mailed with its one sent-log row, and the box a
// failed send shows names the refused address with the server's reply and
// the dictation, as sent. The debug log has the refusal once.
TEST_F(MainDialogSend, a_refused_address_beside_an_accepted_one_is_told_in_the_failed_sends_box) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "through the mail server");
        vd::nettest::SmtpServer smtp;
        ASSERT_TRUE(smtp.Start(false, {"--reject-rcpt", "tpyist@example.com"}));
        LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
        LSettingsWrite("Email", "UseSMTPHost", "1");
        vd::nettest::Server dns;
        if (direct) {
            ASSERT_NO_FATAL_FAILURE(DeliverDirectlyTo(smtp, dns));
        }
        SetMailRecipient(0, "Typist", "office@example.com, tpyist@example.com");
        LSettingsWrite("Settings", "nSendTo", "1");
        LSettingsWrite("Send", "Default", "0");
        const std::string name = direct ? "Letter sent directly" : "Letter";
        const MadeDictation letter = MakeDictation(name.c_str(), 50, "", 1.0);
        const std::string log = LogHere();
        MessageBoxAnswers answers;
        answers.picture = direct ? "main_dialog_send_refused_address_direct" : "main_dialog_send_refused_address";
        Open();
        Select(name);
        PressSendKey();
        ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); }, 60000))
            << "the refusal was not told\n"
            << ReadFileBytes(log) << smtp.Commands();
        ASSERT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }, 30000));
        LSetMxNameserverForTesting(nullptr, 53);
        LSetMailExchangerPortForTesting(0);

        const std::string refusal = "The mail server \"" + (direct ? std::string("localhost") : smtp.HostText()) +
                                    "\" refused the recipient <tpyist@example.com>: 550 5.1.1 <tpyist@example.com>: "
                                    "Recipient address rejected";
        ASSERT_EQ(answers.seen.size(), 1u);
        const std::string& told = answers.seen[0].text;
        EXPECT_EQ(told.rfind("The email \"", 0), 0u) << told;
        EXPECT_NE(told.find(name + "\" was sent to <office@example.com> only.\n"), std::string::npos) << told;
        EXPECT_NE(told.find(refusal), std::string::npos) << told;
        const std::string named = "The dictation \"" + name + "\" was sent.";
        EXPECT_EQ(told.substr(told.size() - std::min(told.size(), named.size() + 1)), "\n" + named) << told;
        EXPECT_EQ(Count(ReadFileBytes(log), refusal), 1) << ReadFileBytes(log);
        EXPECT_EQ(Count(ReadFileBytes(log), named), 1) << ReadFileBytes(log);
        ASSERT_TRUE(smtp.HasMessage(0));
        EXPECT_EQ(smtp.Envelope(0), "{\"from\": \"doctor@example.com\", \"to\": [\"office@example.com\"]}");
        EXPECT_FALSE(smtp.HasMessage(1));
        // Delivered: it stays among the sent ones, e-mailed, with its row.
        EXPECT_TRUE(FileExists(InSend(letter)));
        EXPECT_FALSE(FileExists(letter.record));
        EXPECT_EQ(RecordField(InSend(letter), "status"), "Emailed");
        EXPECT_EQ(vd::test::SentLogRows(name).size(), 1u);
        CloseMainDialog(dialog);
    }
}

// A send every address of which is refused, while a name is being typed for
// another dictation: the failure's box waits for the name, and comes up
// naming the dictation as it is named then (renamed meanwhile, as another
// window of the program or another instance may do) or, when it is gone by
// then, as it was named when the send failed, after the job's own message,
// first and whole. The debug log has the failure once, as it was when it
// came, naming the dictation.
TEST_F(MainDialogSend, a_failed_sends_box_names_its_dictation_as_it_is_named_when_the_box_comes_up) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const struct {
        const char* name;
        const char* rename;  // null: the dictation is deleted meanwhile
        const char* named;
    } cases[] = {
        {"renamed meanwhile", "Letter to Mrs Jones", "Letter to Mrs Jones"},
        {"gone meanwhile", nullptr, "Letter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshDataFolder();
        vd::nettest::SmtpServer smtp;
        // Its refusal comes once the name is being typed.
        const std::string hold = MakeTempDir("hold") + "/answer";
        ASSERT_TRUE(smtp.Start(false, {"--reject-rcpt", "typist@example.com", "--rcpt-hold", hold}));
        SendToTypistThrough(smtp.HostText());
        const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
        const MadeDictation memo = MakeDictation("Memo", 50, "");
        const std::string log = LogHere();
        MessageBoxAnswers answers;
        Open();
        Select("Letter");
        PressSendKey();
        ASSERT_TRUE(WaitWhileRunning([&] { return RowNamed(w, "Letter") < 0; }, 10000)) << "the send did not start";
        // The offscreen desktop leaves the window inactive after a dialog.
        w->NativeWindow()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->NativeWindow()));
        Select("Memo");
        LListViewEditSelectedLabel(w, kListId);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(
            WaitWhileRunning([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }, 5000))
            << "the name editor to open";
        editor->selectAll();
        QTest::keyClicks(editor, "Memo for Mr Smith");
        ASSERT_TRUE(WriteFileBytes(hold, ""));

        // The send has failed and its dictation is back in Current; the box
        // waits for the name being typed.
        ASSERT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty() && FileExists(letter.record); }, 60000))
            << "the send did not end";
        ASSERT_TRUE(WaitWhileRunning([&] { return Count(ReadFileBytes(log), "refused the recipient") > 0; }, 10000))
            << "the failure did not reach the window";
        EXPECT_TRUE(answers.seen.empty());
        {
            LDictation record(letter.record.c_str());
            if (c.rename)
                ASSERT_TRUE(record.SetName(c.rename)) << record.Result().Text();
            else
                ASSERT_TRUE(record.DeleteFiles());
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); }, 10000)) << "the failure was not told";

        const std::string& told = answers.seen[0].text;
        EXPECT_EQ(told.rfind("Error while trying to send email. Email address may be wrong or your SMTP server may "
                             "require a username or password. Please check address again and see Email Settings. "
                             "(550): typist@example.com\nThe mail server \"" +
                                 smtp.HostText() + "\" refused the recipient <typist@example.com>: 550",
                             0),
                  0u)
            << told;
        const std::string named = std::string("\nThe dictation \"") + c.named + "\" was not sent.";
        EXPECT_EQ(told.substr(told.size() - std::min(told.size(), named.size())), named) << told;
        const std::string logged = ReadFileBytes(log);
        EXPECT_EQ(Count(logged, "refused the recipient <typist@example.com>"), 1) << logged;
        EXPECT_EQ(Count(logged, "Recipient address rejected The dictation \"Letter\" was not sent."), 1) << logged;
        EXPECT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(RecordField(memo.record, "name"), "Memo for Mr Smith");
        CloseMainDialog(dialog);
    }
}

// Two dictations sent together to an address the mail server refuses: each
// failure is its own box, naming its own dictation after the job's message,
// and its own line in the debug log, once.
TEST_F(MainDialogSend, two_failed_sends_are_two_boxes_each_naming_its_dictation) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false, {"--reject-rcpt", "typist@example.com"}));
    SendToTypistThrough(smtp.HostText());
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
    const MadeDictation memo = MakeDictation("Memo", 51, "", 1.0);
    const std::string log = LogHere();
    MessageBoxAnswers answers;
    Open();
    Select("Letter");
    ClickRow(w, RowNamed(w, "Memo"), Qt::ControlModifier);
    ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 2);
    PressSendKey();
    ASSERT_TRUE(WaitWhileRunning([&] { return answers.seen.size() >= 2; }, 60000)) << "two boxes did not come";
    ASSERT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }, 30000));

    std::vector<std::string> named;
    for (const SeenMessageBox& seen : answers.seen) {
        EXPECT_EQ(seen.text.rfind("Error while trying to send email.", 0), 0u) << seen.text;
        named.push_back(seen.text.substr(seen.text.rfind('\n') + 1));
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"The dictation \"Letter\" was not sent.",
                                               "The dictation \"Memo\" was not sent."}));
    EXPECT_NE(answers.seen[0].text, answers.seen[1].text);
    const std::string logged = ReadFileBytes(log);
    EXPECT_EQ(Count(logged, "refused the recipient <typist@example.com>"), 2) << logged;
    for (const char* name : {"Letter", "Memo"})
        EXPECT_EQ(Count(logged, std::string("Recipient address rejected The dictation \"") + name + "\" was not sent."),
                  1)
            << logged;
    EXPECT_EQ(answers.seen.size(), 2u);
    EXPECT_TRUE(FileExists(letter.record));
    EXPECT_TRUE(FileExists(memo.record));
}

// Send (Ctrl+S) while the data folder takes no file: the record cannot take
// its recipient, so nothing is queued and no mail goes out. The box the key
// brought up says so at once, its own text first, naming the dictation and
// that it was not sent; the debug log keeps the same; the change not saved
// is told after it.
TEST_F(MainDialogSend, a_send_whose_record_cannot_be_saved_says_the_dictation_was_not_sent) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    SendToTypistThrough(smtp.HostText());
    const MadeDictation letter = MakeDictation("Letter to Mrs Jones", 50, "");
    Open();
    Select("Letter to Mrs Jones");
    const std::string log = LogHere();
    MessageBoxAnswers answers;
    answers.picture = "main_dialog_send_not_sent";
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());

    PressSendKey();
    ASSERT_TRUE(WaitWhileRunning([&] { return answers.seen.size() >= 2; }, 30000)) << "two boxes were not shown";
    const SeenMessageBox& told = answers.seen[0];
    EXPECT_EQ(told.title, "Sending Dictation");
    EXPECT_EQ(told.text.rfind("The dictation \"Letter to Mrs Jones\" could not be saved.\n\n", 0), 0u) << told.text;
    EXPECT_NE(told.text.find(std::strerror(locked.Error())), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("The dictation \"Letter to Mrs Jones\" was not sent."), std::string::npos) << told.text;
    EXPECT_EQ(answers.seen[1].title, "Changes Not Saved");
    const std::string logged = ReadFileBytes(log);
    EXPECT_NE(logged.find("The dictation \"Letter to Mrs Jones\" was not sent. The dictation \"Letter to Mrs Jones\" "
                          "could not be saved."),
              std::string::npos)
        << logged;

    // Nothing queued, moved or mailed.
    EXPECT_TRUE(QueuedPaths().empty());
    EXPECT_TRUE(FileExists(letter.record));
    EXPECT_FALSE(FileExists(InSend(letter)));
    WaitWhileRunning([] { return false; }, 500);
    EXPECT_FALSE(smtp.HasMessage(0)) << smtp.Commands();
    EXPECT_EQ(answers.seen.size(), 2u);
}

// Three dictations sent at once while the data folder takes no file: the
// first one's failure stops the send, and its box names it; the two after it
// are not sent either, and a box and the debug log name them too.
TEST_F(MainDialogSend, a_selection_whose_send_stops_at_a_failure_names_every_dictation_not_sent) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    SendToTypistThrough(smtp.HostText());
    const MadeDictation letters[] = {MakeDictation("Letter A", 50, ""), MakeDictation("Letter B", 51, ""),
                                     MakeDictation("Letter C", 52, "")};
    Open();
    Select("Letter A");
    ClickRow(w, RowNamed(w, "Letter B"), Qt::ControlModifier);
    ClickRow(w, RowNamed(w, "Letter C"), Qt::ControlModifier);
    ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 3);
    const std::string log = LogHere();
    MessageBoxAnswers answers;
    RefusingFolder locked(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(locked.Missing());

    PressSendKey();
    const auto toldEither = [&] {
        for (const SeenMessageBox& seen : answers.seen)
            if (seen.text.find("not sent either") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(WaitWhileRunning(toldEither, 30000)) << "the dictations after the failure were not named";
    // One box names the dictation whose send failed, as not sent; one more
    // names the other two, as not sent either. Between them, all three.
    std::string failed, either;
    for (const SeenMessageBox& seen : answers.seen) {
        if (seen.text.find("not sent either") != std::string::npos)
            either = seen.text;
        else if (seen.text.find(" was not sent.") != std::string::npos)
            failed = seen.text;
    }
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(either.rfind("The dictations \"", 0), 0u) << either;
    for (const char* name : {"Letter A", "Letter B", "Letter C"}) {
        const std::string quoted = std::string("\"") + name + "\"";
        const bool inFailed = failed.find(quoted + " was not sent.") != std::string::npos;
        const bool inEither = either.find(quoted) != std::string::npos;
        EXPECT_NE(inFailed, inEither) << name << " in\n" << failed << "\n" << either;
    }
    EXPECT_NE(ReadFileBytes(log).find("not sent either"), std::string::npos) << ReadFileBytes(log);

    EXPECT_TRUE(QueuedPaths().empty());
    for (const MadeDictation& letter : letters) {
        EXPECT_TRUE(FileExists(letter.record)) << letter.record;
        EXPECT_FALSE(FileExists(InSend(letter))) << letter.record;
    }
    WaitWhileRunning([] { return false; }, 500);
    EXPECT_FALSE(smtp.HasMessage(0)) << smtp.Commands();
}

// A name being typed for another dictation when a failed send comes back
// (its box, its dictation listed again) reaches that dictation first.
TEST_F(MainDialogSend, a_name_being_typed_when_a_send_fails_reaches_its_dictation_first) {
    VD_REQUIRE_TOOLS("sox");
    SendToDownMailServer();
    const MadeDictation letter = MakeDictation("Letter", 50, "", 1.0);
    const MadeDictation memo = MakeDictation("Memo", 50, "");
    MessageBoxAnswers answers;
    Open();
    Select("Letter");
    PressSendKey();
    // In the same turn of the loop, before the failure can come back.
    LListViewSelectRow(w, kListId, RowNamed(w, "Memo"));
    LListViewEditSelectedLabel(w, kListId);
    QLineEdit* editor = nullptr;
    for (auto* open : LGetListViewImpl(w, kListId)->findChildren<QLineEdit*>())
        if (open->isVisible()) editor = open;
    // Checked, not asserted: the box still comes and is answered.
    EXPECT_NE(editor, nullptr) << "no name editor opened";
    if (editor) {
        editor->selectAll();
        QTest::keyClicks(editor, "Memo for Mrs Jones");
    }
    ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); }, 60000)) << "the failed send said nothing";
    EXPECT_NE(answers.seen[0].text.find("Unable to connect to mail server"), std::string::npos) << answers.seen[0].text;
    EXPECT_TRUE(WaitWhileRunning([&] { return RowNamed(w, "Letter") >= 0; }, 10000));
    EXPECT_TRUE(FileExists(letter.record));
    EXPECT_EQ(RecordField(memo.record, "name"), "Memo for Mrs Jones");
    EXPECT_GE(RowNamed(w, "Memo for Mrs Jones"), 0);
}

// "Send"/"Default" still naming a recipient that was deleted (its section
// gone, as after an older version or a hand edit): Send goes to the first
// recipient that exists, which becomes the default.
TEST_F(MainDialogSend, a_default_whose_recipient_is_gone_gives_way_to_the_first_one_used) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    SetMailRecipient(1, "Two", "two@example.com");
    LSettingsWrite("Settings", "nSendTo", "2");
    LSettingsWrite("Send", "Default", "0");
    const MadeDictation letter = MakeDictation("Letter", 50, "");
    Open();
    Select("Letter");
    MessageBoxAnswers answers;
    PressSendKey();
    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(0) || !answers.seen.empty(); })) << smtp.Commands();
    ASSERT_TRUE(answers.seen.empty()) << answers.seen[0].title << " / " << answers.seen[0].text;
    EXPECT_EQ(EnvelopeTo(smtp, 0), "two@example.com");
    EXPECT_EQ(Setting("Send", "Default"), "1");
    EXPECT_EQ(Setting("SendTo1", "IsUsed"), "(none)");
    EXPECT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }));
}

TEST_F(MainDialogSend, nothing_is_sent_without_a_recipient_a_data_folder_or_the_users_yes) {
    const MadeDictation letter = MakeDictation("Letter", 50, "");
    Open();
    Select("Letter");

    // No recipient at all: Send and "Send to New..." open the new-recipient
    // wizard; cancelling it changes nothing.
    for (const std::uint32_t command : {1006u, 7099u}) {
        SCOPED_TRACE(command);
        std::string title;
        WhenDialogShows([&](LWindow*) {
            title = vd::recipienttest::ModalTop()->windowTitle().toStdString();
            vd::recipienttest::TypeId(kRecipientNameId, "Never saved");
            vd::recipienttest::ClickId(kCommandCancel);
        });
        w->OnCommand(command, 0);
        EXPECT_EQ(title, "Recipient Properties");
        EXPECT_EQ(Setting("Settings", "nSendTo"), "(none)");
        EXPECT_EQ(Setting("Send", "Default"), "(none)");
        EXPECT_EQ(Setting("SendTo1", "Name"), "(none)");
        EXPECT_EQ(Setting("SendTo1", "IsUsed"), "(none)");
        EXPECT_TRUE(FileExists(letter.record));
    }

    // A recipient that asks first, and one that cannot carry attachments.
    SetMailRecipient(0, "Typist", "typist@example.com");
    LSettingsWrite("SendTo1", "ConfirmSend", "1");
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    LSettingsWrite("Settings", "nSendTo", "1");
    LSettingsWrite("Send", "Default", "0");
    LDictation* selected = w->GetSelectedDictation();
    ASSERT_TRUE(selected);
    const std::string attachment = MakeTempDir("att") + "/scan.txt";
    WriteFileBytes(attachment, "scan");
    ASSERT_TRUE(selected->AddAttachment(attachment.c_str()));
    {
        MessageBoxAnswers answers({"Cancel", "Send", "Don't send"});
        EXPECT_FALSE(w->SendToDefault());
        EXPECT_FALSE(w->SendToDefault());
        ASSERT_EQ(answers.seen.size(), 3u);
        EXPECT_EQ(answers.seen[0].title, "Confirm Send");
        EXPECT_EQ(answers.seen[2].title, "Cannot send dictation");
        EXPECT_EQ(answers.seen[2].buttons, (std::vector<std::string>{"Send the dictation anyways", "Don't send"}));
        EXPECT_TRUE(FileExists(letter.record));
        EXPECT_TRUE(QueuedPaths().empty());
    }

    // Without its Send folder the data folder is refused.
    ASSERT_EQ(rmdir(LGetSendFolder()), 0);
    {
        MessageBoxAnswers answers;
        EXPECT_FALSE(w->SendSelected(0));
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Invalid Data Folder");
        EXPECT_TRUE(FileExists(letter.record));
    }
}

// A dictation nobody has recorded into yet: Send is greyed, and its key
// says why and moves nothing; the status bar shows no send that never ran.
TEST_F(MainDialogSend, an_empty_dictation_is_not_sent_and_the_user_is_told_why) {
    SetMailRecipient(0, "Typist", "typist@example.com");
    LSettingsWrite("Settings", "nSendTo", "1");
    LSettingsWrite("Send", "Default", "0");
    const MadeDictation empty = MakeDictation("Empty", 50, "", 0);
    Open();
    Select("Empty");
    w->UpdateControls();
    EXPECT_FALSE(w->ToolBar().IsItemEnabled(1006));
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(LGetMainMenu(), 1006)->isEnabled());
    MessageBoxAnswers answers;
    PressSendKey();
    ASSERT_TRUE(WaitWhileRunning([&] { return !answers.seen.empty(); }, 5000));
    QTest::qWait(300);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Empty Dictation");
    EXPECT_EQ(answers.seen[0].text, "The dictation \"Empty\" cannot be sent because it has no audio.");
    EXPECT_TRUE(FileExists(empty.record));
    EXPECT_TRUE(QueuedPaths().empty());
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"Empty"});
    EXPECT_EQ(std::string(w->StatusBar().Part(0).text).find("Saving"), std::string::npos)
        << w->StatusBar().Part(0).text;
}

TEST_F(MainDialogSend, send_to_new_from_the_menu_creates_the_recipient_in_the_wizard_and_sends_to_it) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    // Recipient 1 is used, recipient 0 was deleted: the new one takes the gap.
    SetMailRecipient(1, "Two", "two@example.com");
    LSettingsWrite("Settings", "nSendTo", "2");
    LSettingsWrite("Send", "Default", "1");
    const MadeDictation letter = MakeDictation("Letter", 50, "");
    Open();
    Select("Letter");
    bool finished = false;
    WhenDialogShows([&](LWindow*) {
        using namespace vd::recipienttest;
        TypeId(kRecipientNameId, "Typist");
        KeepPicture(ModalTop()->grab().toImage(), "main_dialog_send_to_new_wizard");
        ClickId(kCommandOK);
        ClickId(kSendMethodEmailId);
        TypeId(kEmailToId, "typist@example.com");
        ClickId(kCommandOK);
        ClickId(kCommandFinish);
        finished = true;
    });
    SendMenuPick pick("Send to New...");
    w->OnCommand(1003, 0);
    EXPECT_EQ(pick.items, (std::vector<std::string>{"Send to Two - Email (two@example.com)", "Send to Default",
                                                    "Send to New...", "Manage Recipient List"}));
    ASSERT_TRUE(finished);
    EXPECT_EQ(Setting("SendTo1", "IsUsed"), "1");
    EXPECT_EQ(Setting("SendTo1", "Name"), "Typist");
    EXPECT_EQ(Setting("Settings", "nSendTo"), "2");
    EXPECT_EQ(Setting("Send", "Default"), "1");
    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(0); })) << smtp.Commands();
    EXPECT_EQ(EnvelopeTo(smtp, 0), "typist@example.com");
    EXPECT_FALSE(FileExists(letter.record));
    EXPECT_TRUE(WaitWhileRunning([&] { return QueuedPaths().empty(); }));
}

}  // namespace
