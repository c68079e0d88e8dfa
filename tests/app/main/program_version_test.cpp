#include <gtest/gtest.h>

#include "tests/support/test_support.h"

// The program binary answers "-version" with its name and version.
TEST(ProgramEntry, answers_version_and_exits) {
    auto result = vd::test::RunTool({VD_TEST_BINARY_DIR "/../app/main/vantrel-dictate", "-version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Vantrel Dictate ", 0), 0u) << result.out;
}

// "-exe" with a command no worker registered fails with the worker exit code
// and writes no record.
TEST(ProgramEntry, exe_with_unknown_command_fails_quietly) {
    auto result = vd::test::RunTool({VD_TEST_BINARY_DIR "/../app/main/vantrel-dictate", "-exe", "no-such-command"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.empty());
}
