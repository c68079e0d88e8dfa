// The program's start as a user meets it: several starts at once, a run
// killed with SIGKILL, a run that crashes, SIGTERM. The program runs in child
// processes of this test program (its own entry, LProgramMain, in a disabled
// child test) sharing this program's HOME; the next start's questions are
// asked in this process and answered with QTest.
#include "app/main/program_start.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main/crash_detection.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "foundation/thread.h"
#include "tests/app/main/start_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"

extern char** environ;

namespace {

using vd::test::TestHome;

// ---- the child: the program itself ----------------------------------------------

void AdoptSharedHome() {
    const char* home = std::getenv("VD_TEST_SHARED_HOME");
    const char* runtime = std::getenv("VD_TEST_SHARED_RUNTIME");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(runtime, nullptr);
    const std::string base = home;
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
}

// Runs the program as its main would, with the test's home. With
// VD_TEST_CRASH_SIGNAL the running program gets that signal on a thread
// named "CRSH".
TEST(ProgramChild, DISABLED_runs_the_program) {
    AdoptSharedHome();
    if (const char* crash = std::getenv("VD_TEST_CRASH_SIGNAL")) {
        const int signal = std::atoi(crash);
        LSetProgramStartedHookForTesting([signal] {
            std::thread thread([signal] {
                LCrashRegisterThread("CRSH");
                raise(signal);
            });
            thread.join();
        });
    }
    char name[] = "vantrel-dictate";
    char argument[] = "dictation.wav";
    char* argv[] = {name, argument, nullptr};
    std::exit(LProgramMain(2, argv, "test"));
}

// ---- the parent -----------------------------------------------------------------

bool Exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

std::string MarkerPath() {
    char path[260];
    EXPECT_TRUE(LRunMarkerPath(path));
    return path;
}

// The running instance has written its start record into the marker.
bool MarkerWritten() {
    struct stat st = {};
    return lstat(MarkerPath().c_str(), &st) == 0 && st.st_size == 16;
}

std::string RecordPath() {
    char path[260];
    EXPECT_TRUE(LCrashRecordPath(path));
    return path;
}

bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
    return vd::test::WaitWhileRunning(done, ms);
}

// Lines of the debug log (every dated file) that note a handed-over command
// line.
int HandOffsLogged() {
    int n = 0;
    const std::string folder = LDebugLog::Program().Folder();
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string text = vd::test::ReadFileBytes(folder + "/" + entry->d_name);
            const std::string note =
                "A second start handed over its command line: " + TestHome() + "/dictation.wav\r\n";
            for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
                ++n;
        }
        closedir(dir);
    }
    return n;
}

class Child {
public:
    explicit Child(const std::vector<std::string>& extraEnv = {}) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return;
        self[n] = 0;
        const std::string tmp = TestHome() + "/tmp";
        mkdir(tmp.c_str(), 0700);
        std::vector<std::string> env = {"VD_TEST_SHARED_HOME=" + TestHome(),
                                        "VD_TEST_SHARED_RUNTIME=" + std::string(std::getenv("XDG_RUNTIME_DIR")),
                                        "TMPDIR=" + tmp, "ASAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string a1 = "--gtest_also_run_disabled_tests";
        std::string a2 = "--gtest_filter=ProgramChild.DISABLED_runs_the_program";
        char* argv[] = {self, a1.data(), a2.data(), nullptr};
        // The file the program is started with is in its working folder: a
        // second start names it to the instance by its full path there. It
        // is no audio, so the instance says so in a box.
        if (!Exists(TestHome() + "/dictation.wav")) vd::test::WriteFileBytes(TestHome() + "/dictation.wav", "x");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, TestHome().c_str());
        if (posix_spawn(&m_pid, self, &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }
    bool Running() {
        if (m_ended) return false;
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return !m_ended;
    }
    bool WaitEnd(int ms = 60000) {
        return WaitUntil([this] { return !Running(); }, ms);
    }
    int Status() const { return m_status; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

// Answers every message box with the button of that text, notes what it
// asked, and closes any other modal window with Escape.
class Answerer {
public:
    explicit Answerer(const char* button)
        : m_button(QString::fromUtf8(button)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(20);
    }
    struct Question {
        std::string title;
        std::string text;
    };
    std::vector<Question> questions;
    std::string picture;  // where to save a picture of the box, when set

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        questions.push_back({box->text().toStdString(), box->informativeText().toStdString()});
        if (!picture.empty() && QTest::qWaitForWindowExposed(box)) box->grab().save(QString::fromStdString(picture));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == m_button) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
    }
    QString m_button;
    QTimer m_timer;
};

class ProgramStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        // A recording browser: every address handed to xdg-open lands in a file.
        const std::string bin = TestHome() + "/bin";
        s_browserLog = vd::test::InstallRecordingBrowser(bin);
        setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
        // The children share these settings: their ends open no feedback
        // page and ask nothing.
        vd::test::PresetFeedbackDone();
    }
    void TearDown() override { LCrashRemoveRunMarker(); }

    static std::string BrowserLog() { return vd::test::ReadFileBytes(s_browserLog); }
    static std::string s_browserLog;
};
std::string ProgramStart::s_browserLog;

TEST_F(ProgramStart, ten_starts_at_once_leave_one_instance_and_sigterm_ends_it_cleanly) {
    std::vector<std::unique_ptr<Child>> starts;
    for (int i = 0; i < 10; ++i)
        starts.push_back(std::make_unique<Child>());
    auto running = [&] {
        int n = 0;
        for (auto& child : starts)
            n += child->Running() ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return running() <= 1; }));
    // Give a late second instance the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(running(), 1);
    Child* instance = nullptr;
    for (auto& child : starts) {
        if (child->Running()) {
            instance = child.get();
            continue;
        }
        EXPECT_TRUE(WIFEXITED(child->Status()) && WEXITSTATUS(child->Status()) == 0) << child->Status();
    }
    ASSERT_TRUE(WaitUntil(MarkerWritten));
    // Each of the nine handed its command line to the instance.
    EXPECT_TRUE(WaitUntil([] { return HandOffsLogged() == 9; }, 20000)) << HandOffsLogged();

    ASSERT_EQ(kill(instance->Pid(), SIGTERM), 0);
    ASSERT_TRUE(instance->WaitEnd());
    EXPECT_TRUE(WIFEXITED(instance->Status())) << instance->Status();
    EXPECT_EQ(WEXITSTATUS(instance->Status()), 0);
    EXPECT_FALSE(Exists(MarkerPath()));
}

TEST_F(ProgramStart, a_killed_run_is_asked_about_once_and_a_running_instance_never) {
    {
        Child run;
        ASSERT_TRUE(WaitUntil(MarkerWritten));
        kill(run.Pid(), SIGKILL);
        ASSERT_TRUE(run.WaitEnd());
    }
    ASSERT_TRUE(Exists(MarkerPath()));
    {
        Answerer answer("Something Else");
        EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kAskedMarker);
        ASSERT_EQ(answer.questions.size(), 1u);
        EXPECT_EQ(answer.questions[0].title, "Abnormal Termination Detected");
        EXPECT_EQ(answer.questions[0].text.rfind("Did Vantrel Dictate hang or crash when last run?", 0), 0u);
    }
    LCrashRemoveRunMarker();  // this run ends cleanly
    EXPECT_FALSE(Exists(MarkerPath()));
    {
        Answerer answer("Something Else");
        EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kNothing);
        EXPECT_TRUE(answer.questions.empty());
    }
    LCrashRemoveRunMarker();

    // A second start while an instance runs: its marker is locked.
    Child running;
    ASSERT_TRUE(WaitUntil(MarkerWritten));
    {
        Answerer answer("It Crashed");
        EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kNothing);
        EXPECT_TRUE(answer.questions.empty());
    }
    EXPECT_TRUE(Exists(MarkerPath()));
    kill(running.Pid(), SIGTERM);
    ASSERT_TRUE(running.WaitEnd());
    EXPECT_FALSE(Exists(MarkerPath()));
}

TEST_F(ProgramStart, a_marker_from_before_a_restart_asks_nothing) {
    // Started "now" by the wall clock but a whole boot-clock minute away: the
    // machine was restarted since.
    timespec boot = {};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t seconds = time(nullptr);
    const int64_t ms = static_cast<int64_t>(boot.tv_sec) * 1000 + 60000;
    std::string record(16, '\0');
    std::memcpy(record.data(), &seconds, 8);
    std::memcpy(record.data() + 8, &ms, 8);
    ASSERT_TRUE(vd::test::WriteFileBytes(MarkerPath(), record));
    Answerer answer("Something Else");
    EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kNothing);
    EXPECT_TRUE(answer.questions.empty());
}

TEST_F(ProgramStart, a_crash_leaves_a_record_and_the_next_start_offers_the_report_once_naming_the_thread) {
    {
        Child run({"VD_TEST_CRASH_SIGNAL=11"});
        ASSERT_TRUE(run.WaitEnd());
        ASSERT_TRUE(WIFSIGNALED(run.Status())) << run.Status();
        EXPECT_EQ(WTERMSIG(run.Status()), SIGSEGV);
    }
    ASSERT_TRUE(Exists(RecordPath()));
    const std::string record = vd::test::ReadFileBytes(RecordPath());
    EXPECT_NE(record.find("signal=11\n"), std::string::npos) << record;
    EXPECT_NE(record.find("name=CRSH\n"), std::string::npos) << record;

    const size_t logged = BrowserLog().size();
    {
        Answerer answer("Report");
        answer.picture = VD_TEST_BINARY_DIR "/crash_question.png";
        EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kAskedCrash);
        ASSERT_EQ(answer.questions.size(), 1u);
        EXPECT_EQ(answer.questions[0].title, "Abnormal Signal Crash");
        EXPECT_NE(answer.questions[0].text.find("received a \"SIGNAL11\" exception code."), std::string::npos);
    }
    ASSERT_TRUE(WaitUntil([&] { return BrowserLog().size() > logged; }, 10000));
    const std::string url = BrowserLog().substr(logged);
    EXPECT_EQ(
        url.rfind(
            "https://www.korvanesoftware.com/software/bug.html?software=Vantrel&version=8.02&xi=GUI-SIGNAL11-Linux", 0),
        0u)
        << url;
    EXPECT_NE(url.find("-UnknownModule-CRSH&iid="), std::string::npos) << url;
    EXPECT_FALSE(Exists(RecordPath()));
    LCrashRemoveRunMarker();
    {
        Answerer answer("Report");
        EXPECT_EQ(LCrashCheckAtStart(), LCrashCheckResult::kNothing);
        EXPECT_TRUE(answer.questions.empty());
    }
}

TEST_F(ProgramStart, the_locale_is_set_once_and_its_first_answer_kept) {
    const std::string first = LInitLocale(LC_CTYPE);
    // The test main runs in "C.UTF-8" (Qt names it "C"): the environment's.
    EXPECT_EQ(first, "C.UTF-8");
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(std::string(LInitLocale(LC_CTYPE)), first);  // the first answer is kept
    setlocale(LC_CTYPE, "C.UTF-8");
}

TEST_F(ProgramStart, the_crash_report_query_is_escaped_twice_and_empty_without_a_report) {
    LSettingsDelete("RDF", "Time");
    EXPECT_EQ(LCrashBuildReportQuery(), "");
    LSettingsWrite("RDF", "Time", "1765600000");
    LSettingsWrite("RDF", "ID", "A7 b&c");
    LSettingsWrite("RDF", "Thread", "MAIN/x");
    // Python: quote(f"id={quote(id, safe='!~')}&th={quote(th, safe='!~')}&cs=", safe='!~')
    EXPECT_EQ(LCrashBuildReportQuery(), "id%3DA7%2520b%2526c%26th%3DMAIN%252Fx%26cs%3D");
    LSettingsDelete("RDF", "Time");
}

}  // namespace
