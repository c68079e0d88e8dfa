// Helpers shared by every test program.
//
// The test main (test_main.cpp) gives each test program a fresh private HOME
// with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME
// below it, and a private XDG_RUNTIME_DIR below ShortTempRoot(), so no test
// touches the real user's files. These helpers run the real tools (sox,
// ffmpeg, python3, ...) that tests compare the program against.
#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vd::test {

// The property of a test that names a part of it that did not run here, and
// why; the test command's skip list shows it.
extern const char* const kPartNotRunProperty;

// Sets (or, for a null value, removes) an environment variable until the
// end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The temporary HOME of this test program (made by the test main).
const std::string& TestHome();

// A fresh, empty folder below TestHome() for one test.
std::string MakeTempDir(const std::string& hint = "t");

// TMPDIR, which holds TestHome(), may be long, and some paths must stay
// short: a socket address holds one of at most 107 bytes, and the program's
// records and templates hold 260-byte texts. Such paths (the test's
// XDG_RUNTIME_DIR, a private session bus's folder, umockdev's testbed) are
// below this private folder in /tmp instead (TestHome() when /tmp takes no
// folder), made and removed by the test main.
const std::string& ShortTempRoot();

// A fresh, empty folder below ShortTempRoot() for one test.
std::string MakeShortTempDir(const std::string& hint = "s");

struct ToolResult {
    int exitCode = -1;  // exit status, or -1 when the program could not run
    std::string out;    // everything written to standard output
    std::string err;    // everything written to standard error
};

// Runs argv[0] (found on PATH) with an argument vector, no shell; stdinData
// is written to its standard input. Waits for it to end.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdinData = {});

// True when the program is found on PATH.
bool HaveTool(const std::string& name);

// Debian's python3, which has the python3-* packages the tests use.
std::string SystemPython();

// True when the environment variable CI is "true": every tool and module a
// test needs must then be installed.
bool InCi();

// The names among these that are missing, joined by ", " (empty when all are
// there). A tool is looked up on PATH, or taken as a path when it holds '/';
// a module must import in SystemPython() (PYTHONPATH applies).
std::string MissingTools(const std::vector<std::string>& names);
std::string MissingPythonModules(const std::vector<std::string>& modules);

// For a check inside a test that only runs when its tools are there: true
// when none is missing; under CI a missing one is also a failure naming it.
bool ToolsPresentOrFailInCi(const std::vector<std::string>& names);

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
// How many times part stands in text, none overlapping (a log's lines, say).
int CountIn(const std::string& text, const std::string& part);

// While it lives, a write that would make any file of the process larger than
// bytes fails with EFBIG, as a write to a full disk fails: the program's
// writers open only regular files, so a device such as /dev/full cannot stand
// in for a full disk. SIGXFSZ is ignored meanwhile; both are put back at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old = {};
    void (*m_oldHandler)(int) = nullptr;
};

// A Unix stream socket bound at path, so the file system shows a socket file
// there, however long the folder's path (only its last part must fit a
// socket address); its descriptor, which the caller closes, or -1 (errno
// says why).
int BindUnixSocketFile(const std::string& path);

// Runs work on a worker thread; true when it ended within timeoutSeconds. A
// worker held on the named pipe at fifo is then set free by opening the
// pipe's writing end until it ends, so a test of code that must never wait on
// a FIFO fails instead of hanging the suite.
bool EndsWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& work, double timeoutSeconds = 30);
// The same for work that must run on the calling thread (window code): a
// watchdog thread sets it free.
bool EndsHereWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& work,
                                  double timeoutSeconds = 30);

}  // namespace vd::test

// A test that needs outside programs (sox, openssl, /usr/sbin/vsftpd) or
// Python modules (pyftpdlib) starts with one of these, in its body or its
// fixture's SetUp. Without them the test is skipped, naming what is missing;
// under CI (CI=true) it fails naming them instead, so a lost install step
// cannot turn tests off unseen.
#define VD_REQUIRE_TOOLS(...) VD_REQUIRE_PRESENT(::vd::test::MissingTools({__VA_ARGS__}))
#define VD_REQUIRE_PYTHON_MODULES(...) VD_REQUIRE_PRESENT(::vd::test::MissingPythonModules({__VA_ARGS__}))

// The same for any other prerequisite: `missing` names it, empty when there.
#define VD_REQUIRE_PRESENT(missing)                                                                                    \
    do {                                                                                                               \
        const std::string vd_missing_ = (missing);                                                                     \
        if (!vd_missing_.empty()) {                                                                                    \
            if (::vd::test::InCi()) GTEST_FAIL() << "missing under CI=true: " << vd_missing_;                          \
            GTEST_SKIP() << "missing: " << vd_missing_;                                                                \
        }                                                                                                              \
    } while (0)
