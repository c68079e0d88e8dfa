#include "foundation/debug_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

TEST(DebugLog, default_log_lives_in_the_caches_folder_and_is_private) {
    LDebugLog::Program().SetPath("");
    EXPECT_EQ(LDebugLog::Program().Path(), TestHome() + "/cache/vantrel-dictate-debug.log");
    LDebugLog::Program().Write("started");
    struct stat st = {};
    ASSERT_EQ(stat(LDebugLog::Program().Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(DebugLog, lines_are_dated_joined_and_kept_on_one_line) {
    const std::string path = MakeTempDir("log") + "/d.log";
    LDebugLog::Program().SetPath(path.c_str());
    LDebugLog::Program().WriteJoined("Error uploading to server: %s", "timed out");
    LDebugLog::Program().WriteJoined("Skipped", "a\nb");
    LDebugLog::Program().WriteF("%d records", 3);
    const std::string text = ReadFileBytes(path);
    // "YYYY-MM-DD HH:MM:SS " before each line, as date would write it.
    const ToolResult r =
        RunTool({SystemPython(), "-c",
                 "import re,sys\n"
                 "for l in open(sys.argv[1]).read().splitlines():\n"
                 "  m=re.match(r'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$', l); print(m.group(1))",
                 path});
    EXPECT_EQ(r.out, "Error uploading to server: timed out\nSkipped a b\n3 records\n") << text << r.err;
    LDebugLog::Program().SetPath("");
}

TEST(DebugLog, writers_on_many_threads_keep_lines_whole) {
    const std::string path = MakeTempDir("log") + "/d.log";
    LDebugLog::Program().SetPath(path.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LDebugLog::Program().WriteF("thread %d line %d", t, i);
        });
    for (std::thread& t : threads)
        t.join();
    const ToolResult r = RunTool({"grep", "-c", "-E", "^[0-9-]+ [0-9:]+ thread [0-3] line [0-9]+$", path});
    EXPECT_EQ(r.out, "800\n");
    LDebugLog::Program().SetPath("");
}

}  // namespace
