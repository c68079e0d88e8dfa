// Main of every test program: a private HOME and XDG folders (the runtime
// folder, which holds sockets, at a short path whatever TMPDIR is), the
// program's own umask and numeric locale, Qt without a display; each case
// that skips itself is named, with its reason, in the file VD_TEST_SKIP_LOG
// names.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace vd::test {
std::string& TestHomeStorage();
std::string& ShortTempRootStorage();
extern const char* const kPartNotRunProperty;
}  // namespace vd::test

namespace {

// A test program runs as one CTest test with many cases, so CTest cannot
// show that one of them skipped; scripts/test.sh lists what this writes.
// Each skipped case adds the line "program: Suite.Case: reason", and each
// case that left out a part "program: Suite.Case (a part): reason", with one
// write on a file opened for appending, so the lines of programs that CTest
// runs at once do not mix.
class SkipLog : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(std::string path)
        : m_path(std::move(path)) {}

    void OnTestEnd(const ::testing::TestInfo& test) override {
        const std::string name =
            std::string(program_invocation_short_name) + ": " + test.test_suite_name() + "." + test.name();
        // A test that ran but left out a part (ToolsPresentOrFailInCi); one
        // that then skipped as a whole is named once, with its skip.
        if (!test.result()->Skipped()) {
            for (int i = 0; i < test.result()->test_property_count(); ++i) {
                const ::testing::TestProperty& property = test.result()->GetTestProperty(i);
                if (std::strcmp(property.key(), vd::test::kPartNotRunProperty) == 0)
                    Add(name + " (a part): " + property.value() + "\n");
            }
            return;
        }
        std::string reason = SkipReason(*test.result());
        // A skip in the suite's set-up skips each of its cases.
        if (reason.empty())
            if (const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite())
                reason = SkipReason(suite->ad_hoc_test_result());
        Add(name + ": " + (reason.empty() ? "no reason given" : reason) + "\n");
    }

private:
    void Add(const std::string& line) {
        int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "test: cannot add to the skip list %s: %s\n", m_path.c_str(), strerror(errno));
            return;
        }
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::fprintf(stderr, "test: cannot add to the skip list %s\n", m_path.c_str());
        ::close(fd);
    }

    // The message of the result's skip, on one line.
    static std::string SkipReason(const ::testing::TestResult& result) {
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (!part.skipped()) continue;
            std::string reason = part.message();
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
                reason.pop_back();
            for (char& c : reason)
                if (c == '\n') c = ' ';
            return reason;
        }
        return {};
    }

    std::string m_path;
};

}  // namespace

int main(int argc, char** argv) {
    umask(077);
    std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vd-test.XXXXXX";
    if (!mkdtemp(base.data())) {
        perror("mkdtemp");
        return 2;
    }
    vd::test::TestHomeStorage() = base;
    // Paths that must stay short (test_support.h), sockets among them, are
    // below a folder of their own in /tmp; mkdtemp makes it 0700. A test
    // program started by another one (a child that may be killed before it
    // removes its folders) makes it inside its parent's, which goes with
    // the parent's.
    std::string shortRoot;
    const char* parentRoot = std::getenv("VD_TEST_SHORT_ROOT");
    for (const std::string& pattern : {parentRoot && *parentRoot ? std::string(parentRoot) + "/child.XXXXXX" : "",
                                       std::string("/tmp/vd-short.XXXXXX")}) {
        shortRoot = pattern;
        if (!pattern.empty() && mkdtemp(shortRoot.data())) break;
        shortRoot.clear();
    }
    if (shortRoot.empty()) {
        std::fprintf(stderr, "test: no folder could be made in /tmp (%s): sockets are made below %s\n", strerror(errno),
                     base.c_str());
        shortRoot = base;
    }
    vd::test::ShortTempRootStorage() = shortRoot;
    setenv("VD_TEST_SHORT_ROOT", shortRoot.c_str(), 1);
    setenv("HOME", base.c_str(), 1);
    for (const char* sub : {"config", "data", "cache", "state"})
        mkdir((base + "/" + sub).c_str(), 0700);
    mkdir((shortRoot + "/runtime").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (shortRoot + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setlocale(LC_ALL, "C.UTF-8");
    setlocale(LC_NUMERIC, "C");

    ::testing::InitGoogleTest(&argc, argv);
    // Only the program CTest runs lists its skips: the processes a test
    // starts from this program (child tests, the program under test) run
    // cases or parts that are not the run's own.
    if (const char* skipLog = std::getenv("VD_TEST_SKIP_LOG")) {
        if (*skipLog) ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(skipLog));
        unsetenv("VD_TEST_SKIP_LOG");
    }
    int rc = RUN_ALL_TESTS();
    if (!std::getenv("VD_KEEP_TEST_HOME")) {
        vd::test::RunTool({"rm", "-rf", base});
        if (shortRoot != base) vd::test::RunTool({"rm", "-rf", shortRoot});
    }
    return rc;
}
