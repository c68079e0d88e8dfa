// Worker threads: stop requests, restarts, waits, detached threads and the
// crash thread-name table. Also built under ThreadSanitizer.
#include "foundation/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/poll_set.h"
#include "foundation/signal_object.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock in fractional milliseconds, unaffected by changes to the wall
// clock.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits until a condition holds (generous time limit for loaded machines).
template <class Condition> bool Eventually(Condition condition, int limitMs = 10000) {
    const auto start = Clock::now();
    // Polls every millisecond and returns false once the limit passes, so a condition that never
    // holds fails the caller's assertion instead of hanging.
    while (!condition()) {
        if (MillisecondsSince(start) > limitMs) return false;
        usleep(1000);
    }
    return true;
}

// Waits for its stop request for ever; remembers what the wait returned.
class ForeverThread : public LThread {
public:
    ForeverThread()
        : LThread("ForeverThread") {}
    // Stopping here, in the derived destructor, ends Run before the atomics it writes are
    // destroyed, since derived members go before the base destructor runs.
    ~ForeverThread() override { StopAndWait(); }

    std::atomic<int> runs{0};
    std::atomic<int> lastResult{-1};
    std::atomic<bool> cancelledAtStart{false};
    std::atomic<pid_t> seenId{0};

protected:
    void Run() override {
        // This is read before anything else so the test sees whether a stop request was pending
        // when Run began.
        cancelledAtStart = IsCancelled();
        seenId = LCurrentThreadId();
        ++runs;
        // A stop request ends SleepForever with the result 1, as the tests below check.
        lastResult = SleepForever();
    }
};

// Returns from Run at once.
class QuickThread : public LThread {
public:
    ~QuickThread() override { StopAndWait(); }
    std::atomic<int> runs{0};
    std::atomic<bool> cancelledAtStart{false};

protected:
    void Run() override {
        cancelledAtStart = IsCancelled();
        ++runs;
    }
};

// A thread object used only for its task-context waits from the test thread.
class IdleThread : public LThread {
protected:
    // These objects are never started; the tests call their waits from the test thread to check
    // the return codes.
    void Run() override {}
};

TEST(Thread, stop_request_ends_a_wait_for_ever_within_20_ms) {
    // The median of several stops, so one descheduling on a loaded machine
    // does not decide the result.
    std::vector<double> latencies;
    // An odd count of 21 runs gives a single middle value.
    for (int i = 0; i < 21; ++i) {
        ForeverThread thread;
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        ASSERT_TRUE(thread.IsRunning());
        const auto start = Clock::now();
        thread.RequestStop();
        // FinishedSignal is set once Run has returned, and the 10-second cap keeps a hang from
        // blocking the suite.
        ASSERT_TRUE(thread.FinishedSignal().Wait(10000));
        latencies.push_back(MillisecondsSince(start));
        EXPECT_EQ(thread.lastResult.load(), 1);  // the wait reports "cancelled"
    }
    std::sort(latencies.begin(), latencies.end());
    // Index 10 of the 21 sorted values is the median.
    EXPECT_LT(latencies[latencies.size() / 2], 20.0);
}

TEST(Thread, thousand_start_stop_cycles_of_one_object) {
    ForeverThread thread;
    // The same object restarts once its Run has finished. Each cycle adds one to runs, so reaching
    // 1000 shows that no start was skipped or doubled.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        thread.RequestStop();
        ASSERT_TRUE(thread.FinishedSignal().Wait(10000));
    }
    thread.StopAndWait();
    EXPECT_EQ(thread.runs.load(), 1000);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, thousand_objects_started_and_destroyed) {
    for (int i = 0; i < 1000; ++i) {
        auto thread = std::make_unique<ForeverThread>();
        ASSERT_EQ(thread->Start(kLThreadPriorityWorker), 0);
        thread.reset();  // the destructor stops and waits
    }
}

TEST(Thread, start_after_run_returned_runs_again_with_a_fresh_stop_request) {
    QuickThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(thread.FinishedSignal().Wait(10000));
    // The test waits until IsRunning is also false before making a stop request on the idle
    // object.
    ASSERT_TRUE(Eventually([&] { return !thread.IsRunning(); }));
    thread.RequestStop();  // sticky until the next start
    EXPECT_TRUE(thread.IsCancelled());

    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(thread.FinishedSignal().Wait(10000));
    thread.StopAndWait();
    EXPECT_EQ(thread.runs.load(), 2);
    // Start clears the earlier stop request, so the second Run begins without a stop pending.
    EXPECT_FALSE(thread.cancelledAtStart.load());
}

TEST(Thread, stop_requested_before_start_does_not_reach_the_run) {
    ForeverThread thread;
    thread.RequestStop();
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    EXPECT_FALSE(thread.cancelledAtStart.load());
    // Run is still waiting after 50 ms, so the stop requested before Start was dropped.
    EXPECT_FALSE(thread.FinishedSignal().Wait(50));  // still waiting for a stop
    thread.StopAndWait();
    EXPECT_EQ(thread.lastResult.load(), 1);
}

TEST(Thread, running_thread_is_not_started_twice) {
    ForeverThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    // A second Start on a running thread returns 0 without starting another Run.
    EXPECT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    thread.StopAndWait();
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, reports_its_kernel_thread_id_while_running) {
    ForeverThread thread;
    // ThreadId is -1 before the start and again after the thread has stopped.
    EXPECT_EQ(thread.ThreadId(), -1);
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(Eventually([&] { return thread.seenId.load() != 0; }));
    EXPECT_EQ(thread.ThreadId(), thread.seenId.load());
    EXPECT_NE(thread.ThreadId(), LCurrentThreadId());
    // The kernel knows the thread by the name given at construction.
    const std::string comm = "/proc/self/task/" + std::to_string(thread.ThreadId()) + "/comm";
    FILE* f = std::fopen(comm.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char name[32] = {};
    ASSERT_NE(std::fgets(name, sizeof name, f), nullptr);
    std::fclose(f);
    // The kernel keeps at most 15 characters of a thread name; "ForeverThread" has 13, so it is
    // shown whole.
    EXPECT_STREQ(name, "ForeverThread\n");
    thread.StopAndWait();
    EXPECT_EQ(thread.ThreadId(), -1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, destroying_a_thread_never_started_returns_at_once) {
    const auto start = Clock::now();
    { ForeverThread thread; }
    // The loose bound only shows that the destructor did not block on a thread that never ran.
    EXPECT_LT(MillisecondsSince(start), 5000.0);
}

TEST(Thread, wait_signal_results) {
    struct Case {
        bool signalSet;
        bool stopSet;
        int expected;
    };
    const Case cases[] = {
        {true, false, 0},   // signalled
        {false, true, 1},   // stop requested
        {true, true, 1},    // both: the stop wins
        {false, false, 2},  // time-out
    };
    for (const Case& c : cases) {
        IdleThread thread;
        LSignalObject signal;
        if (c.signalSet) signal.Set();
        if (c.stopSet) thread.RequestStop();
        EXPECT_EQ(thread.WaitSignal(signal, 10), c.expected) << c.signalSet << c.stopSet;
        // Sleep ignores the signal. It gives 1 for a stop request and 0 when its time runs out,
        // whereas WaitSignal gives 2 on time-out.
        EXPECT_EQ(thread.Sleep(10), c.stopSet ? 1 : 0);
    }
}

TEST(Thread, sleep_until_never_wakes_before_its_due_time) {
    // Due times off the millisecond grid: a sleep in whole milliseconds woke
    // up to one early. A due time already past returns at once.
    IdleThread thread;
    // -5.0 gives a due time that has already passed.
    for (const double ms : {0.3, 2.7, 10.5, 25.01, -5.0}) {
        const auto due =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
        // SleepUntil returns 0 once the due time is reached.
        EXPECT_EQ(thread.SleepUntil(due), 0) << ms;
        EXPECT_GE(Clock::now(), due) << ms;
    }
}

TEST(Thread, stop_request_ends_a_sleep_until_long_before_its_due_time) {
    IdleThread stopped;
    stopped.RequestStop();
    auto start = Clock::now();
    // A pending stop request ends SleepUntil at once with 1, even 30 seconds before the due time.
    EXPECT_EQ(stopped.SleepUntil(start + std::chrono::seconds(30)), 1);
    EXPECT_LT(MillisecondsSince(start), 5000.0);

    // Here the sleep runs on the thread itself while the stop request comes from the test thread.
    class Sleeper : public LThread {
    public:
        ~Sleeper() override { StopAndWait(); }
        std::atomic<int> result{-1};

    protected:
        void Run() override { result = SleepUntil(Clock::now() + std::chrono::seconds(30)); }
    } sleeper;
    ASSERT_EQ(sleeper.Start(kLThreadPriorityWorker), 0);
    start = Clock::now();
    sleeper.RequestStop();
    ASSERT_TRUE(sleeper.FinishedSignal().Wait(10000));
    EXPECT_EQ(sleeper.result.load(), 1);
    EXPECT_LT(MillisecondsSince(start), 5000.0);
}

TEST(Thread, wait_poll_set_results) {
    struct Case {
        bool dataReady;
        bool stopSet;
        int expected;
    };
    // The codes are the same as for WaitSignal: 0 for ready data, 1 for a stop request, 2 for a
    // time-out, and the stop wins when both are set.
    const Case cases[] = {{true, false, 0}, {false, true, 1}, {true, true, 1}, {false, false, 2}};
    for (const Case& c : cases) {
        IdleThread thread;
        LSignalObject data;
        if (c.dataReady) data.Set();
        if (c.stopSet) thread.RequestStop();
        LPollSet set;
        // The test relies on a set signal making its read descriptor ready for the poll.
        set.Add(data.ReadFd());
        EXPECT_EQ(thread.WaitPollSet(set, 10), c.expected);
        if (c.expected == 0) {
            EXPECT_NE(set.ReadyEvents(0), 0);  // the caller sees which descriptor woke it
        }
    }
}

TEST(Thread, full_poll_set_still_sees_the_stop_request_and_its_descriptors) {
    std::vector<std::unique_ptr<LSignalObject>> signals;
    // Every slot in the set holds one of the test's descriptors, yet the stop request is still
    // seen later, so it needs no slot in the set.
    for (size_t i = 0; i < LPollSet::kMaxDescriptors; ++i)
        signals.push_back(std::make_unique<LSignalObject>());

    IdleThread thread;
    LPollSet set;
    for (auto& s : signals)
        set.Add(s->ReadFd());
    ASSERT_EQ(set.Count(), LPollSet::kMaxDescriptors);
    // With nothing set, the wait times out with 2.
    EXPECT_EQ(thread.WaitPollSet(set, 120), 2);
    // Setting the last descriptor shows that the final slot is watched too.
    signals.back()->Set();
    EXPECT_EQ(thread.WaitPollSet(set, 1000), 0);
    // After the reset only the stop request can end the unlimited wait.
    signals.back()->Reset();
    thread.RequestStop();
    EXPECT_EQ(thread.WaitPollSet(set, kLNoTimeLimit), 1);
}

TEST(Thread, forever_waits_go_through_the_timed_waits) {
    IdleThread thread;
    LSignalObject signal;
    signal.Set();
    // A set signal ends both unlimited waits at once with 0, and a stop request ends SleepForever
    // with 1.
    EXPECT_EQ(thread.WaitSignalForever(signal), 0);
    LPollSet set;
    set.Add(signal.ReadFd());
    EXPECT_EQ(thread.WaitPollSetForever(set), 0);
    thread.RequestStop();
    EXPECT_EQ(thread.SleepForever(), 1);
}

// ---- Detached threads ----

std::atomic<int> g_detachedAlive{0};

// Ends by itself at once, or waits for its stop request.
class DetachedWorker : public LDetachedThread {
public:
    explicit DetachedWorker(bool endsAlone)
        : m_endsAlone(endsAlone) {
        // Counts live workers, and the destructor decrements the count, so zero means every worker
        // has been deleted.
        ++g_detachedAlive;
    }
    ~DetachedWorker() override { --g_detachedAlive; }

protected:
    void Run() override {
        // A worker that ends alone returns at once, so its thread can finish before Add returns.
        if (!m_endsAlone) SleepForever();
    }

private:
    const bool m_endsAlone;
};

TEST(DetachedThread, stop_all_stops_fifty_threads_half_of_which_ended_alone) {
    g_detachedAlive = 0;
    LDetachedThreadList list;
    for (int i = 0; i < 50; ++i) {
        // The list is given the raw pointer. Add returns 0, or 1 when the thread had already ended
        // by the time it was added.
        const int started = list.Add(new DetachedWorker(i % 2 == 0));
        EXPECT_TRUE(started == 0 || started == 1) << started;  // 1: it had already ended
    }
    list.StopAll();
    // After StopAll the list holds no threads.
    EXPECT_EQ(list.Count(), 0);
    // The ones that ended alone delete themselves on their own threads.
    EXPECT_TRUE(Eventually([] { return g_detachedAlive.load() == 0; }));
}

TEST(DetachedThread, thread_ending_alone_leaves_the_list_and_is_deleted) {
    g_detachedAlive = 0;
    LDetachedThreadList list;
    list.Add(new DetachedWorker(true));
    // A thread that ends alone removes itself from the list on its own thread, so both checks
    // poll.
    ASSERT_TRUE(Eventually([&] { return list.Count() == 0; }));
    ASSERT_TRUE(Eventually([] { return g_detachedAlive.load() == 0; }));
    list.StopAll();  // finds nothing
    EXPECT_EQ(list.Count(), 0);
}

TEST(DetachedThread, list_destructor_stops_the_threads_left) {
    g_detachedAlive = 0;
    {
        LDetachedThreadList list;
        for (int i = 0; i < 5; ++i)
            list.Add(new DetachedWorker(false));
        EXPECT_EQ(list.Count(), 5);
        list.RequestStopAll();  // asks only; the threads end and delete themselves or are deleted below
    }
    // The list destructor ran at the end of the block, and every worker ends up deleted whatever
    // the threads' timing.
    EXPECT_TRUE(Eventually([] { return g_detachedAlive.load() == 0; }));
}

// ---- Crash thread-name table ----

// Registers itself under a name and waits for its stop request.
class NamedThread : public LThread {
public:
    explicit NamedThread(const char* name)
        : m_name(name ? name : ""),
          m_hasName(name != nullptr) {}
    ~NamedThread() override { StopAndWait(); }

    std::atomic<bool> registered{false};
    std::atomic<bool> renamedAfterRegistering{false};
    std::atomic<pid_t> id{0};
    std::string renameTo;

protected:
    void Run() override {
        id = LCurrentThreadId();
        // Registration runs on the thread itself, since rows are found by the calling thread's id.
        LCrashRegisterThread(m_hasName ? m_name.c_str() : nullptr);
        if (!renameTo.empty()) LCrashSetThreadName(renameTo.c_str());
        registered = true;
        SleepForever();
        // Reached after the stop request, and it frees the row for another thread.
        LCrashUnregisterThread();
    }

private:
    std::string m_name;
    bool m_hasName;
};

// Table ids are unsigned 32-bit values, so the kernel id is converted to match.
bool RowOf(pid_t id, LCrashThreadInfo* info) {
    return LCrashFindThread(static_cast<uint32_t>(id), info);
}

TEST(CrashThreadNames, table_holds_64_rows_and_reuses_freed_ones) {
    LCrashRegisterThread("MAIN");
    // The label is longer than 32 characters; the check below shows it cut to the first 32.
    LCrashSetThreadLabel("a label that is longer than thirty-two characters");
    LCrashThreadInfo mainRow;
    ASSERT_TRUE(RowOf(LCurrentThreadId(), &mainRow));
    EXPECT_STREQ(mainRow.name, "MAIN");
    EXPECT_STREQ(mainRow.label, "a label that is longer than thir");
    EXPECT_EQ(LCrashMainThreadId(), static_cast<uint32_t>(LCurrentThreadId()));

    std::vector<std::unique_ptr<NamedThread>> threads;
    // Fills exactly the rows still free, whatever earlier tests left registered.
    const int free = kLCrashThreadRows - LCrashThreadRowCount();
    for (int i = 0; i < free; ++i) {
        // Names are cut to four characters; every fourth thread goes unnamed.
        auto thread = std::make_unique<NamedThread>(i % 4 == 3 ? nullptr : "Worker");
        ASSERT_EQ(thread->Start(kLThreadPriorityWorker), 0);
        // Each registration is awaited so the rows are all taken before the count is checked.
        ASSERT_TRUE(Eventually([&] { return thread->registered.load(); }));
        threads.push_back(std::move(thread));
    }
    EXPECT_EQ(LCrashThreadRowCount(), kLCrashThreadRows);
    for (size_t i = 0; i < threads.size(); ++i) {
        LCrashThreadInfo row;
        ASSERT_TRUE(RowOf(threads[i]->id, &row)) << i;
        if (i % 4 == 3) {
            char digits[8];
            // An unnamed thread's row shows the last four decimal digits of its id, zero-padded.
            std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(threads[i]->id % 10000));
            EXPECT_STREQ(row.name, digits);
        } else {
            EXPECT_STREQ(row.name, "Work");
        }
        EXPECT_STREQ(row.label, "");
    }

    // The 65th thread gets no row, and renaming it does nothing.
    NamedThread extra("XTRA");
    extra.renameTo = "ZZZZ";
    ASSERT_EQ(extra.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(Eventually([&] { return extra.registered.load(); }));
    LCrashThreadInfo row;
    EXPECT_FALSE(RowOf(extra.id, &row));
    EXPECT_EQ(LCrashThreadRowCount(), kLCrashThreadRows);
    // Scans every row to show that neither the registered name nor the rename landed anywhere.
    for (int i = 0; i < LCrashThreadRowCount(); ++i) {
        ASSERT_TRUE(LCrashGetThreadRow(i, &row));
        EXPECT_STRNE(row.name, "ZZZZ");
        EXPECT_STRNE(row.name, "XTRA");
    }
    extra.StopAndWait();

    // A row freed by an ending thread is taken by the next one.
    threads.front()->StopAndWait();
    NamedThread late("Late");
    late.renameTo = "Lat2";
    ASSERT_EQ(late.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(Eventually([&] { return late.registered.load(); }));
    ASSERT_TRUE(RowOf(late.id, &row));
    // The row shows the rename, so a name set later replaces the registered one.
    EXPECT_STREQ(row.name, "Lat2");
    EXPECT_EQ(LCrashThreadRowCount(), kLCrashThreadRows);
}

TEST(CrashThreadNames, startup_phase_and_last_command_start_at_one_and_zero) {
    // No test in this file sets either value before this check.
    EXPECT_EQ(LCrashStartupPhase(), 1);
    EXPECT_EQ(LCrashLastCommand(), 0);
}

}  // namespace
