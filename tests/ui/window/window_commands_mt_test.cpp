// Commands posted to a window from several threads at once: every command
// arrives on the main thread, each thread's in the order it posted them, and
// a window that goes away first gets none of those still in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/window.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 250;
// A posted command: thread number in the high byte, sequence number below.
constexpr std::uint32_t Command(int thread, int sequence) {
    return static_cast<std::uint32_t>((thread + 1) << 16 | sequence);
}

class RecordingWindow : public LWindow {
public:
    ~RecordingWindow() override { Destroy(); }
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        onMainThread = onMainThread && LIsMainThread();
        if (command != kCommandWindowReady) received.push_back(command);
        LWindow::OnCommand(command, detail);
    }
    std::vector<std::uint32_t> received;
    bool onMainThread = true;
};

class WindowCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    static void Settle() {
        LWaitForCondition([] { return false; }, 50);
    }
};

TEST_F(WindowCommands, four_threads_post_250_commands_each_and_all_arrive_in_order_per_thread) {
    RecordingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementCenterOnScreen, true);
    Settle();

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                if (!window.PostCommand(Command(t, i))) ++refused;
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go = true;
    // The main thread keeps serving its loop while the posters run.
    int result = LWaitForCondition(
        [&] { return window.received.size() >= static_cast<std::size_t>(kThreads * kPerThread); }, 60000);
    for (auto& poster : posters)
        poster.join();
    ASSERT_EQ(result, kRunLoopWaitCondition);
    Settle();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(window.received.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_TRUE(window.onMainThread);
    int next[kThreads] = {};
    for (std::uint32_t command : window.received) {
        int thread = static_cast<int>(command >> 16) - 1;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(static_cast<int>(command & 0xFFFF), next[thread]) << "thread " << thread;
        next[thread] = static_cast<int>(command & 0xFFFF) + 1;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPerThread);
}

TEST_F(WindowCommands, a_window_destroyed_with_100_commands_in_flight_gets_none) {
    auto* window = new RecordingWindow;
    ASSERT_TRUE(window->CreateNativeWindowResizable(300, 200, nullptr));
    window->FinishCreate(kPlacementCenterOnScreen, true);
    Settle();
    window->received.clear();

    std::thread poster([window] {
        for (int i = 0; i < 100; ++i)
            window->PostCommand(Command(0, i));
    });
    poster.join();
    // All 100 wait in the main queue; the window goes before they arrive.
    delete window;
    RecordingWindow next;  // may well reuse the same memory
    ASSERT_TRUE(next.CreateNativeWindowResizable(300, 200, nullptr));
    next.FinishCreate(kPlacementCenterOnScreen, true);
    Settle();
    EXPECT_TRUE(next.received.empty());
}

TEST_F(WindowCommands, commands_posted_while_the_window_closes_are_dropped_not_delivered_late) {
    RecordingWindow window;
    ASSERT_TRUE(window.CreateNativeWindowResizable(300, 200, nullptr));
    window.FinishCreate(kPlacementCenterOnScreen, true);
    Settle();
    window.received.clear();
    LViewId view = window.RootViewId();
    LSignalObject started;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread poster([&] {
        started.Set();
        // By root-view identity, as a worker that must not touch the window.
        for (int i = 0; !stop.load(); i = (i + 1) & 0xFFFF) {
            if (LPostWindowCommand(view, Command(1, i), 0)) ++accepted;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_TRUE(started.Wait(20000));
    // Some must have arrived, or the close would have nothing to cut off.
    const int arrived = LWaitForCondition([&] { return window.received.size() > 10; }, 20000);
    if (arrived != kRunLoopWaitCondition) {
        stop = true;
        poster.join();
    }
    ASSERT_EQ(arrived, kRunLoopWaitCondition) << "waited for more than 10 of the worker's commands to arrive";
    window.SendCommand(kCommandCancel);
    std::size_t atClose = window.received.size();
    EXPECT_FALSE(window.IsOpen());
    Settle();
    stop = true;
    poster.join();
    Settle();
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(window.received.size(), atClose);
}

}  // namespace
