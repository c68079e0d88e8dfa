// LThreadNotifyInterface: a worker thread whose progress reports reach a task
// context on the main thread (a progress dialog, a window's status line).
//
// The worker is its own task context (LThread): its waits end on a stop
// request, and its reports (message, status lines 0 and 1, progress, the two
// busy-state notifications) are posted to the main thread
// (LQueuedNotifyDataHandler) and handed there to the listener. Status texts
// travel by copy under a lock, so a fast worker only ever shows its latest
// line. Status lines above 1 are ignored; progress travels in whole percent.
// A message about a dictation may keep something until it is told (the
// addresses a send did not reach): the worker learns when the main thread
// has handled it, and what was kept is let go only once a listener had it.
//
// Threads: the reports are made on the worker thread; SetListener and the
// listener's calls are on the main thread. The owner destroys the object on
// the main thread; the destructor stops the worker, waits for it and drops
// the reports still queued. A derived class whose Run uses its own members
// calls StopAndWait() first in its destructor, as for any LThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "foundation/formatter.h"
#include "foundation/lock_object.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/signal_object.h"
#include "foundation/task_context.h"
#include "foundation/thread.h"

// What a message is about when it is about one dictation: its file number
// (the dictation's identity, whatever its name or folder), its name when the
// message was made (for when it is gone by the time someone reads it), and
// whether the job for it did what it was for (sent it, say).
struct LDictationReport {
    uint32_t fileNumber = 0;
    std::string name;
    bool done = false;
};

// A listener that is told which dictation a message is about. Main thread.
class LDictationReportListener {
public:
    virtual void ReportDictationMessage(const LDictationReport& about, const char* text) = 0;

protected:
    ~LDictationReportListener() = default;
};

class LThreadNotifyInterface : public LThread, public LQueuedNotifyDataHandler {
public:
    // Notification codes on the way to the main thread.
    enum : uint32_t {
        kNotifyMessage = 0,
        kNotifyStatusLine0 = 1,
        kNotifyStatusLine1 = 2,
        kNotifyProgress = 3,
        kNotifyCode4 = 4,
        kNotifyCode5 = 5,
        kNotifyDictationMessage = 6,
    };

    LThreadNotifyInterface();
    ~LThreadNotifyInterface() override;

    // Main thread: the context that receives the reports; null restores the
    // built-in one that drops them. Messages about a dictation go to
    // dictations when given, else to the listener as plain messages. Once a
    // listener has been taken away (a way out), messages still made go to the
    // debug log instead, so that a report nobody can read any more is kept.
    void SetListener(LTaskContext* listener, LDictationReportListener* dictations = nullptr);
    LTaskContext* Listener() const { return m_listener; }

    // Worker side: each posts to the main thread.
    void ReportMessage(const char* text) override;
    void SetStatusText(const char* text, int line) override;
    // The fraction travels as whole percent (0..100; values outside 0..1 are
    // held at the nearer end).
    void SetProgress(double fraction) override;
    void NotifyCode4() override;
    void NotifyCode5() override;
    // A message about one dictation. told (when given) runs on the main
    // thread once a listener that was set has the message, and never when
    // nobody reads it (no listener set, the listener taken away, or the
    // object gone first): what the message tells can be kept until then.
    // Returns the message's ticket for WaitUntilHandled (0: nobody will read
    // it, and told has been dropped).
    uint64_t ReportDictationMessage(const LDictationReport& about, const char* text, std::function<void()> told = {});
    // Worker side: waits until the main thread has handled the message of
    // this ticket (handed it over, or found nobody to read it). False when a
    // stop request ended the wait first.
    bool WaitUntilHandled(uint64_t ticket);

    // Main thread: hands a posted report to the listener.
    void OnNotifyData(uint32_t code, const void* bytes, uint64_t lengthOrInt) override;

private:
    LDefaultTaskContext m_defaultListener;
    LTaskContext* m_listener = &m_defaultListener;
    LDictationReportListener* m_dictationListener = nullptr;
    // A listener was set and then taken away: nobody reads the messages now.
    std::atomic<bool> m_listenerGone{false};
    LLockObject m_statusLock;
    char m_statusLines[2][kLTextBufferSize] = {};
    // Messages about a dictation in the order posted; the last one the main
    // thread handled, and what runs once each is told (under m_toldLock).
    std::atomic<uint64_t> m_lastTicket{0};
    std::atomic<uint64_t> m_handledTicket{0};
    LSignalObject m_handled;
    LLockObject m_toldLock;
    std::map<uint64_t, std::function<void()>> m_told;
};
