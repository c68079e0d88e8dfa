/*
 * Tests the INI cache through its public calls, comparing written bytes exactly and running
 * Python's configparser as a second reader and writer of the same files. Written files use CRLF
 * lines with a blank line after each section. Reads pick up edits made by another process and
 * merge them with cached keys. Section and key names match without regard to case, and a key keeps
 * the spelling it was first given. Further tests cover deletions, length limits, refused names,
 * refused non-regular files, idle expiry under an injected clock, and loading a very large file.
 */
#include "foundation/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::SystemPython;
using vd::test::WriteFileBytes;

// The file as Python's configparser reads it, set up to take the format as it
// is: '=' only, no comments, no interpolation, names as written, repeats
// allowed.
std::string ConfigParserDump(const std::string& path) {
    // sort_keys and ensure_ascii=False turn the JSON into a fixed string with non-ASCII text kept
    // as UTF-8, so tests can compare it byte for byte.
    auto result =
        RunTool({SystemPython(), "-c",
                 "import configparser,json,sys\n"
                 "cp=configparser.RawConfigParser(delimiters=('=',),comment_prefixes=(),"
                 "inline_comment_prefixes=None,strict=False,interpolation=None)\n"
                 "cp.optionxform=str\n"
                 "cp.read(sys.argv[1],encoding='utf-8')\n"
                 "print(json.dumps({s:dict(cp[s]) for s in cp.sections()},sort_keys=True,ensure_ascii=False))\n",
                 path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// configparser writing a file as another process of the program would.
void ConfigParserWrite(const std::string& path, const std::string& pythonDict) {
    // pythonDict is pasted into the script as Python source, so callers pass a dict literal.
    // space_around_delimiters=False writes key=value with no spaces.
    auto result = RunTool({SystemPython(), "-c",
                           "import configparser,sys\n"
                           "cp=configparser.RawConfigParser(interpolation=None)\n"
                           "cp.optionxform=str\n"
                           "cp.read_dict(" +
                               pythonDict +
                               ")\n"
                               "cp.write(open(sys.argv[1],'w'),space_around_delimiters=False)\n",
                           path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The "<default>" default tells a missing key apart from a key whose value is empty.
std::string Get(const std::string& path, const char* section, const char* key, const char* def = "<default>") {
    char out[kLPathSize];
    LIniGetString(path.c_str(), section, key, def, out);
    return out;
}

TEST(IniFile, written_file_is_pinned_and_reads_back_in_configparser) {
    std::string path = MakeTempDir() + "/dictation.ini";
    ASSERT_TRUE(LIniSetString(path.c_str(), "Sec", "key", "value"));
    // The first write creates the file: CRLF line ends and a blank line closing the section.
    EXPECT_EQ(ReadFileBytes(path), "[Sec]\r\nkey=value\r\n\r\n");

    ASSERT_TRUE(LIniSetString(path.c_str(), "Dictation", "Title", "Brief an Müller"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "Dictation", "Formula", "a=b=c"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "Dictation", "Empty", ""));
    ASSERT_TRUE(LIniSetInt(path.c_str(), "Dictation", "Priority", -3));
    ASSERT_TRUE(LIniSetString(path.c_str(), "SendTo1", "Address", "typist@example.com"));
    // This overwrites Sec/key, and the dump below shows the file keeps the first spelling of both
    // names.
    ASSERT_TRUE(LIniSetString(path.c_str(), "sec", "KEY", "changed"));  // same section, same key
    // "a=b=c" survives because the key ends at the first '='. The int -3 is stored as the text
    // "-3".
    EXPECT_EQ(ConfigParserDump(path),
              "{\"Dictation\": {\"Empty\": \"\", \"Formula\": \"a=b=c\", \"Priority\": \"-3\", \"Title\": \"Brief an "
              "Müller\"}, \"Sec\": {\"key\": \"changed\"}, \"SendTo1\": {\"Address\": \"typist@example.com\"}}\n");
    EXPECT_EQ(RunTool({"ls", "-A", path.substr(0, path.rfind('/'))}).out, "dictation.ini\n")
        << "no temporary file is left";
}

// Each call on a missing file returns its own default, and the stat failure at the end confirms
// that reading never created the file.
TEST(IniFile, missing_file_gives_the_default_and_stays_missing) {
    std::string path = MakeTempDir() + "/none.ini";
    EXPECT_EQ(Get(path, "S", "k"), "<default>");
    EXPECT_EQ(LIniGetInt(path.c_str(), "S", "k", 42), 42);
    EXPECT_TRUE(LIniGetBool(path.c_str(), "S", "k", true));
    EXPECT_FALSE(LIniGetBool(path.c_str(), "S", "k", false));
    struct stat st = {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

// Lines may end in LF, CR, CRLF or LF CR. A key line before any section belongs to no section, and
// a line without '=' defines nothing.
TEST(IniFile, parsing_rules) {
    std::string path = MakeTempDir() + "/p.ini";
    std::string longValue(600, 'v');
    ASSERT_TRUE(WriteFileBytes(path, "before=ignored\r\n"
                                     "[Sec]\n"
                                     "a = b\r"
                                     "no equals here\n\r"
                                     "dup=1\r\n"
                                     "[SEC]\n"
                                     "dup=2\n"
                                     "[Open\n"
                                     "k=v\n"
                                     "[Long]\n"
                                     "x=" +
                                         longValue +
                                         "\n"
                                         "y=after"));
    // Nothing around '=' is trimmed: "a = b" gives the key "a " and the value " b".
    EXPECT_EQ(Get(path, "sec", "a "), " b");
    EXPECT_EQ(Get(path, "Sec", "dup"), "2") << "'[Sec]' and '[SEC]' are one section; the last value wins";
    EXPECT_EQ(Get(path, "Sec", "before"), "<default>");
    EXPECT_EQ(Get(path, "Sec", "no equals here"), "<default>");
    EXPECT_EQ(Get(path, "Open", "k"), "v") << "a section name runs to the end of an unclosed line";
    EXPECT_EQ(Get(path, "Long", "x"), std::string(259, 'v')) << "values are kept to 259 bytes";
    EXPECT_EQ(Get(path, "Long", "y"), "after") << "the rest of a long line is no new line";

    // Over-long names are kept to 259 bytes and found again that way.
    const std::string longName(300, 'n');
    // Both writes use a 300-byte section and key, which are cut to 259 bytes, so the second write
    // must find the section the first one made instead of adding another.
    ASSERT_TRUE(LIniSetString(path.c_str(), longName.c_str(), longName.c_str(), "1"));
    ASSERT_TRUE(LIniSetString(path.c_str(), longName.c_str(), longName.c_str(), "2"));
    EXPECT_EQ(Get(path, longName.substr(0, 259).c_str(), longName.c_str()), "2");
    std::string bytes = ReadFileBytes(path);
    // find and rfind agree only if the header appears exactly once.
    EXPECT_EQ(bytes.find("[" + longName.substr(0, 259) + "]"), bytes.rfind("[" + longName.substr(0, 259) + "]"))
        << "one section, not one per write";
}

TEST(IniFile, another_process_edit_is_seen_and_removed_keys_stay_cached) {
    std::string path = MakeTempDir() + "/shared.ini";
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "kept", "one"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "removed", "two"));
    EXPECT_EQ(Get(path, "S", "kept"), "one");

    // configparser rewrites the file without "removed" and with a new key and a new section, and
    // the reads below must notice the change.
    ConfigParserWrite(path, "{'S': {'kept': 'edited elsewhere', 'added': 'new'}, 'T': {'x': '1'}}");
    EXPECT_EQ(Get(path, "S", "kept"), "edited elsewhere");
    EXPECT_EQ(Get(path, "S", "added"), "new");
    EXPECT_EQ(Get(path, "T", "x"), "1");
    EXPECT_EQ(Get(path, "S", "removed"), "two") << "the cache merges; a removed key is still answered";

    // Our next write carries the merged view back to the file.
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "mine", "3"));
    // "removed" is written back, so a key another process deleted comes back once this process
    // writes.
    EXPECT_EQ(ConfigParserDump(path),
              "{\"S\": {\"added\": \"new\", \"kept\": \"edited elsewhere\", \"mine\": \"3\", \"removed\": \"two\"}, "
              "\"T\": {\"x\": \"1\"}}\n");
}

// A null value deletes a key and rewrites the file at once. A null key and value delete a whole
// section, which is hidden from reads straight away but left on disk until LIniFlushFile.
TEST(IniFile, deleting_keys_and_sections) {
    std::string path = MakeTempDir() + "/d.ini";
    ASSERT_TRUE(LIniSetString(path.c_str(), "A", "k1", "1"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "A", "k2", "2"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "B", "k", "3"));
    ASSERT_TRUE(LIniSetString(path.c_str(), "A", "k1", nullptr));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nk2=2\r\n\r\n[B]\r\nk=3\r\n\r\n");

    // The lowercase "b" still names section B.
    ASSERT_TRUE(LIniSetString(path.c_str(), "b", nullptr, nullptr));
    EXPECT_EQ(Get(path, "B", "k"), "<default>");
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nk2=2\r\n\r\n[B]\r\nk=3\r\n\r\n") << "a section delete waits for a flush";
    ASSERT_TRUE(LIniFlushFile(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nk2=2\r\n\r\n");

    ASSERT_TRUE(LIniSetString(path.c_str(), "New", nullptr, nullptr)) << "deleting a missing section does nothing";
    // Deleting a key in a section that does not exist still adds that section, with no keys, to
    // the file, while the earlier delete of the missing section New left no trace.
    ASSERT_TRUE(LIniSetString(path.c_str(), "Empty", "k", nullptr));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nk2=2\r\n\r\n[Empty]\r\n\r\n");
}

// Only "t" and "true" read as true, and case matters. "1" and the empty string read as false even
// though the default is true, so a present key never falls back to the default.
TEST(IniFile, numbers_flags_and_counts) {
    std::string path = MakeTempDir() + "/n.ini";
    struct Bool {
        const char* value;
        bool expected;
    } bools[] = {{"t", true}, {"true", true}, {"True", false}, {"1", false}, {"", false}};
    for (const Bool& b : bools) {
        ASSERT_TRUE(LIniSetString(path.c_str(), "S", "flag", b.value));
        EXPECT_EQ(LIniGetBool(path.c_str(), "S", "flag", true), b.expected) << b.value;
    }
    // A number is read from the leading digits, so "17abc" gives 17, while an empty value gives
    // the default 5.
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "num", "17abc"));
    EXPECT_EQ(LIniGetInt(path.c_str(), "S", "num", 5), 17);
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "num", ""));
    EXPECT_EQ(LIniGetInt(path.c_str(), "S", "num", 5), 5);
    // The count lives under the name with "count" appended, here "Itemcount". With no such key the
    // count is 0.
    EXPECT_EQ(LIniGetCount(path.c_str(), "S", "Item"), 0);
    ASSERT_TRUE(LIniSetCount(path.c_str(), "S", "Item", 4));
    EXPECT_EQ(Get(path, "S", "Itemcount"), "4");
    EXPECT_EQ(LIniGetCount(path.c_str(), "S", "Item"), 4);
}

// Each case would let a value or name break the line format: a line break in a value, key or
// section, '=' in a key, '[' opening a key, or ']' in a section. Each write is refused, and the
// file stays byte for byte the same.
TEST(IniFile, refuses_what_the_line_format_cannot_carry) {
    std::string path = MakeTempDir() + "/safe.ini";
    ASSERT_TRUE(LIniSetString(path.c_str(), "S", "k", "v"));
    const std::string before = ReadFileBytes(path);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "v\r\n[Injected]\r\nx=y"},
        {"S", "k\nx", "v"},
        {"S", "a=b", "v"},
        {"S", "[k", "v"},
        {"S]x", "k", "v"},
        {"S\n", "k", "v"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(LIniSetString(path.c_str(), c.section, c.key, c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ReadFileBytes(path), before);
    // A 304-byte path is refused as well.
    EXPECT_FALSE(LIniSetString((std::string(300, 'p') + ".ini").c_str(), "S", "k", "v"));
}

// The time, in milliseconds, that TestClock hands the cache once it is installed. Tests move it by
// assigning to g_now.
std::atomic<uint32_t> g_now{1000};
uint32_t TestClock() {
    return g_now.load();
}

// A file whose read was refused is not written: here a link in a folder
// others can write, which a writer replaces rather than follows, leads to a
// FIFO the read refuses. The link stays, and the change stays in the cache.
TEST(IniFile, a_file_whose_read_was_refused_is_not_written_over) {
    const std::string shared = vd::test::MakeShortTempDir();
    // 01777 makes the folder writable by everyone, with the sticky bit set.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string fifo = vd::test::MakeShortTempDir() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string path = shared + "/7.dat";
    ASSERT_EQ(symlink(fifo.c_str(), path.c_str()), 0);
    // The failure text is cleared first, so the check below sees only this call's message.
    LClearFailure();
    EXPECT_FALSE(LIniSetString(path.c_str(), "Send", "Server", "1"));
    EXPECT_NE(std::string(LFailureText()).find("\"" + path + "\": it is a named pipe, not a regular file"),
              std::string::npos)
        << LFailureText();
    struct stat st = {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the file was written over";
    char value[260];
    EXPECT_TRUE(LIniGetString(path.c_str(), "Send", "Server", "", value));
    EXPECT_STREQ(value, "1");
    // Once a regular file stands there, the change is written with what it holds.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(path, "[Send]\r\nOther=2\r\n"));
    EXPECT_TRUE(LIniSetString(path.c_str(), "Send", "Server", "1")) << LFailureText();
    const std::string written = ReadFileBytes(path);
    EXPECT_NE(written.find("Other=2\r\n"), std::string::npos) << written;
    // Both the file's own key and the cached change appear, so the write read the new regular file
    // before replacing it.
    EXPECT_NE(written.find("Server=1\r\n"), std::string::npos) << written;
}

TEST(IniFile, idle_records_are_dropped_after_ten_minutes) {
    LIniSetClockForTesting(&TestClock);
    // The second start lies 256 ms below 2^32, so adding the ten-minute steps wraps the unsigned
    // 32-bit clock, and the ages must still come out right.
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {  // the second one wraps
        SCOPED_TRACE(start);
        g_now = start;
        std::string path = MakeTempDir() + "/idle.ini";
        ASSERT_TRUE(LIniSetString(path.c_str(), "S", "a", "1"));
        ASSERT_TRUE(LIniSetString(path.c_str(), "S", "b", "2"));
        ConfigParserWrite(path, "{'S': {'a': 'one'}}");
        // configparser has just removed b from the file, so getting "2" shows the answer comes
        // from the cache.
        EXPECT_EQ(Get(path, "S", "b"), "2") << "held in the cache";

        g_now = start + 599999;
        LIniFlushIdle();
        EXPECT_EQ(Get(path, "S", "b"), "2") << "touched 599999 ms ago: kept";

        // Another 600000 ms puts the last use at least ten minutes back, so the record is dropped
        // and the file is read again, now without b.
        g_now = start + 599999 + 600000;
        LIniFlushIdle();
        EXPECT_EQ(Get(path, "S", "b"), "<default>") << "dropped, so read afresh";
        EXPECT_EQ(Get(path, "S", "a"), "one");
    }
    // Puts the real clock back so later tests are not affected.
    LIniSetClockForTesting(nullptr);
}

}  // namespace

TEST(IniFile, a_million_keys_load_in_linear_time_with_first_spelling_and_last_value) {
    // A linear scan per key made loading cost the square of the key count
    // (13 s for 10^5 keys); indexed, a million load in a few seconds even
    // under the sanitizers, so two minutes of CPU time leave a wide margin.
    constexpr int kKeys = 1000000;
    std::string path = MakeTempDir() + "/big.ini";
    std::string text = "[Big]\r\n";
    text.reserve(static_cast<size_t>(kKeys) * 20);
    for (int i = 0; i < kKeys; ++i)
        text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    // K5 differs from k5 only in case. It must update k5 in place and keep the lowercase spelling,
    // and a section after the big one must still load.
    text += "K5=late\r\n[Other]\r\nx=1\r\n";
    ASSERT_TRUE(WriteFileBytes(path, text));

    const double start = vd::test::ThreadCpuSeconds();
    // This first Get loads the whole file, so its CPU time is the load's cost.
    EXPECT_EQ(Get(path, "big", "K999999"), "v999999");
    EXPECT_LT(vd::test::ThreadCpuSeconds() - start, 120.0) << "loading took more than two minutes of CPU time";
    EXPECT_EQ(Get(path, "Big", "k5"), "late") << "a repeated key keeps its place and takes the last value";
    EXPECT_EQ(Get(path, "Other", "x"), "1");

    // Removing a key in the middle leaves the later ones found, and a change
    // of a later one stays in its place.
    ASSERT_TRUE(LIniSetString(path.c_str(), "Big", "k10", nullptr));
    EXPECT_EQ(Get(path, "Big", "k10"), "<default>");
    EXPECT_EQ(Get(path, "Big", "k999998"), "v999998");
    ASSERT_TRUE(LIniSetString(path.c_str(), "BIG", "K999998", "changed"));
    const std::string written = ReadFileBytes(path);
    // k5 stands where it first stood but holds "late", k10 is gone from between k9 and k11, and
    // K999998 is written under its first, lowercase name.
    EXPECT_NE(written.find("\r\nk4=v4\r\nk5=late\r\nk6=v6\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nk9=v9\r\nk11=v11\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nk999997=v999997\r\nk999998=changed\r\nk999999=v999999\r\n\r\n[Other]\r\nx=1\r\n\r\n"),
              std::string::npos);
    // No uppercase spelling of k5 reaches the file.
    EXPECT_EQ(written.find("K5"), std::string::npos);
}
