// Runs this test program again as a child process for one test (named by a
// gtest filter), so a test can kill it with SIGKILL in the middle of its
// work. The child test reads its instructions from environment variables the
// parent sets, and skips itself when they are missing.
//
// KillSelfChildAt runs the child under gdb and kills it the moment it enters
// a function: a kill at an exact step, where a timer or a held lock only
// lands near one.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/child_process.h"
#include "tests/support/test_support.h"

namespace vd::test {

inline bool StartSelfAsChild(LChildProcess& child, const std::string& filter,
                             const LEnvironmentEntries& environment = {}) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    LChildOptions options;
    options.out = LChildStream::kNull;
    return child.Start({self, "--gtest_filter=" + filter}, options, environment);
}

// Runs the child test under gdb and kills it with SIGKILL when it enters the
// function ("LDictation::MoveToFolder") after passing it `passes` times; to
// count passes, name it with its source file ("file_transfer.cpp:
// LCopyFileWithProgress"), or gdb counts the call stubs too. True when the
// kill came; false when the child ended without it (its output in *log).
inline bool KillSelfChildAt(const std::string& function, const std::string& filter,
                            const std::vector<std::string>& environment, std::string* log = nullptr, int passes = 0) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    std::vector<std::string> argv = {
        "gdb", "-batch", "-nx", "-ex", "set breakpoint pending on", "-ex", "set startup-with-shell off"};
    // LeakSanitizer cannot run under a debugger; the child is killed anyway.
    for (const std::string& entry : environment)
        argv.insert(argv.end(), {"-ex", "set environment " + entry});
    argv.insert(argv.end(), {"-ex", "set environment ASAN_OPTIONS=detect_leaks=0", "-ex", "break " + function, "-ex",
                             "ignore 1 " + std::to_string(passes), "-ex", "run", "-ex", "kill", "--args", self,
                             "--gtest_filter=" + filter});
    const ToolResult run = RunTool(argv);
    if (log) *log = run.out + run.err;
    // gdb's own word that the kill came (the child's end reads "exited").
    return run.out.find(") killed]") != std::string::npos;
}

}  // namespace vd::test
