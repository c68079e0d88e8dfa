// The first piece of LWindow: creation, the base command handling, the close
// box and commands that reach the window from other threads.
#include "ui/window/window.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using vd::test::CountingWindow;

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    static void Settle() { LWaitForCondition([] { return false; }, 30); }
};

TEST_F(Window, four_character_codes_read_big_endian)
{
    EXPECT_EQ(kCommandOK, 0x6F6B2020u);
    EXPECT_EQ(kCommandCancel, 0x6E6F7421u);
    EXPECT_EQ(kCommandHelp, 0x61686C70u);
    EXPECT_EQ(kCommandWindowReady, 0x77726479u);
}

TEST_F(Window, creation_builds_the_controls_and_ready_arrives_after_the_current_event)
{
    CountingWindow window;
    EXPECT_FALSE(window.IsOpen());
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    EXPECT_FALSE(window.CreateNativeWindowResizable(300, 200, nullptr));  // once
    window.FinishCreate(2, true);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(window.IsVisible());
    EXPECT_TRUE(window.IsReady());
    EXPECT_EQ(window.creates, 1);
    EXPECT_EQ(window.readies, 0);
    EXPECT_NE(window.RootViewId(), 0u);
    EXPECT_EQ(LGetWindowFromView(window.counter), &window);
    Settle();
    EXPECT_EQ(window.readies, 1);
}

TEST_F(Window, cancel_with_can_close_false_keeps_the_window_and_refreshes_it)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    window.allowClose = false;
    int updates = window.updates;
    window.SendCommand(kCommandCancel);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_GT(window.updates, updates);
    window.allowClose = true;
    window.SendCommand(kCommandCancel);
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.destroys, 1);
    EXPECT_EQ(window.RootView(), nullptr);
}

TEST_F(Window, hidden_window_runs_the_command_without_a_refresh)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, false);
    int updates = window.updates;
    window.SendCommand(1234);
    EXPECT_EQ(window.commands.back(), 1234u);
    EXPECT_EQ(window.updates, updates);
}

TEST_F(Window, close_box_asks_can_close)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    window.allowClose = false;
    EXPECT_FALSE(window.NativeWindow()->close());
    EXPECT_TRUE(window.IsOpen());
    window.allowClose = true;
    EXPECT_TRUE(window.NativeWindow()->close());
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.destroys, 1);
}

TEST_F(Window, command_posted_from_a_worker_arrives_on_the_main_thread)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        posted = window.PostCommand(77);
        EXPECT_FALSE(window.PostCommand(0x80000001u));  // negative: nothing queued
    });
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(LWaitForCondition([&] { return !window.commands.empty() && window.commands.back() == 77; }, 20000),
              kRunLoopWaitCondition);
    EXPECT_EQ(window.commands.size(), 2u);  // 'wrdy' then 77
}

TEST_F(Window, command_posted_before_the_window_closed_is_dropped)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    std::size_t before = window.commands.size();
    std::thread worker([&] { window.PostCommand(55); });
    worker.join();
    window.Destroy();
    Settle();
    EXPECT_EQ(window.commands.size(), before);
    // Created again, it has a new root view: the old post still finds nothing.
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    Settle();
    EXPECT_EQ(window.commands.back(), kCommandWindowReady);
}

class EventCounter : public LInterWinMessageHandler {
public:
    void OnEvent(std::uint32_t, std::uint64_t, std::uint64_t) override { ++events; }
    int events = 0;
};

TEST_F(Window, waiting_event_to_a_window_that_closes_first_returns_and_is_never_handled)
{
    CountingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(2, true);
    EventCounter handler;
    ASSERT_TRUE(handler.Attach(&window));
    LViewId view = window.RootViewId();
    LSignalObject posting;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        posting.Set();
        LSendWindowEvent(view, 3, 0, 0);  // blocks until the main thread dealt with it
        returned = true;
        vd::eventloop::PostToMainThread([] {});
    });
    ASSERT_TRUE(posting.Wait(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window.SendCommand(kCommandCancel);  // closes before the event is handled
    EXPECT_EQ(LWaitForCondition([&] { return returned.load(); }, 20000), kRunLoopWaitCondition);
    worker.join();
    EXPECT_EQ(handler.events, 0);
}

}  // namespace
