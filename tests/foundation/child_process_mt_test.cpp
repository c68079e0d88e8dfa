/*
 * Runs child programs from LThread workers. CommandThread blocks in a shell command with no time
 * limit until the test asks it to stop, and that wait must end with result 1 in bounded time. Four
 * BusyThreads run side by side, each looping over an exit-code check, a timed-out child and a
 * captured output. Each counts mismatches in an atomic, which the test reads after IsRunning turns
 * false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/thread.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CommandThread : public LThread {
public:
    CommandThread()
        : LThread("cmd") {}
    // Stops and joins the thread before the atomic member is destroyed.
    ~CommandThread() override { StopAndWait(); }
    std::atomic<int> result{-1};

protected:
    // exec makes the shell become sleep; passing this lets the stop request reach the wait.
    void Run() override { result = LRunShellCommandWithTask(this, "exec sleep 10 >/dev/null 2>&1", kLNoTimeLimit); }
};

TEST(ChildProcess, a_stop_request_cancels_the_wait) {
    CommandThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    // Gives the thread time to start the child before the stop request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    thread.StopAndWait();
    EXPECT_EQ(thread.result.load(), 1);
    EXPECT_LT(SecondsSince(start), 20.0);
}

// Several threads start, wait for, time out on and abandon children at once;
// the abandoned ones are reaped in the background.
class BusyThread : public LThread {
public:
    explicit BusyThread(int index)
        : LThread("busy"),
          m_index(index) {}
    ~BusyThread() override { StopAndWait(); }
    std::atomic<int> failures{0};

protected:
    void Run() override {
        for (int i = 0; i < 5; ++i) {
            int exitCode = -2;
            // Each thread expects its own index as the exit code, so statuses crossed between
            // threads count as failures.
            if (LRunProgramWithTask(this, {"sh", "-c", "exit " + std::to_string(m_index)}, 20000, &exitCode) != 0 ||
                exitCode != m_index)
                ++failures;
            // A 50 ms limit against a 0.5 s sleep must time out with 2, which leaves the child to
            // background reaping.
            if (LRunProgramWithTask(this, {"sleep", "0.5"}, 50) != 2) ++failures;
            std::string out;
            if (LRunProgramCapture(&out, {"printf", "%s", std::to_string(m_index)}) != 0 ||
                out != std::to_string(m_index))
                ++failures;
        }
    }

private:
    int m_index;
};

TEST(ChildProcessThreads, threads_run_children_side_by_side) {
    std::vector<std::unique_ptr<BusyThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<BusyThread>(i));
        ASSERT_EQ(threads.back()->Start(kLThreadPriorityWorker), 0);
    }
    for (auto& t : threads) {
        while (t->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(t->failures.load(), 0);
    }
}

}  // namespace
