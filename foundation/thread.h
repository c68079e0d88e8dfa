// Worker threads, their priorities, and the thread-name table of crash reports.
//
// LThread is the one worker-thread base: a recorder, player, sender or
// listener derives from it and overrides Run. The thread is its own task
// context (foundation/task_context.h): its waits end with "cancelled" (1) as
// soon as a stop is requested, so a Run that waits only through them stops
// promptly. Stopping is cooperative; nothing is ever killed.
//
// Life cycle: Start (any thread but the worker) -> Run on the new thread ->
// Run returns -> Start may run it again (the stop request is cleared) -> the
// object is destroyed. A derived class whose Run touches its own members
// calls StopAndWait() first thing in its destructor: by the time ~LThread
// runs, the derived members are gone. ~LThread stops and waits as well, for
// classes without such members. Never make a thread wait for (block-post to)
// the thread that is stopping it.
//
// LDetachedThread deletes itself when its Run returns; its list
// (LDetachedThreadList) stops and deletes the ones still running.
//
// Priorities are the program's numbers: 91 time-critical audio, 40 the
// recorder's capture loop, 31 the normal level, 20 ordinary workers, 4
// background work. Above 31 a thread asks for real-time scheduling
// (SCHED_FIFO for 91, SCHED_RR otherwise); when the system refuses (no
// CAP_SYS_NICE, RLIMIT_RTPRIO 0) it silently stays under normal scheduling.
// Normal scheduling has no levels on Linux, so 31 and below all mean normal.
// LQueryThreadPriority answers with what the kernel really applied: the
// real-time priority, or 31 under normal scheduling.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/lock_object.h"
#include "foundation/signal_object.h"
#include "foundation/task_context.h"

inline constexpr int kLThreadPriorityTimeCritical = 91;
inline constexpr int kLThreadPriorityNormal = 31;
inline constexpr int kLThreadPriorityWorker = 20;
inline constexpr int kLThreadPriorityBackground = 4;

// Applies a priority to a thread (see above). 0 when a scheduling call
// succeeded (the real-time one, or the fall-back to normal scheduling),
// otherwise the error number of the fall-back call.
int LSetThreadPriority(pthread_t thread, int priority);

// The priority the thread really runs at: its real-time priority under
// SCHED_FIFO or SCHED_RR, kLThreadPriorityNormal under any other policy, and
// kLThreadPriorityWorker when the thread cannot be asked. Threads that are to
// run at their starter's priority pass this value to Start.
int LQueryThreadPriority(pthread_t thread);

// The kernel's id of the calling thread.
pid_t LCurrentThreadId();

class LThread : public LTaskContext {
public:
    LThread();
    // The name is for diagnostics: the running thread carries its first 15
    // characters as its system thread name (ps, top, gdb).
    explicit LThread(const char* name);
    ~LThread() override;

    // Task-context operations. Only the thread itself calls them, except
    // IsCancelled, which any thread may ask.
    bool IsCancelled() override;
    LResult Sleep(uint32_t ms) override;
    // Sleeps until due on the steady clock, to the nanosecond (a sleep in
    // whole milliseconds wakes early or late), or until a stop request: as
    // Sleep, kLCancelled or kLDone. A due time already past returns at once.
    LResult SleepUntil(std::chrono::steady_clock::time_point due);
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override;
    // Waits for the caller's descriptors and the stop request together: the
    // stop descriptor is added to the set (a set is built for one wait), so
    // the set's ready events tell the caller which descriptor woke it. A full
    // set (256) cannot take it; the wait then checks for a stop every 50 ms.
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override;

    // Starts Run on a new thread and waits until it has begun, then applies
    // the priority. A running thread is not started twice (0). 0 started,
    // 1 a stop request ended the wait for the start (no priority applied),
    // 2 the thread could not be made (the next Start tries again).
    LResult Start(int priority);

    // Asks Run to stop; does not wait. The request holds until the next Start.
    void RequestStop();

    // Requests the stop and waits until Run has returned and the thread has
    // ended. Safe to call more than once, and on a thread never started. Not
    // from the thread itself.
    void StopAndWait();

    // Applies a priority to this thread (LSetThreadPriority); the thread
    // itself may call it on itself. Another thread may call it on a running
    // LThread, but only the thread itself on an LDetachedThread (which may
    // end and vanish at any time). Returns as LSetThreadPriority; ESRCH when
    // there is no thread.
    int SetPriority(int priority);

    // True from Start until Run has returned.
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    // The priority last given to Start.
    int Priority() const { return m_priority.load(std::memory_order_relaxed); }
    // The kernel's id of the running thread; -1 when it is not running.
    pid_t ThreadId() const { return m_threadId.load(std::memory_order_acquire); }

    // Set when the stop was requested; other threads may wait on it.
    LSignalObject& StopSignal() { return m_stop; }
    // Set once Run has returned.
    LSignalObject& FinishedSignal() { return m_finished; }
    // Held by Start; subclasses guard their own state with it too.
    LLockObject& Lock() { return m_lock; }

protected:
    // The thread's work.
    virtual void Run() = 0;

private:
    friend class LDetachedThread;

    static void* Entry(void* self);
    // Runs on the new thread: Run framed by the bookkeeping. Returns with
    // finished still clear; the entry sets it.
    void Body();
    // Clears the three signals for a new run.
    void ClearSignals();

    LSignalObject m_stop;
    std::atomic<bool> m_stopRequested{false};  // set with m_stop
    LSignalObject m_finished;
    LSignalObject m_started;
    LLockObject m_lock;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_priority{0};
    std::atomic<pid_t> m_threadId{-1};
    // Written under m_lock, by Start and StopAndWait only.
    pthread_t m_handle{};
    bool m_joinable = false;
    // The kernel's thread name (diagnostics: ps, gdb); at most 15 characters.
    char m_name[16] = {};
};

class LDetachedThreadList;

// A thread that deletes itself when its Run returns. Made with new; its list
// owns it from then on.
class LDetachedThread : public LThread {
public:
    LDetachedThread() = default;
    explicit LDetachedThread(const char* name)
        : LThread(name) {}

    // Starts the thread detached, as a member of list (LDetachedThreadList::Add
    // is the usual way in). 0 started; the error number when the thread could
    // not be made; 1 when it had already finished or a stop request ended the
    // wait for the start; otherwise the result of SetPriority.
    int StartDetached(LDetachedThreadList& list, int priority);

private:
    friend class LDetachedThreadList;
    static void* DetachedEntry(void* self);

    // Under the owner list's lock.
    LDetachedThread* m_next = nullptr;
    LDetachedThreadList* m_owner = nullptr;
    // The thread was made, so its entry will set finished.
    bool m_created = false;
};

// The detached threads of one owner (a listener's connection threads, say).
// Its destructor stops and deletes the threads still in it.
class LDetachedThreadList {
public:
    LDetachedThreadList() = default;
    LDetachedThreadList(const LDetachedThreadList&) = delete;
    LDetachedThreadList& operator=(const LDetachedThreadList&) = delete;
    ~LDetachedThreadList();

    // Puts a new thread (made with new) into the list and starts it at the
    // priority. When it cannot start, it stays in the list until StopAll
    // deletes it. Returns as StartDetached.
    int Add(LDetachedThread* thread, int priority = kLThreadPriorityWorker);

    // Sets the stop request of every thread in the list; does not wait.
    void RequestStopAll();

    // Stops every thread of the list, waits for each to end and deletes it.
    void StopAll();

    // Threads in the list now.
    int Count();

    // Offers the threads to giveWay, oldest first, until one accepts (it
    // asks its thread to stop); true when one did. Runs under the list's
    // lock, so no thread can end and vanish while giveWay looks at it.
    bool GiveWayOldestFirst(const std::function<bool(LDetachedThread&)>& giveWay);

private:
    friend class LDetachedThread;
    // Unlinks the thread; true when it was in the list.
    bool Remove(LDetachedThread* thread);

    LDetachedThread* m_first = nullptr;
    LLockObject m_lock;
};

// ---- Thread names of crash reports ----
//
// A process-wide table of up to 64 rows naming the program's threads, read by
// the crash handler to tell on which thread the program failed. Rows are
// filled under the table's lock; the fields are atomics, so the crash handler
// (a signal handler) reads them without a lock.

inline constexpr int kLCrashThreadRows = 64;
inline constexpr int kLCrashThreadLabelSize = 32;  // characters, no terminator
inline constexpr int kLCrashThreadNameLength = 4;  // characters

// Thread ids in a row: a free row, a row being filled.
inline constexpr uint32_t kLCrashRowFree = 0xFFFFFFFFu;
inline constexpr uint32_t kLCrashRowFilling = 0xFFFFFFFEu;

// Gives the calling thread a row named name (its first 4 characters) or, with
// no name, its thread id modulo 10000 as four digits. Nothing when all 64
// rows are taken.
void LCrashRegisterThread(const char* name);

// Frees the calling thread's row (a thread that ends before the process does).
void LCrashUnregisterThread();

// Renames the calling thread's row (first 4 characters); nothing when it has
// no row. Lock-free.
void LCrashSetThreadName(const char* name);

// Sets the calling thread's label (first 32 characters; what it is doing).
void LCrashSetThreadLabel(const char* label);

struct LCrashThreadInfo {
    uint32_t threadId = kLCrashRowFree;
    char label[kLCrashThreadLabelSize + 1] = {};
    char name[kLCrashThreadNameLength + 1] = {};
};

// Rows in use (free ones among them included).
int LCrashThreadRowCount();

// A copy of one row; false past the rows in use. Async-signal-safe.
bool LCrashGetThreadRow(int index, LCrashThreadInfo* out);

// A copy of the row of the thread with this id; false when it has none.
// Async-signal-safe.
bool LCrashFindThread(uint32_t threadId, LCrashThreadInfo* out);

// The main thread's id, noted at static initialisation.
uint32_t LCrashMainThreadId();

// The start-up phase (starts at 1) and the last command number (starts at
// 0), read by the crash signature; the program's start-up and command
// dispatch advance them.
int LCrashStartupPhase();
void LCrashSetStartupPhase(int phase);
int LCrashLastCommand();
void LCrashSetLastCommand(int command);
