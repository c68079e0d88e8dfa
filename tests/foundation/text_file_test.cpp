/*
 * Tests the text-file helpers against real files, pipes and an external lock holder. Whole-file
 * reads retry with doubling waits while another process holds the lock, and writes retry on a
 * shorter schedule. A write replaces the file whole, UTF-16 files with a byte-order mark load as
 * UTF-8, and the buffered reader serves small reads from an 8192-byte buffer. ExternalFlock runs
 * the flock tool in the background so that a different process holds the lock while a test runs,
 * and it ends that process when destroyed.
 */
#include "foundation/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/file_lock.h"
#include "tests/support/test_support.h"

// posix_spawnp takes the environment explicitly, and this passes the test's own environment on to
// the child.
extern char** environ;

namespace {

using vd::test::MakeTempDir;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::WriteFileBytes;

// `flock -x FILE sleep 10` in the background, for as long as the object lives.
struct ExternalFlock {
    pid_t pid = -1;

    explicit ExternalFlock(const std::string& path) {
        std::string flock = "flock", x = "-x", sleep = "sleep", ten = "10";
        // posix_spawnp wants non-const char pointers, so the arguments live in local strings whose
        // data() is passed; the strings must outlive the call.
        char* argv[] = {flock.data(), x.data(), const_cast<char*>(path.c_str()), sleep.data(), ten.data(), nullptr};
        // A failed spawn leaves pid at -1 so the destructor kills nothing. The wait loop then runs
        // its full time and the test's lock assertion fails.
        if (posix_spawnp(&pid, "flock", nullptr, nullptr, argv, environ) != 0) pid = -1;
        // Spawning returns before flock has taken the lock, so this polls up to 500 times, 10 ms
        // apart, for about five seconds.
        for (int i = 0; i < 500 && !LIsFileLocked(path.c_str()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~ExternalFlock() {
        if (pid > 0) {
            // SIGTERM ends the flock process before its ten-second sleep is over, and waitpid
            // reaps it.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failed load is recorded as a test failure without aborting, and the caller still gets a string
// back.
std::string Load(const std::string& path) {
    LStringLongTemplate<char> text;
    EXPECT_TRUE(LLoadTextFileUtf8(path.c_str(), text)) << path;
    return std::string(text.View());
}

TEST(TextFile, whole_file_read_waits_out_the_lock_then_reads) {
    ASSERT_TRUE(vd::test::HaveTool("flock"));
    std::string path = MakeTempDir() + "/locked.txt";
    ASSERT_TRUE(WriteFileBytes(path, "content under lock"));
    ExternalFlock holder(path);
    ASSERT_TRUE(LIsFileLocked(path.c_str()));

    auto start = std::chrono::steady_clock::now();
    LStringLongTemplate<char> text;
    ASSERT_TRUE(LReadWholeFile(path.c_str(), text));
    double took = SecondsSince(start);
    EXPECT_EQ(text.View(), "content under lock");
    // Waits of 157 + 314 + 628 + 1256 + 2512 ms, then the read goes ahead
    // before the holder's ten seconds are up.
    EXPECT_GE(took, 4.8);
    // The upper bound is below the holder's ten seconds, so a read that waited for the lock to be
    // released would fail here.
    EXPECT_LT(took, 9.5);
}

// A named pipe under a text file's name (a sound project, a transcript) is
// never waited on: nothing writes to it, so its read ends at once.
TEST(TextFile, whole_file_read_of_a_named_pipe_ends_at_once) {
    const std::string fifo = MakeTempDir() + "/project.aup";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LStringLongTemplate<char> text;
    // The read runs inside a harness check that it ends without blocking; opening a FIFO for
    // reading normally blocks until a writer appears.
    EXPECT_TRUE(vd::test::EndsWithoutWaitingOnFifo(fifo, [&] { (void)LReadWholeFile(fifo.c_str(), text); }));
}

TEST(TextFile, text_write_waits_half_a_second_then_writes) {
    ASSERT_TRUE(vd::test::HaveTool("flock"));
    std::string path = MakeTempDir() + "/locked.txt";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    ExternalFlock holder(path);
    ASSERT_TRUE(LIsFileLocked(path.c_str()));

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LWriteTextFile(path.c_str(), "new text"));
    double took = SecondsSince(start);
    EXPECT_EQ(ReadFileBytes(path), "new text");
    EXPECT_GE(took, 0.45);  // 16 + 32 + 64 + 128 + 256 ms
    // The five-second bound tells this shorter write schedule apart from the read schedule, whose
    // waits alone pass 4.8 seconds.
    EXPECT_LT(took, 5.0);
}

TEST(TextFile, utf16_files_with_a_mark_load_as_their_utf8_original) {
    ASSERT_TRUE(vd::test::HaveTool("iconv"));
    std::string dir = MakeTempDir();
    // The text mixes non-ASCII characters, some needing three UTF-8 bytes, with both CRLF and LF
    // line ends, so both must survive the conversion.
    const std::string original = "Diktat für Dr. Müller – Übergabe €20, ĳ, Ωmega, 日本語\r\nline two\n";
    ASSERT_TRUE(WriteFileBytes(dir + "/utf8.txt", original));
    for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        auto converted = RunTool({"iconv", "-f", "UTF-8", "-t", encoding, dir + "/utf8.txt"});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        // iconv writes no byte-order mark for these targets.
        std::string mark = std::string(encoding) == "UTF-16LE" ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
        std::string path = dir + "/" + encoding + ".txt";
        // The mark is added by hand so that the loader has something from which to detect the byte
        // order.
        ASSERT_TRUE(WriteFileBytes(path, mark + converted.out));
        EXPECT_EQ(Load(path), original);
    }
}

TEST(TextFile, marks_and_odd_cases) {
    std::string dir = MakeTempDir();
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf8 mark dropped", "\xEF\xBB\xBFhello", "hello"},
        {"big-endian A e-acute", std::string("\xFE\xFF\x00\x41\x00\xE9", 6), "A\xC3\xA9"},
        {"one byte unchanged", "\xFF", "\xFF"},
        {"no mark unchanged", "plain\r\n", "plain\r\n"},
        {"mark only", "\xFF\xFE", ""},
        {"odd little-endian tail", std::string("\xFF\xFE\x41\x00\x42", 5), "AB"},
        {"empty", "", ""},
    };
    // The cases show the following: a UTF-8 mark is dropped, and a lone 0xFF is too short to be a
    // mark and stays. A mark alone gives empty text, and an odd trailing byte after a UTF-16 mark
    // is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/case.txt";
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        EXPECT_EQ(Load(path), c.text);
    }
    LStringLongTemplate<char> text;
    // A missing file fails both the decoding load and the raw read.
    EXPECT_FALSE(LLoadTextFileUtf8((dir + "/missing.txt").c_str(), text));
    EXPECT_FALSE(LReadWholeFile((dir + "/missing.txt").c_str(), text));
}

TEST(TextFile, write_replaces_the_whole_file_and_tags_it_utf8) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/notes.txt";
    // The old file is longer than the new text, so the check below shows that no tail of old bytes
    // remains.
    ASSERT_TRUE(WriteFileBytes(path, std::string(10000, 'x')));
    ASSERT_TRUE(LWriteTextFile(path.c_str(), "short"));
    EXPECT_EQ(ReadFileBytes(path), "short");

    char value[64] = {};
    // The write tags the file with an encoding attribute. getxattr returns its 15 bytes without a
    // terminator, so the value is compared by length.
    ssize_t n = getxattr(path.c_str(), "user.com.apple.TextEncoding", value, sizeof value);
    // Without user attributes getxattr fails with ENOTSUP, and the test is skipped rather than
    // failed.
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no user attributes";
    ASSERT_EQ(n, 15);
    EXPECT_EQ(std::string(value, 15), "utf-8;134217984");

    auto listing = RunTool({"ls", "-A", dir});
    // ls -A also lists dot-named entries, so a hidden leftover file would show up here.
    EXPECT_EQ(listing.out, "notes.txt\n") << "no temporary file is left";
}

TEST(TextFile, write_refuses_what_it_cannot_write_and_keeps_the_old_file) {
    std::string dir = MakeTempDir();
    EXPECT_FALSE(LWriteTextFile((dir + "/no/such/folder/x.txt").c_str(), "x"));
    // A 260-byte file name is longer than the usual 255-byte limit for one path component, so the
    // write fails.
    std::string tooLong = dir + "/" + std::string(260, 'n');
    EXPECT_FALSE(LWriteTextFile(tooLong.c_str(), "x"));

    // A write that fails half-way (the file-size limit stands in for a full
    // disk) leaves the old contents and no temporary file.
    std::string path = dir + "/keep.txt";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    bool written = false;
    {
        vd::test::FileSizeLimit small(4096);
        // 10000 bytes is past the 4096-byte limit, so the write fails part of the way through.
        written = LWriteTextFile(path.c_str(), std::string(10000, 'n').c_str());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(RunTool({"ls", "-A", dir}).out, "keep.txt\n");
}

TEST(TextFile, buffered_reader_reads_small_requests_through_its_buffer) {
    // A pipe shows how much each read took: what the reader did not take is
    // still in the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string data;
    for (int i = 0; i < 9000; ++i)
        data += static_cast<char>('a' + i % 26);
    // 9000 bytes fit in a pipe's default capacity, so this write completes before anything reads.
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    auto pending = [&] {
        int n = 0;
        // FIONREAD reports how many bytes are still unread in the pipe.
        ioctl(fds[0], FIONREAD, &n);
        return n;
    };

    LBufferedFileReader reader(fds[0]);
    char out[9000];
    // A 10-byte request on an empty buffer fills the buffer with one 8192-byte read, leaving 808
    // bytes in the pipe.
    EXPECT_EQ(reader.Read(out, 10), 10u);
    EXPECT_EQ(pending(), 9000 - 8192) << "10 bytes are served from one read of 8192";
    EXPECT_EQ(std::string(out, 10), data.substr(0, 10));
    EXPECT_EQ(reader.Unread(), 8182u);
    // This request equals what is buffered, so it is served from the buffer alone.
    EXPECT_EQ(reader.Read(out, 8182), 8182u);
    EXPECT_EQ(pending(), 9000 - 8192) << "the buffer is drained before the descriptor is read again";
    // With the buffer empty, this 300-byte request is read straight from the descriptor and the
    // buffer is not refilled.
    EXPECT_EQ(reader.Read(out, 300), 300u);
    EXPECT_EQ(pending(), 9000 - 8192 - 300) << "300 bytes on an empty buffer are read straight";
    EXPECT_EQ(std::string(out, 300), data.substr(8192, 300));
    close(fds[1]);
    // Closing the write end gives end of file, so the read returns the 508 bytes left (9000 - 8192
    // - 300) instead of blocking for 1000.
    EXPECT_EQ(reader.Read(out, 1000), 9000u - 8192 - 300) << "a short answer at the end";
    // At end of file the reader returns 0.
    EXPECT_EQ(reader.Read(out, 5), 0u);
    close(fds[0]);

    // A default-constructed reader has no descriptor and reads nothing.
    LBufferedFileReader closed;
    EXPECT_EQ(closed.Read(out, 10), 0u);
}

TEST(TextFile, buffered_reader_seeks_from_its_logical_position) {
    std::string path = MakeTempDir() + "/data.bin";
    ASSERT_TRUE(WriteFileBytes(path, "0123456789abcdefghij"));
    int fd = open(path.c_str(), O_RDONLY);
    LBufferedFileReader reader(fd);
    char out[8];
    ASSERT_EQ(reader.Read(out, 2), 2u);
    EXPECT_EQ(reader.Tell(), 2);
    // The seek counts from the logical position 2, not from the descriptor, which has already read
    // ahead; 2 + 3 gives 5.
    ASSERT_TRUE(reader.SeekRelative(3));
    EXPECT_EQ(reader.Tell(), 5);
    ASSERT_EQ(reader.Read(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "567");
    // After bytes 5 to 7 are read the position is 8, and 8 - 8 returns to the start.
    ASSERT_TRUE(reader.SeekRelative(-8));
    ASSERT_EQ(reader.Read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), "01");
    close(fd);
}

TEST(TextFile, fd_read_text_terminates_what_it_read) {
    std::string path = MakeTempDir() + "/t.txt";
    ASSERT_TRUE(WriteFileBytes(path, "hello world"));
    int fd = open(path.c_str(), O_RDONLY);
    char buffer[6];
    // Up to 5 bytes are read and a terminator is written after them, so the buffer needs 6.
    EXPECT_EQ(LFdReadText(fd, buffer, 5), 5u);
    EXPECT_STREQ(buffer, "hello");
    close(fd);
    // A read from a closed descriptor returns 0 and still leaves an empty, terminated buffer.
    EXPECT_EQ(LFdReadText(fd, buffer, 5), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(LFdReadText(-1, buffer, 5), 0u);
}

}  // namespace
