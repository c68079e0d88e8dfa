/*
 * Tests the lock file that guards a data file. The lock's name swaps the data file's last
 * extension for .lck. While one process holds the lock another is refused, and the lock is free
 * again once the holder is killed. Release deletes the file, and a failure to create the file is
 * reported as a failure, not as a busy lock. LockHolder forks a child that takes the lock, sends
 * Acquire's result as one digit over a pipe, and holds the lock until it is killed. The flock
 * helper with a timeout and the check for a locked file are tested directly.
 */
#include "foundation/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;

// A child process that takes the lock file for dataPath and then waits to be
// killed; its answer arrives on a pipe.
struct LockHolder {
    // pid stays -1 if pipe or fork failed, so KillHard then has nothing to do.
    pid_t pid = -1;
    // answer is the child's Acquire result, or -1 if it never arrived.
    int answer = -1;

    explicit LockHolder(const std::string& dataPath) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            LLockFile lock;
            // Acquire returns 1 for a lock taken and 0 otherwise, as the tests below show; it is
            // sent as the digit '0' or '1'.
            char got = static_cast<char>('0' + lock.Acquire(dataPath.c_str()));
            if (write(fds[1], &got, 1) != 1) _exit(3);
            // pause waits for a signal, which keeps the child, and so its lock, alive until it is
            // killed.
            for (;;)
                pause();
        }
        close(fds[1]);
        char got = 0;
        // If fork or read failed, answer stays -1 and the test's check for 1 fails.
        if (pid > 0 && read(fds[0], &got, 1) == 1) answer = got - '0';
        close(fds[0]);
    }

    void KillHard() {
        if (pid > 0) {
            // SIGKILL gives the child no chance to release the lock, so the later Acquire shows
            // that a dead process's lock frees itself. waitpid reaps the child before the test
            // goes on.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    // Killing the child on destruction keeps a failed assertion from leaving a lock holder
    // running.
    ~LockHolder() { KillHard(); }
};

TEST(FileLock, second_process_is_refused_until_the_first_is_killed) {
    std::string dir = MakeTempDir();
    std::string data = dir + "/rec.dau";
    LockHolder first(data);
    ASSERT_EQ(first.answer, 1);
    // A temporary LLockFile in this process is refused just like the named one below.
    EXPECT_TRUE(LLockFile().Acquire(data.c_str()) == 0);

    LLockFile second;
    EXPECT_EQ(second.Acquire(data.c_str()), 0);
    EXPECT_TRUE(second.HeldByOther());
    EXPECT_FALSE(second.IsHeld());
    // flock(1) sees the same lock.
    EXPECT_NE(vd::test::RunTool({"flock", "-n", dir + "/rec.lck", "true"}).exitCode, 0);

    first.KillHard();
    EXPECT_EQ(second.Acquire(data.c_str()), 1);
    EXPECT_TRUE(second.IsHeld());
    EXPECT_STREQ(second.Path(), (dir + "/rec.lck").c_str());
    EXPECT_TRUE(LIsFileLocked(second.Path()));

    second.Release();
    EXPECT_FALSE(second.IsHeld());
    struct stat st = {};
    EXPECT_NE(stat((dir + "/rec.lck").c_str(), &st), 0) << "a released lock file is deleted";
}

TEST(FileLock, failure_to_make_the_lock_file_is_a_failure_not_a_busy_lock) {
    LLockFile lock;
    EXPECT_EQ(lock.Acquire("/nonexistent-folder-for-test/rec.dau"), 0);
    EXPECT_FALSE(lock.HeldByOther());
    EXPECT_FALSE(lock.IsHeld());
    // The message names the derived .lck path followed by the system's error text, and the same
    // text becomes the thread's failure.
    EXPECT_EQ(std::string(lock.Result().Text()),
              "Cannot create the lock file /nonexistent-folder-for-test/rec.lck: No such file or directory");
    EXPECT_STREQ(LFailureText(), lock.Result().Text());

    // A 300-character name is too long for a lock path and gets its own message, again not
    // reported as busy.
    std::string tooLong = MakeTempDir() + "/" + std::string(300, 'a') + ".dau";
    EXPECT_EQ(lock.Acquire(tooLong.c_str()), 0);
    EXPECT_FALSE(lock.HeldByOther());
    EXPECT_EQ(std::string(lock.Result().Text()), "The path is too long for a lock file: " + tooLong);
}

TEST(FileLock, lock_file_keeps_only_the_last_extension) {
    std::string dir = MakeTempDir();
    LLockFile lock;
    ASSERT_EQ(lock.Acquire((dir + "/take.1.wav").c_str()), 1);
    EXPECT_STREQ(lock.Path(), (dir + "/take.1.lck").c_str());
    // Taking a second lock with the same object releases the first, so take.1.lck is gone
    // afterwards.
    ASSERT_EQ(lock.Acquire((dir + "/noext").c_str()), 1);
    EXPECT_STREQ(lock.Path(), (dir + "/noext.lck").c_str());
    struct stat st = {};
    EXPECT_NE(stat((dir + "/take.1.lck").c_str(), &st), 0) << "taking a new lock drops the old one";
}

TEST(FileLock, flock_gives_up_at_once_on_other_errors) {
    auto start = std::chrono::steady_clock::now();
    // An invalid descriptor is an error other than a busy lock, so the helper returns at once
    // instead of retrying for 5000 ms.
    EXPECT_FALSE(LFlockWithTimeout(-1, LOCK_EX, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(FileLock, flock_takes_a_free_lock_and_reports_a_held_one) {
    std::string path = MakeTempDir() + "/f";
    ASSERT_TRUE(vd::test::WriteFileBytes(path, "x"));
    int a = open(path.c_str(), O_RDONLY);
    int b = open(path.c_str(), O_RDONLY);
    EXPECT_TRUE(LFlockWithTimeout(a, LOCK_SH, 100));
    EXPECT_TRUE(LFlockWithTimeout(b, LOCK_SH, 100)) << "shared locks go together";
    // b already holds a shared lock, but a's shared lock keeps b from upgrading to exclusive
    // within 40 ms.
    EXPECT_FALSE(LFlockWithTimeout(b, LOCK_EX, 40));
    EXPECT_TRUE(LIsFileLocked(path.c_str()));
    // Closing the descriptors drops their locks. A missing file also counts as not locked.
    close(a);
    close(b);
    EXPECT_FALSE(LIsFileLocked(path.c_str()));
    EXPECT_FALSE(LIsFileLocked((path + ".missing").c_str()));
}

}  // namespace
