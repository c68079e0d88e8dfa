// The real program binary as a user runs it: without a display, from an
// empty settings file, quit by SIGTERM, and started again with the placement
// of the last run. The settings file is read here as the program wrote it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/main/crash_detection.h"
#include "app/main/instance_hand_off.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/kept_changes.h"
#include "dictation/kept_changes_told.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/sent_log.h"
#include "foundation/file_paths.h"
#include "foundation/settings_file.h"
#include "foundation/standard_folders.h"
#include "foundation/debug_log.h"
#include "foundation/formatter.h"
#include "foundation/instance_socket.h"
#include "foundation/settings_store.h"
#include "platform/dock/dock.h"
#include "foundation/program_version.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/net/mail_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"

extern char** environ;

namespace {

const std::string kProgram = VD_PROGRAM_PATH;

// The program started with this test's HOME and an offscreen display, so
// that a folder the test makes refuse changes refuses the program too.
class Program {
public:
    explicit Program(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = vd::test::RefusedChildPrefix();
        argv.push_back(kProgram);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        if (posix_spawnp(&m_pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) m_pid = -1;
    }
    ~Program() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }
    bool Running() {
        if (m_pid <= 0 || m_ended) return false;
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return !m_ended;
    }
    // SIGTERM, then the exit code (-1 when it did not end normally).
    int Terminate() {
        kill(m_pid, SIGTERM);
        if (!vd::test::WaitWhileRunning([this] { return !Running(); }, 60000)) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    pid_t Pid() const { return m_pid; }
    // The exit code once it has ended by itself (-1 before, or when it did
    // not end normally).
    int EndedWith() {
        if (Running() || !m_ended) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

std::string Read(const char* section, const char* name) {
    char value[260];
    LSettingsRead(section, name, "(none)", value);
    return value;
}

// The window is set up: the frame has written its first-run mark.
bool WindowUp() {
    return Read("Settings", "FirstRun") == "1";
}

const char* const kPlacement[] = {"X", "Y", "Width", "Height", "Maximized"};

class ProgramRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        vd::test::PresetFeedbackDone();
        LSettingsDelete("Settings", "FirstRun");
        LSettingsDelete("ToolBarState", "Main");
        for (const char* name : kPlacement)
            LSettingsDelete("MainWindow", name);
        // Each test starts with no kept change, and none moved aside.
        char kept[260], aside[260];
        ASSERT_TRUE(LGetKeptChangesFolder(kept)) << LFailureText();
        ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
        for (const char* folder : {kept, aside})
            ASSERT_EQ(vd::test::RunTool({"find", folder, "-mindepth", "1", "-delete"}).exitCode, 0);
        // Nor with what an earlier one's kill left (its run's marker, a crash
        // record), which the start would ask about before its window: one
        // failed test would hold every later one's window.
        char marker[260], record[260];
        ASSERT_TRUE(LRunMarkerPath(marker) && LCrashRecordPath(record));
        for (const char* path : {marker, record})
            ASSERT_TRUE(unlink(path) == 0 || errno == ENOENT) << path << ": " << std::strerror(errno);
    }
};

// A dictation moved into the Send folder and queued in the outbox; its
// record path, or "" when it could not be queued.
std::string QueueDictationToSend(const char* name, const std::string& outbox) {
    const std::string dictation = vd::test::MakeQueuedDictation(name);
    LSendQueueRecord queued;
    LCopyToBuffer260(queued.path, dictation.c_str());
    return LOutboxAppend(outbox.c_str(), queued) ? dictation : std::string();
}

TEST_F(ProgramRun, without_a_display_it_says_how_to_run_headless_and_ends_with_1) {
    const vd::test::ToolResult run =
        vd::test::RunTool({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", kProgram});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // One line that names the way out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << run.err;
    EXPECT_FALSE(WindowUp());
}

TEST_F(ProgramRun, version_is_printed_without_a_window) {
    const vd::test::ToolResult run = vd::test::RunTool({kProgram, "-version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Vantrel Dictate ", 0), 0u) << run.out;
    EXPECT_FALSE(WindowUp());
}

TEST_F(ProgramRun, a_new_process_restores_the_placement_the_last_one_saved) {
    {
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 60000));
        EXPECT_EQ(first.Terminate(), 0);
    }
    // Quitting wrote the placement, the toolbar state and the first-run mark.
    for (const char* name : kPlacement)
        EXPECT_NE(Read("MainWindow", name), "(none)") << name;
    EXPECT_NE(Read("ToolBarState", "Main"), "(none)");
    EXPECT_EQ(Read("Settings", "FirstRun"), "1");

    // A placement other than the default, as a user leaves it, within the
    // offscreen screen (800 x 600), its title bar on the screen.
    const int wanted[] = {13, 31, LSettingsReadInt("MainWindow", "Width", 0) - 23,
                          LSettingsReadInt("MainWindow", "Height", 0) - 31};
    for (int i = 0; i < 4; ++i)
        LSettingsWrite("MainWindow", kPlacement[i], std::to_string(wanted[i]).c_str());
    for (int run = 0; run < 2; ++run) {
        LSettingsDelete("Settings", "FirstRun");
        Program next;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 60000));
        EXPECT_EQ(next.Terminate(), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(LSettingsReadInt("MainWindow", kPlacement[i], -1000), wanted[i], 1)
                << "run " << run << " " << kPlacement[i];
        EXPECT_EQ(Read("MainWindow", "Maximized"), "0");
    }
}

std::string LogText() {
    return vd::test::RunTool({"sh", "-c", "cat \"$0\"/*.txt 2>/dev/null", LDebugLog::Program().Folder()}).out;
}

TEST_F(ProgramRun, sigterm_while_the_start_up_asks_about_a_crash_ends_it_without_an_answer) {
    // The last run left a crash record: this start asks about it first.
    char record[260];
    ASSERT_TRUE(LCrashRecordPath(record));
    ASSERT_TRUE(vd::test::WriteFileBytes(record, "signal=11\nrow=0\nmain=1\nphase=2\ncommand=0\n"));
    const std::string browser = vd::test::DesktopStubsFirstOnPath();
    const std::string pagesBefore = vd::test::ReadFileBytes(browser);
    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(
        [] { return LogText().find("The last run ended by a fatal signal:") != std::string::npos; }, 60000));
    EXPECT_EQ(first.Terminate(), 0);
    // No answer was made up: no report page opened.
    EXPECT_EQ(vd::test::ReadFileBytes(browser), pagesBefore);
}

TEST_F(ProgramRun, sigterm_while_the_quit_asks_about_a_running_send_ends_it_and_keeps_the_dictation_queued) {
    vd::test::UseFreshDataFolder();
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("Registration", "Name", "Dr Test");
    // An FTP server that greets and then never answers: the send stays busy.
    const std::string lines = vd::test::MakeTempDir("stall") + "/lines.log";
    vd::nettest::Server stalling;
    ASSERT_TRUE(stalling.Start({vd::test::SystemPython(), "-u", VD_TEST_DATA_DIR "/stalling_smtp.py", "--log", lines},
                               "PORT "));
    vd::test::SetRecipient(3);
    LSettingsWrite("SendTo1", "FtpServer", ("127.0.0.1:" + std::to_string(stalling.Port())).c_str());
    LSettingsWrite("SendTo1", "FtpUserName", "typist");
    LSettingsWriteObscured("SendTo1", "FtpPassword", "secret");
    LSettingsWrite("SendTo1", "FtpSecure", "0");
    const std::string outbox = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    const std::string dictation = QueueDictationToSend("Queued Letter", outbox);
    ASSERT_FALSE(dictation.empty());

    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(
        [&] { return vd::test::ReadFileBytes(lines).find("USER typist") != std::string::npos; }, 60000));
    // The user quits while it sends: the still-sending question is up.
    const vd::test::ToolResult quit = vd::test::RunTool({kProgram, "-exit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    ASSERT_TRUE(vd::test::WaitWhileRunning(
        [] { return LogText().find("A second start handed over its command line: -exit") != std::string::npos; },
        60000));
    // A second start while the quit is under way hears that its command
    // line will not run, rather than be told yes by a window that closes.
    const vd::test::ToolResult late = vd::test::RunTool({kProgram, "-dictcreate"});
    EXPECT_EQ(late.exitCode, 1) << late.err;
    EXPECT_NE(late.err.find("closing"), std::string::npos) << late.err;
    EXPECT_EQ(first.Terminate(), 0);
    // Still queued for the next start (with this try counted).
    LVector<LSendQueueRecord> records;
    ASSERT_EQ(LOutboxRead(outbox.c_str(), records), 0);
    ASSERT_EQ(records.GetCount(), 1u);
    EXPECT_EQ(std::string(records[0].path), dictation);
    EXPECT_EQ(access(dictation.c_str(), F_OK), 0) << dictation;
}

// "-exit" from a second start while a send runs, and nobody answers the
// question the quit asks: once the mail server has taken the dictation, the
// instance quits by itself, ending with 0, and a later start's command line
// runs rather than being refused as one for an instance that is closing.
TEST_F(ProgramRun, exit_while_a_send_runs_quits_once_the_send_has_ended_and_a_later_line_runs) {
    vd::test::UseFreshDataFolder();
    vd::nettest::UseOwnSmtpClientAsDrTest();
    const std::string hold = vd::test::MakeTempDir("hold") + "/answer";
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false, {"--data-hold", hold}));
    vd::test::SetRecipient(0);
    LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
    LSettingsWrite("Email", "UseSMTPHost", "1");
    LSettingsWrite("Email", "SMTPAuthOn", "0");
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    const std::string outbox = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    const std::string dictation = QueueDictationToSend("Queued Letter", outbox);
    ASSERT_FALSE(dictation.empty());

    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return smtp.Commands().find("HOLD") != std::string::npos; }, 60000))
        << "the server to hold its answer to the data\n"
        << smtp.Commands();
    const size_t logged = LogText().size();
    const vd::test::ToolResult quit = vd::test::RunTool({kProgram, "-exit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    ASSERT_TRUE(vd::test::WaitWhileRunning(
        [&] {
            return LogText().find("The quit asks whether to wait for the send under way.", logged) != std::string::npos;
        },
        60000))
        << LogText().substr(logged);
    // The server takes the dictation; nobody answers the question.
    ASSERT_TRUE(vd::test::WriteFileBytes(hold, ""));
    ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return !first.Running(); }, 30000))
        << "the instance still runs after its send ended\n"
        << LogText().substr(logged);
    EXPECT_EQ(first.EndedWith(), 0);
    EXPECT_TRUE(smtp.HasMessage(0)) << smtp.Commands();
    LVector<LSendQueueRecord> records;
    ASSERT_EQ(LOutboxRead(outbox.c_str(), records), 0);
    EXPECT_EQ(records.GetCount(), 0u);

    // A later start's command line runs.
    const std::string current = LGetCurrentFolder();
    const size_t before = vd::test::AllEntriesIn(current).size();
    Program later({"-dictcreate"});
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return vd::test::AllEntriesIn(current).size() > before; }, 120000))
        << "the later start's -dictcreate made no dictation";
    EXPECT_EQ(later.Terminate(), 0);
}

// A new data folder for the program; its Current folder.
std::string FreshDataFolder() {
    const std::string data = vd::test::MakeTempDir("data") + "/Vantrel";
    LSettingsWrite("Settings", "WorkingDataFolder", data.c_str());
    return data + "/Current";
}

TEST_F(ProgramRun, a_second_starts_dictcreate_that_makes_nothing_ends_with_1_and_says_why) {
    const std::string current = FreshDataFolder();
    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning([] { return WindowUp(); }, 120000));
    // One that makes a dictation ends with 0, once it has run (and the
    // window's start-up with it).
    const vd::test::ToolResult made = vd::test::RunTool({kProgram, "-dictcreate"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // A Current folder that takes no new file.
    vd::test::RefusingFolder refusing(current);
    if (!refusing.Set()) first.Terminate();
    VD_REQUIRE_PRESENT(refusing.Missing());
    const vd::test::ToolResult second = vd::test::RunTool({kProgram, "-dictcreate"});
    refusing.Release();
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("Couldn't create dictation"), std::string::npos) << second.err;
    EXPECT_EQ(first.Terminate(), 0);
}

// A field of the record as the independent Python reader reads it.
std::string RecordField(const std::string& path, const std::string& field) {
    const vd::test::ToolResult r =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import sys\nsys.path.insert(0, sys.argv[1])\nimport "
                           "ddf_record\nsys.stdout.write(str(ddf_record.read(sys.argv[2])[sys.argv[3]]))",
                           VD_TEST_SOURCE_ROOT "/dictation/data", path, field});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string RecordName(const std::string& path) {
    return RecordField(path, "name");
}

// The running program makes a dictation in Current; its record's path.
void CreateDictation(const std::string& current, std::string& record) {
    const vd::test::ToolResult made = vd::test::RunTool({kProgram, "-dictcreate"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const std::string& name : vd::test::AllEntriesIn(current))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ddf") == 0) record = current + "/" + name;
    ASSERT_FALSE(record.empty()) << "-dictcreate made no record";
}

// With the Current folder taking no file, the running program is handed
// the verbs, whose change stays in its window (it says it is not saved),
// then a logout's SIGTERM, which ends it by itself, asking nothing; the
// folder takes files again after. skipped: no folder here refuses changes
// (the test is skipped, saying why; under CI it fails).
void ChangeUnsavedThenSigterm(Program& first, const std::string& current, const std::vector<std::string>& verbs,
                              bool& skipped) {
    vd::test::RefusingFolder refusing(current);
    skipped = !refusing.Set();
    if (skipped) first.Terminate();
    VD_REQUIRE_PRESENT(refusing.Missing());
    std::vector<std::string> line = {kProgram};
    line.insert(line.end(), verbs.begin(), verbs.end());
    // What earlier tests logged does not count.
    const size_t logged = LogText().size();
    const vd::test::ToolResult changed = vd::test::RunTool(line);
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    const bool told = vd::test::WaitWhileRunning(
        [&] { return LogText().find("could not be saved in the folder", logged) != std::string::npos; }, 60000);
    kill(first.Pid(), SIGTERM);
    const bool ended = vd::test::WaitWhileRunning([&] { return !first.Running(); }, 30000);
    refusing.Release();
    ASSERT_TRUE(told) << "the program did not say the change is not saved";
    ASSERT_TRUE(ended) << "SIGTERM did not end the program";
}

TEST_F(ProgramRun, sigterm_with_a_change_the_folder_does_not_take_ends_it_at_once_and_the_next_start_writes_it) {
    const std::string current = FreshDataFolder();
    std::string record, before;
    {
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        ASSERT_NO_FATAL_FAILURE(CreateDictation(current, record));
        before = RecordName(record);
        bool skipped = false;
        ASSERT_NO_FATAL_FAILURE(
            ChangeUnsavedThenSigterm(first, current, {"-dictnameset", "Letter to Mrs Jones"}, skipped));
        if (skipped) return;  // skipped, saying why
        EXPECT_EQ(RecordName(record), before);
        EXPECT_EQ(vd::test::KeptChangeFiles().size(), 1u);
    }
    Program next;
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return RecordName(record) == "Letter to Mrs Jones"; }, 60000))
        << RecordName(record);
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [] {
            return LogText().find("\"Letter to Mrs Jones\": changes kept from the last run are saved now.") !=
                   std::string::npos;
        },
        60000));
    EXPECT_TRUE(vd::test::KeptChangeFiles().empty());
    EXPECT_EQ(next.Terminate(), 0);
}

// A driving program's line with "-exit" among its verbs: the instance runs
// every other verb of the line, then quits, wherever "-exit" stands; the
// second start ends with 0 only once they ran. "-exit" alone still quits.
TEST_F(ProgramRun, a_second_starts_verbs_after_exit_run_before_the_instance_quits) {
    const struct {
        std::vector<std::string> verbs;
        std::vector<std::string> names;  // the dictations on disk after the quit
    } cases[] = {
        {{"-exit", "-dictcreate", "-dictnameset", "after-exit"}, {"after-exit"}},
        {{"-dictcreate", "-dictnameset", "before-exit", "-exit"}, {"before-exit"}},
        {{"-exit"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verbs.front() + " ... " + c.verbs.back());
        LSettingsDelete("Settings", "FirstRun");
        const std::string current = FreshDataFolder();
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        std::vector<std::string> line = {kProgram};
        line.insert(line.end(), c.verbs.begin(), c.verbs.end());
        const vd::test::ToolResult second = vd::test::RunTool(line);
        EXPECT_EQ(second.exitCode, 0) << second.err;
        // What the second start was told had run is on disk when it ends.
        std::vector<std::string> names;
        for (const std::string& name : vd::test::AllEntriesIn(current))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ddf") == 0)
                names.push_back(RecordName(current + "/" + name));
        EXPECT_EQ(names, c.names);
        ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return !first.Running(); }, 60000)) << "the instance did not quit";
        EXPECT_EQ(first.EndedWith(), 0);
    }
}

// The segment file of the recording in Current, or "" when none is there.
std::string RecordingIn(const std::string& current) {
    for (const std::string& name : vd::test::AllEntriesIn(current))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dau") == 0) return current + "/" + name;
    return {};
}

// A logout while recording into a folder that stopped taking the record:
// the rename and the notes made meanwhile are kept, and the next start
// writes them although it also lengthens the record to the audio the
// recording left.
TEST_F(ProgramRun, a_rename_and_notes_made_while_recording_into_a_folder_that_stopped_taking_them_outlive_sigterm) {
    VD_REQUIRE_TOOLS("sox");
    const std::string current = FreshDataFolder();
    vd::test::UseTestSoundCard();
    vd::test::MakeAlsaInput({{"120", "sine", "440", "vol", "0.5"}}, static_cast<int>(kLDefaultDictationRate), 1);
    std::string record, before;
    {
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        ASSERT_NO_FATAL_FAILURE(CreateDictation(current, record));
        before = RecordName(record);
        const vd::test::ToolResult recording = vd::test::RunTool({kProgram, "-audiorecord"});
        ASSERT_EQ(recording.exitCode, 0) << recording.err;
        // A second of audio is on disk.
        ASSERT_TRUE(vd::test::WaitWhileRunning(
            [&] {
                const std::string audio = RecordingIn(current);
                return !audio.empty() && vd::test::ReadFileBytes(audio).size() >= 2 * kLDefaultDictationRate;
            },
            60000));
        // The logout comes while it still records.
        bool skipped = false;
        ASSERT_NO_FATAL_FAILURE(ChangeUnsavedThenSigterm(
            first, current, {"-dictdataset", "Ward", "7", "-dictnameset", "Ward round, bed 7"}, skipped));
        if (skipped) return;  // skipped, saying why
        EXPECT_EQ(RecordName(record), before);
        EXPECT_EQ(vd::test::KeptChangeFiles().size(), 1u);
    }
    const std::string audio = RecordingIn(current);
    ASSERT_FALSE(audio.empty());
    const std::string seconds = std::to_string(vd::test::ReadFileBytes(audio).size() / 2 / kLDefaultDictationRate);
    ASSERT_NE(RecordField(record, "duration"), seconds) << "the record already counts all its audio";
    Program next;
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return RecordName(record) == "Ward round, bed 7"; }, 60000))
        << RecordName(record);
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [] {
            return LogText().find("\"Ward round, bed 7\": changes kept from the last run are saved now.") !=
                   std::string::npos;
        },
        60000));
    EXPECT_NE(RecordField(record, "notes").find("<Ward>7</Ward>"), std::string::npos) << RecordField(record, "notes");
    EXPECT_EQ(RecordField(record, "duration"), seconds);
    EXPECT_TRUE(vd::test::KeptChangeFiles().empty());
    EXPECT_EQ(next.Terminate(), 0);
}

// The notice of what was not applied holds no command line: a second start's
// verbs run while it is up. Each file is told once, then moved aside, and a
// later start tells only what is new.
TEST_F(ProgramRun, a_start_after_a_planted_fifo_and_a_stale_or_copied_kept_change_applies_none_and_hears_sigterm) {
    const std::string current = FreshDataFolder();
    std::string record;
    {
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        ASSERT_NO_FATAL_FAILURE(CreateDictation(current, record));
        const vd::test::ToolResult renamed = vd::test::RunTool({kProgram, "-dictnameset", "Saved later"});
        EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
        EXPECT_EQ(first.Terminate(), 0);
    }
    ASSERT_EQ(RecordName(record), "Saved later");
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    const std::string kept = std::string(folder) + "/" + vd::test::KeptChangeName(record);
    const std::string copy = std::string(folder) + "/backup.kept", fifo = std::string(folder) + "/fifo.kept";
    {
        // A change of the dictation under another name than its own (a
        // restored backup), one under its own name from before the record's
        // last save, and a named pipe.
        LDictation d(record.c_str());
        LDictationCopyField(d.header.name, sizeof d.header.name, "Copied change");
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
        ASSERT_EQ(rename(kept.c_str(), copy.c_str()), 0);
        LDictationCopyField(d.header.name, sizeof d.header.name, "Stale change");
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
        // The record saved after that change was kept, on a share whose
        // clock runs behind.
        LDictation later(record.c_str());
        ASSERT_TRUE(later.SetNotes("Later work"));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, record.c_str(), times, 0), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    char aside[260];
    ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
    size_t logged = LogText().size();
    Program next;
    for (const std::string& planted : {copy, kept, fifo})
        EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return LogText().find(planted) != std::string::npos; }, 60000))
            << "the start names nothing of " << planted;
    // The window's status bar names the stale change, why, and where its
    // file went (its text is logged as shown).
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] {
            return LogText().find("\"Saved later\": the change kept from the last run is not applied, its record was "
                                  "saved since; it is moved to " +
                                  std::string(aside) + ".") != std::string::npos;
        },
        60000))
        << LogText();
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] { return LogText().find("A window tells of the kept changes not applied", logged) != std::string::npos; },
        60000))
        << LogText().substr(logged);
    EXPECT_EQ(RecordName(record), "Saved later");
    // A program that drives this one by its verbs is not held by the notice.
    const vd::test::ToolResult renamed =
        vd::test::RunTool({"timeout", "120", kProgram, "-dictnameset", "Named with the notice up"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(RecordName(record), "Named with the notice up");
    EXPECT_EQ(LogText().find("The window of the kept changes not applied is closed.", logged), std::string::npos);
    EXPECT_EQ(next.Terminate(), 0) << "SIGTERM did not end the program";
    EXPECT_TRUE(vd::test::KeptChangeFiles().empty());
    std::vector<std::string> moved = vd::test::KeptChangeFiles(true), expected;
    for (const std::string& planted : {copy, kept, fifo})
        expected.push_back(aside + planted.substr(planted.rfind('/')));
    std::sort(moved.begin(), moved.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(moved, expected);
    struct stat st = {};
    EXPECT_TRUE(lstat((aside + fifo.substr(fifo.rfind('/'))).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));

    // The next start tells none of them again; a change kept since, under
    // the name of the one moved aside, is told, and goes beside it.
    {
        LDictation d(record.c_str());
        LDictationCopyField(d.header.name, sizeof d.header.name, "Stale again");
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
        LDictation later(record.c_str());
        ASSERT_TRUE(later.SetNotes("Later work again"));
    }
    logged = LogText().size();
    Program third;
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] { return LogText().find("A window tells of the kept changes not applied", logged) != std::string::npos; },
        60000))
        << LogText().substr(logged);
    EXPECT_EQ(third.Terminate(), 0);
    const std::string since = LogText().substr(logged);
    EXPECT_NE(since.find("it is moved to " + std::string(aside) + "."), std::string::npos) << since;
    for (const std::string& planted : {copy, fifo})
        EXPECT_EQ(since.find(planted.substr(planted.rfind('/'))), std::string::npos) << since;
    EXPECT_EQ(vd::test::KeptChangeFiles(true).size(), 4u);
    const std::string title = kept.substr(kept.rfind('/'), 33);
    EXPECT_TRUE(vd::test::Exists(aside + title + " (2).kept"));
    EXPECT_EQ(RecordName(record), "Named with the notice up");
}

// A named pipe where a file of the program's own folders belongs, one at a
// time: the start goes on, a second start's -dictcreate is answered (its new
// record made, the default note read), a waiting send is made (and its row
// of the sent log refused), and SIGTERM ends the program. Each open of such
// a file that waited on the pipe would hold the start, the send's worker or
// the quit.
std::string InState(const char* name) {
    char folder[260], path[260];
    LGetProgramStateFolder(folder);
    return LPathJoin(path, folder, name) ? path : "";
}

TEST_F(ProgramRun, a_named_pipe_at_any_file_of_the_programs_folders_holds_nothing_up) {
    const std::string data = vd::test::MakeTempDir("data") + "/Vantrel";
    const std::string copies = vd::test::MakeTempDir("copies");
    struct Row {
        const char* what;
        std::function<std::string()> path;
    } rows[] = {
        {"the debug log", [] { return LDebugLog::Program().Path(); }},
        {"the crash record",
         [] {
             char path[260];
             return LCrashRecordPath(path) ? std::string(path) : "";
         }},
        {"the run marker",
         [] {
             char path[260];
             return LRunMarkerPath(path) ? std::string(path) : "";
         }},
        {"the list of kept changes applied", [] { return InState("Unsaved Changes Applied"); }},
        {"the kept changes told in place",
         [] {
             char aside[260];
             return LGetKeptAsideFolder(aside) ? std::string(aside) + "/Told in place" : "";
         }},
        {"today's sent log",
         [] {
             char name[260];
             LSentLogFileName(name, static_cast<LDateTime>(std::time(nullptr)));
             return std::string(LGetLogsFolder()) + "/" + name;
         }},
        {"the default note", [] { return std::string(LGetWorkingDataFolder()) + "/TemplateNotes.txt"; }},
        {"the send queue", [] { return std::string(LGetSendFolder()) + "/" + kLOutboxFileName; }},
        // Last: without its settings the program sends nothing, and the
        // settings the test wrote go with the pipe.
        {"the settings file", [] { return LSettingsDomain::Main().FilePath(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The settings are written again for each row: the row of the
        // settings file removes them. A dictation waits in Send for a
        // recipient whose send method copies it into a folder.
        vd::test::PresetFeedbackDone();
        LSettingsDelete("Settings", "FirstRun");
        LSettingsWrite("Settings", "WorkingDataFolder", data.c_str());
        // This process's own folders follow it (an earlier test set others).
        LSetUpWorkingFoldersAgainForTesting();
        LSettingsWrite("Settings", "DefaultNote", "1");
        vd::test::SetRecipient(2);
        LSettingsWrite("SendTo1", "Folder", copies.c_str());
        const std::string record = vd::test::MakeQueuedDictation(row.what);
        LSendQueueRecord queued;
        LCopyToBuffer260(queued.path, record.c_str());
        ASSERT_TRUE(LOutboxAppend((std::string(LGetSendFolder()) + "/" + kLOutboxFileName).c_str(), queued));
        const std::string path = row.path();
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(unlink(path.c_str()) == 0 || errno == ENOENT) << path << ": " << std::strerror(errno);
        ASSERT_EQ(vd::test::RunTool({"mkdir", "-p", path.substr(0, path.rfind('/'))}).exitCode, 0);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
        {
            Program program;
            // Up as the instance, so the second start hands its line over:
            // its first-run mark is written (without settings: its socket
            // is there).
            const bool settingsRow = path == LSettingsDomain::Main().FilePath();
            EXPECT_TRUE(vd::test::WaitWhileRunning(
                [&] {
                    char sockets[260];
                    return settingsRow ? LGetSocketFolder(sockets) &&
                                             !vd::test::RunTool({"find", sockets, "-type", "s"}).out.empty()
                                       : WindowUp();
                },
                120000))
                << "the program did not come up";
            const vd::test::ToolResult made = vd::test::RunTool({"timeout", "120", kProgram, "-dictcreate"});
            EXPECT_EQ(made.exitCode, 0) << "the program did not answer a second start: " << made.err;
            if (path.rfind(LGetSendFolder(), 0) != 0 && !settingsRow) {
                EXPECT_TRUE(vd::test::WaitWhileRunning(
                    [&] {
                        return vd::test::RunTool({"ls", "-A", copies}).out.find(".dct") != std::string::npos;
                    },
                    60000))
                    << "the waiting send was not made";
            }
            EXPECT_EQ(program.Terminate(), 0) << "SIGTERM did not end the program";
        }
        // The program left the pipe in place or put its own file there.
        struct stat st = {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        unlink(path.c_str());
        vd::test::RunTool({"find", copies, "-mindepth", "1", "-delete"});
        vd::test::RunTool({"find", LGetSendFolder(), "-mindepth", "1", "-delete"});
    }
}

// True when a thread of the process waits in the kernel for the other end
// of a named pipe it is opening.
bool WaitsOnANamedPipe(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return false;
    bool waits = false;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        waits = waits || vd::test::ReadFileBytes(tasks + "/" + entry->d_name + "/wchan") == "wait_for_partner";
    }
    closedir(folder);
    return waits;
}

// The first start of a version writes the user's desktop entry: a named
// pipe there or at its temporary holds nothing up. The program comes up,
// answers a second start and ends on SIGTERM, and the pipe stays a pipe.
TEST_F(ProgramRun, a_named_pipe_at_the_desktop_entry_or_its_temporary_holds_nothing_up) {
    const std::string entry = vd::dock::UserDesktopEntryPath();
    for (const std::string& pipe : {entry, entry + ".new"}) {
        SCOPED_TRACE(pipe);
        for (const std::string& path : {entry, entry + ".new"})
            ASSERT_TRUE(unlink(path.c_str()) == 0 || errno == ENOENT) << path << ": " << std::strerror(errno);
        ASSERT_EQ(vd::test::RunTool({"mkdir", "-p", vd::dock::UserApplicationsFolder()}).exitCode, 0);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        // An older version ran last: this start is the first of this one.
        LSettingsWrite("Settings", "CurrentVersion", "8.01");
        LSettingsDelete("Settings", "FirstRun");
        {
            Program program;
            bool waits = false;
            EXPECT_TRUE(vd::test::WaitWhileRunning(
                [&] {
                    waits = waits || WaitsOnANamedPipe(program.Pid());
                    return waits || WindowUp();
                },
                120000))
                << "the program did not come up";
            ASSERT_FALSE(waits) << "the program waits on the named pipe";
            const vd::test::ToolResult made = vd::test::RunTool({"timeout", "120", kProgram, "-dictcreate"});
            EXPECT_EQ(made.exitCode, 0) << "the program did not answer a second start: " << made.err;
            EXPECT_EQ(program.Terminate(), 0) << "SIGTERM did not end the program";
        }
        EXPECT_EQ(Read("Settings", "CurrentVersion"), kLProgramVersionText) << "the first start's work was not done";
        struct stat st = {};
        ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the named pipe was replaced";
        unlink(pipe.c_str());
    }
}

// A kept change whose file was cut short inside its record, over the very
// record on disk: the start applies nothing of it, names it in a window that
// stays up, and a logout's SIGTERM still ends the program with the window
// up. The file is moved aside as it was.
TEST_F(ProgramRun, a_kept_change_cut_short_is_applied_in_no_part_and_told_in_a_window_that_sigterm_closes) {
    const std::string current = FreshDataFolder();
    std::string record;
    {
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        ASSERT_NO_FATAL_FAILURE(CreateDictation(current, record));
        EXPECT_EQ(first.Terminate(), 0);
    }
    char folder[260];
    ASSERT_TRUE(LGetKeptChangesFolder(folder)) << LFailureText();
    const std::string kept = std::string(folder) + "/" + vd::test::KeptChangeName(record);
    {
        LDictation d(record.c_str());
        LDictationCopyField(d.header.name, sizeof d.header.name, "Never applied in part");
        ASSERT_TRUE(LKeepUnsavedChanges(d)) << LFailureText();
    }
    const std::string whole = vd::test::ReadFileBytes(kept);
    ASSERT_TRUE(vd::test::WriteFileBytes(kept, whole.substr(0, whole.size() - 3)));
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    const std::string planted = vd::test::ReadFileBytes(kept), before = vd::test::ReadFileBytes(record);
    const size_t logged = LogText().size();
    Program next;
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] { return LogText().find("is not applied, it is cut short: its record has ", logged) != std::string::npos; },
        60000))
        << LogText().substr(logged);
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] { return LogText().find("A window tells of the kept changes not applied", logged) != std::string::npos; },
        60000))
        << LogText().substr(logged);
    EXPECT_TRUE(next.Running());
    EXPECT_EQ(LogText().find("The window of the kept changes not applied is closed.", logged), std::string::npos);
    EXPECT_EQ(next.Terminate(), 0) << "SIGTERM did not end the program with its window up";
    EXPECT_EQ(vd::test::ReadFileBytes(record), before);
    char aside[260];
    ASSERT_TRUE(LGetKeptAsideFolder(aside)) << LFailureText();
    EXPECT_FALSE(vd::test::Exists(kept));
    EXPECT_EQ(vd::test::ReadFileBytes(aside + kept.substr(kept.rfind('/'))), planted);
}

// A switch the program does not know would reach the instance's verbs as a
// file to load, and its box would hold every later line: a second start
// refuses it at once and hands nothing over. A file whose name begins with
// '-' is still one when named by its path.
TEST_F(ProgramRun, a_second_start_with_an_unknown_switch_is_refused_at_once_and_the_instance_opens_no_box) {
    FreshDataFolder();
    // The second starts run in the folder of the file "-letter.wav".
    const std::string folder = vd::test::MakeTempDir("dash");
    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));

    const auto started = std::chrono::steady_clock::now();
    const vd::test::ToolResult refused = vd::test::RunTool({kProgram, "-nosuchverb"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("Unknown option \"-nosuchverb\"."), std::string::npos) << refused.err;
    // Not after the 30 s a line held back by a box waits.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(LogText().find("handed over its command line: -nosuchverb"), std::string::npos);
    // No box holds the instance: the next line of verbs runs.
    const vd::test::ToolResult made = vd::test::RunTool({kProgram, "-dictcreate"});
    EXPECT_EQ(made.exitCode, 0) << made.err;

    if (vd::test::ToolsPresentOrFailInCi({"sox"})) {
        ASSERT_EQ(vd::test::RunTool({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", folder + "/-letter.wav",
                                     "synth", "1", "sine", "440"})
                      .exitCode,
                  0);
        for (const std::string& named : {folder + "/-letter.wav", std::string("./-letter.wav")}) {
            const vd::test::ToolResult loaded =
                vd::test::RunTool({"env", "-C", folder, kProgram, "-dictselectnone", named});
            EXPECT_EQ(loaded.exitCode, 0) << named << ": " << loaded.err;
        }
    }
    EXPECT_EQ(first.Terminate(), 0);
}

// What an independent reader finds of the dictations in a Current folder:
// each one's name, then "rate channels frames" of its segment files.
std::map<std::string, std::string> DictationsIn(const std::string& current) {
    const vd::test::ToolResult r = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import glob, os, sys\nsys.path.insert(0, sys.argv[1])\nimport ddf_record\n"
         "for p in sorted(glob.glob(os.path.join(sys.argv[2], '*.ddf'))):\n"
         "    r = ddf_record.read(p)\n"
         "    size = sum(os.path.getsize(f) for f in glob.glob(p[:-4] + '_*.dau'))\n"
         "    line = '%s\\t%d %d %d\\n' % (r['name'], r['rate'], r['channels'], size // (2 * max(r['channels'], 1)))\n"
         "    sys.stdout.buffer.write(line.encode('utf-8', 'surrogateescape'))",
         VD_TEST_SOURCE_ROOT "/dictation/data", current});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> found;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        found[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    }
    return found;
}

// How many dictation records a Current folder holds (two made in the same
// second may share a name).
std::size_t RecordCount(const std::string& current) {
    std::size_t count = 0;
    if (DIR* dir = opendir(current.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            count += name.size() > 4 && name.compare(name.size() - 4, 4, ".ddf") == 0 ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

// "rate channels frames" of a sound file, as soxi reads it.
std::string SoxiFigures(const std::string& file) {
    std::string figures;
    for (const char* what : {"-r", "-c", "-s"}) {
        const vd::test::ToolResult r = vd::test::RunTool({"soxi", what, file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        figures += (figures.empty() ? "" : " ") + r.out.substr(0, r.out.find('\n'));
    }
    return figures;
}

// The instance runs in a working folder of its own: a second start names its
// files by their full paths, resolved where it was started, and refuses one
// it cannot read at once, handing nothing over, so no box of the instance
// holds the lines after it.
TEST_F(ProgramRun, a_second_start_opens_files_named_relatively_where_it_started_and_refuses_unreadable_ones) {
    if (!vd::test::ToolsPresentOrFailInCi({"sox", "soxi", "espeak-ng", "env"})) GTEST_SKIP() << "sox or espeak-ng";
    const std::string current = FreshDataFolder();
    Program first;
    const std::string folder = vd::test::MakeTempDir("started here");
    const std::string accented = "clinic letter \xC3\xA9";
    ASSERT_EQ(vd::test::RunTool({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", folder + "/-note.wav", "synth",
                                 "1.25", "sine", "440"})
                  .exitCode,
              0);
    ASSERT_EQ(vd::test::RunTool({"espeak-ng", "-w", folder + "/" + accented + ".wav", "A clinic letter for Mrs Jones"})
                  .exitCode,
              0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));

    const std::map<std::string, std::string> wanted = {{"-note", SoxiFigures(folder + "/-note.wav")},
                                                       {accented, SoxiFigures(folder + "/" + accented + ".wav")}};
    for (const std::string& name : {std::string("./-note.wav"), accented + ".wav"}) {
        const vd::test::ToolResult handed = vd::test::RunTool({"env", "-C", folder, kProgram, name});
        EXPECT_EQ(handed.exitCode, 0) << name << ": " << handed.err;
    }
    // Each one a dictation with all its audio.
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return DictationsIn(current) == wanted; }, 60000))
        << ::testing::PrintToString(DictationsIn(current));

    // Nor is anything but a regular file handed over: the instance would
    // wait on a pipe's writer, or read a device without end, behind a box.
    ASSERT_EQ(mkfifo((folder + "/pipe.wav").c_str(), 0600), 0);
    const int listening = vd::test::BindUnixSocketFile(folder + "/socket.wav");
    ASSERT_GE(listening, 0) << std::strerror(errno);
    for (const std::string& name : {std::string("missing.wav"), std::string("sub"), std::string("pipe.wav"),
                                    std::string("socket.wav"), std::string("/dev/zero"), std::string("/dev/urandom")}) {
        SCOPED_TRACE(name);
        const std::size_t logBefore = LogText().size();
        const auto started = std::chrono::steady_clock::now();
        const vd::test::ToolResult refused =
            vd::test::RunTool({"env", "-C", folder, kProgram, "-dictselectnone", name});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        EXPECT_NE(refused.err.find("Cannot open the file \"" + name + "\"."), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find((name[0] == '/' ? name : folder + "/" + name) + ": "), std::string::npos)
            << refused.err;
        EXPECT_LT(took, std::chrono::seconds(20));
        EXPECT_EQ(LogText().find("handed over its command line", logBefore), std::string::npos);
        // No box holds the instance: the next line of verbs runs.
        const vd::test::ToolResult made = vd::test::RunTool({kProgram, "-dictcreate"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
    }
    close(listening);
    const std::map<std::string, std::string> after = DictationsIn(current);
    for (const char* name : {"missing", "sub", "pipe", "socket", "zero", "urandom"})
        EXPECT_EQ(after.count(name), 0u) << name;
    EXPECT_EQ(first.Terminate(), 0);
}

// The switches the instance takes for itself are the start's wherever they
// stand: none reaches the verbs as a file, whose box would hold every later
// line. "-version" is the line's only where it opens it (the start's own
// switches aside): as a verb's value it is that value, and anywhere else no
// switch of the verbs.
TEST_F(ProgramRun, a_second_starts_own_switches_count_wherever_they_stand_and_version_only_opening_the_line) {
    const std::string current = FreshDataFolder();
    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));

    const vd::test::ToolResult named = vd::test::RunTool({kProgram, "-dictcreate", "-dictnameset", "-version"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(DictationsIn(current).count("-version"), 1u) << ::testing::PrintToString(DictationsIn(current));

    const vd::test::ToolResult misplaced = vd::test::RunTool({kProgram, "-dictcreate", "-version"});
    EXPECT_EQ(misplaced.exitCode, 1) << misplaced.err;
    EXPECT_EQ(misplaced.out, "");
    EXPECT_NE(misplaced.err.find("Unknown option \"-version\"."), std::string::npos) << misplaced.err;

    for (const std::vector<std::string>& line :
         std::vector<std::vector<std::string>>{{"-version"}, {"-installer", "-version"}, {"-version", "-dictcreate"}}) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), line.begin(), line.end());
        const vd::test::ToolResult version = vd::test::RunTool(argv);
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out.rfind("Vantrel Dictate ", 0), 0u) << ::testing::PrintToString(line) << version.out;
    }
    EXPECT_EQ(RecordCount(current), 1u) << ::testing::PrintToString(DictationsIn(current));

    // Each line runs its verbs at once and leaves no box behind: the next
    // one runs too.
    for (const std::vector<std::string>& line :
         std::vector<std::vector<std::string>>{{"-dictcreate", "-installer"},
                                               {"-dictcreate", "-scheduled_launch", "-dictidget"},
                                               {"-installer", "-dictcreate"},
                                               {"-dictselectnone", "-installer", "-scheduled_launch"}}) {
        SCOPED_TRACE(::testing::PrintToString(line));
        std::vector<std::string> argv = {"timeout", "120", kProgram};
        argv.insert(argv.end(), line.begin(), line.end());
        const auto started = std::chrono::steady_clock::now();
        const vd::test::ToolResult ran = vd::test::RunTool(argv);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    EXPECT_EQ(RecordCount(current), 4u) << ::testing::PrintToString(DictationsIn(current));
    const vd::test::ToolResult made = vd::test::RunTool({"timeout", "120", kProgram, "-dictcreate"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(first.Terminate(), 0);
}

TEST_F(ProgramRun, a_first_start_refuses_an_unknown_switch_as_a_second_start_does_but_not_an_option_of_qt) {
    // The old first start stayed up with a box; the time-out ends it.
    const vd::test::ToolResult refused = vd::test::RunTool({"timeout", "120", kProgram, "-nosuchverb"});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("Unknown option \"-nosuchverb\"."), std::string::npos) << refused.err;
    EXPECT_FALSE(WindowUp());
    // Qt takes its own options before the verbs see the line.
    Program styled({"-style", "Fusion"});
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
    EXPECT_EQ(styled.Terminate(), 0);
}

// A second start's "-dictcreate" and what became of it.
struct HeldLine {
    vd::test::ToolResult waiting;
    std::atomic<bool> ended{false};
    std::thread second;
    ~HeldLine() {
        if (second.joinable()) second.join();
    }
};

// Hands the running program the file (by default one that is no audio): it
// says why it cannot load it in a box, which holds the next line back. Then
// starts held's "-dictcreate" and waits until that line waits behind the
// box.
void HoldALineBehindABox(HeldLine& held, std::string file = {}) {
    if (file.empty()) {
        file = vd::test::MakeTempDir("bad") + "/letter.dss";
        ASSERT_TRUE(vd::test::WriteFileBytes(file, "x"));
    }
    const vd::test::ToolResult handed = vd::test::RunTool({kProgram, file});
    ASSERT_EQ(handed.exitCode, 0) << handed.err;
    const std::size_t logBefore = LogText().size();
    held.second = std::thread([&held] {
        // Should the instance be gone before this start, it would become
        // the instance: the time-out ends it.
        held.waiting = vd::test::RunTool({"timeout", "120", kProgram, "-dictcreate"});
        held.ended = true;
    });
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] {
            return LogText().find("A second start handed over its command line: -dictcreate", logBefore) !=
                   std::string::npos;
        },
        60000));
    EXPECT_FALSE(held.ended.load()) << "the box did not hold the line: " << held.waiting.err;
}

// A line the instance lets go because it is ending is told to its second
// start as a line of an instance that vanished.
TEST_F(ProgramRun, sigterm_while_a_second_starts_verbs_wait_behind_a_box_tells_it_the_instance_ended_without_them) {
    FreshDataFolder();
    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
    HeldLine held;
    ASSERT_NO_FATAL_FAILURE(HoldALineBehindABox(held));
    kill(first.Pid(), SIGTERM);
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return held.ended.load(); }, 150000));
    held.second.join();
    EXPECT_EQ(held.waiting.exitCode, 1) << held.waiting.err;
    EXPECT_NE(held.waiting.err.find("The running Vantrel Dictate ended without carrying out the command line."),
              std::string::npos)
        << held.waiting.err;
    EXPECT_EQ(held.waiting.err.find("main window"), std::string::npos) << held.waiting.err;
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return !first.Running(); }, 60000));
}

// A file the instance cannot load makes no dictation: none is written while
// the box that says why is up, so a kill then leaves none for the next start
// to list. So for a file that is no audio, a WAV of three channels and a
// container that does not load.
TEST_F(ProgramRun, a_file_the_instance_cannot_load_leaves_no_empty_dictation_while_its_box_is_up_nor_after_a_kill) {
    if (!vd::test::ToolsPresentOrFailInCi({"sox"})) GTEST_SKIP() << "sox";
    const std::string files = vd::test::MakeTempDir("cannot load");
    ASSERT_EQ(vd::test::RunTool({"sox", "-n", "-r", "16000", "-b", "16", "-c", "3", files + "/three.wav", "synth", "1",
                                 "sine", "440"})
                  .exitCode,
              0);
    ASSERT_TRUE(vd::test::WriteFileBytes(files + "/damaged.dct", "no container at all"));
    ASSERT_TRUE(vd::test::WriteFileBytes(files + "/letter.dss", "x"));
    for (const char* name : {"letter.dss", "three.wav", "damaged.dct"}) {
        SCOPED_TRACE(name);
        const std::string current = FreshDataFolder();
        LSettingsDelete("Settings", "FirstRun");  // the mark of this run's window
        Program first;
        ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
        HeldLine held;
        ASSERT_NO_FATAL_FAILURE(HoldALineBehindABox(held, files + "/" + name));
        EXPECT_TRUE(DictationsIn(current).empty()) << ::testing::PrintToString(DictationsIn(current));
        // Still held: what was looked at was the folder while the box was up.
        EXPECT_FALSE(held.ended.load()) << held.waiting.err;
        kill(first.Pid(), SIGKILL);
        EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return !first.Running() && held.ended.load(); }, 150000));
        held.second.join();
        EXPECT_TRUE(DictationsIn(current).empty()) << ::testing::PrintToString(DictationsIn(current));
        // The kill left its run's marker, which the next start would ask about.
        char marker[260];
        if (LRunMarkerPath(marker)) unlink(marker);
    }
}

// A per-user socket folder whose path leaves the instance socket's one byte
// longer than a socket address holds: the program runs, its debug log says
// why later starts cannot reach it, and a second start ends with 1 saying
// so, instead of waiting for a socket that cannot come. Nothing is made at
// the path cut short.
TEST_F(ProgramRun, a_socket_path_longer_than_an_address_holds_is_named_and_a_second_start_ends_at_once) {
    const std::string runtime = vd::test::RuntimeFolderForSocketPath(kLSocketPathMax + 1);
    ASSERT_FALSE(runtime.empty());
    const std::string path = runtime + "/.spipe." + kLInstanceSocketName;
    ASSERT_EQ(path.size(), kLSocketPathMax + 1);
    vd::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    const std::string reason = "The instance socket " + path + " cannot be made: its path is " +
                               std::to_string(path.size()) + " bytes long, and a socket address holds at most " +
                               std::to_string(kLSocketPathMax) + ".";

    Program first;
    ASSERT_TRUE(vd::test::WaitWhileRunning(WindowUp, 120000));
    EXPECT_TRUE(vd::test::WaitWhileRunning(
        [&] {
            return LogText().find("Later starts cannot hand over their command lines: " + reason) != std::string::npos;
        },
        60000))
        << LogText();
    const vd::test::ToolResult second = vd::test::RunTool({kProgram, "-dictcreate"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "Vantrel Dictate: Vantrel Dictate is already running but did not take the command line.\n" +
                              reason + "\n");
    EXPECT_EQ(vd::test::RunTool({"find", runtime, "-type", "s"}).out, "");
    EXPECT_EQ(first.Terminate(), 0);
}

// The real program started a second time against a stand-in instance that
// holds the instance lock and answers with Connection.
template <class Connection> vd::test::ToolResult SecondStartAgainst(const std::vector<std::string>& args) {
    LUniqueFd lock;
    EXPECT_EQ(LTryInstanceLock(&lock, kLInstanceSocketName), 0) << LFailureText();
    char path[260];
    EXPECT_TRUE(LPipeSocketPath(path, kLInstanceSocketName));
    LPipeListenerWithThreads<Connection> listener;
    listener.SetSocketPath(path);
    EXPECT_EQ(listener.StartListening(), 0);
    return vd::test::RunTool(args);
}

TEST_F(ProgramRun, a_second_start_the_instance_does_not_acknowledge_says_so_and_ends_with_1) {
    // An instance that reads the command line and answers nothing.
    const std::string file = vd::test::MakeTempDir("silent") + "/letter.wav";
    ASSERT_TRUE(vd::test::WriteFileBytes(file, "RIFF"));
    const vd::test::ToolResult second = SecondStartAgainst<vd::test::SilentInstance>({kProgram, file});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("did not take the command line"), std::string::npos) << second.err;
}

TEST_F(ProgramRun, a_second_start_whose_instance_ends_before_its_verbs_ran_says_so_and_ends_with_1) {
    // An instance that acknowledges the command line and closes without
    // saying it ran, as one that died after taking it would.
    vd::test::AcknowledgingInstance::ScriptAfterAcknowledging("", false);
    const vd::test::ToolResult second = SecondStartAgainst<vd::test::AcknowledgingInstance>({kProgram, "-dictcreate"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("ended without carrying out the command line"), std::string::npos) << second.err;
}

}  // namespace
