/*
 * Checks that the program's debug log keeps every line whole when many writers append at once,
 * first from four threads in one process and then from two processes after a fork. Each test
 * points the log at a fresh temporary folder and restores the default with an empty folder at the
 * end. A line counts only if grep matches it in full: time stamp, writer, number and CR before the
 * newline.
 */
#include "foundation/debug_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Lines that grep finds whole: "HH:MM:SS <who> line <n>" and CR LF.
std::string CountWholeLines(const std::string& path, const std::string& who) {
    // grep -c prints the count and a newline, so callers compare with text such as "800\n". The
    // who text is put into the pattern as a regular expression, so "thread[0-3]" matches the lines
    // of all four threads.
    return RunTool({"grep", "-c", "-E", "^[0-9]{2}:[0-9]{2}:[0-9]{2} " + who + " line [0-9]+\r$", path}).out;
}

TEST(DebugLog, writers_on_many_threads_keep_lines_whole) {
    const std::string folder = MakeTempDir("log");
    LDebugLog::Program().SetFolder(folder.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LDebugLog::Program().WriteF("thread%d line %d", t, i);
        });
    for (std::thread& t : threads)
        t.join();
    const std::string path = LDebugLog::Program().Path();
    // Four threads of 200 lines make 800. wc -l also seeing 800 shows that no line was split in
    // two or lost.
    EXPECT_EQ(CountWholeLines(path, "thread[0-3]"), "800\n");
    EXPECT_EQ(RunTool({"wc", "-l", path}).out, "800 " + path + "\n");
    LDebugLog::Program().SetFolder("");
}

TEST(DebugLog, two_processes_writing_a_thousand_lines_each_leave_two_thousand_whole_lines) {
    const std::string folder = MakeTempDir("log");
    LDebugLog::Program().SetFolder(folder.c_str());
    // The child inherits the same folder setting, so both processes write into the same day file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 1000; ++i)
            LDebugLog::Program().WriteF("child line %d", i);
        // _exit ends the child without running the test framework's exit handling, so only the
        // parent reports.
        _exit(0);
    }
    for (int i = 0; i < 1000; ++i)
        LDebugLog::Program().WriteF("parent line %d", i);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A run across midnight splits the lines over two files.
    const std::string joined = folder + "/all.log";
    // The glob joins every day file in the folder into one file, so the counts below hold however
    // the lines are split over files.
    ASSERT_TRUE(WriteFileBytes(joined, RunTool({"sh", "-c", "cat \"$1\"/*.txt", "sh", folder}).out));
    EXPECT_EQ(CountWholeLines(joined, "child"), "1000\n");
    EXPECT_EQ(CountWholeLines(joined, "parent"), "1000\n");
    EXPECT_EQ(RunTool({"wc", "-l", joined}).out, "2000 " + joined + "\n");
    LDebugLog::Program().SetFolder("");
}

}  // namespace
