// Window timers: one-shot by id, re-armed by setting again, killed before
// they run, and set from a worker thread. Qt's core event loop only (no
// windows), so the ThreadSanitizer build runs it too.
#include "ui/window/window_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"

namespace {

using Clock = std::chrono::steady_clock;

QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "vd-timer-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

class RecordingTimers : public LTimerOwner {
public:
    ~RecordingTimers() override = default;
    void OnTimer(int id) override {
        onMainThread = onMainThread && LIsMainThread();
        fired.push_back({id, Clock::now()});
        if (rearm > 0 && id == rearmId) {
            --rearm;
            SetTimer(id, 10);
        }
    }
    struct Fire {
        int id;
        Clock::time_point at;
    };
    std::vector<Fire> fired;
    bool onMainThread = true;
    int rearm = 0;
    int rearmId = -1;
};

void Spin(int ms) {
    LWaitForCondition([] { return false; }, ms);
}

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class WindowTimers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoreApp(); }
};

TEST_F(WindowTimers, set_twice_300_ms_apart_fires_once_at_the_later_time) {
    RecordingTimers timers;
    timers.SetTimer(5, 1000);
    Spin(300);
    Clock::time_point second = Clock::now();
    timers.SetTimer(5, 1000);
    ASSERT_EQ(LWaitForCondition([&] { return !timers.fired.empty(); }, 20000), kRunLoopWaitCondition);
    Spin(400);  // nothing more may come
    ASSERT_EQ(timers.fired.size(), 1u);
    EXPECT_EQ(timers.fired[0].id, 5);
    // Never before one second after the second call; a loaded machine may be late.
    EXPECT_GE(MsBetween(second, timers.fired[0].at), 995);
    EXPECT_TRUE(timers.onMainThread);
}

TEST_F(WindowTimers, a_timer_set_from_a_worker_fires_on_the_main_thread_counting_from_the_call) {
    RecordingTimers timers;
    Clock::time_point called;
    std::thread worker([&] {
        called = Clock::now();
        timers.SetTimer(7, 200);
    });
    worker.join();
    ASSERT_EQ(LWaitForCondition([&] { return !timers.fired.empty(); }, 20000), kRunLoopWaitCondition);
    EXPECT_EQ(timers.fired[0].id, 7);
    EXPECT_GE(MsBetween(called, timers.fired[0].at), 195);
    EXPECT_TRUE(timers.onMainThread);
}

TEST_F(WindowTimers, a_worker_setting_again_moves_the_fire_time) {
    RecordingTimers timers;
    timers.SetTimer(3, 300);
    Spin(150);
    Clock::time_point again;
    std::thread worker([&] {
        again = Clock::now();
        timers.SetTimer(3, 500);
    });
    worker.join();
    ASSERT_EQ(LWaitForCondition([&] { return !timers.fired.empty(); }, 20000), kRunLoopWaitCondition);
    Spin(200);
    ASSERT_EQ(timers.fired.size(), 1u);
    EXPECT_GE(MsBetween(again, timers.fired[0].at), 495);
}

TEST_F(WindowTimers, killed_timers_never_fire_and_negative_ids_are_ignored) {
    RecordingTimers timers;
    timers.SetTimer(1, 50);
    timers.SetTimer(-1, 10);
    timers.KillTimer(1);
    std::thread worker([&] {
        timers.SetTimer(2, 50);
        timers.KillTimer(2);  // before its arming even reached the main thread
    });
    worker.join();
    Spin(250);
    EXPECT_TRUE(timers.fired.empty());
}

TEST_F(WindowTimers, a_timer_killed_after_it_became_due_but_before_its_callback_produces_nothing) {
    RecordingTimers timers;
    timers.SetTimer(4, 20);
    // Block the main thread past the due time, then kill from here: the
    // timer is due but its callback has not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    timers.KillTimer(4);
    Spin(150);
    EXPECT_TRUE(timers.fired.empty());
}

TEST_F(WindowTimers, on_timer_may_re_arm_its_own_timer_for_a_repeating_tick) {
    RecordingTimers timers;
    timers.rearm = 3;
    timers.rearmId = 9;
    timers.SetTimer(9, 10);
    ASSERT_EQ(LWaitForCondition([&] { return timers.fired.size() >= 4; }, 20000), kRunLoopWaitCondition);
    Spin(100);
    EXPECT_EQ(timers.fired.size(), 4u);
    // A fired id keeps its node until killed; killing it is harmless.
    timers.KillTimer(9);
    timers.KillAllTimers();
}

TEST_F(WindowTimers, an_owner_destroyed_with_timers_armed_gets_no_call) {
    auto* timers = new RecordingTimers;
    timers->SetTimer(1, 30);
    std::thread worker([timers] { timers->SetTimer(2, 30); });
    worker.join();
    delete timers;  // its arming from the worker is still queued
    Spin(200);      // nothing may touch the freed owner (AddressSanitizer)
    SUCCEED();
}

}  // namespace
