// Waits on the main thread that keep Qt's event loop running.
#include "foundation/run_loop_wait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/poll_set.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using vd::test::FakeWindow;

// Milliseconds on the steady clock, so a change to the wall clock cannot skew the time bounds.
long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Owns a connected pair of local stream sockets: a byte written to fds[1] makes fds[0] readable.
// When socketpair fails, ok stays false and nothing is closed.
class SocketPair {
public:
    SocketPair() { ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }
    ~SocketPair() {
        if (ok) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    bool ok = false;
    int fds[2] = {-1, -1};
};

class RunLoopWait : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The tests use QTimer and post work to the main
    // thread, and both need Qt's application set up.
    static void SetUpTestSuite() { vd::test::CoreApp(); }
};

TEST_F(RunLoopWait, socket_written_by_a_child_after_300ms_is_ready_while_a_timer_keeps_firing) {
    SocketPair pair;
    ASSERT_TRUE(pair.ok);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    auto start = Clock::now();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only sleeps and writes one byte, then leaves through _exit so that it runs
        // none of the test's teardown or Qt's.
        usleep(300 * 1000);
        _exit(write(pair.fds[1], "r", 1) == 1 ? 0 : 1);
    }
    int result = LWaitForSocketReadable(pair.fds[0], nullptr, true, 20000);
    long elapsed = ElapsedMs(start);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A 10 ms timer should tick about 30 times during the 300 ms wait. Asking for 5 ticks only
    // checks that the loop kept turning, and the 250 ms floor allows for coarse timers.
    EXPECT_EQ(result, kRunLoopWaitReady);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 10000);
    EXPECT_GE(ticks, 5) << "the 10 ms timer stalled during the wait";
}

TEST_F(RunLoopWait, zero_timeout_on_an_unreadable_socket_times_out) {
    SocketPair pair;
    ASSERT_TRUE(pair.ok);
    // A zero timeout checks the socket once: the wait times out while the socket is empty and
    // reports ready once a byte is waiting.
    EXPECT_EQ(LWaitForSocketReadable(pair.fds[0], nullptr, true, 0), kRunLoopWaitTimedOut);
    ASSERT_EQ(write(pair.fds[1], "r", 1), 1);
    EXPECT_EQ(LWaitForSocketReadable(pair.fds[0], nullptr, true, 0), kRunLoopWaitReady);
}

TEST_F(RunLoopWait, condition_already_true_returns_without_running_the_loop) {
    bool ran = false;
    vd::eventloop::PostToMainThread([&] { ran = true; });
    // A condition that is already true returns before any event is handled, so the posted job
    // stays pending until the zero-timeout wait below runs one turn of the loop.
    EXPECT_EQ(LRunLoopWait([] { return true; }, true, 5000), kRunLoopWaitCondition);
    EXPECT_FALSE(ran);
    // A wait of 0 ms runs one turn, then reports the time out.
    EXPECT_EQ(LRunLoopWait([] { return false; }, true, 0), kRunLoopWaitTimedOut);
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopWait, untimed_wait_ends_when_a_timer_makes_the_condition_true) {
    bool done = false;
    QObject scope;  // cancels the timer when the test ends
    QTimer::singleShot(30, &scope, [&] { done = true; });
    // With false as the second argument the 0 sets no limit, so only the 30 ms timer ends this
    // wait.
    EXPECT_EQ(LRunLoopWait([&] { return done; }, false, 0), kRunLoopWaitCondition);
}

TEST_F(RunLoopWait, condition_changed_by_a_thread_without_any_event_is_seen) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    auto start = Clock::now();
    // No event wakes the loop when the flag changes, so the wait has to test the condition again
    // on its own. The 10 s bound catches a wait that sees the change far too late.
    EXPECT_EQ(LRunLoopWait([&] { return done.load(); }, false, 0), kRunLoopWaitCondition);
    EXPECT_LT(ElapsedMs(start), 10000);
    worker.join();
}

TEST_F(RunLoopWait, window_waits_see_the_window_close) {
    FakeWindow window;
    QObject scope;
    // LWaitForWindowCloseTimeout returns true when it times out on an open window and false once
    // the window is closed.
    EXPECT_TRUE(LWaitForWindowCloseTimeout(&window, 20));
    QTimer::singleShot(30, &scope, [&] { window.Close(); });
    EXPECT_EQ(LWaitForWindowClose(&window, 20000), kRunLoopWaitCondition);
    EXPECT_FALSE(LWaitForWindowCloseTimeout(&window, 20));
    EXPECT_TRUE(LPumpEventsAndTestWindowClosed(&window));
    window.Open();
    EXPECT_EQ(LWaitForWindowClose(&window, 30), kRunLoopWaitTimedOut);
}

TEST_F(RunLoopWait, closed_window_wins_over_a_set_signal_at_the_start) {
    FakeWindow window;
    LSignalObject signal;
    signal.Set();
    window.Close();
    // Both the close and the signal are ready at the start, and the close is reported.
    EXPECT_EQ(LWaitForWindowCloseOrSocket(&window, signal, 1000), kRunLoopWaitCondition);
    // Open at the start: the signal is seen before a close during the wait.
    window.Open();
    QObject scope;
    // A zero-delay timer can fire only inside one of the wait's turns of the loop.
    QTimer::singleShot(0, &scope, [&] { window.Close(); });
    EXPECT_EQ(LWaitForWindowCloseOrSocket(&window, signal, 1000), kRunLoopWaitReady);
}

TEST_F(RunLoopWait, signal_set_by_a_worker_ends_the_window_wait) {
    FakeWindow window;
    LSignalObject signal;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signal.Set();
    });
    EXPECT_EQ(LWaitForWindowCloseOrSocket(&window, signal, 20000), kRunLoopWaitReady);
    worker.join();
    // Reset clears the signal, so the next wait, with nothing set, runs for its full 30 ms.
    signal.Reset();
    EXPECT_EQ(LWaitForWindowCloseOrSocket(&window, signal, 30), kRunLoopWaitTimedOut);
}

TEST_F(RunLoopWait, any_socket_of_a_poll_set_ends_the_wait) {
    SocketPair first, second;
    ASSERT_TRUE(first.ok && second.ok);
    LPollSet set;
    set.Add(first.fds[0]);
    set.Add(second.fds[0]);
    set.Add(second.fds[0]);  // named twice: still one watch
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(second.fds[1], "r", 1), 1);
    });
    // Only the second pair is written to, so "ready" shows that any member of the set can end the
    // wait.
    EXPECT_EQ(LWaitForAnySocketReadable(set, nullptr, true, 20000), kRunLoopWaitReady);
    writer.join();
    // The condition is tested before the set.
    EXPECT_EQ(LWaitForAnySocketReadable(
                  set, [] { return true; }, true, 20000),
              kRunLoopWaitCondition);
    FakeWindow window;
    LPollSet empty;
    // With an empty set and an open window, only the 30 ms limit can end the wait.
    EXPECT_EQ(LWaitForWindowCloseOrSockets(&window, empty, 30), kRunLoopWaitTimedOut);
}

TEST_F(RunLoopWait, waits_off_the_main_thread_return_at_once) {
    int result = -1;
    // Off the main thread the wait reports a time out without running the loop, even though no
    // limit was given and the condition never turns true.
    std::thread worker([&] { result = LRunLoopWait([] { return false; }, false, 0); });
    worker.join();
    EXPECT_EQ(result, kRunLoopWaitTimedOut);
}

TEST_F(RunLoopWait, awake_run_loop_wakes_a_waiting_loop) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        done = true;
        // The flag is set before the wake, so the check the loop makes after waking sees true.
        LEventQueueProcessTimer::AwakeRunLoop();
    });
    EXPECT_EQ(LRunLoopWait([&] { return done.load(); }, true, 20000), kRunLoopWaitCondition);
    worker.join();
}

}  // namespace
