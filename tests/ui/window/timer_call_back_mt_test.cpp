// The timer holder: a repeating main-loop timer an object keeps, stopped by
// Disarm and removed with the holder, so its callback never reaches an owner
// that is gone. Qt's core event loop only (no windows), so the
// ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "ui/window/window_timers.h"

namespace {

QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "vd-timer-holder-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

void Spin(int ms) {
    LWaitForCondition([] { return false; }, ms);
}

// An owner as a window keeps one: the holder is one of its members.
struct Owner {
    explicit Owner(std::shared_ptr<int> ticks)
        : ticks(std::move(ticks)) {}
    void Tick() {
        ++*ticks;
        onMainThread = onMainThread && LIsMainThread();
        if (deleteSelfOnTick) delete this;
    }
    std::shared_ptr<int> ticks;
    bool onMainThread = true;
    bool deleteSelfOnTick = false;
    LTimerCallBack<Owner> timer{this, &Owner::Tick};
};

class TimerHolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoreApp(); }
};

TEST_F(TimerHolder, repeats_at_its_interval_until_disarmed) {
    auto ticks = std::make_shared<int>(0);
    Owner owner(ticks);
    owner.timer.Arm(5, 10);
    EXPECT_TRUE(owner.timer.IsArmed());
    ASSERT_EQ(LWaitForCondition([&] { return *ticks >= 3; }, 5000), kRunLoopWaitCondition) << "waited for three ticks";
    owner.timer.Disarm();
    const int seen = *ticks;
    Spin(80);
    EXPECT_EQ(*ticks, seen);
    EXPECT_FALSE(owner.timer.IsArmed());
    EXPECT_TRUE(owner.onMainThread);
}

TEST_F(TimerHolder, without_an_interval_it_fires_once) {
    auto ticks = std::make_shared<int>(0);
    Owner owner(ticks);
    owner.timer.Arm(5, 0);
    ASSERT_EQ(LWaitForCondition([&] { return *ticks == 1; }, 5000), kRunLoopWaitCondition) << "waited for the one tick";
    Spin(60);
    EXPECT_EQ(*ticks, 1);
    EXPECT_FALSE(owner.timer.IsArmed());
}

TEST_F(TimerHolder, never_fires_after_its_owner_is_gone) {
    auto ticks = std::make_shared<int>(0);
    auto* owner = new Owner(ticks);
    owner->timer.Arm(0, 1);
    delete owner;
    Spin(80);
    EXPECT_EQ(*ticks, 0);

    // Armed from a worker, the owner gone before the arming reaches the main thread.
    owner = new Owner(ticks);
    std::thread worker([owner] { owner->timer.Arm(0, 1); });
    worker.join();
    delete owner;
    Spin(80);
    EXPECT_EQ(*ticks, 0);
}

TEST_F(TimerHolder, an_owner_may_go_from_inside_its_own_tick) {
    auto ticks = std::make_shared<int>(0);
    auto* owner = new Owner(ticks);
    owner->deleteSelfOnTick = true;
    owner->timer.Arm(1, 1);
    ASSERT_EQ(LWaitForCondition([&] { return *ticks == 1; }, 5000), kRunLoopWaitCondition)
        << "waited for the tick that deletes its owner";
    Spin(60);
    EXPECT_EQ(*ticks, 1);
}

TEST_F(TimerHolder, armed_from_a_worker_it_ticks_on_the_main_thread) {
    auto ticks = std::make_shared<int>(0);
    Owner owner(ticks);
    std::thread worker([&] { owner.timer.Arm(1, 5); });
    worker.join();
    ASSERT_EQ(LWaitForCondition([&] { return *ticks >= 2; }, 5000), kRunLoopWaitCondition)
        << "waited for two ticks of the timer armed on the worker";
    owner.timer.Disarm();
    EXPECT_TRUE(owner.onMainThread);
}

}  // namespace
