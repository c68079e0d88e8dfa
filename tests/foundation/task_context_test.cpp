// Task contexts: the default context's waits, the sub-task context's mapping
// of progress and status lines, and the formatted reports.
#include "foundation/task_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/poll_set.h"
#include "foundation/signal_object.h"

namespace {

// Records every call that reaches it.
class RecordingContext : public LTaskContext {
public:
    // One recorded call: number holds a progress fraction, line a status line, object the item
    // waited on and ms the timeout.
    struct Call {
        std::string what;
        double number = 0;
        int line = -1;
        const void* object = nullptr;
        uint32_t ms = 0;
    };
    std::vector<Call> calls;
    bool cancelled = false;

    bool IsCancelled() override {
        calls.push_back({"IsCancelled"});
        return cancelled;
    }
    // Each wait returns a different fixed result, read by the tests as 1, 2 and 0, so a forwarded
    // call shows which override it reached.
    LResult Sleep(uint32_t ms) override {
        calls.push_back({"Sleep", 0, -1, nullptr, ms});
        return kLCancelled;
    }
    LResult WaitSignal(LSignalObject& s, uint32_t ms) override {
        calls.push_back({"WaitSignal", 0, -1, &s, ms});
        return kLFailed;
    }
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override {
        calls.push_back({"WaitPollSet", 0, -1, &set, ms});
        return kLDone;
    }
    void ReportMessage(const char* text) override { calls.push_back({std::string("Message:") + text}); }
    void SetStatusText(const char* text, int line) override {
        calls.push_back({std::string("Status:") + text, 0, line});
    }
    void SetProgress(double f) override { calls.push_back({"Progress", f}); }
    void NotifyCode4() override { calls.push_back({"Notify4"}); }
    void NotifyCode5() override { calls.push_back({"Notify5"}); }
};

double Elapsed(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(DefaultTaskContext, is_never_cancelled_and_waits_plainly) {
    LDefaultTaskContext context;
    EXPECT_FALSE(context.IsCancelled());

    const auto start = std::chrono::steady_clock::now();
    // Sleep returns 0 after the delay; 29 ms leaves 1 ms of slack for clock rounding.
    EXPECT_EQ(context.Sleep(30), 0);
    EXPECT_GE(Elapsed(start), 29.0);

    LSignalObject signal;
    // A signal not yet set times out with 2. Once set, both the timed and the endless wait return
    // 0, so the first wait does not use the signal up.
    EXPECT_EQ(context.WaitSignal(signal, 10), 2);
    signal.Set();
    EXPECT_EQ(context.WaitSignal(signal, 10), 0);
    EXPECT_EQ(context.WaitSignalForever(signal), 0);

    LPollSet empty;
    EXPECT_EQ(context.WaitPollSet(empty, kLNoTimeLimit), 2);  // an empty set never waits
    LPollSet set;
    set.Add(signal.ReadFd());
    // The set watches the signal's read descriptor, which is still readable, so even the endless
    // wait returns 0 at once.
    EXPECT_EQ(context.WaitPollSetForever(set), 0);

    // Reports go nowhere and harm nothing.
    context.ReportMessage("dropped");
    context.SetStatusText("dropped", 0);
    context.SetProgress(0.5);
    context.NotifyCode4();
    context.NotifyCode5();
}

TEST(TaskContext, forever_waits_call_the_timed_waits_without_limit) {
    RecordingContext context;
    LSignalObject signal;
    LPollSet set;
    // Each Forever form calls its timed wait with kLNoTimeLimit and returns that wait's result
    // unchanged.
    EXPECT_EQ(context.SleepForever(), 1);
    EXPECT_EQ(context.WaitSignalForever(signal), 2);
    EXPECT_EQ(context.WaitPollSetForever(set), 0);
    ASSERT_EQ(context.calls.size(), 3u);
    for (const auto& call : context.calls)
        EXPECT_EQ(call.ms, kLNoTimeLimit) << call.what;
    EXPECT_EQ(context.calls[1].object, &signal);
    EXPECT_EQ(context.calls[2].object, &set);
}

TEST(SubTaskContext, maps_progress_into_its_slice) {
    struct Case {
        double start, span, step, job;
    };
    // Job progress is start + span * step; for example, 0.25 + 0.25 * 0.2 = 0.3, and a step of 0
    // gives the slice's start.
    const Case cases[] = {
        {0.5, 0.5, 0.5, 0.75}, {0.5, 0.5, 1.0, 1.0},  {0.5, 0.5, 0.0, 0.5},
        {0.0, 0.5, 1.0, 0.5},  {0.0, 0.5, 0.5, 0.25}, {0.25, 0.25, 0.2, 0.3},
    };
    for (const Case& c : cases) {
        RecordingContext job;
        LSubTaskContext step(job, c.start, c.span);
        step.SetProgress(c.step);
        ASSERT_EQ(job.calls.size(), 1u);
        EXPECT_DOUBLE_EQ(job.calls[0].number, c.job) << c.start << " " << c.span << " " << c.step;
    }
}

TEST(SubTaskContext, nested_steps_compose_their_slices) {
    RecordingContext job;
    LSubTaskContext secondHalf(job, 0.5, 0.5);
    LSubTaskContext itsFirstQuarter(secondHalf, 0.0, 0.25);
    // The inner slice maps 1.0 to 0.25 of the outer slice, which maps that to 0.5 + 0.5 * 0.25 =
    // 0.625. The status line moves down once per level, from 0 to 2.
    itsFirstQuarter.SetProgress(1.0);
    itsFirstQuarter.SetStatusText("deep", 0);
    ASSERT_EQ(job.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(job.calls[0].number, 0.625);
    EXPECT_EQ(job.calls[1].line, 2);
}

TEST(SubTaskContext, status_lines_move_one_down_and_busy_notifications_stop_here) {
    RecordingContext job;
    LSubTaskContext step(job, 0.0, 1.0);
    step.SetStatusText("zero", 0);
    step.SetStatusText("one", 1);
    step.SetStatusText("two", 2);
    step.NotifyCode4();
    step.NotifyCode5();
    step.ReportMessage("hello");
    // Four calls reach the job: the three status lines and the message. NotifyCode4 and
    // NotifyCode5 go no further.
    ASSERT_EQ(job.calls.size(), 4u);
    EXPECT_EQ(job.calls[0].what, "Status:zero");
    EXPECT_EQ(job.calls[0].line, 1);
    EXPECT_EQ(job.calls[1].line, 2);
    EXPECT_EQ(job.calls[2].line, 3);
    EXPECT_EQ(job.calls[3].what, "Message:hello");
}

TEST(SubTaskContext, waits_and_cancellation_reach_the_job_unchanged) {
    RecordingContext job;
    job.cancelled = true;
    LSubTaskContext step(job, 0.1, 0.2);
    LSignalObject signal;
    LPollSet set;
    EXPECT_TRUE(step.IsCancelled());
    EXPECT_EQ(step.Sleep(123), 1);
    EXPECT_EQ(step.WaitSignal(signal, 456), 2);
    EXPECT_EQ(step.WaitPollSet(set, 789), 0);
    EXPECT_EQ(step.SleepForever(), 1);
    // The first call is IsCancelled, then the four waits; SleepForever arrives as Sleep with
    // kLNoTimeLimit.
    ASSERT_EQ(job.calls.size(), 5u);
    EXPECT_EQ(job.calls[1].ms, 123u);
    EXPECT_EQ(job.calls[2].ms, 456u);
    EXPECT_EQ(job.calls[2].object, &signal);
    EXPECT_EQ(job.calls[3].ms, 789u);
    EXPECT_EQ(job.calls[3].object, &set);
    EXPECT_EQ(job.calls[4].ms, kLNoTimeLimit);
}

TEST(TaskContext, formatted_reports_are_cut_at_8191_bytes) {
    RecordingContext context;
    context.ReportMessageF("Cannot open \"%s\" (%d)", "a.wav", 5);
    // The line number comes before the format, and %% yields a single percent sign.
    context.SetStatusTextF(1, "%d%%", 42);
    const std::string big(10000, 'x');
    context.ReportMessageF("%s", big);
    ASSERT_EQ(context.calls.size(), 3u);
    EXPECT_EQ(context.calls[0].what, "Message:Cannot open \"a.wav\" (5)");
    EXPECT_EQ(context.calls[1].what, "Status:42%");
    EXPECT_EQ(context.calls[1].line, 1);
    // Of the 10000 formatted bytes only 8191 are forwarded; the rest of the size is the recorder's
    // own prefix.
    EXPECT_EQ(context.calls[2].what.size(), std::string("Message:").size() + 8191);
}

}  // namespace
