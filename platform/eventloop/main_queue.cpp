#include "platform/eventloop/main_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "platform/eventloop/main_thread.h"

namespace vd::eventloop {
namespace {

// A waiting poster sleeps on this until the main thread has run its task or
// dropped it.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    int state = 0;  // 0 waiting, 1 ran, 2 dropped
};

struct Item {
    MainTask task;
    std::shared_ptr<Completion> completion;
    std::uint64_t order = 0;
};

// The place of everything queued, tasks and signals alike.
std::atomic<std::uint64_t> g_order{0};

void Complete(const std::shared_ptr<Completion>& completion, int state) {
    if (!completion) return;
    std::lock_guard<std::mutex> hold(completion->mutex);
    completion->state = state;
    completion->changed.notify_all();
}

class Queue {
public:
    Queue() { m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

    // The eventfd is readable while items wait (or a moment longer), so any
    // loop that watches it (a nested one included) keeps draining. m_woken
    // says a wake-up is written or about to be and not yet read back, so a
    // drain that finds it clear (the loop drains once per notifier and once
    // per turn) costs no system call. Posters queue first and arm after; a
    // drain clears first and takes after, so whatever a drain does not take
    // was armed after its clearing and brings a wake-up of its own. The
    // poster writes the wake-up after letting the mutex go: written under
    // it, the woken main thread would often find the mutex still held and
    // sleep once more on it.
    //
    // Any thread: true when the caller owes the write (SendWake).
    bool ArmWake() { return m_wakeFd >= 0 && !m_woken.exchange(true); }
    void SendWake() {
        const std::uint64_t one = 1;
        while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }
    // Main thread. A wake-up armed but not written yet stays armed: it is
    // read back on the turn its write brings.
    void ClearWake() {
        if (m_wakeFd < 0 || !m_woken.load()) return;
        std::uint64_t value;
        ssize_t n;
        while ((n = read(m_wakeFd, &value, sizeof value)) < 0 && errno == EINTR) {}
        if (n < 0 && errno == EAGAIN) return;
        m_woken.store(false);
    }

    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_attached = false;
    std::atomic<bool> m_woken{false};
    int m_wakeFd = -1;
    // Raised signals, newest first (pushed by any thread, taken whole by the
    // main thread, so no entry is ever popped under a pusher's feet).
    std::atomic<MainSignal*> m_raised{nullptr};
    // Main thread only: the signals taken, oldest first.
    MainSignal* m_ready = nullptr;
};

Queue& TheQueue() {
    // Never destroyed: workers may still post while the process exits.
    static Queue* queue = new Queue;
    return *queue;
}

}  // namespace

struct MainSignalAccess {
    static void Push(Queue& queue, MainSignal* signal) {
        MainSignal* head = queue.m_raised.load(std::memory_order_relaxed);
        do {
            signal->m_next = head;
        } while (
            !queue.m_raised.compare_exchange_weak(head, signal, std::memory_order_release, std::memory_order_relaxed));
    }
    // Main thread: moves the raised signals to the ready list in their order.
    static void Take(Queue& queue) {
        MainSignal* raised = queue.m_raised.exchange(nullptr, std::memory_order_acquire);
        while (raised) {
            MainSignal* signal = raised;
            raised = raised->m_next;
            MainSignal** at = &queue.m_ready;
            while (*at && (*at)->m_order < signal->m_order)
                at = &(*at)->m_next;
            signal->m_next = *at;
            *at = signal;
        }
    }
    // Main thread: the first ready signal leaves the queue; fired unless dropped.
    static void RunFirst(Queue& queue, bool fire) {
        MainSignal* signal = queue.m_ready;
        queue.m_ready = signal->m_next;
        signal->m_next = nullptr;
        const std::shared_ptr<MainSignal> keep = std::move(signal->m_keep);
        signal->m_raised.store(false, std::memory_order_release);
        if (fire) signal->Fire();
    }
    static std::uint64_t Order(const MainSignal* signal) { return signal->m_order; }
    static bool Raise(const std::shared_ptr<MainSignal>& signal) {
        if (!signal || signal->m_raised.exchange(true, std::memory_order_acq_rel)) return false;
        signal->m_keep = signal;
        signal->m_order = g_order.fetch_add(1, std::memory_order_relaxed);
        Queue& queue = TheQueue();
        Push(queue, signal.get());
        if (queue.ArmWake()) queue.SendWake();
        return true;
    }
};

namespace {

void DropAll() {
    Queue& queue = TheQueue();
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        queue.m_attached = false;
        dropped.swap(queue.m_items);
        queue.ClearWake();
    }
    for (Item& item : dropped)
        Complete(item.completion, 2);
    MainSignalAccess::Take(queue);
    while (queue.m_ready)
        MainSignalAccess::RunFirst(queue, false);
}

int RunQueuedTasks();

// Watches the eventfd. Its wake-ups go straight to the queue: the stock
// notifier emits two signals on each (guarding itself with a tracking
// pointer), work that a wake-up coming ten times a second while something
// plays does not need.
class WakeNotifier : public QSocketNotifier {
public:
    WakeNotifier(int fd, QObject* parent)
        : QSocketNotifier(fd, QSocketNotifier::Read, parent) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::SockAct) return QSocketNotifier::event(event);
        RunQueuedTasks();
        return true;
    }
};

// Lives as a child of the application: made when the application is made,
// gone (and the queue detached) when it is destroyed.
class QueueWatcher : public QObject {
public:
    QueueWatcher(int fd, QObject* parent)
        : QObject(parent),
          m_notifier(fd, this) {}
    ~QueueWatcher() override { DropAll(); }

private:
    WakeNotifier m_notifier;
};

void AttachToApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !IsMainThread()) return;
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        if (queue.m_attached || queue.m_wakeFd < 0) return;
        queue.m_attached = true;
    }
    new QueueWatcher(queue.m_wakeFd, app);
}

void EnsureAttached() {
    if (!IsMainThread() || !QCoreApplication::instance()) return;
    bool attached;
    {
        Queue& queue = TheQueue();
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        attached = queue.m_attached;
    }
    if (!attached) AttachToApplication();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(AttachToApplication)

bool PostToMainThread(MainTask task) {
    Queue& queue = TheQueue();
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        queue.m_items.push_back(Item{std::move(task), nullptr, g_order.fetch_add(1, std::memory_order_relaxed)});
    }
    wake = queue.ArmWake();
    if (wake) queue.SendWake();
    return true;
}

bool RaiseOnMainThread(const std::shared_ptr<MainSignal>& signal) {
    return MainSignalAccess::Raise(signal);
}

bool RunOnMainThreadAndWait(MainTask task) {
    if (IsMainThread()) {
        task();
        return true;
    }
    std::shared_ptr<Completion> completion(new (std::nothrow) Completion);
    if (!completion) return false;
    Queue& queue = TheQueue();
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        if (!queue.m_attached) return false;
        queue.m_items.push_back(Item{std::move(task), completion, g_order.fetch_add(1, std::memory_order_relaxed)});
    }
    wake = queue.ArmWake();
    if (wake) queue.SendWake();
    std::unique_lock<std::mutex> wait(completion->mutex);
    completion->changed.wait(wait, [&] { return completion->state != 0; });
    return completion->state == 1;
}

namespace {

// Main thread, queue attached.
int RunQueuedTasks() {
    Queue& queue = TheQueue();
    // Whatever is queued after this brings a wake-up of its own.
    queue.ClearWake();
    // Only the tasks and signals queued before this call run now: those
    // queued while they run wait for the next turn, so a thread that posts
    // without pause cannot keep the main thread here and starve windows and
    // timers. The tasks are counted before the signals are taken: a signal
    // raised before a counted task (by the same thread, say) is then taken
    // too and runs first. A nested drain (a task's own event loop) takes from
    // the same queue and ready list.
    size_t budget = 0;
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        budget = queue.m_items.size();
    }
    MainSignalAccess::Take(queue);
    int ran = 0;
    for (;;) {
        Item item;
        bool haveTask = false;
        bool stop = false;
        {
            std::lock_guard<std::mutex> hold(queue.m_mutex);
            const bool taskFirst =
                !queue.m_items.empty() &&
                (!queue.m_ready || queue.m_items.front().order < MainSignalAccess::Order(queue.m_ready));
            if (taskFirst && budget == 0) {
                stop = true;
            } else if (taskFirst) {
                --budget;
                item = std::move(queue.m_items.front());
                queue.m_items.pop_front();
                haveTask = true;
            } else if (!queue.m_ready) {
                return ran;
            }
        }
        if (stop) break;
        if (haveTask) {
            if (item.task) item.task();
            Complete(item.completion, 1);
        } else {
            MainSignalAccess::RunFirst(queue, true);
        }
        ++ran;
    }
    // Left for the next turn: the loop comes back soon.
    if (queue.ArmWake()) queue.SendWake();
    return ran;
}

}  // namespace

int RunMainThreadTasks() {
    if (!IsMainThread()) return 0;
    EnsureAttached();
    return RunQueuedTasks();
}

bool MainQueueAttached() {
    EnsureAttached();
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> hold(queue.m_mutex);
    return queue.m_attached;
}

int MainQueueWakeDescriptor() {
    return TheQueue().m_wakeFd;
}

}  // namespace vd::eventloop
