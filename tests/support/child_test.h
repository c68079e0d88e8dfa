// The body of a test that runs only in a process the test program started
// from itself (a new process that reads the settings file again, another
// scale factor, a process to kill). It is registered only when condition
// holds as the program starts (the parent sets an environment variable for
// the child), so the parent's runs and listings do not show it at all, where
// a body that skipped itself would show as SKIPPED in every run. The parent
// runs it by its name through ChildTestRun below.
//
//   VD_CHILD_TEST_F(Fixture, child_reports_sizes, vd::test::IsChild("scale")) { ... }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

#define VD_CHILD_TEST_BODY_(suite, name, base, condition)                                                              \
    class suite##_##name##_ChildTest : public base {                                                                   \
    public:                                                                                                            \
        void TestBody() override;                                                                                      \
    };                                                                                                                 \
    [[maybe_unused]] static const bool suite##_##name##_childRegistered =                                              \
        (condition) && ::testing::RegisterTest(#suite, #name, nullptr, nullptr, __FILE__, __LINE__,                    \
                                               []() -> base* { return new suite##_##name##_ChildTest; }) != nullptr;   \
    void suite##_##name##_ChildTest::TestBody()

// As TEST_F(fixture, name), registered only when condition holds.
#define VD_CHILD_TEST_F(fixture, name, condition) VD_CHILD_TEST_BODY_(fixture, name, fixture, condition)
// As TEST(suite, name), registered only when condition holds.
#define VD_CHILD_TEST(suite, name, condition) VD_CHILD_TEST_BODY_(suite, name, ::testing::Test, condition)

namespace vd::test {

// One test of this program run again in a child, named "Suite.name" by the
// parent and by the test itself. A name that matches no test (renamed on one
// side only) runs nothing and still ends with 0, so the child writes
// GoogleTest's JSON report as well, and the parent takes the run only when
// that report shows exactly one test that ran and passed.
class ChildTestRun {
public:
    explicit ChildTestRun(std::string name)
        : m_name(std::move(name)),
          m_report(MakeTempDir("child-report") + "/report.json") {}

    // The child's arguments after the program's own path.
    std::vector<std::string> Arguments() const {
        return {"--gtest_filter=" + m_name, "--gtest_output=json:" + m_report};
    }

    // After the child ended with exitCode: true when it ran its one test,
    // which passed or skipped itself (the calling test then skips with it).
    // Otherwise the calling test fails, naming what the child ran instead.
    bool RanItsTest(int exitCode) const {
        if (exitCode != 0) {
            ADD_FAILURE() << "the child running " << m_name << " ended with " << exitCode;
            return false;
        }
        const std::string report = ReadFileBytes(m_report);
        if (report.empty()) {
            ADD_FAILURE() << "the child running " << m_name << " wrote no report to " << m_report;
            return false;
        }
        const int ran = Count(report, "\"status\": \"RUN\"");
        if (ran != 1) {
            ADD_FAILURE() << "the child ran " << ran << " tests for the name " << m_name << ", not one";
            return false;
        }
        if (Count(report, "\"result\": \"SKIPPED\"") != 0) SkipAsTheChild();
        return true;
    }

private:
    // Keys and values in the report are quoted, those inside a message are
    // escaped: a message cannot count as a key.
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }

    void SkipAsTheChild() const {
        GTEST_SKIP() << "the child running " << m_name << " skipped (its reason is in its output)";
    }

    std::string m_name;
    std::string m_report;
};

}  // namespace vd::test
