/*
 * Runs and stops threads and records their names for crash reports. An LThread is its own task
 * context. A stop request sets an atomic flag and a signal object together: IsCancelled reads the
 * flag, and the waits poll the signal's descriptor alongside what they wait for. Start and
 * StopAndWait share one lock over the pthread handle. Detached threads sit in an
 * LDetachedThreadList, and each one unlinks and deletes itself under the list's lock unless
 * StopAll has already taken it out. The crash table stores every field in lock-free atomics, so
 * that the readers can run from a signal handler.
 */
#include "foundation/thread.h"

#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/poll_set.h"
#include "foundation/result.h"

// ---- Priorities ----

pid_t LCurrentThreadId() {
    // This returns the kernel's id for the calling thread, which is not the same thing as its
    // pthread_t.
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Returns 0 or the error number from pthread_setschedparam. If a real-time level cannot be set,
// the thread falls back to normal scheduling instead of keeping its old policy.
int LSetThreadPriority(pthread_t thread, int priority) {
    if (priority > kLThreadPriorityNormal) {
        // The time-critical level runs until it blocks (FIFO), the levels in
        // between share their level by turns (RR).
        const int policy = priority == kLThreadPriorityTimeCritical ? SCHED_FIFO : SCHED_RR;
        sched_param param{};
        // The level is clamped into the range the chosen policy accepts.
        param.sched_priority = std::clamp(priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
        if (pthread_setschedparam(thread, policy, &param) == 0) return 0;
    }
    // Normal scheduling takes no level (the kernel refuses anything but 0).
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(thread, SCHED_OTHER, &param);
}

int LQueryThreadPriority(pthread_t thread) {
    int policy = 0;
    sched_param param{};
    // If the scheduling cannot be read, the answer is the worker level. A thread under normal
    // scheduling reports the normal level, whatever its nice value.
    if (pthread_getschedparam(thread, &policy, &param) != 0) return kLThreadPriorityWorker;
    if (policy == SCHED_FIFO || policy == SCHED_RR) return param.sched_priority;
    return kLThreadPriorityNormal;
}

// ---- LThread ----

LThread::LThread() = default;

LThread::LThread(const char* name) {
    // snprintf cuts the name to fit m_name and always terminates it.
    if (name) std::snprintf(m_name, sizeof m_name, "%s", name);
}

LThread::~LThread() {
    // Destroying the object stops the thread and waits for it to end before the members it uses go
    // away.
    StopAndWait();
}

bool LThread::IsCancelled() {
    // Asked in every turn of the workers' loops: a flag, not a poll of the
    // stop descriptor. Both are set together.
    return m_stopRequested.load(std::memory_order_acquire);
}

LResult LThread::Sleep(uint32_t ms) {
    // The stop signal's descriptor is polled for the given time. It becomes ready only on a stop
    // request, and a time-out means the full time has passed.
    return m_stop.Wait(LPollTimeout(ms)) ? kLCancelled : kLDone;
}

LResult LThread::SleepUntil(std::chrono::steady_clock::time_point due) {
    // The steady clock is CLOCK_MONOTONIC, which ppoll's time-out runs on.
    for (;;) {
        // The time left is recomputed on every turn, so interruptions and the nanosleep fallback
        // never stretch the wait past the deadline. A deadline 1.5 s away gives {1, 500000000}.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kLDone;
        const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                               static_cast<long>(left.count() % 1000000000)};
        pollfd entry{m_stop.ReadFd(), POLLIN, 0};
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0) return kLCancelled;
        // A wait that cannot watch the stop descriptor still keeps the time.
        if (ready < 0 && errno != EINTR) nanosleep(&timeout, nullptr);
    }
}

LResult LThread::WaitSignal(LSignalObject& signal, uint32_t ms) {
    // The stop descriptor goes first. When both descriptors are ready, the stop request wins and
    // the answer is cancelled.
    pollfd entries[2] = {{m_stop.ReadFd(), POLLIN, 0}, {signal.ReadFd(), POLLIN, 0}};
    const int ready = LPollRetrying(entries, 2, LPollTimeout(ms));
    if (ready < 0) return LFailErrno("Cannot wait for a signal in the thread", m_name[0] ? m_name : nullptr);
    if (ready == 0) return kLFailed;  // timed out
    return entries[0].revents != 0 ? kLCancelled : kLDone;
}

LResult LThread::WaitPollSet(LPollSet& set, uint32_t ms) {
    // If the set has room, the stop descriptor is added as one more entry. Its index is the set's
    // former count.
    if (set.Count() < LPollSet::kMaxDescriptors) {
        const std::size_t stopIndex = set.Count();
        set.Add(m_stop.ReadFd());
        if (!set.Wait(LPollTimeout(ms))) return kLFailed;
        return set.ReadyEvents(stopIndex) != 0 ? kLCancelled : kLDone;
    }

    // A full set: wait in short turns and look at the stop request between.
    constexpr uint32_t kTurnMs = 50;
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    for (;;) {
        if (IsCancelled()) return kLCancelled;
        uint32_t turn = kTurnMs;
        if (ms != kLNoTimeLimit) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
            if (elapsed >= static_cast<long long>(ms)) return kLFailed;
            turn = static_cast<uint32_t>(std::min<long long>(kTurnMs, static_cast<long long>(ms) - elapsed));
        }
        // A set that became ready still answers cancelled if a stop was requested during the wait.
        if (set.Wait(static_cast<int>(turn))) return IsCancelled() ? kLCancelled : kLDone;
    }
}

void LThread::ClearSignals() {
    // All the stop, start and finish state is reset before each start, so that a run does not see
    // the signals of the run before it.
    m_stopRequested.store(false, std::memory_order_release);
    m_stop.Reset();
    m_finished.Reset();
    m_started.Reset();
}

void* LThread::Entry(void* self) {
    auto* thread = static_cast<LThread*>(self);
    thread->Body();
    // finished is set only after Body has returned. Waiters on it then know Run has ended and
    // running has been cleared.
    thread->m_finished.Set();
    return nullptr;
}

void LThread::Body() {
    // The thread id is stored before started is set. Once Start sees started, SetPriority can tell
    // whether it is running on this thread.
    m_threadId.store(LCurrentThreadId(), std::memory_order_release);
    if (m_name[0]) pthread_setname_np(pthread_self(), m_name);  // diagnostics only; a failure changes nothing
    m_started.Set();
    Run();
    // The id is cleared after Run, so SetPriority no longer treats a later thread that reuses the
    // id as this one.
    m_threadId.store(-1, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
}

LResult LThread::Start(int priority) {
    LLockGuard hold(m_lock);
    if (m_joinable) {
        // A thread that has ended but was never joined is joined here before a new one is created
        // in its place.
        if (m_running.load(std::memory_order_acquire)) return kLDone;  // a running thread is not started twice
        pthread_join(m_handle, nullptr);
        m_joinable = false;
    }
    ClearSignals();
    m_priority.store(priority, std::memory_order_relaxed);
    // running is set before the thread exists. Otherwise a thread that finishes at once could
    // clear it before this store set it back to true.
    m_running.store(true, std::memory_order_release);
    const int error = pthread_create(&m_handle, nullptr, Entry, this);
    if (error != 0) {
        m_running.store(false, std::memory_order_release);
        return LFail("Cannot start the thread", m_name[0] ? m_name : nullptr, error);
    }
    m_joinable = true;
    // The wait watches this object's own stop descriptor, so a stop request during startup makes
    // Start answer cancelled.
    if (WaitSignalForever(m_started) != kLDone) return kLCancelled;
    // The priority is applied only while the thread has not finished yet.
    if (!m_finished.IsSet()) SetPriority(priority);
    return kLDone;
}

void LThread::RequestStop() {
    m_stopRequested.store(true, std::memory_order_release);
    m_stop.Set();
}

// The stop flag and the stop signal are set first, so the thread can leave its waits and loops
// before anyone waits for it.
void LThread::StopAndWait() {
    m_stopRequested.store(true, std::memory_order_release);
    m_stop.Set();
    pthread_t handle{};
    bool join = false;
    {
        LLockGuard hold(m_lock);
        if (m_joinable) {
            handle = m_handle;
            // Clearing m_joinable under the lock makes sure that only one caller joins the handle.
            // The join itself runs outside the lock.
            m_joinable = false;
            join = true;
        }
    }
    if (join) {
        if (pthread_equal(handle, pthread_self())) {
            // The thread is ending itself from inside Run: nobody is left to
            // join it, so let it clean up by itself.
            pthread_detach(handle);
            return;
        }
        pthread_join(handle, nullptr);
        return;
    }
    // A detached thread (or one that never started): its entry sets finished.
    if (m_started.IsSet()) m_finished.Wait(-1);
}

int LThread::SetPriority(int priority) {
    // From the thread itself, the priority is set with pthread_self. Any other caller needs a
    // joinable handle, and gets ESRCH if there is none.
    if (m_threadId.load(std::memory_order_acquire) == LCurrentThreadId())
        return LSetThreadPriority(pthread_self(), priority);
    LLockGuard hold(m_lock);
    if (!m_joinable) return ESRCH;
    return LSetThreadPriority(m_handle, priority);
}

// ---- LDetachedThread ----

int LDetachedThread::StartDetached(LDetachedThreadList& list, int priority) {
    // The list's lock is held until the start is complete: the thread cannot
    // unlink and delete itself before this function is done with it.
    LLockGuard hold(list.m_lock);
    // The owner is stored before the thread is created because DetachedEntry reads it right away.
    m_owner = &list;
    ClearSignals();
    m_priority.store(priority, std::memory_order_relaxed);
    m_running.store(true, std::memory_order_release);

    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (error == 0) error = pthread_create(&m_handle, &attributes, DetachedEntry, this);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        m_running.store(false, std::memory_order_release);
        LFail("Cannot start the thread", m_name[0] ? m_name : nullptr, error);
        return error;
    }
    // m_created tells StopAll that a thread exists whose finished signal it has to wait for before
    // deleting the object.
    m_created = true;

    const int waited = WaitSignalForever(m_started);
    if (waited != kLDone) return waited;
    if (m_finished.IsSet()) return kLCancelled;
    // The thread cannot have ended: it needs the list's lock to do so.
    return LSetThreadPriority(m_handle, priority);
}

void* LDetachedThread::DetachedEntry(void* self) {
    auto* thread = static_cast<LDetachedThread*>(self);
    // The owner is read into a local because the object may be deleted by StopAll once finished is
    // set.
    LDetachedThreadList* owner = thread->m_owner;
    thread->Body();
    bool mine;
    {
        // finished is set under the list's lock, so a StopAll that waited for
        // it and then takes the lock knows this thread is done with its object.
        LLockGuard hold(owner->m_lock);
        thread->m_finished.Set();
        // Remove fails if StopAll has already unlinked the thread. StopAll then deletes it, so the
        // thread does not delete itself.
        mine = owner->Remove(thread);
    }
    if (mine) delete thread;
    return nullptr;
}

// ---- LDetachedThreadList ----

LDetachedThreadList::~LDetachedThreadList() {
    StopAll();
}

int LDetachedThreadList::Add(LDetachedThread* thread, int priority) {
    if (!thread) return EINVAL;
    LLockGuard hold(m_lock);
    // The thread is linked at the head before it starts. The list therefore runs newest first, and
    // a quick thread can already find itself there when it unlinks.
    thread->m_next = m_first;
    m_first = thread;
    return thread->StartDetached(*this, priority);
}

void LDetachedThreadList::RequestStopAll() {
    LLockGuard hold(m_lock);
    for (LDetachedThread* t = m_first; t; t = t->m_next)
        t->RequestStop();
}

void LDetachedThreadList::StopAll() {
    RequestStopAll();
    for (;;) {
        LDetachedThread* thread;
        bool created;
        {
            LLockGuard hold(m_lock);
            thread = m_first;
            if (!thread) return;
            // Each thread is unlinked under the lock. Its own Remove then fails, which leaves the
            // deletion to this loop.
            m_first = thread->m_next;
            thread->m_next = nullptr;
            created = thread->m_created;
        }
        thread->RequestStop();
        if (created) {
            thread->FinishedSignal().Wait(-1);
            // Taking the lock once more waits until the thread has left the locked section where
            // it sets finished. Only then is deleting it allowed.
            LLockGuard hold(m_lock);  // the thread sets finished under this lock
        }
        delete thread;
    }
}

int LDetachedThreadList::Count() {
    LLockGuard hold(m_lock);
    int n = 0;
    for (LDetachedThread* t = m_first; t; t = t->m_next)
        ++n;
    return n;
}

// Threads are offered to giveWay oldest first. With three threads, the indexes are 2, 1 and 0, and
// the walk stops at the first true. Each step walks from the head again, which costs count² steps.
bool LDetachedThreadList::GiveWayOldestFirst(const std::function<bool(LDetachedThread&)>& giveWay) {
    LLockGuard hold(m_lock);
    // The list runs newest first and holds a few threads: walk to each from
    // the far end.
    int count = 0;
    for (LDetachedThread* t = m_first; t; t = t->m_next)
        ++count;
    for (int index = count - 1; index >= 0; --index) {
        LDetachedThread* t = m_first;
        for (int i = 0; i < index; ++i)
            t = t->m_next;
        if (giveWay(*t)) return true;
    }
    return false;
}

bool LDetachedThreadList::Remove(LDetachedThread* thread) {
    LLockGuard hold(m_lock);
    // Walking pointer-to-link lets the head and inner entries be unlinked the same way. A thread
    // not in the list answers false.
    for (LDetachedThread** link = &m_first; *link; link = &(*link)->m_next) {
        if (*link == thread) {
            *link = thread->m_next;
            thread->m_next = nullptr;
            return true;
        }
    }
    return false;
}

// ---- Thread names of crash reports ----

namespace {

struct CrashThreadRow {
    // Besides real ids, the id field takes kLCrashRowFree for a reusable row and kLCrashRowFilling
    // while a row's texts are being written.
    std::atomic<uint32_t> threadId{kLCrashRowFree};
    std::atomic<char> label[kLCrashThreadLabelSize];
    std::atomic<char> name[kLCrashThreadNameLength + 1];
};

CrashThreadRow g_crashRows[kLCrashThreadRows];
// The row count only ever grows. Rows that are freed are reused instead of being removed.
std::atomic<int> g_crashRowCount{0};
std::mutex g_crashTableMutex;
std::atomic<int> g_startupPhase{1};
std::atomic<int> g_lastCommand{0};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free,
              "the crash handler reads the table from a signal handler");

// Copies at most size bytes and pads the rest with zeros, so that no tail of a longer earlier text
// is left behind.
void StoreText(std::atomic<char>* field, int size, const char* text) {
    int i = 0;
    for (; text && text[i] && i < size; ++i)
        field[i].store(text[i], std::memory_order_relaxed);
    for (; i < size; ++i)
        field[i].store(0, std::memory_order_relaxed);
}

void LoadText(const std::atomic<char>* field, int size, char* out) {
    for (int i = 0; i < size; ++i)
        out[i] = field[i].load(std::memory_order_relaxed);
    // out must hold size + 1 bytes, because the terminator goes after the size bytes copied.
    out[size] = 0;
}

// The search is lock-free so that it can be used from a signal handler. It scans only the rows
// published through the count.
CrashThreadRow* FindRow(uint32_t threadId) {
    const int count = g_crashRowCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (g_crashRows[i].threadId.load(std::memory_order_acquire) == threadId) return &g_crashRows[i];
    return nullptr;
}

void CopyRow(const CrashThreadRow& row, uint32_t threadId, LCrashThreadInfo* out) {
    out->threadId = threadId;
    LoadText(row.label, kLCrashThreadLabelSize, out->label);
    LoadText(row.name, kLCrashThreadNameLength, out->name);
}

}  // namespace

void LCrashRegisterThread(const char* name) {
    const auto self = static_cast<uint32_t>(LCurrentThreadId());
    CrashThreadRow* row = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_crashTableMutex);
        // A thread registered twice keeps its one row.
        row = FindRow(self);
        const int count = g_crashRowCount.load(std::memory_order_relaxed);
        for (int i = 0; !row && i < count; ++i)
            if (g_crashRows[i].threadId.load(std::memory_order_relaxed) == kLCrashRowFree) row = &g_crashRows[i];
        if (!row && count < kLCrashThreadRows) {
            row = &g_crashRows[count];
            row->threadId.store(kLCrashRowFilling, std::memory_order_relaxed);
            g_crashRowCount.store(count + 1, std::memory_order_release);
        }
        // If the table is full, the thread is left unregistered without any report.
        if (!row) return;
        row->threadId.store(kLCrashRowFilling, std::memory_order_release);
    }
    char number[kLCrashThreadNameLength + 2];
    if (!name) {
        // Without a name, the last four decimal digits of the thread id are used. Thread 123456 is
        // named "3456".
        std::snprintf(number, sizeof number, "%.4u", self % 10000u);
        name = number;
    }
    StoreText(row->name, kLCrashThreadNameLength + 1, name);
    // The last byte is forced to 0, so a name of kLCrashThreadNameLength + 1 bytes is cut by one
    // byte.
    row->name[kLCrashThreadNameLength].store(0, std::memory_order_relaxed);
    StoreText(row->label, kLCrashThreadLabelSize, nullptr);
    // The real id is stored last, so FindRow matches the row only once its texts are complete.
    row->threadId.store(self, std::memory_order_release);
}

void LCrashUnregisterThread() {
    std::lock_guard<std::mutex> hold(g_crashTableMutex);
    if (CrashThreadRow* row = FindRow(static_cast<uint32_t>(LCurrentThreadId())))
        row->threadId.store(kLCrashRowFree, std::memory_order_release);
}

void LCrashSetThreadName(const char* name) {
    // No mutex is taken: a thread writes only its own row, which it found by its own id.
    if (CrashThreadRow* row = FindRow(static_cast<uint32_t>(LCurrentThreadId()))) {
        StoreText(row->name, kLCrashThreadNameLength + 1, name);
        row->name[kLCrashThreadNameLength].store(0, std::memory_order_relaxed);
    }
}

void LCrashSetThreadLabel(const char* label) {
    if (CrashThreadRow* row = FindRow(static_cast<uint32_t>(LCurrentThreadId())))
        StoreText(row->label, kLCrashThreadLabelSize, label);
}

int LCrashThreadRowCount() {
    return g_crashRowCount.load(std::memory_order_acquire);
}

bool LCrashGetThreadRow(int index, LCrashThreadInfo* out) {
    if (!out || index < 0 || index >= LCrashThreadRowCount()) return false;
    const CrashThreadRow& row = g_crashRows[index];
    // The stored id is copied as it is, so a row can come back marked free or filling.
    CopyRow(row, row.threadId.load(std::memory_order_acquire), out);
    return true;
}

bool LCrashFindThread(uint32_t threadId, LCrashThreadInfo* out) {
    const CrashThreadRow* row = FindRow(threadId);
    if (!row || !out) return false;
    CopyRow(*row, threadId, out);
    return true;
}

uint32_t LCrashMainThreadId() {
    // The main thread's id is the process id.
    return static_cast<uint32_t>(getpid());
}

int LCrashStartupPhase() {
    // The startup phase starts at 1 and the last command at 0. Both are plain atomics that the
    // crash handler can read.
    return g_startupPhase.load(std::memory_order_relaxed);
}

void LCrashSetStartupPhase(int phase) {
    g_startupPhase.store(phase, std::memory_order_relaxed);
}

int LCrashLastCommand() {
    return g_lastCommand.load(std::memory_order_relaxed);
}

void LCrashSetLastCommand(int command) {
    g_lastCommand.store(command, std::memory_order_relaxed);
}
