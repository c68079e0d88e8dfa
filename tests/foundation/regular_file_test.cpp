// Opening a file in place: whatever stands under the name, the open ends at
// once, and only a regular file is handed back; a refusal is named in the
// debug log.
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/descriptor_io.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;

struct Opened {
    int fd = -1;
    int err = 0;
    std::string failure;
};

// The open on a thread of its own: one that blocks is set free by opening
// the FIFO's other ends here, and fails the test.
Opened OpenWithin(const std::string& path, int flags, const std::string& fifo) {
    auto opening = std::async(std::launch::async, [&] {
        LClearFailure();
        Opened o;
        o.fd = LOpenFileForWriting(path.c_str(), flags);
        o.err = errno;
        o.failure = LFailureText();
        return o;
    });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the open of " << path << " did not end";
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        Opened o = opening.get();
        for (const int fd : {reader, writer, o.fd})
            if (fd >= 0) close(fd);
        o.fd = -2;
        return o;
    }
    return opening.get();
}

// Each kind of file a writer or reader may meet under a name in one of the
// program's folders, opened for appending, for replacing in place and for
// reading. The links are the user's own in a private folder, which a writer
// follows: what they lead to is refused all the same.
TEST(RegularFileOpen, anything_but_a_regular_file_is_refused_at_once_naming_what_it_is) {
    const std::string dir = MakeTempDir();
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/sent.csv", readFifo = dir + "/read.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(readFifo.c_str(), 0600), 0);
    // A FIFO somebody reads: a write-only open of it would succeed.
    const int reader = open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const std::string socketPath = dir + "/socket";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // A device of the test's own (the null device's numbers) in its folder,
    // behind a link: nothing under /dev is linked to. Only root may make one.
    const std::string device = dir + "/null-device";
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (haveDevice) {
        ASSERT_EQ(symlink(device.c_str(), (dir + "/null.txt").c_str()), 0);
    } else {
        ::testing::Test::RecordProperty(vd::test::kPartNotRunProperty,
                                        "a device behind a link: only root may make a device node");
    }
    ASSERT_EQ(symlink(fifo.c_str(), (dir + "/link.csv").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.csv").c_str(), 0700), 0);
    const std::string regular = dir + "/regular.csv";
    ASSERT_TRUE(vd::test::WriteFileBytes(regular, "old\n"));

    struct Case {
        std::string path;
        const char* kind;  // nullptr: a regular file, opened
    } cases[] = {
        {fifo, "a named pipe"},
        {readFifo, "a named pipe"},
        {socketPath, "a socket"},
        {dir + "/null.txt", "a device"},
        {dir + "/link.csv", "a named pipe"},
        {dir + "/folder.csv", "a folder"},
        {regular, nullptr},
    };
    const int modes[] = {O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT | O_TRUNC, O_RDONLY};
    for (const Case& c : cases) {
        for (const int flags : modes) {
            SCOPED_TRACE(c.path + " flags " + std::to_string(flags));
            const Opened o = OpenWithin(c.path, flags, c.path == readFifo ? readFifo : fifo);
            if (o.fd == -2 || (c.path == dir + "/null.txt" && !haveDevice)) continue;
            if (!c.kind) {
                ASSERT_GE(o.fd, 0) << o.failure;
                EXPECT_EQ(fcntl(o.fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor is back in blocking mode";
                EXPECT_NE(fcntl(o.fd, F_GETFD) & FD_CLOEXEC, 0);
                if (flags != O_RDONLY) {
                    EXPECT_TRUE(LWriteAll(o.fd, "row\n", 4));
                }
                close(o.fd);
                continue;
            }
            EXPECT_EQ(o.fd, -1);
            // A folder keeps the system's own reason, as Python's open gives it.
            const bool folder = std::string(c.kind) == "a folder";
            EXPECT_EQ(o.err, folder ? EISDIR : EINVAL);
            EXPECT_NE(o.failure.find(c.path), std::string::npos) << o.failure;
            const std::string reason =
                folder ? std::string(std::strerror(EISDIR)) : std::string("it is ") + c.kind + ", not a regular file";
            EXPECT_NE(o.failure.find(reason), std::string::npos) << o.failure;
        }
    }
    // Appended, then cut and written, then read.
    EXPECT_EQ(vd::test::ReadFileBytes(regular), "row\n");
    // Nothing was made in place of what was refused.
    struct stat st = {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    close(reader);
    close(listening);
}

// A refusal is named in the debug log, and a debug log whose own file is a
// FIFO neither hangs its writer nor writes into itself: it says so on
// standard error, once.
TEST(RegularFileOpen, a_refusal_is_named_in_the_debug_log_and_the_logs_own_fifo_holds_nothing_up) {
    const std::string dir = MakeTempDir();
    const std::string log = dir + "/log.txt", fifo = dir + "/Told in place";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LDebugLog::Program().SetPath(log.c_str());
    const Opened o = OpenWithin(fifo, O_WRONLY | O_CREAT | O_APPEND, fifo);
    EXPECT_EQ(o.fd, -1);
    const std::string text = vd::test::ReadFileBytes(log);
    EXPECT_NE(text.find("Cannot open \"" + fifo + "\": it is a named pipe, not a regular file"), std::string::npos)
        << text;
    // A file that is not there is no refusal.
    ASSERT_LT(LOpenRegularFileForReading((dir + "/none").c_str()), 0);
    EXPECT_EQ(vd::test::ReadFileBytes(log), text);

    const std::string logFifo = dir + "/log fifo.txt";
    ASSERT_EQ(mkfifo(logFifo.c_str(), 0600), 0);
    LDebugLog::Program().SetPath(logFifo.c_str());
    testing::internal::CaptureStderr();
    auto writing = std::async(std::launch::async, [] {
        LDebugLog::Program().Write("first line");
        LDebugLog::Program().Write("second line");
    });
    const bool ended = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
        const int reader = open(logFifo.c_str(), O_RDONLY | O_NONBLOCK);
        writing.wait();
        close(reader);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    LDebugLog::Program().SetPath(nullptr);
    ASSERT_TRUE(ended) << "a line written to a debug log that is a FIFO did not end";
    const std::string refusal = "The debug log cannot be written. Cannot open \"" + logFifo + "\": it is a named pipe";
    EXPECT_NE(said.find(refusal), std::string::npos) << said;
    EXPECT_EQ(said.find(refusal), said.rfind(refusal)) << "told more than once: " << said;
}

}  // namespace
