// The main task queue with a Qt application: nested loops keep draining, and
// an application that ends releases the threads waiting for it.
#include "platform/eventloop/main_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/eventloop/run_loop.h"

namespace {

using namespace vd::eventloop;

int g_argc = 1;
char g_name[] = "vd-queue-test";
char* g_argv[] = {g_name, nullptr};

TEST(MainQueueWithApplication, a_nested_loop_inside_a_task_runs_the_tasks_behind_it) {
    QCoreApplication app(g_argc, g_argv);
    ASSERT_TRUE(MainQueueAttached());
    std::vector<int> order;
    bool secondRanInsideFirst = false;
    PostToMainThread([&] {
        order.push_back(1);
        QEventLoop nested;
        QTimer::singleShot(10000, &nested, &QEventLoop::quit);
        PostToMainThread([&] { nested.quit(); });
        nested.exec();
        secondRanInsideFirst = order.size() == 2;
        order.push_back(3);
    });
    PostToMainThread([&] { order.push_back(2); });
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    PostToMainThread([&] { QCoreApplication::quit(); });
    app.exec();
    EXPECT_TRUE(secondRanInsideFirst);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueueWithApplication, ending_the_application_releases_waiting_posters) {
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    bool ran = false;
    std::thread worker;
    {
        QCoreApplication app(g_argc, g_argv);
        ASSERT_TRUE(MainQueueAttached());
        worker = std::thread([&] {
            result = RunOnMainThreadAndWait([&] { ran = true; });
            returned = true;
        });
        // The main thread never turns its loop while this application lives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned);
    }
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(MainQueueAttached());
}

// A worker that posts without pause must not keep the main thread inside the
// queue: a timer due meanwhile still fires while the flood goes on.
TEST(MainQueueWithApplication, a_flood_of_posts_does_not_starve_timers) {
    QCoreApplication app(g_argc, g_argv);
    ASSERT_TRUE(MainQueueAttached());
    std::atomic<bool> stop{false};
    std::atomic<bool> timerFired{false};
    std::atomic<long> ran{0};
    std::atomic<bool> floodEnded{false};
    std::atomic<bool> floodActiveAtTimer{false};
    // The poster keeps about a thousand tasks waiting at all times, so the
    // queue never runs empty while the flood lasts.
    std::thread flood([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        long posted = 0;
        while (!stop.load() && std::chrono::steady_clock::now() < giveUp) {
            if (posted - ran.load() >= 1000) {
                std::this_thread::yield();
                continue;
            }
            PostToMainThread([&] {
                ran.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));  // slower than posting
            });
            ++posted;
        }
        floodEnded.store(true);
    });
    QEventLoop loop;
    QTimer::singleShot(50, &loop, [&] {
        floodActiveAtTimer.store(!floodEnded.load());
        timerFired.store(true);
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    stop.store(true);
    flood.join();
    RunMainThreadTasks();
    EXPECT_TRUE(timerFired.load());
    EXPECT_TRUE(floodActiveAtTimer.load()) << "the timer had to wait for the flood to end";
    EXPECT_GT(ran.load(), 0);
    while (RunMainThreadTasks() > 0) {}
}

}  // namespace
