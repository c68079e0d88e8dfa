// The daily sent log read back by Python's csv module: the header once, one
// row per send with quotes doubled and blanks for control bytes, the local
// date and time as Python's own time module gives them, a new file for a new
// day, and 400 whole rows under one header when two processes append at
// once.
#include "dictation/sending/sent_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dictation/dictation_record.h"
#include "foundation/child_process.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "foundation/task_context.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/support/child_test.h"

namespace {

using namespace vd::test;

// 2026-03-14 23:59:58 in Berlin (UTC+1 then), and two seconds later the next day.
constexpr LDateTime kBeforeMidnight = 1773529198;
constexpr LDateTime kAfterMidnight = kBeforeMidnight + 2;
constexpr int kRowsPerProcess = 200;

// Prints each CSV row of the file as its fields joined by '|', the way an
// independent reader sees them.
std::string ReadCsvWithPython(const std::string& path) {
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import csv, sys\n"
                                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                  "    for row in csv.reader(f):\n"
                                  "        print('|'.join(row))\n",
                                  path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The local date and time texts of Python's time module under the same TZ.
std::string PythonStrftime(const char* format, LDateTime time) {
    const ToolResult r = RunTool(
        {SystemPython(), "-c", "import sys, time; print(time.strftime(sys.argv[1], time.localtime(int(sys.argv[2]))))",
         format, std::to_string(time)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class SentLog : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_savedTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        UseFreshDataFolder();
        logs = MakeTempDir("logs");
        LSettingsWrite("SendTo3", "Name", "Typist, \"Mary\"");
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::string PathFor(LDateTime time) {
        char name[kLPathSize];
        LSentLogFileName(name, time);
        return logs + "/" + name;
    }

    std::string logs;

private:
    std::string m_savedTz;
    bool m_hadTz = false;
};

TEST_F(SentLog, file_is_named_by_the_local_date_and_begins_with_the_header) {
    LDictation d;
    d.SetName("Smith");
    ASSERT_TRUE(LAppendSentLogAt(logs.c_str(), d, "SendTo3", kBeforeMidnight));
    EXPECT_EQ(PathFor(kBeforeMidnight), logs + "/" + PythonStrftime("%y-%m-%d", kBeforeMidnight).insert(0, "20") +
                                            " Vantrel Dictate Digital Dictation Software Sent Log.csv");
    const std::string bytes = ReadFileBytes(PathFor(kBeforeMidnight));
    EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1),
              "Time Sent, Dictation, Duration, Date Time Created, Recipient\r\n");
    struct stat st = {};
    ASSERT_EQ(stat(PathFor(kBeforeMidnight).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SentLog, fields_as_an_independent_csv_reader_sees_them) {
    const LDateTime created = 1700000000;
    struct Case {
        const char* name;
        uint32_t duration;
        LDateTime created;
        std::string row;  // fields joined by '|'
    } cases[] = {
        {"He said \"hi\"\tthen left", 3725, created,
         PythonStrftime("%H:%M:%S", kBeforeMidnight) + "|He said \"hi\" then left|62:05|" +
             PythonStrftime("%Y-%m-%d %H:%M:%S", created) + "|Typist, \"Mary\""},
        {"Short", 59, 0, PythonStrftime("%H:%M:%S", kBeforeMidnight) + "|Short|00:59| |Typist, \"Mary\""},
        {"Two hours", 7200, created,
         PythonStrftime("%H:%M:%S", kBeforeMidnight) + "|Two hours|120:00|" +
             PythonStrftime("%Y-%m-%d %H:%M:%S", created) + "|Typist, \"Mary\""},
    };
    std::string expected = "Time Sent| Dictation| Duration| Date Time Created| Recipient\n";
    for (const Case& c : cases) {
        LDictation d;
        d.SetName(c.name);
        d.header.duration = c.duration;
        d.header.created = static_cast<uint32_t>(c.created);
        ASSERT_TRUE(LAppendSentLogAt(logs.c_str(), d, "SendTo3", kBeforeMidnight));
        expected += c.row + "\n";
    }
    EXPECT_EQ(ReadCsvWithPython(PathFor(kBeforeMidnight)), expected);
    // On disk: every field quoted, quotes doubled, CR LF line ends.
    const std::string bytes = ReadFileBytes(PathFor(kBeforeMidnight));
    EXPECT_NE(bytes.find(",\"He said \"\"hi\"\" then left\",\"62:05\","), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(",\"Typist, \"\"Mary\"\"\"\r\n"), std::string::npos) << bytes;
}

TEST_F(SentLog, first_row_of_a_new_day_starts_a_new_file_with_the_header) {
    LDictation d;
    d.SetName("Late");
    d.header.created = 0;
    ASSERT_TRUE(LAppendSentLogAt(logs.c_str(), d, "SendTo3", kBeforeMidnight));
    ASSERT_TRUE(LAppendSentLogAt(logs.c_str(), d, "SendTo3", kAfterMidnight));
    ASSERT_NE(PathFor(kBeforeMidnight), PathFor(kAfterMidnight));
    for (LDateTime t : {kBeforeMidnight, kAfterMidnight}) {
        const std::string rows = ReadCsvWithPython(PathFor(t));
        EXPECT_EQ(rows, "Time Sent| Dictation| Duration| Date Time Created| Recipient\n" +
                            PythonStrftime("%H:%M:%S", t) + "|Late|00:00| |Typist, \"Mary\"\n");
    }
}

TEST_F(SentLog, a_file_that_cannot_be_written_is_named_in_the_debug_log) {
    const std::string debugLog = MakeTempDir("debug") + "/debug.log";
    LDebugLog::Program().SetPath(debugLog.c_str());
    // A folder stands where the day's file would be.
    ASSERT_EQ(mkdir(PathFor(kBeforeMidnight).c_str(), 0700), 0);
    LDictation d;
    d.SetName("Lost?");
    EXPECT_FALSE(LAppendSentLogAt(logs.c_str(), d, "SendTo3", kBeforeMidnight));
    LDebugLog::Program().SetPath("");
    const std::string text = ReadFileBytes(debugLog);
    EXPECT_NE(text.find("Sent log: cannot open \"" + PathFor(kBeforeMidnight) + "\": Is a directory"),
              std::string::npos)
        << text;
}

// Two processes log 200 rows each into the same day's file at once.
TEST_F(SentLog, two_processes_append_whole_rows_under_one_header) {
    setenv("VD_SENT_LOG_CHILD_FOLDER", logs.c_str(), 1);
    // Both start logging when this file appears, so their rows meet from the
    // first one on (the file does not exist yet).
    const std::string go = MakeTempDir("go") + "/go";
    setenv("VD_SENT_LOG_CHILD_GO", go.c_str(), 1);
    LChildProcess children[2];
    for (int i = 0; i < 2; ++i) {
        setenv("VD_SENT_LOG_CHILD_ID", std::to_string(i).c_str(), 1);
        ASSERT_TRUE(StartSelfAsChild(children[i], "SentLogChild.*"));
    }
    unsetenv("VD_SENT_LOG_CHILD_FOLDER");
    unsetenv("VD_SENT_LOG_CHILD_ID");
    unsetenv("VD_SENT_LOG_CHILD_GO");
    ASSERT_TRUE(WriteFileBytes(go, "go"));
    for (LChildProcess& child : children) {
        ASSERT_EQ(child.Wait(nullptr, 120000), 0);
        EXPECT_EQ(child.ExitCode(), 0);
    }
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import csv, sys\n"
                                  "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                  "print(len([r for r in rows if r[0] == 'Time Sent']))\n"
                                  "print(len(rows) - 1)\n"
                                  "names = sorted(r[1] for r in rows[1:])\n"
                                  "want = sorted('P%d \"q\" %d' % (p, i) for p in (0, 1) for i in range(200))\n"
                                  "print(rows[0][0] == 'Time Sent', names == want, all(len(r) == 5 for r in rows))\n",
                                  PathFor(kBeforeMidnight)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n400\nTrue True True\n");
}

// The child half of the test above: skips unless started by it.
VD_CHILD_TEST(SentLogChild, appends_rows, std::getenv("VD_SENT_LOG_CHILD_FOLDER") != nullptr) {
    const char* folder = std::getenv("VD_SENT_LOG_CHILD_FOLDER");
    const char* id = std::getenv("VD_SENT_LOG_CHILD_ID");
    const char* go = std::getenv("VD_SENT_LOG_CHILD_GO");
    ASSERT_TRUE(id && go) << "started only by two_processes_append_whole_rows_under_one_header";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    UseFreshDataFolder();
    LSettingsWrite("SendTo3", "Name", "Typist");
    LDictation d;
    for (int i = 0; i < 60000 && !Exists(go); ++i)
        LSleepMs(1);
    for (int i = 0; i < kRowsPerProcess; ++i) {
        char name[kLTextBufferSize];
        LFormatToBuffer(name, "P%s \"q\" %d", id, i);
        d.SetName(name);
        ASSERT_TRUE(LAppendSentLogAt(folder, d, "SendTo3", kBeforeMidnight));
    }
}

}  // namespace
