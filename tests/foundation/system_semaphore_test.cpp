/*
 * The tests exercise LSystemSemaphore, a lock kept in a semaphore set found by an IPC key made
 * from a file. The fixture writes a temporary key file, opens the set with creation allowed and
 * removes the set after each test. Other handles and forked children open the same key. Killing a
 * child that holds the lock must hand the lock to a waiting child and leave exactly one lock free.
 */
#include "foundation/system_semaphore.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

// A child process that takes the lock, writes one byte to report it and
// then either stays (holder) or ends (waiter).
pid_t StartChild(key_t key, int reportFd, bool stay) {
    // The parent gets the child's pid back at once; only the child runs the rest.
    pid_t pid = fork();
    if (pid != 0) return pid;
    LSystemSemaphore semaphore;
    // Exit codes 3 and 4 show which step failed in the child. _exit skips the atexit handlers
    // inherited from the parent.
    if (!semaphore.Open(key, false) || !semaphore.Lock()) _exit(3);
    char byte = 'L';
    if (write(reportFd, &byte, 1) != 1) _exit(4);
    // The holder blocks in pause until it is killed, never unlocking.
    if (stay)
        for (;;)
            pause();
    semaphore.Unlock();
    _exit(0);
}

bool ReadableWithin(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    // Only data arriving within ms gives true; a timeout or a poll error both give false.
    return poll(&entry, 1, ms) > 0;
}

class SystemSemaphore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = vd::test::MakeTempDir("sem");
        m_keyFile = dir + "/key";
        ASSERT_TRUE(vd::test::WriteFileBytes(m_keyFile, "k"));
        m_key = LSystemSemaphore::KeyForFile(m_keyFile.c_str(), 'V');
        ASSERT_NE(m_key, -1);
        ASSERT_TRUE(m_owner.Open(m_key, true)) << LFailureText();
    }
    void TearDown() override { m_owner.Remove(); }

    std::string m_keyFile;
    key_t m_key = -1;
    LSystemSemaphore m_owner;
};

TEST_F(SystemSemaphore, lock_is_exclusive_and_released) {
    EXPECT_TRUE(m_owner.Lock());
    LSystemSemaphore other;
    ASSERT_TRUE(other.Open(m_key, true));  // an existing set is opened, not remade
    // TryLock fails without blocking while another handle holds the lock, even in the same
    // process.
    EXPECT_FALSE(other.TryLock());
    EXPECT_TRUE(m_owner.Unlock());
    EXPECT_TRUE(other.TryLock());
    EXPECT_TRUE(other.Unlock());
}

TEST_F(SystemSemaphore, waiter_gets_the_lock_when_the_holder_is_killed) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t holder = StartChild(m_key, report[1], true);
    ASSERT_GT(holder, 0);
    char byte;
    ASSERT_TRUE(ReadableWithin(report[0], 20000));
    ASSERT_EQ(read(report[0], &byte, 1), 1);

    pid_t waiter = StartChild(m_key, report[1], false);
    ASSERT_GT(waiter, 0);
    // The waiter must not get the lock while the holder lives.
    EXPECT_FALSE(ReadableWithin(report[0], 300));

    // SIGKILL gives the holder no chance to call Unlock, so only the system can release its hold.
    auto killed = vd::test::RunTool({"kill", "-9", std::to_string(holder)});
    EXPECT_EQ(killed.exitCode, 0) << killed.err;
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    ASSERT_TRUE(ReadableWithin(report[0], 20000)) << "the waiter never got the lock";
    ASSERT_EQ(read(report[0], &byte, 1), 1);
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Both adjustments are settled: the lock is free again exactly once.
    EXPECT_TRUE(m_owner.TryLock());
    LSystemSemaphore other;
    ASSERT_TRUE(other.Open(m_key, false));
    // A second taker fails, so the kill and the waiter's Unlock together freed exactly one lock.
    EXPECT_FALSE(other.TryLock());
    EXPECT_TRUE(m_owner.Unlock());
    close(report[0]);
    close(report[1]);
}

TEST(SystemSemaphoreClosed, lock_without_a_set_does_nothing) {
    LSystemSemaphore none;
    EXPECT_FALSE(none.Lock());
    EXPECT_STREQ(LFailureText(), "The system semaphore is not open.");
    EXPECT_FALSE(none.Unlock());
}

TEST(SystemSemaphoreClosed, open_of_a_missing_set_fails_with_a_message) {
    LSystemSemaphore none;
    // With creation off, a key that has no set fails, and LFailureText carries this prefix
    // followed by a reason.
    EXPECT_FALSE(none.Open(0x7654321, false));
    EXPECT_NE(std::strstr(LFailureText(), "Could not open the system semaphore: "), nullptr) << LFailureText();
}

}  // namespace
