#include "foundation/system_semaphore.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

// A child process that takes the lock, writes one byte to report it and
// then either stays (holder) or ends (waiter).
pid_t StartChild(key_t key, int reportFd, bool stay)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    LSystemSemaphore semaphore;
    if (!semaphore.Open(key, false) || !semaphore.Lock())
        _exit(3);
    char byte = 'L';
    if (write(reportFd, &byte, 1) != 1)
        _exit(4);
    if (stay)
        for (;;)
            pause();
    semaphore.Unlock();
    _exit(0);
}

bool ReadableWithin(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, ms) > 0;
}

class SystemSemaphore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = vd::test::MakeTempDir("sem");
        keyFile_ = dir + "/key";
        ASSERT_TRUE(vd::test::WriteFileBytes(keyFile_, "k"));
        key_ = LSystemSemaphore::KeyForFile(keyFile_.c_str(), 'V');
        ASSERT_NE(key_, -1);
        ASSERT_TRUE(owner_.Open(key_, true)) << owner_.Message();
    }
    void TearDown() override { owner_.Remove(); }

    std::string keyFile_;
    key_t key_ = -1;
    LSystemSemaphore owner_;
};

TEST_F(SystemSemaphore, lock_is_exclusive_and_released)
{
    EXPECT_TRUE(owner_.Lock());
    LSystemSemaphore other;
    ASSERT_TRUE(other.Open(key_, true));  // an existing set is opened, not remade
    EXPECT_FALSE(other.TryLock());
    EXPECT_TRUE(owner_.Unlock());
    EXPECT_TRUE(other.TryLock());
    EXPECT_TRUE(other.Unlock());
}

TEST_F(SystemSemaphore, waiter_gets_the_lock_when_the_holder_is_killed)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t holder = StartChild(key_, report[1], true);
    ASSERT_GT(holder, 0);
    char byte;
    ASSERT_TRUE(ReadableWithin(report[0], 20000));
    ASSERT_EQ(read(report[0], &byte, 1), 1);

    pid_t waiter = StartChild(key_, report[1], false);
    ASSERT_GT(waiter, 0);
    // The waiter must not get the lock while the holder lives.
    EXPECT_FALSE(ReadableWithin(report[0], 300));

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
    EXPECT_TRUE(owner_.TryLock());
    LSystemSemaphore other;
    ASSERT_TRUE(other.Open(key_, false));
    EXPECT_FALSE(other.TryLock());
    EXPECT_TRUE(owner_.Unlock());
    close(report[0]);
    close(report[1]);
}

TEST(SystemSemaphoreClosed, lock_without_a_set_does_nothing)
{
    LSystemSemaphore none;
    EXPECT_FALSE(none.Lock());
    EXPECT_FALSE(none.Message().empty());
    EXPECT_FALSE(none.Unlock());
}

TEST(SystemSemaphoreClosed, open_of_a_missing_set_fails_with_a_message)
{
    LSystemSemaphore none;
    EXPECT_FALSE(none.Open(0x7654321, false));
    EXPECT_NE(none.Message().find("system semaphore"), std::string::npos);
}

}  // namespace
