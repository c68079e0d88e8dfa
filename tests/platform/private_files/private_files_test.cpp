// The desktop stand-ins' own files (desktop entries, user units) on the
// program's opening rules: whatever stands at the file or at its temporary,
// a write and a read end at once, nothing but a regular file is replaced or
// written through a link, and a read is bounded.
#include "platform/private_files/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/private_files/file_opening.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::ReadFileBytes;
using vd::test::WriteFileBytes;

// A listening socket of the user's own at path; -1 when it cannot be made.
int Listen(const std::string& path) {
    const int fd = vd::test::BindUnixSocketFile(path);
    if (fd >= 0 && listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when a thread of this process waits in the kernel for the other end
// of a named pipe it is opening.
bool WaitsOnANamedPipe() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool waits = false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            waits = waits ||
                    ReadFileBytes(std::string("/proc/self/task/") + entry->d_name + "/wchan") == "wait_for_partner";
    }
    closedir(tasks);
    return waits;
}

// Runs call on a thread of its own; one that waits on a FIFO is set free by
// opening the FIFOs' other ends, and fails the test.
bool EndsAtOnce(const std::function<bool()>& call, const std::string& fifoA, const std::string& fifoB) {
    auto running = std::async(std::launch::async, call);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!WaitsOnANamedPipe() && std::chrono::steady_clock::now() < deadline) continue;
        ADD_FAILURE() << "the call waits on a named pipe";
        // A waiting writer gets a reader that stays until it has written, a
        // waiting reader a writer that goes at once, so its read ends.
        std::vector<int> readers;
        for (const std::string& fifo : {fifoA, fifoB}) {
            readers.push_back(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        running.wait();
        for (const int reader : readers)
            if (reader >= 0) close(reader);
        return true;
    }
    return running.get();
}

mode_t KindAt(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A FIFO, a socket or a link to one at the file or at its temporary: the
// write is refused at once, naming the file and what it is, and what stands
// there stays as it was. A link at the temporary is never followed; the
// user's own link at the file is followed to a regular file or to nothing.
TEST(PrivateFileWrite, refuses_at_once_anything_but_a_regular_file_at_the_file_or_its_temporary) {
    const std::string dir = vd::test::MakeShortTempDir();
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/pipe", elsewhere = dir + "/elsewhere";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> make;
        const char* refusal;    // nullptr: written
        std::string writtenAt;  // where the text lands when written ("" the file)
    } cases[] = {
        {"a named pipe at the file", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file", ""},
        {"a named pipe at the temporary",
         [](const std::string& f) { ASSERT_EQ(mkfifo((f + ".new").c_str(), 0600), 0); },
         "it is a named pipe, not a regular file", ""},
        {"a socket at the file", [](const std::string& f) { ASSERT_GE(Listen(f), 0); }, "it is a socket", ""},
        {"a socket at the temporary", [](const std::string& f) { ASSERT_GE(Listen(f + ".new"), 0); }, "it is a socket",
         ""},
        {"the user's link to a named pipe at the file",
         [&](const std::string& f) { ASSERT_EQ(symlink(fifo.c_str(), f.c_str()), 0); },
         "it is a named pipe, not a regular file", ""},
        {"a link at the temporary",
         [&](const std::string& f) {
             ASSERT_TRUE(WriteFileBytes(elsewhere, "kept"));
             ASSERT_EQ(symlink(elsewhere.c_str(), (f + ".new").c_str()), 0);
         },
         "Too many levels of symbolic links", ""},
        {"the user's link to a regular file",
         [&](const std::string& f) {
             ASSERT_TRUE(WriteFileBytes(elsewhere, "old"));
             ASSERT_EQ(symlink(elsewhere.c_str(), f.c_str()), 0);
         },
         nullptr, elsewhere},
        {"nothing", [](const std::string&) {}, nullptr, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir + "/unit" + std::to_string(++n) + ".desktop";
        unlink(elsewhere.c_str());
        c.make(file);
        const mode_t atFile = KindAt(file), atTemporary = KindAt(file + ".new");
        std::string error;
        const bool wrote = EndsAtOnce([&] { return vd::files::WritePrivateFile(file, "[Desktop Entry]\n", error); },
                                      file, file + ".new");
        EXPECT_EQ(KindAt(file + ".new"), atTemporary) << "the temporary was changed";
        if (!c.refusal) {
            ASSERT_TRUE(wrote) << error;
            EXPECT_EQ(KindAt(file), atFile ? atFile : S_IFREG);
            EXPECT_EQ(ReadFileBytes(c.writtenAt.empty() ? file : c.writtenAt), "[Desktop Entry]\n");
            continue;
        }
        EXPECT_FALSE(wrote);
        EXPECT_EQ(KindAt(file), atFile) << "the file was replaced";
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("\"" + file), std::string::npos) << error;
        EXPECT_TRUE(!KindAt(elsewhere) || ReadFileBytes(elsewhere) == "kept") << "written through the temporary's link";
    }
    EXPECT_EQ(KindAt(fifo), S_IFIFO);
}

// A read of a file the program did not write: a FIFO (with or without a
// writer), a socket or a link to one is refused at once, a file larger than
// the bound is refused without being read whole, and one within it is read.
TEST(BoundedRead, reads_only_a_regular_file_within_the_bound) {
    const std::string dir = vd::test::MakeShortTempDir();
    const std::string fifo = dir + "/pipe", written = dir + "/written pipe", socketPath = dir + "/socket";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(written.c_str(), 0600), 0);
    // A FIFO with a writer that keeps writing as long as it is read.
    const int reader = open(written.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open(written.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    ASSERT_EQ(write(writer, "x", 1), 1);
    const int listening = Listen(socketPath);
    ASSERT_GE(listening, 0) << std::strerror(errno);
    ASSERT_EQ(symlink(fifo.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(dir + "/large", std::string(1025, 'a')));
    ASSERT_TRUE(WriteFileBytes(dir + "/fits", std::string(1024, 'b')));
    struct Case {
        std::string path;
        const char* refusal;  // nullptr: read
        bool missing;
    } cases[] = {
        {fifo, "it is a named pipe, not a regular file", false},
        {written, "it is a named pipe, not a regular file", false},
        {socketPath, "it is a socket, not a regular file", false},
        {dir + "/link", "it is a named pipe, not a regular file", false},
        {dir + "/large", "it is larger than the 1024 bytes it may hold", false},
        {dir + "/none", "No such file or directory", true},
        {dir + "/fits", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "before", error;
        bool missing = !c.missing;
        const bool read =
            EndsAtOnce([&] { return vd::files::ReadBoundedFile(c.path, 1024, text, error, &missing); }, fifo, written);
        EXPECT_EQ(missing, c.missing);
        if (!c.refusal) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(text, std::string(1024, 'b'));
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(text, "");
        EXPECT_EQ(error, "Cannot read \"" + c.path + "\": " + c.refusal);
    }
    close(reader);
    close(writer);
    close(listening);
}

}  // namespace
