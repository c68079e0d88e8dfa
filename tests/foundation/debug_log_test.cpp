/*
 * Tests the program-wide debug log: the folder and name of its day file, the time stamp and CR LF
 * on each line, private modes, masking of password and authentication arguments, escaping of text
 * that is not plain, a listener that mirrors each line, and a fixed path that overrides the day
 * file. The test binary also serves as a child program: when an environment variable names a
 * folder, a static initializer writes two lines around midnight and exits before any test runs.
 * DebugLogTest gives each test its own folder and restores the defaults afterwards.
 */
#include "foundation/debug_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// A day file's name is the date followed by this text.
constexpr char kSuffix[] = " Vantrel Dictate Digital Dictation Software Log.txt";

// Started again under faketime by the day-change test, this program writes
// one line, waits past midnight and writes another, then ends before the
// tests would run.
const bool kChildRan = [] {
    const char* folder = std::getenv("VD_DEBUG_LOG_CHILD");
    if (!folder) return false;
    LDebugLog::Program().SetFolder(folder);
    LDebugLog::Program().Write("before midnight");
    // The child starts two seconds before midnight, so waiting 2.5 seconds carries the second line
    // into the next day.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    LDebugLog::Program().Write("after midnight");
    // _exit keeps the child from going on to run the test suite.
    _exit(0);
}();

std::string SelfPath() {
    char path[4096];
    // readlink adds no terminator, so one byte of the buffer stays free and the length n builds
    // the string. A failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Logs subfolder sits under a fresh temporary folder, and its mode is checked in one
        // test below.
        m_folder = MakeTempDir("logs") + "/Logs";
        LDebugLog::Program().SetFolder(m_folder.c_str());
    }
    void TearDown() override {
        // The listener is cleared first so that a recorder living on a test's stack is never
        // called after that test ends.
        LDebugLog::Program().SetListener(nullptr);
        LDebugLog::Program().SetFolder("");
    }
    // Today's file as Python names it.
    std::string TodaysFile() {
        // The file name is built from Python's local date, so the log's own date code is checked
        // against a separate source.
        const ToolResult r = RunTool({SystemPython(), "-c", "import time; print(time.strftime('%Y-%m-%d'), end='')"});
        return m_folder + "/" + r.out + kSuffix;
    }

    std::string m_folder;
};

TEST_F(DebugLogTest, default_folder_is_the_data_folders_logs) {
    // An empty folder selects the default Logs folder under the test home's data folder.
    LDebugLog::Program().SetFolder("");
    EXPECT_EQ(LDebugLog::Program().Folder(), TestHome() + "/data/Vantrel/Logs");
}

TEST_F(DebugLogTest, lines_are_timed_end_in_crlf_and_go_to_a_private_file_of_the_day) {
    // The two pieces are joined with a space. In the next call the line break inside the detail
    // also becomes a space, which gives "Skipped a b".
    LDebugLog::Program().WriteJoined("Error uploading to server: %s", "timed out");
    LDebugLog::Program().WriteJoined("Skipped", "a\nb");
    LDebugLog::Program().WriteF("%d records", 3);
    // An empty text writes no line: the expected output below has only three lines.
    LDebugLog::Program().Write("");
    const std::string path = TodaysFile();
    EXPECT_EQ(LDebugLog::Program().Path(), path);
    const std::string text = ReadFileBytes(path);
    // Python splits the raw file on CR LF and drops the empty piece after the last one. It prints
    // what follows each time stamp, and a line without a stamp fails the match and raises an
    // error.
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import re,sys\n"
                                  "for l in open(sys.argv[1], newline='').read().split('\\r\\n')[:-1]:\n"
                                  "  m=re.fullmatch(r'\\d\\d:\\d\\d:\\d\\d (.*)', l); print(m.group(1))",
                                  path});
    EXPECT_EQ(r.out, "Error uploading to server: timed out\nSkipped a b\n3 records\n") << text << r.err;
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file is read and write for the owner only. For the folder only the group and other bits
    // are checked, and they must all be clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DebugLogTest, the_first_line_after_midnight_opens_the_new_days_file) {
    // The child is this same executable run under faketime, which starts its clock two seconds
    // before midnight and passes the log folder through the environment.
    ASSERT_TRUE(ToolsPresentOrFailInCi({"faketime"}));
    // libfaketime is preloaded ahead of the sanitizer runtime.
    const ToolResult r =
        RunTool({"env", "VD_DEBUG_LOG_CHILD=" + m_folder, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                 "faketime", "2026-12-31 23:59:58", SelfPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string before = ReadFileBytes(m_folder + "/2026-12-31" + kSuffix);
    const std::string after = ReadFileBytes(m_folder + "/2027-01-01" + kSuffix);
    // Only the hour and minute are fixed. The seconds at offsets 6 and 7 depend on timing, so the
    // rest of the text is compared from offset 8.
    EXPECT_EQ(before.substr(0, 6), "23:59:");
    EXPECT_EQ(before.substr(8), " before midnight\r\n");
    EXPECT_EQ(after.substr(0, 6), "00:00:");
    EXPECT_EQ(after.substr(8), " after midnight\r\n");
}

TEST(DebugLogMask, pass_and_auth_arguments_are_masked) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"PASS hunter2", "PASS ****"},
        {"> pass hunter2 with blanks", "> pass ****"},
        {"-> AUTH PLAIN AGFsaWNlAHNlY3JldA==", "-> AUTH ****"},
        {"AUTH", "AUTH"},
        {"PASSWORD hunter2", "PASSWORD hunter2"},
        {"USER alice", "USER alice"},
        {"The server answered \"AUTH TLS\" with 500", "The server answered \"AUTH TLS\" with 500"},
    };
    // Only a first word of PASS or AUTH, in either case and after a leading "> " or "-> " marker,
    // has everything after it replaced by four stars. A bare command, a longer word such as
    // PASSWORD, another command and an AUTH inside quoted text stay as they are.
    for (const Case& c : cases)
        EXPECT_EQ(LMaskSecretCommand(c.in), c.out) << c.in;
}

// A name or a reply written to the log cannot drive the terminal or the
// editor that shows it: what is not plain text is written as its value.
TEST_F(DebugLogTest, controls_reordering_characters_and_bytes_that_are_not_utf8_are_escaped) {
    struct Case {
        const char* detail;
        const char* written;
    } cases[] = {
        {"esc\x1b]0;title\x07", "esc\\x1B]0;title\\x07"},
        {"tab\there", "tab\\x09here"},
        {"evil\xE2\x80\xAE"
         "fdp.exe",
         "evil\\u202Efdp.exe"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\u009B2J"},
        {"M\xFCller \xC0\xAF", "M\\xFCller \\xC0\\xAF"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"\x1bPASS hunter2", "\\x1BPASS ****"},
    };
    for (const Case& c : cases)
        LDebugLog::Program().WriteJoined("Skipped:", c.detail);
    const std::string text = ReadFileBytes(TodaysFile());
    for (const Case& c : cases)
        EXPECT_NE(text.find(std::string(" Skipped: ") + c.written + "\r\n"), std::string::npos) << c.written << "\n"
                                                                                                << text;
    // No raw escape byte and no password appear anywhere in the file, not only in the matched
    // lines.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    // Python reads the whole file as strict UTF-8.
    const ToolResult r =
        RunTool({SystemPython(), "-c", "import sys; open(sys.argv[1], encoding='utf-8').read()", TodaysFile()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(DebugLogTest, a_pass_line_reaches_the_file_masked) {
    LDebugLog::Program().Write("> PASS hunter2");
    LDebugLog::Program().WriteJoined("Sent:", "PASS hunter2\r\n");
    const std::string text = ReadFileBytes(TodaysFile());
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find(" > PASS ****\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Sent: PASS ****\r\n"), std::string::npos) << text;
}

TEST_F(DebugLogTest, a_listener_gets_each_line_with_its_time_and_level) {
    struct Recorder : LDebugLogListener {
        void Append(const char* timeText, const char* text, int level) override {
            lines.push_back(std::string(timeText) + "|" + text + "|" + std::to_string(level));
        }
        std::vector<std::string> lines;
    } recorder;
    // The listener gets the time text, the masked line and the level. A Write without a level
    // passes 0, and lines written after the listener is removed reach only the file.
    LDebugLog::Program().SetListener(&recorder);
    LDebugLog::Program().Write("550 Failed", 1);
    LDebugLog::Program().Write("PASS hunter2");
    LDebugLog::Program().SetListener(nullptr);
    LDebugLog::Program().Write("not mirrored");
    ASSERT_EQ(recorder.lines.size(), 2u);
    const std::string file = ReadFileBytes(TodaysFile());
    // The first 8 characters are the time text, which also begins the first line of the file.
    EXPECT_EQ(recorder.lines[0].substr(8), "|550 Failed|1");
    EXPECT_EQ(file.substr(0, 8), recorder.lines[0].substr(0, 8)) << "the same time text";
    EXPECT_EQ(recorder.lines[1].substr(8), "|PASS ****|0");
}

TEST_F(DebugLogTest, a_fixed_path_takes_every_line) {
    const std::string path = MakeTempDir("fixed") + "/d.log";
    // A fixed path takes every line until an empty path sends lines back to today's file in the
    // folder.
    LDebugLog::Program().SetPath(path.c_str());
    LDebugLog::Program().Write("one");
    EXPECT_EQ(LDebugLog::Program().Path(), path);
    LDebugLog::Program().SetPath("");
    LDebugLog::Program().Write("two");
    EXPECT_EQ(ReadFileBytes(path).substr(8), " one\r\n");
    EXPECT_EQ(ReadFileBytes(TodaysFile()).substr(8), " two\r\n");
}

}  // namespace
