// The start-up road in this process, as the program runs it: the delegate
// builds the main dialog and its window in an empty HOME, takes the command
// lines of later starts (the real program started a second time), opens the
// files of its own command line once the window is ready, sends what waited
// in the outbox (telling a failure once, and not trying it again at once),
// and ends through its close sequence on SIGTERM.
#include "app/main/app_delegate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main/crash_detection.h"
#include "app/main/instance_hand_off.h"
#include "app/main/main_dialog.h"
#include "app/main/startup.h"
#include "ui/window/cocoa_window.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/debug_log.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/support/wait_support.h"
#include "ui/window/open_edits.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/message_box.h"

namespace {

using vd::test::WaitWhileRunning;

const std::string kProgram = VD_PROGRAM_PATH;

std::vector<QWidget*> VisibleWindows() {
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow()) shown.push_back(widget);
    return shown;
}

std::string LogText() {
    return vd::test::RunTool({"sh", "-c", "cat \"$0\"/*.txt 2>/dev/null", LDebugLog::Program().Folder()}).out;
}

std::string SettingsFileBytes() {
    return vd::test::RunTool({"sh", "-c", "cat \"$0\"/com.korvanesoftware.vantreldictate* 2>/dev/null",
                              std::string(std::getenv("XDG_CONFIG_HOME"))})
        .out;
}

// Answers every message box with Escape and keeps what it said: the window
// reports the send queue's failures in one.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QMessageBox* box = vd::test::BoxOrNoticeUp();
            if (!box) return;
            texts.push_back(box->text().toStdString() + " " + box->informativeText().toStdString());
            QTest::keyClick(box, Qt::Key_Escape);
        });
        m_timer.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

class AppDelegateRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        LInitStaticTables();
    }
    void SetUp() override {
        vd::test::PresetFeedbackDone();
        // The settings file outlives a case: a threshold one case raised
        // would warn in the next.
        LSettingsDelete("Settings", "WarnBelowMb");
        ASSERT_EQ(LTryInstanceLock(&m_lock, kLInstanceSocketName), kLDone) << LFailureText();
    }
    void TearDown() override {
        if (m_delegate) {
            if (MainDialog* dialog = m_delegate->Dialog(); dialog && dialog->IsOpen()) {
                // A box the close shows fails the test; nobody answers it here.
                vd::test::QuestionsFailTheCleanUp questions;
                dialog->Cancel();
                EXPECT_TRUE(WaitWhileRunning([dialog] { return dialog->IsCloseDone(); }, 20000))
                    << "waited for the window to finish closing";
            }
            m_delegate->WillTerminate();
        }
        vd::test::SettleAndSweep();
        LCrashRemoveRunMarker();
        m_lock.Reset();
    }

    // The delegate's road up to the running window.
    void Launch(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        m_delegate = std::make_unique<LAppDelegate>(static_cast<int>(argv.size()), argv.data());
        m_delegate->SetTerminate([this] { ++m_terminations; });
        ASSERT_TRUE(m_delegate->WillFinishLaunching());
        m_beforeReady = Dialog()->OpenedFiles();
        ASSERT_TRUE(m_delegate->DidFinishLaunching());
        ASSERT_TRUE(Dialog()->IsReady());
        vd::test::SettleAndSweep();
    }
    MainDialog* Dialog() const { return m_delegate->Dialog(); }
    QWidget* Native() const { return Dialog()->NativeWindow(); }

    LUniqueFd m_lock;
    std::unique_ptr<LAppDelegate> m_delegate;
    std::vector<std::string> m_beforeReady;
    int m_terminations = 0;
};

TEST_F(AppDelegateRun, an_empty_home_shows_one_window_titled_Vantrel_Dictate) {
    Launch({kProgram});
    const std::vector<QWidget*> shown = VisibleWindows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->windowTitle().toStdString(), "Vantrel Dictate");
    EXPECT_EQ(shown[0], Native());
    EXPECT_TRUE(m_delegate->RunInit());
    EXPECT_TRUE(m_delegate->MainWindowInit());
    EXPECT_EQ(LCrashStartupPhase(), kLRunPhaseRunning);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown[0]));
    vd::test::SettleAndSweep();
    shown[0]->grab().save(VD_TEST_BINARY_DIR "/main_window_at_start.png");
    // The transport and the status bar sit inside the window: the layout
    // counts the toolbar above the controls once only.
    QWidget* root = Dialog()->RootView();
    for (const std::int64_t id : std::initializer_list<std::int64_t>{
             MainDialog::kVDCommandPlay, MainDialog::kVDPositionSliderId, kStatusBarControlId}) {
        QWidget* control = LGetControl(root, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_TRUE(control->isVisible()) << id;
        EXPECT_GE(control->geometry().top(), 0) << id;
        EXPECT_LE(control->geometry().bottom(), root->height() - 1) << id;
    }
}

TEST_F(AppDelegateRun, a_second_start_without_arguments_ends_at_once_and_raises_the_running_window) {
    Launch({kProgram});
    Dialog()->Close();
    ASSERT_FALSE(Native()->isVisible());
    // The real program, started again, while this process is the instance.
    vd::test::ToolResult second;
    double seconds = 0;
    std::thread start([&second, &seconds] {
        const auto begin = std::chrono::steady_clock::now();
        second = vd::test::RunTool({kProgram});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    });
    ASSERT_TRUE(WaitWhileRunning([&] { return Native()->isVisible(); }, 20000));
    start.join();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The hand-off gives up after 10 s at most; this one was taken at once.
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(VisibleWindows().size(), 1u);
}

TEST_F(AppDelegateRun, a_second_start_with_the_survey_switch_shows_the_survey_and_changes_nothing_else) {
    Launch({kProgram});
    Dialog()->Close();
    vd::test::SettleAndSweep();
    const std::string settings = SettingsFileBytes();
    const char* survey = "A scheduled survey was asked for.";
    ASSERT_EQ(LogText().find(survey), std::string::npos);
    // The survey comes up over the running instance; "I don't remember"
    // ends it without a trace in the settings.
    bool answered = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        for (auto* button : modal->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == "I don't remember (run it for me again now).") {
                answer.stop();
                answered = true;
                QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                return;
            }
    });
    answer.start();
    vd::test::ToolResult second;
    std::thread start([&second] { second = vd::test::RunTool({kProgram, "-surveysched"}); });
    ASSERT_TRUE(WaitWhileRunning([&] { return answered && LogText().find(survey) != std::string::npos; }, 20000));
    start.join();
    vd::test::SettleAndSweep();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(Native()->isVisible());
    EXPECT_EQ(SettingsFileBytes(), settings);
    EXPECT_TRUE(Dialog()->OpenedFiles().empty());
}

TEST_F(AppDelegateRun, a_window_kept_hidden_at_start_stays_hidden_until_a_second_start_asks_for_it) {
    LSettingsWrite("Settings", "MainWindowShownAtStartup", "0");
    Launch({kProgram});  // its own command line is a reopen
    EXPECT_FALSE(Native()->isVisible());
    EXPECT_TRUE(VisibleWindows().empty());
    // The instance answers from its main loop: the second start hands over
    // from a thread of its own.
    LHandOffResult handOff = LHandOffResult::kFailed;
    std::thread second([&handOff] {
        const char* argv[] = {"vantrel-dictate"};
        handOff = LSingleInstanceHandOff(1, argv, kLInstanceSocketName);
    });
    EXPECT_TRUE(WaitWhileRunning([&] { return Native()->isVisible(); }, 20000));
    second.join();
    ASSERT_EQ(handOff, LHandOffResult::kHandedOver);
    LSettingsDelete("Settings", "MainWindowShownAtStartup");
}

TEST_F(AppDelegateRun, a_file_on_the_command_line_opens_once_the_window_is_ready) {
    const std::string file = vd::test::MakeTempDir("open") + "/letter.dss";
    ASSERT_TRUE(vd::test::WriteFileBytes(file, "x"));
    // The file is loaded, and as it is no audio the user is told so.
    vd::test::MessageBoxAnswers boxes;
    Launch({kProgram, file});
    EXPECT_TRUE(m_beforeReady.empty());
    ASSERT_TRUE(WaitWhileRunning([&] { return !Dialog()->OpenedFiles().empty(); }, 20000));
    EXPECT_EQ(Dialog()->OpenedFiles(), std::vector<std::string>{file});
    ASSERT_TRUE(WaitWhileRunning([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_NE((boxes.seen[0].title + boxes.seen[0].text).find("letter.dss"), std::string::npos);
}

// The instance's own command line takes the start's switches as a second
// start's line does: wherever they stand they are the start's, never a file
// (whose box would hold every later line); as a verb's value each is that
// value.
TEST_F(AppDelegateRun, the_starts_own_switches_after_a_verb_are_the_starts_and_as_a_value_a_value) {
    const char* installer = "Started as the installer outside the install prefix:";
    struct Case {
        std::vector<std::string> args;
        const char* name;  // of the one dictation made
        bool installing;
    } cases[] = {
        {{kProgram, "-dictcreate", "-installer", "-scheduled_launch", "-dictnameset", "Made"}, "Made", true},
        {{kProgram, "-dictcreate", "-dictnameset", "-installer"}, "-installer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd::test::UseFreshDataFolder();
        vd::test::MessageBoxAnswers boxes;
        const std::size_t logBefore = LogText().size();
        Launch(c.args);
        ASSERT_TRUE(WaitWhileRunning([&] { return Dialog()->DictationList().GetCount() >= 1; }, 20000));
        vd::test::SettleAndSweep();
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title << " " << boxes.seen.front().text;
        ASSERT_EQ(Dialog()->DictationList().GetCount(), 1u);
        EXPECT_STREQ(Dialog()->DictationList().dictations.Head()->header.name, c.name);
        EXPECT_EQ(LogText().find(installer, logBefore) != std::string::npos, c.installing);
        Dialog()->Cancel();
        ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->IsCloseDone(); }, 20000));
        m_delegate->WillTerminate();
        m_delegate.reset();
    }
}

TEST_F(AppDelegateRun, files_on_the_first_command_line_become_one_dictation_each) {
    VD_REQUIRE_TOOLS("sox");
    for (const int files : {1, 2}) {
        SCOPED_TRACE(files);
        vd::test::UseFreshDataFolder();
        const std::string folder = vd::test::MakeTempDir("first");
        std::vector<std::string> args{kProgram};
        for (int i = 0; i < files; ++i) {
            args.push_back(folder + "/dictation" + std::to_string(i) + ".wav");
            ASSERT_EQ(vd::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", args.back(), "synth", "0.5",
                                         "sine", "440"})
                          .exitCode,
                      0);
        }
        Launch(args);
        ASSERT_TRUE(WaitWhileRunning(
            [&] { return Dialog()->DictationList().GetCount() >= static_cast<std::size_t>(files); }, 20000));
        // A second road to the same files would have loaded them again by now.
        vd::test::SettleAndSweep();
        WaitWhileRunning([&] { return Dialog()->DictationList().GetCount() > static_cast<std::size_t>(files); }, 1000);
        EXPECT_EQ(Dialog()->DictationList().GetCount(), files);
        EXPECT_EQ(Dialog()->OpenedFiles(), std::vector<std::string>(args.begin() + 1, args.end()));
        Dialog()->Cancel();
        ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->IsCloseDone(); }, 20000));
        m_delegate->WillTerminate();
        m_delegate.reset();
    }
}

TEST_F(AppDelegateRun, second_starts_with_files_that_cannot_be_loaded_show_their_boxes_one_after_another) {
    Launch({kProgram});
    constexpr int kStarts = 5;
    const std::string folder = vd::test::MakeTempDir("bad");
    std::vector<std::string> files;
    for (int i = 0; i < kStarts; ++i) {
        files.push_back(folder + "/letter" + std::to_string(i) + ".dss");
        ASSERT_TRUE(vd::test::WriteFileBytes(files.back(), "x"));
    }
    // Each box stays until every second start has ended, so the later ones
    // all come while one is open.
    std::atomic<int> ended{0};
    size_t mostShown = 0;
    std::vector<std::string> texts;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        size_t shown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++shown;
        mostShown = std::max(mostShown, shown);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || ended < kStarts) return;
        texts.push_back(box->text().toStdString() + " " + box->informativeText().toStdString());
        QTest::keyClick(box, Qt::Key_Escape);
    });
    answer.start(20);
    std::vector<int> exitCodes(kStarts, -2);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&, i] {
            const auto run = vd::test::RunTool({kProgram, files[i]});
            exitCodes[i] = run.exitCode;
            if (run.exitCode != 0) fprintf(stderr, "START %d: %s %s\n", i, run.out.c_str(), run.err.c_str());
            ++ended;
        });
    EXPECT_TRUE(WaitWhileRunning([&] { return texts.size() >= static_cast<size_t>(kStarts); }, 120000));
    for (std::thread& start : starts)
        start.join();
    vd::test::SettleAndSweep();
    answer.stop();
    EXPECT_EQ(exitCodes, std::vector<int>(kStarts, 0));
    EXPECT_EQ(mostShown, 1u);
    ASSERT_EQ(texts.size(), static_cast<size_t>(kStarts));
    for (const std::string& file : files)
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [&](const std::string& text) {
                                    return text.find(file.substr(file.rfind('/') + 1)) != std::string::npos;
                                }),
                  1)
            << file;
}

// The low-disk warning is a notice: it comes up during a recording without
// the focus and holds no command line, so a handed-over -audiostop stops the
// recording while it is up, and the warning stays until it is answered.
TEST_F(AppDelegateRun, a_handed_over_audiostop_stops_the_recording_while_the_low_disk_warning_is_up) {
    VD_REQUIRE_TOOLS("python3");
    vd::test::UseTestSoundCard();
    LSettingsWrite("Settings", "WarnBelowMb", "1000000000");
    Launch({kProgram});
    const auto warning = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->text() == "Disk Space")
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    ASSERT_TRUE(WaitWhileRunning([&] { return warning() != nullptr; }, 30000)) << "the low-disk warning";
    EXPECT_FALSE(warning()->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const auto handOver = [](const char* verb) {
        std::atomic<int> exitCode{-2};
        std::thread start([&] { exitCode = vd::test::RunTool({kProgram, verb}).exitCode; });
        const bool ended = WaitWhileRunning([&] { return exitCode != -2; }, 60000);
        start.join();
        EXPECT_TRUE(ended) << verb << " ran while the warning was up";
        return exitCode.load();
    };
    EXPECT_EQ(handOver("-audiorecord"), 0);
    EXPECT_TRUE(
        WaitWhileRunning([&] { return Dialog()->TransportState() == MainDialog::kVDTransportRecording; }, 20000))
        << "the recording to start";
    EXPECT_EQ(handOver("-audiostop"), 0);
    EXPECT_TRUE(WaitWhileRunning([&] { return Dialog()->TransportState() == MainDialog::kVDTransportStopped; }, 20000))
        << "the recording to stop";
    ASSERT_NE(warning(), nullptr) << "the warning went unanswered";
    QTest::mouseClick(warning()->buttons().front(), Qt::LeftButton);
    EXPECT_TRUE(WaitWhileRunning([&] { return warning() == nullptr; }, 5000)) << "the warning to go once answered";
}

// A modal window that stays until it is allowed to close.
class StubbornDialog : public QDialog {
public:
    bool mayClose = false;
    int refused = 0;
    void reject() override {
        if (!mayClose) {
            ++refused;
            return;
        }
        QDialog::reject();
    }
};

TEST_F(AppDelegateRun, a_block_arriving_while_the_window_closes_is_refused_and_its_sender_told) {
    Launch({kProgram});
    Dialog()->Close();  // hidden: a block that got through would show it again
    StubbornDialog modal;
    modal.setWindowTitle("Busy");
    const char* dropped = "A command line came while the main window was not taking any; it was refused";
    std::thread second;
    LHandOffResult handOff = LHandOffResult::kHandedOver;
    std::string told;
    bool shownMeanwhile = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The close sequence has asked the modal window to close: a plain
        // second start's block comes over the instance socket now.
        if (modal.refused > 0 && !second.joinable()) {
            second = std::thread([&handOff, &told] {
                const char* argv[] = {"vantrel-dictate"};
                handOff = LSingleInstanceHandOff(1, argv, kLInstanceSocketName);
                told = LFailureText();
            });
        }
        if (Native() && Native()->isVisible()) shownMeanwhile = true;
        if (LogText().find(dropped) != std::string::npos) modal.mayClose = true;
    });
    poll.start(20);
    QTimer::singleShot(0, [this] { m_delegate->QuitFromSignal(); });
    modal.exec();
    poll.stop();
    ASSERT_TRUE(second.joinable());
    second.join();
    // Its sender hears that nothing of it will run.
    EXPECT_EQ(handOff, LHandOffResult::kFailed);
    EXPECT_NE(told.find("closing"), std::string::npos) << told;
    ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->IsCloseDone(); }, 20000));
    EXPECT_FALSE(shownMeanwhile);
    EXPECT_TRUE(VisibleWindows().empty());
    EXPECT_NE(LogText().find(dropped), std::string::npos);
    EXPECT_TRUE(WaitWhileRunning([this] { return m_terminations > 0; }, 20000));
}

TEST_F(AppDelegateRun, sigterm_with_a_modal_window_open_closes_it_first_and_saves_the_placement) {
    LSettingsDelete("MainWindow", "X");
    Launch({kProgram});
    Dialog()->LWindow::SetPosition(70, 80);
    int x = 0, y = 0;
    Dialog()->GetPosition(x, y);
    LConnectQuitPipe([this] { m_delegate->QuitFromSignal(); });
    QDialog modal;
    modal.setWindowTitle("Open Dialog");
    QTimer::singleShot(0, [] { raise(SIGTERM); });
    modal.exec();  // ends when the close sequence asks it to
    ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->IsCloseDone(); }, 20000));
    EXPECT_FALSE(modal.isVisible());
    EXPECT_TRUE(VisibleWindows().empty());
    EXPECT_NEAR(LSettingsReadInt("MainWindow", "X", -1), x, 1);
    EXPECT_NEAR(LSettingsReadInt("MainWindow", "Y", -1), y, 1);
    EXPECT_NEAR(x, 70, 1);
    EXPECT_TRUE(WaitWhileRunning([this] { return m_terminations > 0; }, 20000));
}

class AppDelegateSend : public AppDelegateRun {
protected:
    void SetUp() override {
        AppDelegateRun::SetUp();
        m_data = vd::test::UseFreshDataFolder();
        LSettingsWrite("Registration", "ID", "7");
        LSettingsWrite("Registration", "Name", "Dr Test");
    }
    // Queues the dictation in the outbox as a send before the start would.
    void QueueBeforeStart(const std::string& record) {
        const std::string queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
        LSendQueueRecord queued;
        LCopyToBuffer260(queued.path, record.c_str());
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), queued));
    }
    // Recipient 1 sends by FTP to a port nothing listens on (bound once,
    // then let go).
    static void SetUnreachableFtpRecipient() {
        vd::ftptest::PyFtpServer server;
        vd::test::SetFtpRecipient(server, false);
        int port = 0;
        {
            vd::nettest::LoopbackListener probe;
            port = probe.port;
        }
        LSettingsWrite("SendTo1", "FtpServer", ("127.0.0.1:" + std::to_string(port)).c_str());
    }
    std::string m_data;
};

TEST_F(AppDelegateSend, a_record_queued_before_the_start_is_sent_once_the_window_is_up) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    mkdir((server.root + "/inbox").c_str(), 0700);
    vd::test::SetFtpRecipient(server, false);
    const std::string record = vd::test::MakeQueuedDictation("Queued Letter");
    QueueBeforeStart(record);
    Launch({kProgram});
    ASSERT_TRUE(WaitWhileRunning(
        [&] {
            return vd::test::RunTool({"ls", "-A", server.root + "/inbox"}).out.find(".dct\n") != std::string::npos;
        },
        60000));
    ASSERT_TRUE(WaitWhileRunning([] { return !LSendQueueThread::Instance()->IsBusy(); }, 60000));
    EXPECT_EQ(LDictation(record.c_str()).header.statusText, std::string("Uploaded"));
}

TEST_F(AppDelegateSend, with_the_server_down_the_dictation_shows_in_current_again) {
    SetUnreachableFtpRecipient();
    const std::string record = vd::test::MakeQueuedDictation("Unsent Letter");
    QueueBeforeStart(record);
    MessageBoxAnswerer answerer;
    Launch({kProgram});
    ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->DictationList().GetCount() == 1; }, 60000));
    const LDictation* shown = Dialog()->DictationList().dictations.Head();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown->recordPath).rfind(LGetCurrentFolder(), 0), 0u) << shown->recordPath;
    EXPECT_EQ(std::string(shown->header.name), "Unsent Letter");
}

// The notices up now that name the dictation.
std::vector<QMessageBox*> NoticesNaming(const std::string& name) {
    std::vector<QMessageBox*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* notice = qobject_cast<QMessageBox*>(window);
        if (!notice || notice->objectName() != QLatin1String(kLNoticeObjectName)) continue;
        const std::string text = (notice->text() + " " + notice->informativeText()).toStdString();
        if (text.find("\"" + name + "\"") != std::string::npos) found.push_back(notice);
    }
    return found;
}

// A start with a data folder that takes no file and a send waiting in it:
// the send fails, and its dictation cannot go back to Current nor its
// record off the queue. It is told once, in one notice, and is not tried
// again at once; once the folder takes files again it is tried again, goes
// back to Current whole, and its failure is not told a second time.
TEST_F(AppDelegateSend, a_send_the_refusing_data_folder_keeps_queued_is_told_once_and_waits_for_the_folder) {
    SetUnreachableFtpRecipient();
    const std::string record = vd::test::MakeQueuedDictation("Stuck Letter");
    QueueBeforeStart(record);
    const std::string recordBytes = vd::test::ReadFileBytes(record);
    const size_t logged = LogText().size();
    auto send = std::make_unique<vd::test::RefusingFolder>(LGetSendFolder());
    auto current = std::make_unique<vd::test::RefusingFolder>(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(send->Missing());
    VD_REQUIRE_PRESENT(current->Missing());
    // Every notice naming it that comes up, however briefly.
    std::vector<QPointer<QMessageBox>> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QMessageBox* notice : NoticesNaming("Stuck Letter"))
            if (std::find(seen.begin(), seen.end(), notice) == seen.end()) seen.emplace_back(notice);
    });
    watch.start(20);
    Launch({kProgram});
    ASSERT_TRUE(WaitWhileRunning([&] { return !seen.empty(); }, 60000)) << "the failed send was not told";
    // A second notice ends the wait (sent again at once, hundreds follow).
    WaitWhileRunning([&] { return seen.size() > 1; }, 20000);
    ASSERT_EQ(seen.size(), 1u) << "notices naming the dictation within 20 s";
    const std::string during = LogText().substr(logged);
    EXPECT_EQ(vd::test::CountIn(during, "\"Stuck Letter\" was not sent"), 1) << during.substr(0, 4000);
    EXPECT_LE(vd::test::CountIn(during, "stays queued"), 1) << during.substr(0, 4000);
    // Nothing of it was lost: where it was, whole, and queued.
    EXPECT_EQ(vd::test::ReadFileBytes(record), recordBytes);
    LVector<LSendQueueRecord> queued;
    ASSERT_EQ(LOutboxRead((std::string(LGetSendFolder()) + "/" + kLOutboxFileName).c_str(), queued), 0);
    ASSERT_EQ(queued.GetCount(), 1u);
    EXPECT_EQ(std::string(queued[0].path), record);

    current.reset();
    send.reset();
    ASSERT_TRUE(WaitWhileRunning([this] { return Dialog()->DictationList().GetCount() == 1; }, 60000))
        << "the dictation did not come back to Current once the folder took files";
    EXPECT_EQ(std::string(Dialog()->DictationList().dictations.Head()->header.name), "Stuck Letter");
    VD_WAIT_UNTIL_MS(!LSendQueueThread::Instance()->IsBusy(), 60000);
    WaitWhileRunning([] { return false; }, 500);
    EXPECT_EQ(seen.size(), 1u) << "the failure was told again";
    for (QPointer<QMessageBox>& notice : seen)
        if (notice) QTest::mouseClick(notice->buttons().front(), Qt::LeftButton);
}

// The notice up now with that title, or null.
QMessageBox* NoticeTitled(const char* title) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(window);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName) &&
            notice->windowTitle() == QLatin1String(title))
            return notice;
    return nullptr;
}

// The same start with the server up. The send fails while the folder takes
// no file, and its notice says which file could not be written and the
// system's reason, after its own text; "Data Folder Cannot Be Written" is up
// beside it. Once the folder takes files again the send goes by itself, and
// both notices go: none of them says any more what is no longer so.
TEST_F(AppDelegateSend, notices_of_a_refusing_data_folder_go_once_it_takes_files_and_the_send_has_gone) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    mkdir((server.root + "/inbox").c_str(), 0700);
    vd::test::SetFtpRecipient(server, false);
    const std::string record = vd::test::MakeQueuedDictation("Stuck Letter");
    QueueBeforeStart(record);
    auto send = std::make_unique<vd::test::RefusingFolder>(LGetSendFolder());
    auto current = std::make_unique<vd::test::RefusingFolder>(LGetCurrentFolder());
    VD_REQUIRE_PRESENT(send->Missing());
    VD_REQUIRE_PRESENT(current->Missing());
    const std::string reason = std::strerror(send->Error());
    Launch({kProgram});
    QPointer<QMessageBox> notSent, folder;
    ASSERT_TRUE(WaitWhileRunning(
        [&] {
            if (const std::vector<QMessageBox*> named = NoticesNaming("Stuck Letter"); !named.empty())
                notSent = named.front();
            if (!folder) folder = NoticeTitled("Data Folder Cannot Be Written");
            return notSent && folder;
        },
        60000))
        << "the failed send and the folder were not both told";
    const std::string text = notSent->informativeText().toStdString();
    EXPECT_EQ(text.rfind("File could not be opened\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(LGetSendFolder()) + "/"), std::string::npos) << "which file: " << text;
    EXPECT_NE(text.find(reason), std::string::npos) << "why: " << text;
    EXPECT_NE(text.find("The dictation \"Stuck Letter\" was not sent."), std::string::npos) << text;

    current.reset();
    send.reset();
    const auto uploaded = [&] {
        return vd::test::RunTool({"ls", "-A", server.root + "/inbox"}).out.find(".dct\n") != std::string::npos;
    };
    ASSERT_TRUE(WaitWhileRunning(uploaded, 60000)) << "the send did not go once the folder took files";
    EXPECT_TRUE(WaitWhileRunning([&] { return !notSent; }, 10000))
        << "still up after the send went: " << (notSent ? notSent->informativeText().toStdString() : "");
    EXPECT_TRUE(WaitWhileRunning([&] { return !folder; }, 10000)) << "still up after the folder took files";
}

// The name editor opened on the dictation of that name, its text selected
// to be typed over.
QLineEdit* EditNameOf(MainDialog* w, const std::string& name) {
    const int row = vd::test::RowNamed(w, name);
    if (row < 0) return nullptr;
    vd::test::ClickRow(w, row);
    LListViewEditSelectedLabel(w, vd::test::kListId);
    QLineEdit* editor = nullptr;
    if (!QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }, 20000))
        return nullptr;
    editor->selectAll();
    return editor;
}

QMessageBox* BoxUp() {
    return vd::test::BoxOrNoticeUp();
}

// A background send fails while a name is typed slowly: its box waits for
// the name, so no key typed for it (a space, Return) answers the box, and
// the whole name reaches the record; the box comes up once the name is in,
// stays until it is answered, and the dictation the failure brought back is
// listed after it. Then a name typed and a quit signal, as a logout sends
// it: the whole name is in the record when the window has gone.
TEST_F(AppDelegateSend, a_failed_sends_box_waits_for_the_name_being_typed_and_a_quit_signal_keeps_a_typed_name) {
    SetUnreachableFtpRecipient();
    const vd::test::MadeDictation bravo = vd::test::MakeDictation("Bravo", 60, "");
    Launch({kProgram});
    MainDialog* w = Dialog();
    // Each box as it comes up: what the record holds then, what it says,
    // and whether it is still up 300 ms later, when it is answered.
    struct Seen {
        std::string nameThen, text;
        bool stayed = false;
    };
    std::vector<Seen> seen;
    QTimer watch;
    QPointer<QMessageBox> last;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = BoxUp();
        if (!box || box == last) return;
        last = box;
        EXPECT_EQ(vd::test::ShownOtherwise(*box, vd::test::ShownAs::kNotice), "");
        seen.push_back({vd::test::RecordField(bravo.record, "name"), box->informativeText().toStdString()});
        const std::size_t at = seen.size() - 1;
        // On the watch, which the test's end takes with it: an answer still
        // pending then never reaches the test's gone locals.
        QTimer::singleShot(300, &watch, [&, notice = QPointer<QMessageBox>(box), at] {
            if (!notice) return;
            seen[at].stayed = BoxUp() == notice;
            QTest::mouseClick(notice->buttons().front(), Qt::LeftButton);
        });
    });
    watch.start(20);
    QLineEdit* editor = EditNameOf(w, "Bravo");
    ASSERT_NE(editor, nullptr) << "the name editor did not open";
    const std::string typed = "Bravo name typed with many words slowly";
    QTest::keyClicks(editor, QString::fromStdString(typed.substr(0, 16)));

    // The send goes to the window's worker now, and fails.
    LSendQueueRecord record;
    LCopyToBuffer260(record.path, vd::test::MakeQueuedDictation("Unsent Letter").c_str());
    ASSERT_TRUE(LSendQueueThread::Instance()->Append(record));
    VD_WAIT_UNTIL_MS(LWorkWaitsForOpenEdits(), 60000);
    VD_WAIT_UNTIL_MS(!LSendQueueThread::Instance()->IsBusy(), 60000);
    for (const QChar key : QString::fromStdString(typed.substr(16))) {
        QTest::keyClicks(editor, QString(key));
        QTest::qWait(10);
    }
    ASSERT_TRUE(seen.empty()) << "a box came up over the name being typed: " << seen[0].text;
    EXPECT_EQ(w->DictationList().GetCount(), 1u) << "the returned dictation re-sorted the list under the name";
    ASSERT_EQ(QApplication::focusWidget(), editor) << "the name editor is gone";
    QTest::keyClick(editor, Qt::Key_Return);
    VD_WAIT_EQ(seen.size(), 1u);
    VD_WAIT_EQ_MS(BoxUp(), nullptr, 30000);
    EXPECT_EQ(seen[0].nameThen, typed);
    EXPECT_NE(seen[0].text.find("127.0.0.1"), std::string::npos) << seen[0].text;
    EXPECT_TRUE(seen[0].stayed);
    EXPECT_EQ(vd::test::RecordField(bravo.record, "name"), typed);
    VD_WAIT_EQ(w->DictationList().GetCount(), 2u);
    EXPECT_GE(vd::test::RowNamed(w, "Unsent Letter"), 0);

    // The logout's quit signal, a name typed. (The offscreen desktop leaves
    // the window inactive after a box.)
    Native()->windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Native()));
    editor = EditNameOf(w, typed);
    ASSERT_NE(editor, nullptr) << "the name editor did not open again";
    QTest::keyClicks(editor, "Bravo before the logout");
    // What the quit pipe calls when SIGTERM arrives (the pipe's notifiers
    // of earlier tests would answer a real one too).
    QTimer::singleShot(0, [this] { m_delegate->QuitFromSignal(); });
    VD_WAIT_UNTIL_MS(w->IsCloseDone(), 20000);
    EXPECT_EQ(vd::test::RecordField(bravo.record, "name"), "Bravo before the logout");
}

}  // namespace
