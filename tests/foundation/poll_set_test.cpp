/*
 * Exercises LPollSet, a list of up to 256 descriptors waited on together. An empty set returns
 * false at once whatever the timeout, and an Add beyond 256 entries is ignored, with Descriptor
 * giving -1 past the end. After a Wait, ReadyEvents reports the events for each slot by its index
 * in Add order.
 */
#include "foundation/poll_set.h"
#include "foundation/signal_object.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The timeouts of -1 and 5000 would block for a long time if the set slept. Finishing within 1000
// ms shows it returns at once.
TEST(PollSet, empty_set_returns_false_without_sleeping) {
    LPollSet set;
    auto start = Clock::now();
    EXPECT_FALSE(set.Wait(-1));
    EXPECT_FALSE(set.Wait(5000));
    EXPECT_FALSE(set.Poll());
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(PollSet, holds_256_descriptors_and_ignores_the_257th) {
    // 257 signals: the last one is set but cannot be in the set.
    std::vector<std::unique_ptr<LSignalObject>> signals;
    for (int i = 0; i < 257; ++i) {
        signals.push_back(std::make_unique<LSignalObject>());
        ASSERT_TRUE(signals.back()->IsValid()) << i;
    }
    LPollSet set;
    for (auto& signal : signals)
        set.Add(signal->ReadFd());
    EXPECT_EQ(set.Count(), 256u);
    EXPECT_EQ(set.Descriptor(255), signals[255]->ReadFd());
    EXPECT_EQ(set.Descriptor(256), -1);

    // Only the 257th signal is set, and it was never added, so a 20 ms wait sees nothing ready.
    signals[256]->Set();
    EXPECT_FALSE(set.Wait(20));

    // The 256 it holds are still waited on.
    signals[255]->Set();
    EXPECT_TRUE(set.Wait(10000));
    EXPECT_TRUE(set.ReadyEvents(255) & POLLIN);
    EXPECT_EQ(set.ReadyEvents(0), 0);
}

TEST(PollSet, sees_a_readable_socket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    LSignalObject stop;
    LPollSet set;
    // The stop signal is never set, so once a byte is written only slot 1, the socket, becomes
    // ready.
    set.Add(stop.ReadFd());
    set.Add(pair[0]);
    EXPECT_FALSE(set.Poll());
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_TRUE(set.Wait(10000));
    EXPECT_EQ(set.ReadyEvents(0), 0);
    EXPECT_TRUE(set.ReadyEvents(1) & POLLIN);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
