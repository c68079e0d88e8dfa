// The usage counter file as other tools see it: after a save Python's struct
// reads the layout (count, then that many 8-byte records in host order); a
// hostile file (a count far above its records, a cut record, an odd length,
// more than 256 records) loads what it carries without a fault and is
// rewritten whole; two processes counting at once lose no increment; the
// usage code names a used record with its count capped at 255.
#include "install/usage_counters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Python's reading of the file: "n=<count>", "len=<bytes>" and one
// "r=<id>,<spare>,<count>" per used record.
std::map<std::string, std::vector<std::string>> PythonRead(const std::string& path) {
    const char* script = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
(n,) = struct.unpack_from('=I', data, 0)
print('n=%d' % n)
print('len=%d' % len(data))
for i in range(n):
    fid, spare, count = struct.unpack_from('=HHI', data, 4 + 8 * i)
    if fid == 0 and spare == 0:
        break
    print('r=%d,%d,%d' % (fid, spare, count))
)";
    const ToolResult run = RunTool({SystemPython(), "-c", script, path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ParseKeyValueLines(run.out);
}

// Python writes a file of the given count and records, then extra bytes.
void PythonWrite(const std::string& path, int count, int records, const std::string& extra) {
    const std::string script = "import struct, sys\nf = open(sys.argv[1], 'wb')\nf.write(struct.pack('=I', " +
                               std::to_string(count) + "))\nfor i in range(" + std::to_string(records) +
                               "):\n    f.write(struct.pack('=HHI', 100 + i, 0, 1000 + i))\nf.write(b'" + extra +
                               "')\n";
    const ToolResult run = RunTool({SystemPython(), "-c", script, path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

class UsageCounters : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS(SystemPython());
        unlink(LUsageCounterFilePath().c_str());
        LResetUsageCountersForTesting();
    }
};

TEST_F(UsageCounters, a_save_writes_the_layout_python_reads_and_keeps_the_file_private) {
    LCountUsage(0x21);
    LCountUsage(0x21);
    LCountUsage(0x7);
    LCountUsage(0);
    ASSERT_EQ(LSaveUsageCounterFile(), 0);
    const auto seen = PythonRead(LUsageCounterFilePath());
    EXPECT_EQ(seen.at("n"), std::vector<std::string>{"64"});
    EXPECT_EQ(seen.at("len"), std::vector<std::string>{std::to_string(4 + 64 * 8)});
    EXPECT_EQ(seen.at("r"), (std::vector<std::string>{"33,0,2", "7,0,1"}));
    struct stat info = {};
    ASSERT_EQ(stat(LUsageCounterFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new process (here: a fresh table) reads what was saved.
    LResetUsageCountersForTesting();
    ASSERT_EQ(LLoadUsageCounterFile(), 0);
    EXPECT_EQ(LUsageCount(0x21), 2u);
    EXPECT_EQ(LUsageCount(0x7), 1u);
}

TEST_F(UsageCounters, a_hostile_file_loads_what_it_carries_and_is_rewritten_whole) {
    struct Case {
        const char* what;
        int count, records;
        std::string extra;
        int loaded;     // records the load takes
        int rewritten;  // the count the save writes
    } cases[] = {
        {"a count far above its records", 1000000000, 3, "", 3, 64},
        {"a record cut short", 5, 4, "\\x01\\x02\\x03", 4, 64},
        {"an odd length and a count of all ones", -1, 2, "\\xff", 2, 64},
        {"more than 256 records", 1000, 300, "", 256, 512},
        {"a count alone", 7, 0, "", 0, 64},
        {"two bytes", 0, 0, "", 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LResetUsageCountersForTesting();
        const std::string path = LUsageCounterFilePath();
        if (std::string(c.what) == "two bytes")
            WriteFileBytes(path, "\x05\x00");
        else
            PythonWrite(path, c.count < 0 ? 0 : c.count, c.records, c.extra);
        if (c.count < 0) {
            std::string bytes = ReadFileBytes(path);
            bytes.replace(0, 4, "\xff\xff\xff\xff");
            WriteFileBytes(path, bytes);
        }
        LLoadUsageCounterFile();
        for (int i = 0; i < c.records; ++i)
            EXPECT_EQ(LUsageCount(static_cast<std::uint16_t>(100 + i)), i < c.loaded ? 1000u + i : 0u) << i;
        LCountUsage(9);
        ASSERT_EQ(LSaveUsageCounterFile(), 0);
        const auto seen = PythonRead(path);
        EXPECT_EQ(seen.at("n"), std::vector<std::string>{std::to_string(c.rewritten)});
        EXPECT_EQ(seen.at("len"), std::vector<std::string>{std::to_string(4 + c.rewritten * 8)});
        const auto records = seen.count("r") ? seen.at("r") : std::vector<std::string>{};
        ASSERT_EQ(records.size(), static_cast<std::size_t>(c.loaded + 1));
        EXPECT_EQ(records.back(), "9,0,1");
    }
}

TEST_F(UsageCounters, two_processes_counting_at_once_keep_every_increment) {
    constexpr int kRounds = 60;
    LCountUsage(5);
    ASSERT_EQ(LSaveUsageCounterFile(), 0);
    // Each process counts and saves, round after round, into the same file;
    // the first also counts a feature of its own.
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            LResetUsageCountersForTesting();
            LLoadUsageCounterFile();
            for (int i = 0; i < kRounds; ++i) {
                LCountUsage(5);
                if (c == 0) LCountUsage(6);
                if (LSaveUsageCounterFile() != 0) _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto seen = PythonRead(LUsageCounterFilePath());
    EXPECT_EQ(seen.at("r"),
              (std::vector<std::string>{"5,0," + std::to_string(1 + 2 * kRounds), "6,0," + std::to_string(kRounds)}));
    // This process's own save adds only what it counted since.
    LCountUsage(5);
    ASSERT_EQ(LSaveUsageCounterFile(), 0);
    EXPECT_EQ(PythonRead(LUsageCounterFilePath()).at("r").front(), "5,0," + std::to_string(2 + 2 * kRounds));
}

TEST_F(UsageCounters, the_usage_code_names_a_used_record_with_its_count_capped) {
    std::string url = "x";
    LAppendUsageCode(url);
    EXPECT_EQ(url, "x");
    for (int i = 0; i < 300; ++i)
        LCountUsage(0xAB);
    LCountUsage(0x1234);
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        std::string one;
        LAppendUsageCode(one);
        codes.insert(one);
    }
    EXPECT_EQ(codes, (std::set<std::string>{"&usage=00ABFF", "&usage=123401"}));
}

}  // namespace
