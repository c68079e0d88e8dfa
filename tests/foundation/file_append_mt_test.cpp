/*
 * Tests the locked append helper. It appends in order and creates the file with no group or other
 * permissions, and it fails on a path too long to use or on a path that cannot exist. Two
 * processes each appending twenty 50,000-byte records must leave 40 whole records, never mixed.
 */
#include "foundation/file_append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

TEST(FileAppendLocked, appends_and_creates_a_private_file) {
    const std::string path = MakeTempDir("append") + "/sending.dat";
    // The second call appends to the file rather than replacing it, giving "abcde".
    ASSERT_TRUE(LFileAppendLocked(path.c_str(), "abc", 3, 1000));
    ASSERT_TRUE(LFileAppendLocked(path.c_str(), "de", 2, 1000));
    EXPECT_EQ(ReadFileBytes(path), "abcde");
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A 301-byte path and a path under /proc that cannot exist both fail instead of creating
    // anything.
    EXPECT_FALSE(LFileAppendLocked(("/" + std::string(300, 'x')).c_str(), "a", 1, 10));
    EXPECT_FALSE(LFileAppendLocked("/proc/no/such/file", "a", 1, 10));
}

TEST(FileAppendLocked, records_from_several_processes_never_interleave) {
    const std::string path = MakeTempDir("append") + "/log";
    // Records of 50,000 bytes are large, so an append that was not locked would have a chance to
    // mix with the other process's bytes.
    const std::string a(50000, 'a'), b(50000, 'b');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 20; ++i)
            LFileAppendLocked(path.c_str(), b.data(), b.size(), 5000);
        _exit(0);
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(LFileAppendLocked(path.c_str(), a.data(), a.size(), 5000));
    int status = 0;
    waitpid(child, &status, 0);
    const std::string all = ReadFileBytes(path);
    ASSERT_EQ(all.size(), 40u * 50000);
    // Each 50,000-byte block must be one letter throughout. A block mixing a and b would mean two
    // appends interleaved.
    for (size_t at = 0; at < all.size(); at += 50000)
        EXPECT_EQ(all.compare(at, 50000, std::string(50000, all[at])), 0) << "block at " << at;
}

}  // namespace
