/*
 * Tests LProcessExitWatcher, which blocks on a process id for a task context. It returns 0 when
 * that process ends, and 2 at once when the id names no process, reporting one "not running"
 * message. It returns 1 when the task is stopped during the wait. The title is the last path
 * component without ".app". WatchThread passes itself as the context, so StopAndWait on the thread
 * cancels the wait.
 */
#include "foundation/process_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/task_context.h"
#include "foundation/thread.h"
#include "tests/foundation/process_test_support.h"

namespace {

using namespace vd::test;

// A process id that is free now: above the system's limit.
pid_t FreePid() {
    // The id is one above the kernel's pid_max, falling back to 4194304 if the file cannot be
    // read, so no process can hold it.
    std::ifstream file("/proc/sys/kernel/pid_max");
    long max = 4194304;
    file >> max;
    return static_cast<pid_t>(max + 1);
}

// The other child ends at 0.2 s, well before the watched one at 1.5 s, so a watcher that returned
// on any child's exit would be caught here. Wait with a limit of 0 then succeeds because the
// watched process has already ended.
TEST(ProcessWatcher, returns_0_when_the_watched_process_ends) {
    LChildProcess other, watched;
    ASSERT_TRUE(other.Start({"sleep", "0.2"}));
    ASSERT_TRUE(watched.Start({"sleep", "1.5"}));
    RecordingContext context;
    LProcessExitWatcher watcher(&context, "/usr/bin/Sleeper.app", watched.Pid());
    EXPECT_FALSE(watcher.Failed());
    EXPECT_STREQ(watcher.Title(), "Sleeper");
    EXPECT_EQ(watcher.Wait(), 0);
    // It was the watched process that ended, not the other one.
    EXPECT_EQ(watched.Wait(nullptr, 0), 0);
    EXPECT_TRUE(other.HasEnded());
    EXPECT_TRUE(context.messages.empty());
}

TEST(ProcessWatcher, returns_2_at_once_for_a_process_that_does_not_exist) {
    // Zero and -1 are covered as well as an unused id. All three must fail at once with the same
    // single message.
    for (pid_t pid : {FreePid(), pid_t{0}, pid_t{-1}}) {
        RecordingContext context;
        LProcessExitWatcher watcher(&context, "/opt/Player.app", pid);
        EXPECT_TRUE(watcher.Failed());
        EXPECT_EQ(watcher.Wait(), 2);
        ASSERT_EQ(context.messages.size(), 1u);
        EXPECT_EQ(context.messages[0], "Player is not running.");
    }
}

class WatchThread : public LThread {
public:
    explicit WatchThread(pid_t pid)
        : LThread("watch"),
          m_pid(pid) {}
    ~WatchThread() override { StopAndWait(); }
    std::atomic<int> result{-1};
    std::atomic<bool> waiting{false};

protected:
    void Run() override {
        LProcessExitWatcher watcher(this, "/x/Long.app", m_pid);
        waiting = true;
        result = watcher.Wait();
    }

private:
    pid_t m_pid;
};

TEST(ProcessWatcher, returns_1_when_the_task_is_cancelled) {
    LChildProcess watched;
    ASSERT_TRUE(watched.Start({"sleep", "30"}));
    WatchThread thread(watched.Pid());
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    // The loop waits until the thread is inside Wait, then 200 ms more. The result still being -1
    // shows the watcher blocks.
    while (!thread.waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(thread.result.load(), -1);
    // StopAndWait cancels the task, so Wait returns 1 while the watched process keeps running. The
    // test then ends that process and reaps it.
    thread.StopAndWait();
    EXPECT_EQ(thread.result.load(), 1);
    EXPECT_FALSE(watched.HasEnded());
    kill(watched.Pid(), SIGTERM);
    EXPECT_EQ(watched.Wait(nullptr, kLNoTimeLimit), 0);
}

}  // namespace
