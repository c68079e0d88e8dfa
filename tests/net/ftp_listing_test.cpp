// The listing parsers: a table of lines in the forms servers write, real
// LIST and MLSD output of pyftpdlib and vsftpd compared with what os.stat
// says of the served tree, and hostile lines.
#include "net/ftp_listing.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "net/ftp_client.h"
#include "tests/net/ftp_test_support.h"

namespace {

// One row of the table: the raw listing line and every field the parser must yield from it. Rows
// that give a year instead of a time expect hour and minute 0.
struct Case {
    const char* line;
    const char* name;
    uint64_t size;
    bool folder;
    bool link;
    int year, month, day, hour, minute;
};

// "Today" for the table: 10 June 2024.
const LFtpListDay kToday{2024, 6, 10};

// Each row is parsed against kToday, so year inference is fixed. A "Mon D HH:MM" line gets 2024
// unless that date falls after 10 June 2024, when it gets 2023: "Mar 5" stays 2024, while "Jun 11"
// and "Dec 24" become 2023. The rows also pin the rest: inner and trailing blanks stay in names, a
// link name stops before " -> ", "12:05AM" is hour 0, "1,234,567" drops its commas and "1.5K" is
// 1.5 × 1024 = 1536.
TEST(FtpListing, parses_the_forms_servers_write) {
    const Case cases[] = {
        {"drwxr-xr-x 2 user group 4096 Mar 5 14:03 docs", "docs", 4096, true, false, 2024, 3, 5, 14, 3},
        // A date after today belongs to last year.
        {"-rw-r--r-- 1 u g 10 Dec 24 09:00 gift.txt", "gift.txt", 10, false, false, 2023, 12, 24, 9, 0},
        {"-rw-r--r-- 1 u g 10 Jun 11 09:00 tomorrow", "tomorrow", 10, false, false, 2023, 6, 11, 9, 0},
        {"-rw-r--r-- 1 u g 120 Mai 7 2019 a b.txt", "a b.txt", 120, false, false, 2019, 5, 7, 0, 0},
        {"-rw-r--r--   1 owner   group   7 Jan  1  2020   two  blanks ", "two  blanks ", 7, false, false, 2020, 1, 1, 0,
         0},
        {"lrwxrwxrwx 1 u g 7 Feb 2 2021 link -> /etc/target", "link", 7, false, true, 2021, 2, 2, 0, 0},
        {"03-15-21 02:30PM <DIR> New", "New", 0, true, false, 2021, 3, 15, 14, 30},
        {"15.03.2021 09:05 1,234,567 file.dat", "file.dat", 1234567, false, false, 2021, 3, 15, 9, 5},
        {"12-01-99  12:05AM       12 midnight.txt", "midnight.txt", 12, false, false, 1999, 12, 1, 0, 5},
        {"-rw-r--r-- 1 u g 1 obre 3 2020 x", "x", 1, false, false, 2020, 10, 3, 0, 0},
        {"-rw-r--r-- 1 u g 1 nbre 3 2020 y", "y", 1, false, false, 2020, 11, 3, 0, 0},
        {"-rw-r--r-- 1 u g 1 dbre 3 2020 z", "z", 1, false, false, 2020, 12, 3, 0, 0},
        {"-rw-r--r-- 1 u g 5 f\xe9v 3 2020 latin1", "latin1", 5, false, false, 2020, 2, 3, 0, 0},
        {"-rw-r--r-- 1 u g 5 m\xc3\xa4r 3 2020 utf8", "utf8", 5, false, false, 2020, 3, 3, 0, 0},
        // Lenient forms: no link count, "folder", a unit size, day before month, ISO dates.
        {"-rw-r--r-- owner group 300 Apr 4 2020 nolinks", "nolinks", 300, false, false, 2020, 4, 4, 0, 0},
        {"drwxrwxr-x folder 2 May 10 1996 network", "network", 2, true, false, 1996, 5, 10, 0, 0},
        {"-rw-r--r-- 1 u g 1.5K 5 Mar 2020 kilo", "kilo", 1536, false, false, 2020, 3, 5, 0, 0},
        {"-rw-r--r-- 1 u g 42 2021-03-15 14:03 iso name", "iso name", 42, false, false, 2021, 3, 15, 14, 3},
        {"-rw-r--r-- 1 some owner staff 9 Jul 7 2007 multi", "multi", 9, false, false, 2007, 7, 7, 0, 0},
        {"- rw-r--r-- 1 u g 8 Aug 8 2008 split", "split", 8, false, false, 2008, 8, 8, 0, 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the raw line to every failure below, so a failing row can be found in
        // the table.
        SCOPED_TRACE(c.line);
        LFtpListEntry entry;
        // ASSERT ends the whole test at the first rejected row, because the field checks after it
        // would read an entry the parser never filled.
        ASSERT_TRUE(LFtpParseListLineOn(c.line, entry, kToday));
        EXPECT_STREQ(entry.name, c.name);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.isFolder, c.folder);
        EXPECT_EQ(entry.isLink, c.link);
        EXPECT_EQ(entry.year, c.year);
        EXPECT_EQ(entry.month, c.month);
        EXPECT_EQ(entry.day, c.day);
        EXPECT_EQ(entry.hour, c.hour);
        EXPECT_EQ(entry.minute, c.minute);
    }
}

TEST(FtpListing, month_names_of_every_language_and_encoding) {
    // "d\xe9" "c" is split into two literals because "\xe9c" would be read as a single hex escape.
    const std::pair<const char*, int> names[] = {{"jan", 1},
                                                 {"m\xe4rz", 3},
                                                 {"ao\xfbt", 8},
                                                 {"d\xe9"
                                                  "c",
                                                  12},
                                                 {"\xff\xed\xe2", 1},
                                                 {"\xe4\xe5\xea", 12},
                                                 {"3\x8c\x8e", 3},
                                                 {"10\xc6\xd4", 10},
                                                 {"12\xbf\xf9", 12},
                                                 {"kes\xe4", 6},
                                                 {"oct0", 10},
                                                 {"avg", 8},
                                                 {"sept9", 9},
                                                 {"pa", 10},
                                                 {"dec", 12},
                                                 {"Jan", 0},
                                                 {"janx", 0},
                                                 {"13", 0},
                                                 {"", 0}};
    // Expected 0 means no month. The rows show that matching is case-sensitive ("Jan" fails, "jan"
    // passes), that a trailing digit is tolerated ("oct0", "sept9") while a trailing letter is not
    // ("janx"), and that a bare number such as "13" is refused.
    for (const auto& [name, month] : names)
        EXPECT_EQ(LMonthFromName(name), month) << name;
}

TEST(FtpListing, sizes_times_and_facts) {
    uint64_t size = 0;
    // LParseSize takes text and length and scales a suffix by powers of 1024. "1.25g" is 1.25 ×
    // 1024³ = 1342177280. An unknown suffix fails, and so does a twenty-digit value, which is
    // above the uint64_t maximum of about 1.8e19.
    EXPECT_TRUE(LParseSize("2M", 2, &size));
    EXPECT_EQ(size, 2u * 1024 * 1024);
    EXPECT_TRUE(LParseSize("1.25g", 5, &size));
    EXPECT_EQ(size, 1342177280u);
    EXPECT_FALSE(LParseSize("12Q", 3, &size));
    EXPECT_FALSE(LParseSize("99999999999999999999", 20, &size));
    LFtpListEntry entry;
    // 12-hour times: "12:30PM" stays hour 12 and "12:30AM" becomes 0. Hour 25 and minute 60 are
    // out of range and fail.
    EXPECT_TRUE(LFtpParseListTime("12:30PM", 7, entry));
    EXPECT_EQ(entry.hour, 12);
    EXPECT_TRUE(LFtpParseListTime("12:30AM", 7, entry));
    EXPECT_EQ(entry.hour, 0);
    EXPECT_FALSE(LFtpParseListTime("25:00", 5, entry));
    EXPECT_FALSE(LFtpParseListTime("10:60", 5, entry));
    char mode[kLTextBufferSize];
    // Facts end at the first "; ", so "a;b" is the name. In the failing line, " mode=1" sits after
    // that separator, so it is name text and no mode fact is found.
    EXPECT_TRUE(LFtpParseUnixPermissions("type=file;size=3;mode=0644;UNIX.uid=0; a;b", mode));
    EXPECT_STREQ(mode, "0644");
    EXPECT_FALSE(LFtpParseUnixPermissions("type=file;size=3; mode=1", mode));
    // "type=OS.unix=slink" marks a link. The modify stamp is YYYYMMDDHHMMSS, so "140301" gives
    // minute 3 and second 1.
    ASSERT_TRUE(LFtpParseFactLine("type=OS.unix=slink:/x;size=3;modify=20210315140301; the link", entry));
    EXPECT_TRUE(entry.isLink);
    EXPECT_STREQ(entry.name, "the link");
    EXPECT_EQ(entry.minute, 3);
    EXPECT_EQ(entry.second, 1);
}

// The parser may reject any of these lines. If it accepts one, the name must be non-empty and
// contain no byte below 32, so an escape sequence or \x01 cannot reach the caller.
TEST(FtpListing, hostile_lines_give_no_crash_and_no_unsafe_name) {
    const std::string overlong = "-rw-r--r-- 1 u g 1 Jan 1 2020 " + std::string(5000, 'n');
    // A link-count field of 20000 digits, followed by a 300-byte word.
    const std::string many = "-rw-r--r-- " + std::string(20000, '1') + " " + std::string(300, 'x');
    // The mode followed by 500 " 1" tokens, with no date and no name.
    const std::string tokens = [] {
        std::string t = "-rwx";
        for (int i = 0; i < 500; ++i)
            t += " 1";
        return t;
    }();
    // Lines cut at every field boundary, plus a bad size, day 55, time 99:99, an unknown month,
    // DOS lines lacking a name, an impossible DOS date and names with control bytes.
    const char* lines[] = {"",
                           " ",
                           "-",
                           "d",
                           "-rw-r--r--",
                           "-rw-r--r-- 1 u g",
                           "-rw-r--r-- 1 u g 10 Mar",
                           "-rw-r--r-- 1 u g 10 Mar 5",
                           "-rw-r--r-- 1 u g 10 Mar 5 14:03",
                           "-rw-r--r-- 1 u g 10 Mar 5 14:03 ",
                           "-rw-r--r-- 1 u g x Mar 5 2020 n",
                           "-rw-r--r-- 1 u g 10 Mar 55 2020 n",
                           "-rw-r--r-- 1 u g 10 Mar 5 99:99 n",
                           "-rw-r--r-- 1 u g 10 Xyz 5 2020 n",
                           "01-01-20 10:00AM <DIR>",
                           "01-01-20 10:00AM 12",
                           "99-99-99 10:00AM 12 n",
                           "01-01-20 10:00AM 1x2 n",
                           "-rw-r--r-- 1 u g 10 Mar 5 2020 bad\x01name",
                           "01-01-20 10:00AM 12 a\x1b[2Jb",
                           overlong.c_str(),
                           many.c_str(),
                           tokens.c_str()};
    for (const char* line : lines) {
        LFtpListEntry entry;
        if (LFtpParseListLineOn(line, entry, kToday)) {
            EXPECT_GT(std::strlen(entry.name), 0u) << line;
            for (const char* p = entry.name; *p; ++p)
                EXPECT_GE(static_cast<unsigned char>(*p), 32) << line;
        }
    }
    // A name a listing gives becomes a local name only through the sanitiser.
    const std::pair<const char*, const char*> names[] = {{"../../etc/passwd", "passwd"},
                                                         {"..", nullptr},
                                                         {".", nullptr},
                                                         {"a/..", nullptr},
                                                         {"dir\\..\\x", "x"},
                                                         {"ok name.sta", "ok name.sta"},
                                                         {"tab\there", "tabhere"},
                                                         {"/", nullptr},
                                                         {"", nullptr}};
    // A null local name means the sanitiser must refuse the name. The rows show that only the last
    // component survives, split on both '/' and '\\'. A last component of "." or "..", and empty
    // or root-only names, are refused, and tabs are removed.
    for (const auto& [remote, local] : names) {
        char out[kLTextBufferSize];
        EXPECT_EQ(LFtpMakeLocalFileName(remote, out), local != nullptr) << remote;
        if (local) {
            EXPECT_STREQ(out, local);
        }
    }
    char out[kLTextBufferSize];
    // A 300-character remote name is refused rather than cut short.
    EXPECT_FALSE(LFtpMakeLocalFileName(std::string(300, 'a').c_str(), out));
}

// ---- Real servers ---------------------------------------------------------------------------

// name -> "size folder" of every entry of the folder, as os.stat sees them.
std::map<std::string, std::string> StatTree(const std::string& folder) {
    // Python lists the folder sorted and prints "name\tsize\tflag", with size 0 and flag 1 for
    // directories. os.listdir never reports "." or "..".
    const auto result = vd::nettest::RunPython(
        "import os, stat, sys\n"
        "d = sys.argv[1]\n"
        "for n in sorted(os.listdir(d)):\n"
        "    s = os.stat(os.path.join(d, n))\n"
        "    print('%s\\t%d\\t%d' % (n, 0 if stat.S_ISDIR(s.st_mode) else s.st_size, stat.S_ISDIR(s.st_mode)))\n",
        {folder});
    std::map<std::string, std::string> tree;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
        // The split is at the first tab only, so the value keeps the "size\tflag" text that Parsed
        // builds. That lets the two maps be compared directly.
        const size_t tab = line.find('\t');
        tree[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return tree;
}

// The entries test the parser against real servers: blanks inside a name, two leading blanks, a
// zero-length file, a 70000-byte file whose size does not fit in 16 bits, and two folders, one
// named with a blank.
void MakeTree(const std::string& root) {
    vd::test::WriteFileBytes(root + "/plain.txt", "12345");
    vd::test::WriteFileBytes(root + "/name with blanks.dct", std::string(70000, 'x'));
    vd::test::WriteFileBytes(root + "/  leading.txt", "1");
    vd::test::WriteFileBytes(root + "/empty", "");
    mkdir((root + "/a folder").c_str(), 0755);
    mkdir((root + "/sub").c_str(), 0755);
}

// Every line must parse, with the MLSD fact parser when facts is set and the LIST parser
// otherwise. "." and ".." are skipped to match os.listdir. A folder's size is forced to 0 as in
// StatTree, because servers report their own sizes for directories.
std::map<std::string, std::string> Parsed(const LStringListTemplate<char>& lines, bool facts) {
    std::map<std::string, std::string> tree;
    for (const char* line : lines) {
        LFtpListEntry entry;
        const bool ok = facts ? LFtpParseFactLine(line, entry) : LFtpParseListLine(line, entry);
        EXPECT_TRUE(ok) << line;
        if (!ok || std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
        tree[entry.name] = std::to_string(entry.isFolder ? 0 : entry.size) + "\t" + (entry.isFolder ? "1" : "0");
    }
    return tree;
}

TEST(FtpListingServers, pyftpdlib_list_and_mlsd_match_os_stat) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    const auto expected = StatTree(server.root);
    // pyftpdlib keeps leading blanks in LIST names, which the parser drops;
    // MLSD keeps them.
    vd::nettest::RecordingTask task;
    LFtpConnection connection;
    ASSERT_EQ(
        LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), server.password.c_str(), false, false),
        0);
    LStringListTemplate<char> lines;
    ASSERT_EQ(LFtpDataCommand(task, connection, "MLSD\r\n", lines), 0);
    // MLSD keeps the names exactly as stored, so it must equal the os.stat tree.
    EXPECT_EQ(Parsed(lines, true), expected);
    ASSERT_EQ(LFtpDataCommand(task, connection, "LIST\r\n", lines), 0);
    auto listed = Parsed(lines, false);
    // This is a copy of the os.stat tree with "  leading.txt" renamed to the form LIST yields,
    // while its size and flag are kept.
    auto withoutLeading = expected;
    withoutLeading["leading.txt"] = withoutLeading["  leading.txt"];
    withoutLeading.erase("  leading.txt");
    EXPECT_EQ(listed, withoutLeading);
}

TEST(FtpListingServers, vsftpd_list_matches_os_stat) {
    VD_REQUIRE_VSFTPD();
    vd::ftptest::VsftpdServer server;
    if (!server.Start()) VD_REQUIRE_PRESENT("a running vsftpd");
    MakeTree(server.root);
    // The tree is made by the test process, so ownership is handed to the account vsftpd drops to
    // before listing.
    vd::test::RunTool({"chown", "-R", server.user, server.root});
    auto expected = StatTree(server.root);
    // vsftpd's LIST loses the leading blanks too, so the expectation is renamed the same way
    // before any parsing.
    expected["leading.txt"] = expected["  leading.txt"];
    expected.erase("  leading.txt");
    vd::nettest::RecordingTask task;
    LFtpConnection connection;
    ASSERT_EQ(
        LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), server.password.c_str(), true, true), 0)
        << LFailureText();
    // After login the session starts elsewhere, so it moves into the served folder.
    // chroot_local_user=NO in the generated configuration lets the absolute path resolve.
    ASSERT_TRUE(LFtpChangeDir(connection, server.root.c_str()));
    LStringListTemplate<char> lines;
    // LIST -a output includes "." and "..", which Parsed drops.
    ASSERT_EQ(LFtpDataCommand(task, connection, "LIST -a\r\n", lines), 0);
    EXPECT_EQ(Parsed(lines, false), expected);
}

}  // namespace
