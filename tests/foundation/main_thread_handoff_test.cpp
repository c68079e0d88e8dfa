// The registry of live handlers and the edge cases of the hand-over that need
// no second thread.
#include "foundation/main_thread_handoff.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/foundation/handoff_test_support.h"

namespace {

using vd::test::FakeWindow;

// Records the id of every event that reaches this handler, in arrival order, so a test can compare
// the whole sequence with the ids it sent; the two payload arguments are ignored.
class EventLog : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t id, std::uint64_t, std::uint64_t) override { ids.push_back(id); }
    std::vector<std::uint32_t> ids;
};

// A window with a handler attached, and its registry record.
struct AttachedWindow {
    // Attach registers the window, so FindOrAdd here returns the record Attach made and writes
    // that record's slot into index. The window is declared before the log, so members are
    // destroyed in reverse order and the handler goes away while its window still exists.
    AttachedWindow() {
        EXPECT_TRUE(log.Attach(&window));
        std::size_t index = 0;
        record = LEventHandlerRegistryFindOrAdd(&window, index);
    }
    FakeWindow window;
    EventLog log;
    // Points into the registry's storage and is handed to the record-level delivery and post calls
    // below.
    LIOSEventHandlerRecord* record = nullptr;
};

// SetUpTestSuite builds the shared application once for the suite. SetUp requires an empty
// registry, so a test that leaves a window registered makes the next test fail at its start.
class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::CoreApp(); }
    void SetUp() override { ASSERT_EQ(LEventHandlerRegistryCount(), 0u); }
    // The condition never holds, so the wait always runs to its limit of 30, which gives queued
    // main-thread work time to run before the test checks its logs.
    void Settle() {
        LWaitForCondition([] { return false; }, 30);
    }
};

// The registry holds 1024 windows. A second Add of a window already present and an Add past the
// limit both return false and leave the count at 1024. A handler cannot attach to the window that
// did not fit, and a send to that window's root view is refused.
TEST_F(Registry, the_1025th_window_cannot_register_and_its_handler_gets_nothing) {
    std::vector<std::unique_ptr<FakeWindow>> windows;
    for (int i = 0; i < 1025; ++i)
        windows.push_back(std::make_unique<FakeWindow>());
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(LEventHandlerRegistryAdd(windows[i].get())) << i;
    EXPECT_FALSE(LEventHandlerRegistryAdd(windows[0].get()));  // already there
    EXPECT_FALSE(LEventHandlerRegistryAdd(windows[1024].get()));
    EXPECT_EQ(LEventHandlerRegistryCount(), 1024u);

    EventLog late;
    EXPECT_FALSE(late.Attach(windows[1024].get()));
    EXPECT_FALSE(LSendWindowEvent(windows[1024]->RootViewId(), 3, 0, 0));
    EXPECT_TRUE(late.ids.empty());

    // All 1025 windows are removed, one of them never registered, and the count must return to 0
    // so the next test's SetUp passes.
    for (auto& window : windows)
        LEventHandlerRegistryRemove(window.get());
    EXPECT_EQ(LEventHandlerRegistryCount(), 0u);
}

// With a, b and c in slots 0, 1 and 2, detaching b leaves two records with c now at slot 1. The
// lookup by root view and a send must both reach c's handler in its new slot.
TEST_F(Registry, removal_keeps_the_records_contiguous) {
    FakeWindow a, b, c;
    EventLog la, lb, lc;
    ASSERT_TRUE(la.Attach(&a));
    ASSERT_TRUE(lb.Attach(&b));
    ASSERT_TRUE(lc.Attach(&c));
    lb.Detach();
    EXPECT_EQ(LEventHandlerRegistryCount(), 2u);
    std::size_t index = 0;
    LIOSEventHandlerRecord* record = LEventHandlerRegistryFindOrAdd(&c, index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(index, 1u);  // moved down into b's place
    EXPECT_EQ(record->handler.load(), &lc);
    EXPECT_EQ(LEventHandlerRegistryFindByView(c.RootViewId()), record);
    EXPECT_TRUE(LSendWindowEvent(c.RootViewId(), 8, 0, 0));
    EXPECT_EQ(lc.ids, std::vector<std::uint32_t>{8});
}

// A second Attach to the same window replaces the handler in the window's one record rather than
// adding a record. Detaching the replaced handler later must leave the successor in place, and the
// record goes only when the current handler detaches.
TEST_F(Registry, a_later_handler_replaces_the_first) {
    FakeWindow window;
    EventLog first, second;
    ASSERT_TRUE(first.Attach(&window));
    ASSERT_TRUE(second.Attach(&window));
    EXPECT_EQ(LEventHandlerRegistryCount(), 1u);
    EXPECT_TRUE(LSendWindowEvent(window.RootViewId(), 4, 0, 0));
    EXPECT_TRUE(first.ids.empty());
    EXPECT_EQ(second.ids, std::vector<std::uint32_t>{4});
    // The replaced handler going away does not cut off its successor.
    first.Detach();
    EXPECT_TRUE(LSendWindowEvent(window.RootViewId(), 5, 0, 0));
    EXPECT_EQ(second.ids, (std::vector<std::uint32_t>{4, 5}));
    second.Detach();
    EXPECT_EQ(LEventHandlerRegistryCount(), 0u);
}

// The window is destroyed at the end of the inner block while the handler lives on. Its
// destruction must both remove the registry record and clear the handler's window pointer.
TEST_F(Registry, a_handler_that_outlives_its_window_forgets_it) {
    EventLog log;
    {
        FakeWindow window;
        ASSERT_TRUE(log.Attach(&window));
    }
    EXPECT_EQ(log.Window(), nullptr);
    EXPECT_EQ(LEventHandlerRegistryCount(), 0u);
}

// Attaching to a second window moves the handler. The registry still holds one record, and sends
// to the first window's root view are refused.
TEST_F(Registry, attaching_to_another_window_leaves_the_first) {
    FakeWindow one, two;
    EventLog log;
    ASSERT_TRUE(log.Attach(&one));
    ASSERT_TRUE(log.Attach(&two));
    EXPECT_EQ(LEventHandlerRegistryCount(), 1u);
    EXPECT_FALSE(LSendWindowEvent(one.RootViewId(), 1, 0, 0));
    EXPECT_TRUE(LSendWindowEvent(two.RootViewId(), 2, 0, 0));
    EXPECT_EQ(log.ids, std::vector<std::uint32_t>{2});
}

// The all-bits-set id is dropped on both paths: direct delivery, and a post forced to run later.
// Settle gives the post time to run before the log is checked.
TEST_F(Registry, event_id_with_all_bits_set_is_never_delivered) {
    AttachedWindow a;
    LDeliverWindowEvent(a.record, 0xFFFFFFFFu, 1, 2);
    LPostWindowEvent(a.record, 0xFFFFFFFFu, 1, 2, false, true);
    Settle();
    EXPECT_TRUE(a.log.ids.empty());
}

// While the window is closed, delivery is dropped. After it is reopened and DropView is called,
// delivery is still dropped. Only after a second Open is the event delivered, which shows the
// record follows the window's new root view.
TEST_F(Registry, events_to_closed_windows_are_dropped) {
    AttachedWindow a;
    a.window.Close();
    LDeliverWindowEvent(a.record, 1, 0, 0);
    a.window.Open();
    a.window.DropView();
    LDeliverWindowEvent(a.record, 2, 0, 0);
    EXPECT_TRUE(a.log.ids.empty());
    a.window.Open();  // a new root view: the record follows it
    LDeliverWindowEvent(a.record, 3, 0, 0);
    EXPECT_EQ(a.log.ids, std::vector<std::uint32_t>{3});
}

// With the last argument true, the post is queued even on the main thread, so nothing arrives
// until Settle. With it false, a post made on the main thread is delivered before LPostWindowEvent
// returns, so 7 follows 6 with no wait.
TEST_F(Registry, forced_async_post_on_main_thread_runs_later) {
    AttachedWindow a;
    EXPECT_TRUE(LPostWindowEvent(a.record, 6, 0, 0, false, true));
    EXPECT_TRUE(a.log.ids.empty());
    Settle();
    EXPECT_EQ(a.log.ids, std::vector<std::uint32_t>{6});
    EXPECT_TRUE(LPostWindowEvent(a.record, 7, 0, 0, false, false));
    EXPECT_EQ(a.log.ids, (std::vector<std::uint32_t>{6, 7}));
}

TEST_F(Registry, delayed_event_is_dropped_when_the_window_left_the_registry) {
    FakeWindow kept, leaving;
    EventLog keptLog, leavingLog;
    ASSERT_TRUE(keptLog.Attach(&kept));
    ASSERT_TRUE(leavingLog.Attach(&leaving));
    std::size_t index = 0;
    LPostWindowEventDelayed(LEventHandlerRegistryFindOrAdd(&leaving, index), 11, 0, 0);
    index = 0;
    LPostWindowEventDelayed(LEventHandlerRegistryFindOrAdd(&kept, index), 12, 0, 0);
    // Detaching removes leaving's record while both delayed events are still pending. Only kept's
    // event may arrive.
    leavingLog.Detach();
    // The wait lasts up to 10000. kRunLoopWaitCondition means the condition ended the wait, not
    // the time limit.
    EXPECT_EQ(LWaitForCondition([&] { return !keptLog.ids.empty(); }, 10000), kRunLoopWaitCondition);
    EXPECT_EQ(keptLog.ids, std::vector<std::uint32_t>{12});
    EXPECT_TRUE(leavingLog.ids.empty());
}

// No handler is attached, so this checks the command path on the window itself. Payload
// 0x1000000000000ABC arrives as command 0xABC, the low 32 bits of that value, with 5 as the second
// value and one refresh. A send to view id 0 is refused.
TEST_F(Registry, command_event_sends_the_command_at_once) {
    FakeWindow window;
    EXPECT_TRUE(LSendWindowEvent(window.RootViewId(), 0xFFFFFFFFu, 0x1000000000000ABCull, 5));
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0].first, 0xABCu);
    EXPECT_EQ(window.commands[0].second, 5u);
    EXPECT_EQ(window.updates, 1);
    EXPECT_FALSE(LSendWindowEvent(0, 0xFFFFFFFFu, 1, 0));
}

// The command still reaches a hidden window, but the refresh count stays 0.
TEST_F(Registry, hidden_window_gets_the_command_without_a_refresh) {
    FakeWindow window;
    window.visible = false;
    LSendWindowCommand(&window, 9, 0);
    EXPECT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.updates, 0);
}

// The command handler resets the owning pointer, so LSendWindowCommand must not touch the window
// after the command returns.
TEST_F(Registry, a_command_that_deletes_its_window_is_not_followed_by_a_refresh) {
    auto window = std::make_unique<FakeWindow>();
    FakeWindow* raw = window.get();
    raw->onCommand = [&] { window.reset(); };
    LSendWindowCommand(raw, 9, 0);  // ASan would catch a touch of the freed window
    EXPECT_EQ(window, nullptr);
}

// Destroy in its own destructor cancels posts still queued when a test ends, while codes and the
// other members are still alive. Test 221 shows that Destroy cancels queued posts.
class Collector : public LQueuedNotifyDataHandler {
public:
    ~Collector() override { Destroy(); }
    void OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t n) override {
        codes.push_back(code);
        lastBytes = bytes;
        lastN = n;
    }
    std::vector<std::uint32_t> codes;
    // Start values of 1 and 99 let the tests see that OnNotifyData wrote nullptr and 0 over them.
    const void* lastBytes = reinterpret_cast<const void*>(1);
    std::uint64_t lastN = 99;
};

// An empty block is passed as a null pointer and length 0, not as the address of buffer.
// PostCodeInt sends its value in the length argument with no bytes. 123456789012 needs more than
// 32 bits, so this checks that the full 64-bit value survives.
TEST_F(Registry, zero_byte_block_arrives_as_no_bytes_and_zero) {
    Collector collector;
    char buffer[4] = {1, 2, 3, 4};
    collector.PostCodeBytes(5, buffer, 0);
    EXPECT_TRUE(collector.codes.empty());  // never at once, also on the main thread
    Settle();
    ASSERT_EQ(collector.codes, std::vector<std::uint32_t>{5});
    EXPECT_EQ(collector.lastBytes, nullptr);
    EXPECT_EQ(collector.lastN, 0u);
    collector.PostCodeInt(6, 123456789012ull);
    Settle();
    EXPECT_EQ(collector.lastBytes, nullptr);
    EXPECT_EQ(collector.lastN, 123456789012ull);
}

// Ten posts are queued, then Destroy runs. Neither the queued posts nor the post made after
// Destroy reach OnNotifyData.
TEST_F(Registry, destroying_a_handler_with_ten_posts_queued_calls_it_for_none) {
    Collector collector;
    for (std::uint32_t i = 0; i < 10; ++i)
        collector.PostCode(i);
    collector.Destroy();
    collector.PostCode(11);
    Settle();
    EXPECT_TRUE(collector.codes.empty());
}

}  // namespace
