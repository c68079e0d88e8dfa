// Writers at the same time: threads of one process and whole processes
// writing different keys into the settings file and the shared settings file
// at once lose none, and a value one process wrote is read by another.
//
// The child processes are this test program itself, started with the
// disabled child test enabled; the parent hands them its settings folders
// through the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings_store.h"
#include "foundation/xml_document.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

// Value the parent stores before it starts the children. It mixes a line break, an equals sign, a
// backslash, a non-ASCII UTF-8 sequence and a hash, so a child that reads it back whole shows the
// settings file keeps such characters intact between processes.
constexpr char kHandoffValue[] = "line one\nline two = \\ \xC3\xA9 #";

// Turns each byte into two lowercase hex digits, high nibble first, so "\n" becomes "0a". The
// child prints the handoff value this way so the line break inside it cannot split the
// "name=value" line that LineValue parses.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string KeyName(int i) {
    return "Key" + std::to_string(i);
}

std::string ValueOf(const std::string& section, int i) {
    return section + " value " + std::to_string(i);
}

// Writes count keys into both files under the section; returns the failures.
int WriteKeys(const std::string& section, int count) {
    // Each failed call counts on its own, so a key that fails in both files counts twice. Each
    // failure also prints a "failed=" line, which the parent looks for in a child's output.
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string value = ValueOf(section, i);
        if (!LSettingsWrite(section.c_str(), KeyName(i).c_str(), value.c_str())) {
            std::printf("failed=%s\n", LFailureText());
            ++failures;
        }
        if (!LSharedSettingsSet(section.c_str(), KeyName(i).c_str(), value.c_str())) {
            std::printf("failed=%s\n", LFailureText());
            ++failures;
        }
    }
    return failures;
}

// For one section, checks that every key reads back from the settings file, that every key sits in
// the shared file's section, and that the section has exactly count subkeys.
void ExpectAllKeys(const std::string& section, int count) {
    // The shared file is loaded once (not once a key) and searched as
    // LSharedSettingsGet does; Get itself is asked for the last key.
    LXmlElement document;
    ASSERT_EQ(LSharedSettingsLoad(document), 0);
    const LXmlElement* root = document.FindChildElement("SharedSettings");
    ASSERT_NE(root, nullptr);
    const LXmlElement* sharedSection = root->FindChildElement(section.c_str());
    ASSERT_NE(sharedSection, nullptr) << section;

    int missing = 0;
    int missingShared = 0;
    for (int i = 0; i < count; ++i) {
        char out[kLSettingsTextSize];
        // The char array is compared with the std::string from ValueOf, so this checks the
        // content, not a pointer.
        if (!LSettingsRead(section.c_str(), KeyName(i).c_str(), "", out) || out != ValueOf(section, i)) ++missing;
        const LXmlElement* element = sharedSection->FindChildElement(KeyName(i).c_str());
        if (!element || element->GetAttribute("value", "") != ValueOf(section, i)) ++missingShared;
    }
    EXPECT_EQ(missing, 0) << section;
    EXPECT_EQ(missingShared, 0) << section;
    char last[kLSettingsTextSize];
    // Uses count - 1, so count must be at least 1.
    EXPECT_TRUE(LSharedSettingsGet(section.c_str(), KeyName(count - 1).c_str(), "", last));
    EXPECT_EQ(last, ValueOf(section, count - 1));

    int subkeys = 0;
    // Keys Key0 to Key(count-1) are the section's only subkeys, so a lost key gives fewer than
    // count.
    for (LSettingsKeyEnumerator e(LSettingsKey::ForPath(section.c_str())); e.IsValid(); e.Next())
        ++subkeys;
    EXPECT_EQ(subkeys, count) << section;
}

std::string LineValue(const std::string& output, const std::string& name) {
    const std::string tag = "\n" + name + "=";
    const size_t at = ("\n" + output).find(tag);
    if (at == std::string::npos) return "<none>";
    const size_t begin = at + tag.size() - 1;
    return output.substr(begin, output.find('\n', begin) - begin);
}

}  // namespace

// Runs only inside a child started by the test below.
TEST(SettingsChild, DISABLED_write_keys) {
    // All three variables must be set. A plain run with disabled tests enabled therefore skips
    // instead of writing keys.
    const char* config = std::getenv("VD_SETTINGS_CHILD_CONFIG");
    const char* data = std::getenv("VD_SETTINGS_CHILD_DATA");
    const char* count = std::getenv("VD_SETTINGS_CHILD_COUNT");
    if (!config || !data || !count) GTEST_SKIP() << "not started as a child";
    // Points this process at the parent's folders, so it reads and writes the same files as the
    // parent and the other child.
    setenv("XDG_CONFIG_HOME", config, 1);
    setenv("XDG_DATA_HOME", data, 1);

    LStringLongTemplate<char> handoff;
    // "<missing>" would print as different hex and fail the parent's comparison.
    LSettingsReadLong("Handoff", "Value", "<missing>", handoff);
    // Naming the section by process id keeps the two children's keys apart. The parent learns the
    // name from the printed "section=" line.
    const std::string section = "Child" + std::to_string(getpid());
    std::printf("handoff=%s\nsection=%s\n", Hex(std::string(handoff.View())).c_str(), section.c_str());
    // Flushing before the writes puts these lines into the parent's captured output even if the
    // child ends abnormally.
    std::fflush(stdout);
    EXPECT_EQ(WriteKeys(section, std::atoi(count)), 0);
}

TEST(SettingsStoreProcesses, two_processes_writing_at_once_lose_nothing) {
    ASSERT_TRUE(LSettingsWrite("Handoff", "Value", kHandoffValue));
    const int count = 500;
    setenv("VD_SETTINGS_CHILD_CONFIG", std::getenv("XDG_CONFIG_HOME"), 1);
    setenv("VD_SETTINGS_CHILD_DATA", std::getenv("XDG_DATA_HOME"), 1);
    setenv("VD_SETTINGS_CHILD_COUNT", std::to_string(count).c_str(), 1);
    char self[PATH_MAX] = {};
    // readlink does not end the text with a NUL. The zeroed buffer and the size - 1 limit keep
    // one.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);

    // One thread per child, so both processes run at the same time. Each thread writes only its
    // own result, and results are read only after the joins.
    vd::test::ToolResult results[2];
    std::vector<std::thread> children;
    for (auto& result : results) {
        children.emplace_back([&result, &self] {
            result = vd::test::RunTool(
                {self, "--gtest_also_run_disabled_tests", "--gtest_filter=SettingsChild.DISABLED_write_keys"});
        });
    }
    for (auto& child : children)
        child.join();
    // Removing the count alone makes the child test skip if it runs later in this process, because
    // it needs all three variables.
    unsetenv("VD_SETTINGS_CHILD_COUNT");

    for (const auto& result : results) {
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(LineValue(result.out, "failed"), "<none>") << result.out;
        EXPECT_EQ(LineValue(result.out, "handoff"), Hex(kHandoffValue));
        const std::string section = LineValue(result.out, "section");
        ASSERT_NE(section, "<none>") << result.out;
        // The parent reads the children's keys itself, which shows that values written by another
        // process are seen here.
        ExpectAllKeys(section, count);
    }
}

TEST(SettingsStoreThreads, threads_writing_at_once_lose_nothing) {
    const int threads = 4;
    const int count = 25;
    // Each slot is written by one thread only and read after the joins, so no lock is needed.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // Each thread writes its own section, "Thread0" to "Thread3", into both files.
        writers.emplace_back([t, &failures] { failures[t] = WriteKeys("Thread" + std::to_string(t), count); });
    }
    for (auto& writer : writers)
        writer.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], 0);
        ExpectAllKeys("Thread" + std::to_string(t), count);
    }
}
