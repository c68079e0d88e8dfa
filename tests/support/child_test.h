// The body of a test that runs only in a process the test program started
// from itself (a new process that reads the settings file again, another
// scale factor, a process to kill). It is registered only when condition
// holds as the program starts (the parent sets an environment variable for
// the child), so the parent's runs and listings do not show it at all, where
// a body that skipped itself would show as SKIPPED in every run. The parent
// runs it with --gtest_filter=Suite.name as before.
//
//   VD_CHILD_TEST_F(Fixture, child_reports_sizes, vd::test::IsChild("scale")) { ... }
#pragma once

#include <gtest/gtest.h>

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
