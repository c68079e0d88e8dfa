// Task contexts: how a long operation asks whether to stop, waits without
// blocking a stop request, and reports messages, status lines and progress.
//
// Every long operation (a file copy, a conversion, a network exchange, a send
// job) takes an LTaskContext and calls it only from the thread it runs on
// (IsCancelled of a worker thread may also be asked by others). Who runs the
// operation decides what the context does:
//   - LDefaultTaskContext: a plain caller's context on the stack; never
//     cancelled, reports dropped;
//   - LThread (foundation/thread.h): a worker thread is its own context and is
//     cancelled by its stop request;
//   - LSubTaskContext: one step of a longer job, reporting into a slice of the
//     job's progress and one status line lower;
//   - LWorkerProcessTaskContext (foundation/worker_process.h): a "-exe" child
//     process, reporting as byte records on its standard output.
//
// Results of the waits: 0 done (the time passed, the signal or a descriptor is
// ready), 1 cancelled, 2 timed out or failed. A time of kLNoTimeLimit waits
// for ever.
#pragma once

#include <cstdint>

#include "foundation/formatter.h"
#include "foundation/result.h"

class LSignalObject;
class LPollSet;

// All bits set: wait without a time limit.
inline constexpr uint32_t kLNoTimeLimit = 0xFFFFFFFFu;

// Status lines a context shows: 0 is the main line, 1 the detail line; a
// sub-task's line 1 arrives as 2.
inline constexpr int kLStatusLineCount = 3;

// The millisecond time-out poll() takes for one of our times.
int LPollTimeout(uint32_t ms);

class LTaskContext {
public:
    LTaskContext() = default;
    LTaskContext(const LTaskContext&) = delete;
    LTaskContext& operator=(const LTaskContext&) = delete;
    virtual ~LTaskContext() = default;

    // True when the work is to stop.
    virtual bool IsCancelled() = 0;
    // 1 when cancelled (the sleep ends early), 0 when the time passed.
    virtual LResult Sleep(uint32_t ms) = 0;
    // 0 the signal is set, 1 cancelled, 2 time-out.
    virtual LResult WaitSignal(LSignalObject& signal, uint32_t ms) = 0;
    // 0 a descriptor of the set is readable, 1 cancelled, 2 time-out.
    virtual LResult WaitPollSet(LPollSet& set, uint32_t ms) = 0;

    // The three waits without a time limit, through the virtual table so an
    // override of the timed wait is used.
    virtual LResult SleepForever();
    virtual LResult WaitSignalForever(LSignalObject& signal);
    virtual LResult WaitPollSetForever(LPollSet& set);

    // Reports; they do nothing unless a context overrides them.
    virtual void ReportMessage(const char* text);
    virtual void SetStatusText(const char* text, int line);
    virtual void SetProgress(double fraction);
    // A step outside the operation's own progress begins (4) and ends (5);
    // a progress dialog shows its busy state between the two.
    virtual void NotifyCode4();
    virtual void NotifyCode5();

    // Formatted reports (formatter.h; the format is checked against the
    // arguments while compiling): the text is formatted into 8192 bytes (cut
    // at 8191) and handed to ReportMessage / SetStatusText.
    static constexpr std::size_t kFormattedReportSize = 8192;

    template <class... A> void ReportMessageF(LFormatStringFor<A...> format, const A&... args) {
        char text[kFormattedReportSize];
        LFormatToBufferN(text, sizeof text, format, args...);
        ReportMessage(text);
    }

    // A failure met here and told in the program's own words: reports the
    // text and records the same text (result.h); returns kLFailed. Where a
    // deeper failure is already recorded (a refused connection, the server's
    // reply), report with ReportMessage alone and keep that record.
    LResult ReportFailure(const char* text) {
        ReportMessage(text);
        return LFailText(text);
    }
    template <class... A> LResult ReportFailureF(LFormatStringFor<A...> format, const A&... args) {
        char text[kFormattedReportSize];
        LFormatToBufferN(text, sizeof text, format, args...);
        return ReportFailure(text);
    }

    template <class... A> void SetStatusTextF(int line, LFormatStringFor<A...> format, const A&... args) {
        char text[kFormattedReportSize];
        LFormatToBufferN(text, sizeof text, format, args...);
        SetStatusText(text, line);
    }
};

// The context plain callers build on the stack: never cancelled, reports
// dropped, waits are plain waits.
class LDefaultTaskContext : public LTaskContext {
public:
    bool IsCancelled() override;
    LResult Sleep(uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override;
};

// A context over another that hands everything to it unchanged: the base of
// a context that changes one or two things (the messages, the waits) of the
// job's context for one step. The waits without a time limit stay the base
// class's, through the timed waits, so a derived class that bounds those
// bounds them too. Built on the stack over the job's context.
class LForwardingTaskContext : public LTaskContext {
public:
    explicit LForwardingTaskContext(LTaskContext& inner)
        : m_inner(inner) {}

    bool IsCancelled() override { return m_inner.IsCancelled(); }
    LResult Sleep(uint32_t ms) override { return m_inner.Sleep(ms); }
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override { return m_inner.WaitSignal(signal, ms); }
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override { return m_inner.WaitPollSet(set, ms); }
    void ReportMessage(const char* text) override { m_inner.ReportMessage(text); }
    void SetStatusText(const char* text, int line) override { m_inner.SetStatusText(text, line); }
    void SetProgress(double fraction) override { m_inner.SetProgress(fraction); }
    void NotifyCode4() override { m_inner.NotifyCode4(); }
    void NotifyCode5() override { m_inner.NotifyCode5(); }

protected:
    LTaskContext& Inner() { return m_inner; }

private:
    LTaskContext& m_inner;
};

// One step of a longer job: waits and messages go to the job's context
// unchanged, progress f becomes start + f x span of the job's progress, and
// status line n becomes the job's line n + 1. The busy-state notifications
// are not handed on. Built on the stack over the job's context for the step.
class LSubTaskContext : public LTaskContext {
public:
    LSubTaskContext(LTaskContext& inner, double start, double span);

    bool IsCancelled() override;
    LResult Sleep(uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override;
    LResult SleepForever() override;
    LResult WaitSignalForever(LSignalObject& signal) override;
    LResult WaitPollSetForever(LPollSet& set) override;
    void ReportMessage(const char* text) override;
    void SetStatusText(const char* text, int line) override;
    void SetProgress(double fraction) override;
    void NotifyCode4() override;
    void NotifyCode5() override;

private:
    LTaskContext& m_inner;
    double m_start;
    double m_span;
};

// Sleeps the calling thread for ms, resuming after interruptions.
void LSleepMs(uint32_t ms);
