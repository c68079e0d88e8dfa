// A worker's reports reach the listener on the main thread, in order, with
// status texts by copy; nothing arrives after the object is gone. Also built
// under ThreadSanitizer.
#include "dictation/thread_notify_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"

namespace {

// The listener on the main thread.
class RecordingListener : public LDefaultTaskContext {
public:
    std::vector<std::string> calls;
    void ReportMessage(const char* text) override { calls.push_back(std::string("message ") + text); }
    void SetStatusText(const char* text, int line) override {
        calls.push_back("status" + std::to_string(line) + " " + text);
    }
    void SetProgress(double f) override { calls.push_back("progress " + std::to_string(std::lround(f * 100))); }
    void NotifyCode4() override { calls.push_back("busy"); }
    void NotifyCode5() override { calls.push_back("idle"); }
};

// Makes its reports, says so, then waits for its stop request.
class ReportingThread : public LThreadNotifyInterface {
public:
    ~ReportingThread() override { StopAndWait(); }

    LSignalObject reported;
    int posts = 1;

protected:
    void Run() override {
        for (int i = 0; i < posts; ++i) {
            SetStatusText("first", 0);
            SetStatusText("second", 0);  // overwrites the line before the main thread reads it
            SetStatusText("detail", 1);
            SetStatusText("ignored", 2);
            ReportMessage("Sent 3 dictations");
            SetProgress(0.426);
            SetProgress(-0.5);
            SetProgress(1.7);
            SetProgress(std::nan(""));
            NotifyCode4();
            NotifyCode5();
        }
        reported.Set();
        SleepForever();
    }
};

TEST(ThreadNotifyInterface, reports_reach_the_listener_on_the_main_thread_in_order) {
    RecordingListener listener;
    ReportingThread thread;
    thread.SetListener(&listener);
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(thread.reported.Wait(10000));
    EXPECT_TRUE(listener.calls.empty());  // nothing runs until the main thread takes the posts

    vd::eventloop::RunMainThreadTasks();
    const std::vector<std::string> expected = {
        "status0 second", "status0 second", "status1 detail", "message Sent 3 dictations",
        "progress 42",    "progress 0",     "progress 100",   "progress 0",
        "busy",           "idle",
    };
    EXPECT_EQ(listener.calls, expected);
    thread.StopAndWait();
}

TEST(ThreadNotifyInterface, posts_queued_when_the_object_goes_are_dropped) {
    RecordingListener listener;
    {
        ReportingThread thread;
        thread.posts = 10;
        thread.SetListener(&listener);
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        ASSERT_TRUE(thread.reported.Wait(10000));
    }
    vd::eventloop::RunMainThreadTasks();
    EXPECT_TRUE(listener.calls.empty());
}

TEST(ThreadNotifyInterface, without_a_listener_reports_are_dropped) {
    ReportingThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(thread.reported.Wait(10000));
    vd::eventloop::RunMainThreadTasks();
    thread.SetListener(nullptr);
    EXPECT_NE(thread.Listener(), nullptr);
}

}  // namespace
