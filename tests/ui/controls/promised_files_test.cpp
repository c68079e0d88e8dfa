// The mover waits for another program to finish writing into its folder and
// then moves the files: a real child process writes them with pauses, the
// destination sits on another file system (/dev/shm), and name clashes and
// planted links are met as a user would meet them.
#include "ui/controls/promised_files.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/progress_test_support.h"
#include "ui/window/cocoa_window.h"

// The process environment, handed to posix_spawn so the Python writer runs with the same variables
// as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vd::test::MakeTempDir;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::WriteFileBytes;

// Records what the mover reports; cancelled once `cancelAfter` waits passed.
struct RecordingTask : LDefaultTaskContext {
    std::vector<std::string> messages;
    // Counts every Sleep and WaitPollSet the mover makes, including the one that turns into a
    // cancellation.
    int waits = 0;
    // A negative value never cancels; with 2, the second wait returns kLCancelled instead of its
    // own result, and IsCancelled stays true from then on.
    int cancelAfter = -1;
    bool IsCancelled() override { return cancelAfter >= 0 && waits >= cancelAfter; }
    LResult Sleep(uint32_t ms) override { return Count(LDefaultTaskContext::Sleep(ms)); }
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override {
        return Count(LDefaultTaskContext::WaitPollSet(set, ms));
    }
    void ReportMessage(const char* text) override { messages.emplace_back(text); }
    // Every wait passes its result through here, so the mover meets the cancellation both as the
    // result of that wait and through IsCancelled afterwards.
    LResult Count(LResult result) {
        ++waits;
        return IsCancelled() ? kLCancelled : result;
    }
};

// The same seed always gives the same bytes, because mt19937 is deterministic; each number keeps
// only its low byte.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Another program writing files into the folder: each in two halves with a
// pause between, then a pause before the next file.
class Writer {
public:
    // The script gets the folder as sys.argv[1] and the sources after it, and names each copy
    // after the last path part of its source. The 0.4 s pause inside each file lets the mover see
    // a half-written file. With three files the writer takes at least 3 × 0.7 = 2.1 s.
    Writer(const std::vector<std::string>& sources, const std::string& folder) {
        std::string script = "import sys, time, shutil\n"
                             "folder = sys.argv[1]\n"
                             "for source in sys.argv[2:]:\n"
                             "    data = open(source, 'rb').read()\n"
                             "    with open(folder + '/' + source.rsplit('/', 1)[1], 'wb') as out:\n"
                             "        out.write(data[:len(data) // 2]); out.flush(); time.sleep(0.4)\n"
                             "        out.write(data[len(data) // 2:])\n"
                             "    time.sleep(0.3)\n";
        // argv[0] is the interpreter's full path, which posix_spawn needs because it does no PATH
        // search.
        std::vector<std::string> args = {vd::test::SystemPython(), "-c", script, folder};
        args.insert(args.end(), sources.begin(), sources.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // A failed spawn leaves m_pid at -1, so Wait returns -1 and a test expecting 0 fails.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    }
    // Reaps the child even when an ASSERT ends the test early.
    ~Writer() { Wait(); }
    // Returns the raw waitpid status, which is 0 only for a normal exit with code 0. A second call
    // returns -1 because the pid is cleared.
    int Wait() {
        int status = -1;
        if (m_pid > 0) waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
};

struct Fixture {
    std::string originals = MakeTempDir("originals");
    std::vector<std::string> sources;
    // Seeds run 1, 2, 3, so the files hold 201000, 202000 and 203000 bytes of different content,
    // and cmp can tell any two apart.
    Fixture(const std::vector<std::string>& names) {
        unsigned seed = 1;
        for (const std::string& name : names) {
            sources.push_back(originals + "/" + name);
            EXPECT_TRUE(WriteFileBytes(sources.back(), RandomBytes(200000 + seed * 1000, seed)));
            ++seed;
        }
    }
};

// cmp exits with 0 only when both files have the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    return RunTool({"cmp", a, b}).exitCode == 0;
}

class PromisedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh folder; scans every 200 ms fall well inside the writer's 0.4 s
        // pause within a file.
        ASSERT_TRUE(LMakePromisedFilesFolder(m_move.sourceFolder)) << LFailureText();
        m_move.scanIntervalMs = 200;
    }
    void TearDown() override {
        // Only the test that makes a folder under /dev/shm sets m_shm.
        if (!m_shm.empty()) fs::remove_all(m_shm);
    }
    LPromisedFilesMove m_move;
    std::string m_shm;
};

TEST_F(PromisedFiles, the_folder_is_private_and_in_the_caches_folder) {
    struct stat info = {};
    ASSERT_EQ(stat(m_move.sourceFolder, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(m_move.sourceFolder).parent_path().string(), std::string(getenv("XDG_CACHE_HOME")));
    EXPECT_EQ(fs::path(m_move.sourceFolder).filename().string()[0], '0');
}

// The destination already holds a.jpg with other bytes and b.jpg as a link to a file outside, and
// the source folder holds a link too. The copies that clash must take new names, and neither link
// may be written through or carried over.
TEST_F(PromisedFiles, written_files_move_to_another_file_system_without_replacing_or_following_links) {
    char shm[] = "/dev/shm/vd-promised-XXXXXX";
    ASSERT_NE(mkdtemp(shm), nullptr);
    m_shm = shm;
    const std::string kept = RandomBytes(5000, 99);
    ASSERT_TRUE(WriteFileBytes(m_shm + "/a.jpg", kept));
    // A link someone planted in the destination, and one in the source folder.
    const std::string outside = MakeTempDir("outside") + "/secret.txt";
    ASSERT_TRUE(WriteFileBytes(outside, "secret"));
    ASSERT_EQ(symlink(outside.c_str(), (m_shm + "/b.jpg").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (std::string(m_move.sourceFolder) + "/link.jpg").c_str()), 0);

    Fixture fixture({"a.jpg", "b.jpg", "c.jpg"});
    // shm now holds the name mkdtemp made.
    std::strcpy(m_move.destinationFolder, shm);
    m_move.expectedCount = 3;
    RecordingTask task;
    Writer writer(fixture.sources, m_move.sourceFolder);
    EXPECT_EQ(LPromisedFilesMoveTask(task, m_move), kLDone);
    EXPECT_EQ(writer.Wait(), 0);

    ASSERT_EQ(m_move.found.size(), 3u);
    std::vector<std::string> paths;
    for (const LPromisedFile& file : m_move.found)
        paths.push_back(file.path);
    // Found lists the last file written first; a clashing name takes the suffix _0 before its
    // extension.
    EXPECT_EQ(paths, (std::vector<std::string>{m_shm + "/c.jpg", m_shm + "/b_0.jpg", m_shm + "/a_0.jpg"}));
    EXPECT_TRUE(SameBytes(m_shm + "/a_0.jpg", fixture.sources[0]));
    EXPECT_TRUE(SameBytes(m_shm + "/b_0.jpg", fixture.sources[1]));
    EXPECT_TRUE(SameBytes(m_shm + "/c.jpg", fixture.sources[2]));
    EXPECT_EQ(ReadFileBytes(m_shm + "/a.jpg"), kept);
    EXPECT_TRUE(fs::is_symlink(m_shm + "/b.jpg"));
    EXPECT_EQ(fs::read_symlink(m_shm + "/b.jpg").string(), outside);
    EXPECT_EQ(ReadFileBytes(outside), "secret");
    // The link planted in the source folder is not carried into the destination.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_shm + "/link.jpg")));
    EXPECT_FALSE(fs::exists(m_move.sourceFolder));
    // Nothing but the moved files and what was there before.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_shm), fs::directory_iterator()), 5);
    // One message for each renamed file, in the order of found.
    ASSERT_EQ(task.messages.size(), 2u);
    EXPECT_EQ(task.messages[0],
              "\"b.jpg\" already exists in the target folder. It will be renamed to \"" + m_shm + "/b_0.jpg\"");
    EXPECT_EQ(task.messages[1],
              "\"a.jpg\" already exists in the target folder. It will be renamed to \"" + m_shm + "/a_0.jpg\"");
}

// With no destination folder set, the files are left where they were written, and the source
// folder stays.
TEST_F(PromisedFiles, without_a_destination_the_files_stay_the_last_found_first) {
    Fixture fixture({"one.jpg", "two.jpg"});
    m_move.expectedCount = 2;
    RecordingTask task;
    Writer writer(fixture.sources, m_move.sourceFolder);
    EXPECT_EQ(LPromisedFilesMoveTask(task, m_move), kLDone);
    EXPECT_EQ(writer.Wait(), 0);
    const std::string folder = m_move.sourceFolder;
    ASSERT_EQ(m_move.found.size(), 2u);
    EXPECT_EQ(m_move.found[0].path, folder + "/two.jpg");
    EXPECT_EQ(m_move.found[1].path, folder + "/one.jpg");
    EXPECT_TRUE(SameBytes(folder + "/one.jpg", fixture.sources[0]));
    EXPECT_TRUE(SameBytes(folder + "/two.jpg", fixture.sources[1]));
}

// The files are whole before the call and nothing is writing, so the mover can take them at once.
// The leading dots, the control byte and the colon are all dropped from the names.
TEST_F(PromisedFiles, received_names_are_sanitised_in_the_destination) {
    const std::string dest = MakeTempDir("dest");
    std::strcpy(m_move.destinationFolder, dest.c_str());
    const std::string folder = m_move.sourceFolder;
    ASSERT_TRUE(WriteFileBytes(folder + "/..hidden\x01name.jpg", "x"));
    ASSERT_TRUE(WriteFileBytes(folder + "/plain:part.jpg", "y"));
    m_move.expectedCount = 2;
    RecordingTask task;
    EXPECT_EQ(LPromisedFilesMoveTask(task, m_move), kLDone);
    EXPECT_EQ(ReadFileBytes(dest + "/hiddenname.jpg"), "x");
    EXPECT_EQ(ReadFileBytes(dest + "/plainpart.jpg"), "y");
    EXPECT_FALSE(fs::exists(folder));
}

// Only one of the two expected files ever appears, so the wait ends at the 1.5 s limit with one
// message naming the folder, and the file is left as it was.
TEST_F(PromisedFiles, a_program_that_never_finishes_meets_the_time_limit_and_its_files_stay) {
    const std::string folder = m_move.sourceFolder;
    ASSERT_TRUE(WriteFileBytes(folder + "/only.jpg", "half"));
    std::strcpy(m_move.destinationFolder, MakeTempDir("dest").c_str());
    m_move.expectedCount = 2;
    m_move.timeLimitMs = 1500;
    RecordingTask task;
    EXPECT_EQ(LPromisedFilesMoveTask(task, m_move), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("did not finish writing"), std::string::npos) << task.messages[0];
    EXPECT_NE(task.messages[0].find(folder), std::string::npos);
    EXPECT_EQ(ReadFileBytes(folder + "/only.jpg"), "half");
}

// The second wait returns kLCancelled; the folder goes even with a file still in it, and found
// stays empty.
TEST_F(PromisedFiles, cancelling_the_wait_deletes_the_folder) {
    const std::string folder = m_move.sourceFolder;
    ASSERT_TRUE(WriteFileBytes(folder + "/only.jpg", "half"));
    m_move.expectedCount = 3;
    RecordingTask task;
    task.cancelAfter = 2;
    EXPECT_EQ(LPromisedFilesMoveTask(task, m_move), kLCancelled);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(m_move.found.empty());
}

// The list is emptied even though the call fails.
TEST_F(PromisedFiles, promised_items_cannot_be_received_here) {
    LStringList out;
    out.Add("/stale/path");
    EXPECT_EQ(LReceivePromisedFiles(nullptr, nullptr, out), kLFailed);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_NE(std::string(LFailureText()).find("cannot be received"), std::string::npos);
}

class PromisedFilesWindow : public vd::test::ProgressFixture {};

// The progress dialog runs modally, and the timer acts from inside that run: after 1.5 s it reads
// the title and the first status line and then clicks Cancel.
TEST_F(PromisedFilesWindow, the_progress_window_waits_until_cancel_and_then_deletes_the_folder) {
    LPromisedFilesMove move;
    ASSERT_TRUE(LMakePromisedFilesFolder(move.sourceFolder));
    const std::string folder = move.sourceFolder;
    ASSERT_TRUE(WriteFileBytes(folder + "/first.jpg", "one"));
    move.expectedCount = 3;
    LPromisedFilesDialog dialog(move);
    QString title, status;
    // Set up before Run, because Run does not return until the dialog ends.
    QTimer::singleShot(1500, [&] {
        title = dialog.NativeWindow() ? dialog.NativeWindow()->windowTitle() : QString();
        if (auto* line = qobject_cast<QLabel*>(LGetControl(dialog.RootView(), kProgressStatusLine0Id)))
            status = line->text();
        QTest::mouseClick(qobject_cast<QAbstractButton*>(LGetControl(dialog.RootView(), kCommandCancel)),
                          Qt::LeftButton);
    });
    // The main window's root view is the parent the dialog runs over.
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLCancelled);
    EXPECT_EQ(title.toStdString(), "Getting Files From Source Application");
    EXPECT_EQ(status.toStdString(), "Waiting for files to be copied...");
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
