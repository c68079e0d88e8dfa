// Helpers shared by every test program.
//
// The test main (test_main.cpp) gives each test program a fresh private HOME
// with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR below
// it, so no test touches the real user's files. These helpers run the real
// tools (sox, ffmpeg, python3, ...) that tests compare the program against.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vd::test {

// The temporary HOME of this test program (made by the test main).
const std::string& TestHome();

// A fresh, empty folder below TestHome() for one test.
std::string MakeTempDir(const std::string& hint = "t");

struct ToolResult {
    int exitCode = -1;      // exit status, or -1 when the program could not run
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
};

// Runs argv[0] (found on PATH) with an argument vector, no shell; stdinData
// is written to its standard input. Waits for it to end.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdinData = {});

// True when the program is found on PATH.
bool HaveTool(const std::string& name);

// Debian's python3, which has the python3-* packages the tests use.
std::string SystemPython();

// "name=value" lines (as the independent Python readers print them) to
// name -> values, in order; lines without '=' are ignored.
std::map<std::string, std::vector<std::string>> ParseKeyValueLines(const std::string& text);

// A fresh folder below /tmp that every user can reach (the test HOME is
// private), for shared-folder tests; "" when it cannot be made.
std::string MakeReachableTempDir();

// Makes link -> target as uid and gid 65534 (setpriv); false when that could
// not be done (the test is not root, or setpriv is missing).
bool PlantLinkAsAnotherUser(const std::string& target, const std::string& link);

// CPU time the calling thread has used, in seconds. Tests that must show a
// cost is linear bound it generously: unlike wall time it does not grow when
// other programs load the machine.
double ThreadCpuSeconds();

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace vd::test
