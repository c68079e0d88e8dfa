// A worker's reports reach the listener on the main thread, in order, with
// status texts by copy; nothing arrives after the object is gone. Also built
// under ThreadSanitizer.
#include "dictation/thread_notify_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/support/test_support.h"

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

// The window's side of the messages about a dictation.
class RecordingDictationListener : public LDictationReportListener {
public:
    std::vector<std::string> calls;
    void ReportDictationMessage(const LDictationReport& about, const char* text) override {
        calls.push_back(std::to_string(about.fileNumber) + " \"" + about.name + "\" " +
                        (about.done ? "done: " : "not done: ") + text);
    }
};

// Messages about a dictation, between plain ones.
class DictationReportingThread : public LThreadNotifyInterface {
public:
    ~DictationReportingThread() override { StopAndWait(); }

    LSignalObject reported;

protected:
    void Run() override {
        ReportMessage("before");
        ReportDictationMessage({4294967295u, "Brief an Frau Müller", false}, "Mail host refused.\nSecond line");
        ReportDictationMessage({12, "", true}, "");
        ReportMessage("after");
        reported.Set();
        SleepForever();
    }
};

// A message about a dictation reaches the window with the dictation's file
// number, its name and whether its job was done, in order with the plain
// messages; a listener that takes no such messages gets the text alone.
TEST(ThreadNotifyInterface, a_message_about_a_dictation_reaches_the_listener_with_the_dictation) {
    for (const bool dictations : {true, false}) {
        SCOPED_TRACE(dictations ? "with the dictations' listener" : "without");
        RecordingListener listener;
        RecordingDictationListener told;
        DictationReportingThread thread;
        thread.SetListener(&listener, dictations ? &told : nullptr);
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        ASSERT_TRUE(thread.reported.Wait(10000));
        vd::eventloop::RunMainThreadTasks();
        if (dictations) {
            EXPECT_EQ(listener.calls, (std::vector<std::string>{"message before", "message after"}));
            EXPECT_EQ(told.calls, (std::vector<std::string>{
                                      "4294967295 \"Brief an Frau Müller\" not done: Mail host refused.\nSecond line",
                                      "12 \"\" done: "}));
        } else {
            EXPECT_EQ(listener.calls,
                      (std::vector<std::string>{"message before", "message Mail host refused.\nSecond line", "message ",
                                                "message after"}));
            EXPECT_TRUE(told.calls.empty());
        }
        thread.StopAndWait();
    }
}

TEST(ThreadNotifyInterface, without_a_listener_reports_are_dropped) {
    ReportingThread thread;
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    ASSERT_TRUE(thread.reported.Wait(10000));
    vd::eventloop::RunMainThreadTasks();
    thread.SetListener(nullptr);
    EXPECT_NE(thread.Listener(), nullptr);
}

// On a way out the window takes its listener away before the worker ends:
// a message made after that, or posted before and handed over after, is
// kept in the debug log, as nobody can read it any more.
TEST(ThreadNotifyInterface, a_message_after_the_listener_was_taken_away_goes_to_the_debug_log) {
    for (const bool takenBeforeTheReport : {true, false}) {
        SCOPED_TRACE(takenBeforeTheReport ? "taken away before the report" : "taken away while it was posted");
        const std::string log = vd::test::MakeTempDir("notify") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
        RecordingListener listener;
        ReportingThread thread;
        thread.SetListener(&listener);
        if (takenBeforeTheReport) thread.SetListener(nullptr);
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        ASSERT_TRUE(thread.reported.Wait(10000));
        if (!takenBeforeTheReport) thread.SetListener(nullptr);
        vd::eventloop::RunMainThreadTasks();
        thread.StopAndWait();
        LDebugLog::Program().SetPath("");
        const std::string text = vd::test::ReadFileBytes(log);
        EXPECT_NE(text.find("Not told, as nobody was there to read it any more: Sent 3 dictations"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("detail"), std::string::npos) << "status lines are not kept: " << text;
        EXPECT_TRUE(listener.calls.empty());
    }
}

// Reports one message about a dictation that keeps something until it is
// told, says so, then waits until the main thread has handled it.
class ToldThread : public LThreadNotifyInterface {
public:
    ~ToldThread() override { StopAndWait(); }

    LSignalObject reported;
    LSignalObject waited;
    std::atomic<uint64_t> ticket{0};
    std::atomic<bool> handled{false};
    std::atomic<int> told{0};
    std::atomic<bool> toldOnMainThread{false};

protected:
    void Run() override {
        ticket = ReportDictationMessage({7, "Letter", true}, "<slow@example.test> was not reached.", [this] {
            toldOnMainThread = LIsMainThread();
            ++told;
        });
        reported.Set();
        handled = WaitUntilHandled(ticket);
        waited.Set();
        SleepForever();
    }
};

// What a message about a dictation keeps until it is told (the addresses a
// send did not reach) is let go on the main thread once a listener the
// window set has the message, and never when nobody reads it: the listener
// taken away before the report or while it was posted (a quit), or none
// ever set. The worker's wait for the hand-over ends with it, or with a stop
// request (then the hand-over may still come, and tells).
TEST(ThreadNotifyInterface, a_message_about_a_dictation_is_told_only_once_a_listener_has_it) {
    enum class Listener { kSet, kTakenBefore, kTakenWhilePosted, kNeverSet, kStoppedFirst };
    const struct {
        const char* name;
        Listener listener;
        bool handled;  // the worker's wait ended with the hand-over
        int told;
    } cases[] = {
        {"a listener has it", Listener::kSet, true, 1},
        {"taken away before the report", Listener::kTakenBefore, true, 0},
        {"taken away while it was posted", Listener::kTakenWhilePosted, true, 0},
        {"no listener ever set", Listener::kNeverSet, true, 0},
        {"a stop before the hand-over", Listener::kStoppedFirst, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        RecordingDictationListener dictations;
        ToldThread thread;
        if (c.listener != Listener::kNeverSet) thread.SetListener(&listener, &dictations);
        if (c.listener == Listener::kTakenBefore) thread.SetListener(nullptr);
        ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
        ASSERT_TRUE(thread.reported.Wait(10000));
        EXPECT_EQ(thread.ticket == 0, c.listener == Listener::kTakenBefore);
        if (c.listener == Listener::kTakenWhilePosted) thread.SetListener(nullptr);
        if (c.listener == Listener::kStoppedFirst) thread.StopAndWait();
        for (int i = 0; i < 1000 && !thread.waited.IsSet(); ++i) {
            vd::eventloop::RunMainThreadTasks();
            LSleepMs(10);
        }
        ASSERT_TRUE(thread.waited.IsSet()) << "the worker's wait to end";
        vd::eventloop::RunMainThreadTasks();
        EXPECT_EQ(thread.handled, c.handled);
        EXPECT_EQ(thread.told, c.told);
        if (c.told) {
            EXPECT_TRUE(thread.toldOnMainThread);
        }
        EXPECT_EQ(dictations.calls.size(), c.told ? 1u : 0u);
        thread.StopAndWait();
    }
}

}  // namespace
