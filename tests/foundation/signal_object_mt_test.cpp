/*
 * Tests LSignalObject, which is built on a pipe. Set leaves the signal set until Reset drains it,
 * IsSet tests without clearing it, and Wait takes -1 for no limit or a timeout in milliseconds.
 * WaitForEither waits on two signals. When pipe() fails, every call must do nothing and return at
 * once. LIsMainThread is also checked here.
 */
#include "foundation/signal_object.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Both pipe ends are close-on-exec and non-blocking. Non-blocking lets the repeated Set calls in
// the full-pipe test below return instead of blocking.
TEST(SignalObject, ends_are_nonblocking_and_close_on_exec) {
    LSignalObject signal;
    ASSERT_TRUE(signal.IsValid());
    for (int fd : {signal.ReadFd(), signal.WriteFd()}) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
}

// Setting twice and testing twice still leaves one Reset able to clear everything.
TEST(SignalObject, stays_set_until_drained_however_often_it_is_tested) {
    LSignalObject signal;
    EXPECT_FALSE(signal.IsSet());
    signal.Set();
    signal.Set();
    EXPECT_TRUE(signal.IsSet());
    EXPECT_TRUE(signal.IsSet());
    EXPECT_TRUE(signal.Wait(-1));
    signal.Reset();
    EXPECT_FALSE(signal.IsSet());
}

TEST(SignalObject, zero_wait_on_clear_signal_returns_at_once) {
    LSignalObject signal;
    auto start = Clock::now();
    EXPECT_FALSE(signal.Wait(0));
    // The one-second bound only shows that Wait(0) does not block.
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(SignalObject, timed_wait_on_clear_signal_times_out) {
    LSignalObject signal;
    auto start = Clock::now();
    EXPECT_FALSE(signal.Wait(60));
    EXPECT_GE(ElapsedMs(start), 55);
}

TEST(SignalObject, reset_drains_a_full_pipe) {
    LSignalObject signal;
    // Far more sets than a pipe holds: the extra writes fail with EAGAIN and
    // the signal is still simply "set".
    for (int i = 0; i < 200000; ++i)
        signal.Set();
    EXPECT_TRUE(signal.IsSet());
    signal.Reset();
    EXPECT_FALSE(signal.IsSet());
}

TEST(SignalObject, another_thread_wakes_a_waiter) {
    LSignalObject signal;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signal.Set();
    });
    EXPECT_TRUE(signal.Wait(-1));
    setter.join();
}

TEST(SignalObject, wait_for_either_sees_the_second_signal) {
    LSignalObject first, second;
    // A zero timeout with neither signal set returns false at once.
    EXPECT_FALSE(LSignalObject::WaitForEither(first, second, 0));
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        second.Set();
    });
    EXPECT_TRUE(LSignalObject::WaitForEither(first, second, 10000));
    setter.join();
    // WaitForEither reports the set signal without clearing it or setting the other one.
    EXPECT_FALSE(first.IsSet());
    EXPECT_TRUE(second.IsSet());
}

TEST(SignalObject, a_signal_without_a_pipe_fails_quietly) {
    // Use up the descriptor table so pipe() fails, then give it back.
    rlimit saved{};
    // Lowering the soft limit to 64 and duplicating descriptors until dup fails leaves none for
    // the pipe. The limit and descriptors are restored afterwards.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> spare;
    rlimit tight = saved;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (;;) {
        int fd = dup(0);
        if (fd < 0) break;
        spare.push_back(fd);
    }
    {
        LSignalObject broken;
        EXPECT_FALSE(broken.IsValid());
        EXPECT_EQ(broken.ReadFd(), -1);
        EXPECT_EQ(broken.WriteFd(), -1);
        // A broken signal's Set and Reset do nothing. Wait returns false at once even for -1 or
        // 5000, and the timing check proves it does not sleep.
        broken.Set();
        auto start = Clock::now();
        EXPECT_FALSE(broken.Wait(-1));
        EXPECT_FALSE(broken.Wait(5000));
        EXPECT_LT(ElapsedMs(start), 1000);
        broken.Reset();
    }
    for (int fd : spare)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(SignalObject, main_thread_is_told_apart) {
    // The test body runs on the main thread. A new std::thread does not.
    EXPECT_TRUE(LIsMainThread());
    bool onWorker = true;
    std::thread worker([&] { onWorker = LIsMainThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}

}  // namespace
