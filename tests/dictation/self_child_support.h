// Runs this test program again as a child process for one test (named by a
// gtest filter), so a test can kill it with SIGKILL in the middle of its
// work. The child test reads its instructions from environment variables the
// parent sets, and skips itself when they are missing.
#pragma once

#include <unistd.h>

#include <string>

#include "foundation/child_process.h"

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

}  // namespace vd::test
