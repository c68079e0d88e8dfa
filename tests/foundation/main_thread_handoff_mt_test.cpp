// Hand-over from worker threads to the main thread (also run under
// ThreadSanitizer: Qt Core only, no GUI).
#include "foundation/main_thread_handoff.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/foundation/handoff_test_support.h"

// Counts the calling thread's allocations: the render and capture threads
// post position news and must never allocate.
namespace {
// Every replaced operator new form below raises this per-thread counter, so a thread can measure
// its own allocations without a race.
thread_local int t_allocations = 0;
}  // namespace

// Every form goes to malloc and free, so the sanitizers see matching pairs.
void* operator new(std::size_t n) {
    ++t_allocations;
    // Size 0 asks for 1 byte because malloc(0) may return null; a real null is out of memory and
    // throws std::bad_alloc.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    // The array forms forward to the scalar ones, so each allocation is counted once.
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using vd::test::FakeWindow;

// The bytes thread t sends as its message i: a varying length, contents that
// name the sender and the message.
std::string MessageBytes(int t, int i) {
    // The length is (i*37 + t*11) % 300, from 0 to 299, and each byte is (t*131 + i*7 + k) & 0xFF.
    // For t=1 and i=2 that gives 85 bytes, the first being 145.
    std::string bytes(static_cast<std::size_t>((i * 37 + t * 11) % 300), '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>((t * 131 + i * 7 + static_cast<int>(k)) & 0xFF);
    return bytes;
}

struct Received {
    std::uint32_t code;
    std::string bytes;
    std::uint64_t length;
    bool onMain;
};

// Records each delivery: its code, a copy of the bytes, the length or integer, and whether it ran
// on the main thread. calls and afterEach let tests count deliveries and act from inside one.
class Collector : public LQueuedNotifyDataHandler {
public:
    ~Collector() override { Destroy(); }
    void OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) override {
        received.push_back(Received{code,
                                    bytes ? std::string(static_cast<const char*>(bytes), lengthOrInt) : std::string(),
                                    lengthOrInt, LIsMainThread()});
        if (calls) ++*calls;
        if (afterEach) afterEach();
    }
    int* calls = nullptr;
    std::vector<Received> received;
    std::function<void()> afterEach;
};

class Handoff : public ::testing::Test {
protected:
    // Creates the Qt core application once for the suite, before any test turns the main loop.
    static void SetUpTestSuite() { vd::test::CoreApp(); }
};

TEST_F(Handoff, notifications_from_four_threads_arrive_in_order_with_their_bytes) {
    Collector collector;
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&collector, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string bytes = MessageBytes(t, i);
                // The code packs the thread into the upper 16 bits and the index into the lower,
                // so thread 2's message 5 is 0x20005.
                collector.PostCodeBytes(static_cast<std::uint32_t>(t << 16 | i), bytes.data(), bytes.size());
                bytes.assign(bytes.size(), 'X');  // the poster may reuse its buffer at once
            }
        });
    // Turns the main loop for up to 60 s; received is written only on the main thread, so this
    // check reads it there.
    int result = LWaitForCondition([&] { return collector.received.size() == kThreads * kEach; }, 60000);
    for (auto& poster : posters)
        poster.join();
    ASSERT_EQ(result, kRunLoopWaitCondition);

    // Each thread's messages must keep their own order; messages from different threads may
    // interleave.
    int next[kThreads] = {};
    for (const Received& r : collector.received) {
        int t = static_cast<int>(r.code >> 16), i = static_cast<int>(r.code & 0xFFFF);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
        EXPECT_EQ(r.bytes, MessageBytes(t, i));
        EXPECT_EQ(r.length, MessageBytes(t, i).size());
        EXPECT_TRUE(r.onMain);
    }
}

TEST_F(Handoff, handler_destroyed_half_way_gets_nothing_more) {
    auto collector = std::make_unique<Collector>();
    Collector* raw = collector.get();
    int calls = 0;
    raw->calls = &calls;
    // All 1000 are queued before the main thread handles any.
    std::thread poster([raw] {
        for (int i = 0; i < 1000; ++i)
            raw->PostCodeInt(1, static_cast<std::uint64_t>(i));
    });
    // Joining first means all 1000 posts are queued before afterEach is set, and none is delivered
    // until the main loop turns.
    poster.join();
    // Tear down from inside the 500th call.
    raw->afterEach = [raw] {
        // Destroy is called from inside the 500th delivery, so the 500 still queued must not reach
        // the handler.
        if (raw->received.size() == 500) raw->Destroy();
    };
    ASSERT_EQ(LWaitForCondition([&] { return calls == 500; }, 60000), kRunLoopWaitCondition);
    // The owner is freed at once; the 500 still queued run into the closed channel.
    collector.reset();
    // Turns the loop for 100 ms with a condition that never holds, giving queued posts time to
    // run; calls must stay at 500.
    LWaitForCondition([] { return false; }, 100);
    EXPECT_EQ(calls, 500);
}

TEST_F(Handoff, posts_after_destroy_are_ignored) {
    Collector collector;
    collector.Destroy();
    // One post comes from a worker and one from the main thread; neither may be delivered.
    std::thread poster([&] { collector.PostCode(9); });
    poster.join();
    collector.PostCode(10);
    LWaitForCondition([] { return false; }, 50);
    EXPECT_TRUE(collector.received.empty());
}

// Counts OnNotify calls and notes whether every one ran on the main thread.
class Counter : public LThreadQueuedNotify {
public:
    ~Counter() override { Destroy(); }
    void OnNotify() override {
        ++count;
        onMain = onMain && LIsMainThread();
    }
    int count = 0;
    bool onMain = true;
};

TEST_F(Handoff, thread_notify_runs_at_once_on_main_and_queued_from_workers) {
    Counter counter;
    counter.Post();
    EXPECT_EQ(counter.count, 1);  // main thread: at once
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            counter.Post();
    });
    poster.join();
    EXPECT_EQ(counter.count, 1);  // nothing runs until the main thread turns its loop
    ASSERT_EQ(LWaitForCondition([&] { return counter.count == 101; }, 30000), kRunLoopWaitCondition);
    EXPECT_TRUE(counter.onMain);
}

TEST_F(Handoff, thread_notify_from_a_worker_allocates_nothing_and_each_post_still_arrives) {
    Counter counter;
    int allocations = -1;
    std::thread poster([&] {
        // Only the poster's own allocations are counted, since t_allocations is thread_local.
        const int before = t_allocations;
        for (int i = 0; i < 1000; ++i)
            counter.Post();
        allocations = t_allocations - before;
    });
    poster.join();
    // allocations is read after join, so the worker's write is visible.
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(LWaitForCondition([&] { return counter.count == 1000; }, 30000), kRunLoopWaitCondition);
    // Another 50 ms of looping shows no post is delivered twice.
    LWaitForCondition([] { return false; }, 50);
    EXPECT_EQ(counter.count, 1000);
    EXPECT_TRUE(counter.onMain);
}

class EventLog : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t id, std::uint64_t data1, std::uint64_t data2) override {
        events.push_back({id, data1, data2});
        onMain = onMain && LIsMainThread();
    }
    struct Event {
        std::uint32_t id;
        std::uint64_t data1, data2;
    };
    std::vector<Event> events;
    bool onMain = true;
};

TEST_F(Handoff, worker_waits_until_the_main_thread_handled_its_event) {
    FakeWindow window;
    EventLog log;
    ASSERT_TRUE(log.Attach(&window));
    LViewId view = window.RootViewId();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> seenWhenReturned{0};
    bool sent = false;
    std::thread worker([&] {
        // LSendWindowEvent blocks the worker until the main thread has run OnEvent, so events
        // holds the event when it returns.
        sent = LSendWindowEvent(view, 42, 0x1122334455667788ull, 7);
        seenWhenReturned = log.events.size();  // safe: the main thread finished with it
        done = true;
        vd::eventloop::PostToMainThread([] {});  // wake the waiting loop
    });
    ASSERT_EQ(LWaitForCondition([&] { return done.load(); }, 30000), kRunLoopWaitCondition);
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(seenWhenReturned.load(), 1u);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].id, 42u);
    EXPECT_EQ(log.events[0].data1, 0x1122334455667788ull);
    EXPECT_EQ(log.events[0].data2, 7u);
    EXPECT_TRUE(log.onMain);
}

TEST_F(Handoff, waiting_event_post_to_a_window_that_closes_first_returns_unhandled) {
    auto window = std::make_unique<FakeWindow>();
    EventLog log;
    ASSERT_TRUE(log.Attach(window.get()));
    std::size_t index = 0;
    LIOSEventHandlerRecord* record = LEventHandlerRegistryFindOrAdd(window.get(), index);
    ASSERT_NE(record, nullptr);
    // The poster blocks in the queue while the main thread is busy elsewhere.
    LSignalObject queued;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        queued.Set();
        LPostWindowEvent(record, 5, 1, 2, true, false);
        returned = true;
        vd::eventloop::PostToMainThread([] {});
    });
    ASSERT_TRUE(queued.Wait(30000));
    // The pause lets the worker enter LPostWindowEvent and block there before the window closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window->Close();
    window.reset();  // the window is gone before its event arrives
    ASSERT_EQ(LWaitForCondition([&] { return returned.load(); }, 30000), kRunLoopWaitCondition);
    worker.join();
    EXPECT_TRUE(log.events.empty());
    // Closing the window detached the handler, and the pending event was never handled.
    EXPECT_EQ(log.Window(), nullptr);
}

TEST_F(Handoff, posted_command_reaches_an_open_window_and_refreshes_it) {
    FakeWindow window;
    LViewId view = window.RootViewId();
    std::thread worker([view] { EXPECT_TRUE(LPostWindowCommand(view, 0x6F6B2020u, 3)); });
    worker.join();
    // LPostWindowCommand only queues the command; it arrives when the main loop turns.
    EXPECT_TRUE(window.commands.empty());  // posted, not sent
    ASSERT_EQ(LWaitForCondition([&] { return !window.commands.empty(); }, 30000), kRunLoopWaitCondition);
    EXPECT_EQ(window.commands[0], std::make_pair(std::uint32_t(0x6F6B2020u), std::uint32_t(3)));
    // Delivering the command also refreshed the window once, as updates counts.
    EXPECT_EQ(window.updates, 1);
}

TEST_F(Handoff, posted_command_to_a_window_closed_meanwhile_is_dropped) {
    FakeWindow closing, replaced;
    LViewId closingView = closing.RootViewId(), oldView = replaced.RootViewId();
    std::thread worker([&] {
        LPostWindowCommand(closingView, 77, 0);
        LPostWindowCommand(oldView, 78, 0);
    });
    worker.join();
    closing.Close();
    // Open gives the window a new root view, so the command addressed to oldView is dropped, the
    // same as the one sent to the closed window.
    replaced.Open();  // a new root view: the command named the old one
    LWaitForCondition([] { return false; }, 100);
    EXPECT_TRUE(closing.commands.empty());
    EXPECT_TRUE(replaced.commands.empty());
}

}  // namespace
