// The main task queue in a program without a Qt application: tasks wait in
// the queue, the fallback turn runs them, and waiting posts fail at once.
#include "platform/eventloop/main_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/eventloop/main_thread.h"
#include "platform/eventloop/run_loop.h"

namespace {

using namespace vd::eventloop;

TEST(MainQueueWithoutApplication, waiting_post_from_a_worker_fails_at_once) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    bool ran = false, result = true;
    std::thread worker([&] { result = RunOnMainThreadAndWait([&] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    // On the main thread it simply runs.
    EXPECT_TRUE(RunOnMainThreadAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(MainQueueWithoutApplication, a_turn_runs_the_posted_tasks_in_order) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            PostToMainThread([&order, i] { order.push_back(i); });
    });
    worker.join();
    pollfd wake{MainQueueWakeDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 1);  // readable while tasks wait
    RunLoopTurn(10000);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(poll(&wake, 1, 0), 0);
    EXPECT_EQ(RunMainThreadTasks(), 0);
}

TEST(MainQueueWithoutApplication, a_task_run_before_its_wake_up_was_written_leaves_no_wake_up_behind) {
    // A poster writes its wake-up after letting the queue go, so the main
    // thread, draining without pause, may run the task before that write.
    // Once the post has returned, one more turn must leave the descriptor
    // clear (a wake-up left readable with nothing queued would spin the
    // event loop), round after round.
    constexpr int kRounds = 2000;
    std::atomic<int> go{0}, returned{0}, ran{0};
    std::thread poster([&] {
        for (int k = 1; k <= kRounds; ++k) {
            while (go.load() < k) {}
            PostToMainThread([&] { ran.fetch_add(1); });
            returned.store(k);
        }
    });
    pollfd wake{MainQueueWakeDescriptor(), POLLIN, 0};
    int left = 0;
    for (int k = 1; k <= kRounds; ++k) {
        go.store(k);
        while (ran.load() < k)
            RunMainThreadTasks();
        while (returned.load() < k) {}
        RunMainThreadTasks();
        left += poll(&wake, 1, 0) != 0;
    }
    poster.join();
    EXPECT_EQ(left, 0) << "rounds that left the wake-up readable with nothing queued";
    std::thread last([] { PostToMainThread([] {}); });
    last.join();
    EXPECT_EQ(poll(&wake, 1, 0), 1);
    EXPECT_EQ(RunMainThreadTasks(), 1);
    EXPECT_EQ(poll(&wake, 1, 0), 0);
}

TEST(MainQueueWithoutApplication, tasks_run_only_on_the_main_thread) {
    EXPECT_TRUE(IsMainThread());
    bool ran = false;
    PostToMainThread([&] { ran = true; });
    int ranOnWorker = -1;
    bool workerIsMain = true;
    std::thread worker([&] {
        ranOnWorker = RunMainThreadTasks();
        workerIsMain = IsMainThread();
    });
    worker.join();
    EXPECT_EQ(ranOnWorker, 0);
    EXPECT_FALSE(workerIsMain);
    EXPECT_FALSE(ran);
    ProcessPendingEvents();
    EXPECT_TRUE(ran);
}

}  // namespace
