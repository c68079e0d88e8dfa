#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/program_version.h"
#include "tests/support/test_support.h"

namespace {

// The version the build is told in the top CMakeLists.txt's project() line,
// read as CMake reads it.
std::string ProjectVersion() {
    std::ifstream file(VD_TEST_SOURCE_ROOT "/../CMakeLists.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch match;
    const std::string all = text.str();
    if (!std::regex_search(all, match, std::regex(R"(project\(\s*VantrelDictate\s+VERSION\s+([0-9.]+))"))) return "";
    return match[1];
}

}  // namespace

// The program binary answers "-version" with its name and the build's one
// version, the same text every window and query uses.
TEST(ProgramEntry, answers_version_and_exits) {
    const std::string version = ProjectVersion();
    ASSERT_EQ(version, "8.02");
    EXPECT_STREQ(kLProgramVersionText, version.c_str());
    EXPECT_EQ(kLProgramVersionHundredths, 802);
    auto result = vd::test::RunTool({VD_TEST_BINARY_DIR "/../app/main/vantrel-dictate", "-version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Vantrel Dictate " + version + "\n");
}

// "-exe" with a command no worker registered fails with the worker exit code
// and writes no record.
TEST(ProgramEntry, exe_with_unknown_command_fails_quietly) {
    auto result = vd::test::RunTool({VD_TEST_BINARY_DIR "/../app/main/vantrel-dictate", "-exe", "no-such-command"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.empty());
}
