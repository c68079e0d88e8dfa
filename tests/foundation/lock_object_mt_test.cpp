/*
 * Tests LLockObject, a recursive lock that works with LLockGuard and std::scoped_lock, and
 * LLockedQueue, a first-in first-out queue of three 64-bit values. The checks cover recursion,
 * exclusion across four threads, order, pop on empty, and four producers with one consumer losing
 * nothing.
 */
#include "foundation/lock_object.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(LockObject, is_recursive) {
    LLockObject lock;
    lock.Lock();
    // TryLock by the thread that already holds the lock succeeds, so the two Unlocks must both run
    // before another thread can take it.
    EXPECT_TRUE(lock.TryLock());
    { LLockGuard again(lock); }
    lock.Unlock();
    lock.Unlock();
    std::thread other([&] {
        EXPECT_TRUE(lock.TryLock());
        lock.Unlock();
    });
    other.join();
}

TEST(LockObject, keeps_other_threads_out) {
    LLockObject lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // std::scoped_lock needs lowercase lock and unlock on LLockObject; the guard
                // inside then locks again recursively on the same thread.
                std::scoped_lock hold(lock);
                LLockGuard nested(lock);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 20000 increments gives 80000; any lost increment would show a race.
    EXPECT_EQ(counter, 80000);
}

TEST(LockedQueue, pop_on_empty_queue_leaves_outputs_untouched) {
    LLockedQueue queue;
    std::uint64_t a = 7, b = 8, c = 9;
    // Pop returns false on an empty queue and leaves its outputs as they were.
    EXPECT_FALSE(queue.Pop(a, b, c));
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(c, 9u);
}

TEST(LockedQueue, pops_in_push_order) {
    LLockedQueue queue;
    for (std::uint64_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(queue.Push(i, i * 10, i * 100));
    for (std::uint64_t i = 1; i <= 3; ++i) {
        std::uint64_t a, b, c;
        ASSERT_TRUE(queue.Pop(a, b, c));
        EXPECT_EQ(a, i);
        EXPECT_EQ(b, i * 10);
        EXPECT_EQ(c, i * 100);
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(LockedQueue, four_producers_one_consumer_lose_nothing) {
    LLockedQueue queue;
    constexpr int kPerThread = 5000;
    std::vector<std::thread> producers;
    for (std::uint64_t t = 0; t < 4; ++t)
        producers.emplace_back([&queue, t] {
            for (std::uint64_t i = 0; i < kPerThread; ++i)
                queue.Push(t, i, t * 1000000 + i);
        });
    std::uint64_t next[4] = {0, 0, 0, 0};
    int received = 0;
    while (received < 4 * kPerThread) {
        std::uint64_t a, b, c;
        // A false Pop only means the producers have not caught up yet, so the consumer yields and
        // tries again.
        if (!queue.Pop(a, b, c)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_LT(a, 4u);
        EXPECT_EQ(b, next[a]);  // each producer's records stay in order
        EXPECT_EQ(c, a * 1000000 + b);
        next[a] = b + 1;
        ++received;
    }
    for (auto& producer : producers)
        producer.join();
    // Nodes left in a queue are freed by its destructor (ASan checks).
    queue.Push(1, 2, 3);
}

}  // namespace
