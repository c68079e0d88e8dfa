/*
 * Gives long operations a common interface for asking whether to stop, waiting with a time limit
 * and reporting progress, and converts its millisecond times to poll() time-outs. The base class's
 * waits without a time limit call the timed waits with kLNoTimeLimit, and its reports do nothing.
 * LDefaultTaskContext waits on the object itself and is never cancelled. LSubTaskContext passes
 * every call to the job's context, moving the status line down by one and scaling progress into
 * its slice.
 */
#include "foundation/task_context.h"

#include <time.h>

#include <cerrno>
#include <climits>

#include "foundation/poll_set.h"
#include "foundation/signal_object.h"

// kLNoTimeLimit is checked before the clamp because, as the largest uint32_t, it would otherwise
// become INT_MAX. Other times above INT_MAX are capped: 3000000000 ms gives 2147483647.
int LPollTimeout(uint32_t ms) {
    if (ms == kLNoTimeLimit) return -1;
    return ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

void LSleepMs(uint32_t ms) {
    // The time is split into seconds and nanoseconds. For example, 2500 ms becomes {2, 500000000}.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into left, so after an interruption the loop
    // sleeps only for the rest. It stops on any other error.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

// ---- LTaskContext ----

LResult LTaskContext::SleepForever() {
    // The call goes through the virtual Sleep, so a derived context's timed wait also handles the
    // wait without a time limit.
    return Sleep(kLNoTimeLimit);
}

LResult LTaskContext::WaitSignalForever(LSignalObject& signal) {
    return WaitSignal(signal, kLNoTimeLimit);
}

LResult LTaskContext::WaitPollSetForever(LPollSet& set) {
    return WaitPollSet(set, kLNoTimeLimit);
}

// Reports are dropped by default. A context shows text, status lines or progress only where it
// overrides these.
void LTaskContext::ReportMessage(const char*) {}
void LTaskContext::SetStatusText(const char*, int) {}
void LTaskContext::SetProgress(double) {}
void LTaskContext::NotifyCode4() {}
void LTaskContext::NotifyCode5() {}

// ---- LDefaultTaskContext ----

bool LDefaultTaskContext::IsCancelled() {
    return false;
}

// Sleep is never cut short, so it always answers done.
LResult LDefaultTaskContext::Sleep(uint32_t ms) {
    LSleepMs(ms);
    return kLDone;
}

LResult LDefaultTaskContext::WaitSignal(LSignalObject& signal, uint32_t ms) {
    // This context has no stop request, so it never answers cancelled. A time-out and a failed
    // wait both give kLFailed.
    return signal.Wait(LPollTimeout(ms)) ? kLDone : kLFailed;
}

LResult LDefaultTaskContext::WaitPollSet(LPollSet& set, uint32_t ms) {
    return set.Wait(LPollTimeout(ms)) ? kLDone : kLFailed;
}

// ---- LSubTaskContext ----

LSubTaskContext::LSubTaskContext(LTaskContext& inner, double start, double span)
    : m_inner(inner),
      m_start(start),
      m_span(span) {}

// Cancellation, the waits and messages belong to the job's context, so a stop request for the job
// also stops this step.
bool LSubTaskContext::IsCancelled() {
    return m_inner.IsCancelled();
}

LResult LSubTaskContext::Sleep(uint32_t ms) {
    return m_inner.Sleep(ms);
}

LResult LSubTaskContext::WaitSignal(LSignalObject& signal, uint32_t ms) {
    return m_inner.WaitSignal(signal, ms);
}

LResult LSubTaskContext::WaitPollSet(LPollSet& set, uint32_t ms) {
    return m_inner.WaitPollSet(set, ms);
}

// These forward to the job's own untimed waits rather than the base class's, so the job's context
// decides how such a wait runs.
LResult LSubTaskContext::SleepForever() {
    return m_inner.SleepForever();
}

LResult LSubTaskContext::WaitSignalForever(LSignalObject& signal) {
    return m_inner.WaitSignalForever(signal);
}

LResult LSubTaskContext::WaitPollSetForever(LPollSet& set) {
    return m_inner.WaitPollSetForever(set);
}

void LSubTaskContext::ReportMessage(const char* text) {
    m_inner.ReportMessage(text);
}

void LSubTaskContext::SetStatusText(const char* text, int line) {
    m_inner.SetStatusText(text, line + 1);
}

void LSubTaskContext::SetProgress(double fraction) {
    // With start 0.5 and span 0.25, a step at 0.4 reports 0.5 + 0.4 × 0.25 = 0.6 to the job.
    m_inner.SetProgress(m_start + fraction * m_span);
}

// The busy-state notifications stop here and do not reach the job's context.
void LSubTaskContext::NotifyCode4() {}
void LSubTaskContext::NotifyCode5() {}
