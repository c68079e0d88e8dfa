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
};

void Complete(const std::shared_ptr<Completion>& completion, int state) {
    if (!completion) return;
    std::lock_guard<std::mutex> hold(completion->mutex);
    completion->state = state;
    completion->changed.notify_all();
}

class Queue {
public:
    Queue() { m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

    // The eventfd is readable exactly while items wait (or a moment longer),
    // so any loop that watches it (a nested one included) keeps draining.
    // m_woken, under m_mutex, says a wake-up is written or about to be and not
    // yet read back, so a drain that finds it clear (the loop drains once per
    // notifier and once per turn) costs no system call. The poster writes the
    // wake-up after letting the mutex go: written under it, the woken main
    // thread would often find the mutex still held and sleep once more on it.
    //
    // Caller holds m_mutex: true when the caller owes the write (SendWake).
    bool ArmWakeLocked() {
        if (m_wakeFd < 0 || m_woken) return false;
        m_woken = true;
        return true;
    }
    void SendWake() {
        const std::uint64_t one = 1;
        while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }
    // Caller holds m_mutex. A wake-up armed but not written yet stays armed:
    // it is read back on the turn its write brings.
    void ClearWakeLocked() {
        if (m_wakeFd < 0 || !m_woken) return;
        std::uint64_t value;
        ssize_t n;
        while ((n = read(m_wakeFd, &value, sizeof value)) < 0 && errno == EINTR) {}
        if (n < 0 && errno == EAGAIN) return;
        m_woken = false;
    }

    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_attached = false;
    bool m_woken = false;
    int m_wakeFd = -1;
};

Queue& TheQueue() {
    // Never destroyed: workers may still post while the process exits.
    static Queue* queue = new Queue;
    return *queue;
}

void DropAll() {
    Queue& queue = TheQueue();
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> hold(queue.m_mutex);
        queue.m_attached = false;
        dropped.swap(queue.m_items);
        queue.ClearWakeLocked();
    }
    for (Item& item : dropped)
        Complete(item.completion, 2);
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
        const bool wasEmpty = queue.m_items.empty();
        queue.m_items.push_back(Item{std::move(task), nullptr});
        if (wasEmpty) wake = queue.ArmWakeLocked();
    }
    if (wake) queue.SendWake();
    return true;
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
        const bool wasEmpty = queue.m_items.empty();
        queue.m_items.push_back(Item{std::move(task), completion});
        if (wasEmpty) wake = queue.ArmWakeLocked();
    }
    if (wake) queue.SendWake();
    std::unique_lock<std::mutex> wait(completion->mutex);
    completion->changed.wait(wait, [&] { return completion->state != 0; });
    return completion->state == 1;
}

namespace {

// Main thread, queue attached.
int RunQueuedTasks() {
    Queue& queue = TheQueue();
    // Only the tasks queued before this call run now: tasks posted while they
    // run wait for the next turn, so a thread that posts without pause cannot
    // keep the main thread here and starve windows and timers.
    bool counted = false;
    size_t budget = 0;
    int ran = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> hold(queue.m_mutex);
            if (!counted) {
                budget = queue.m_items.size();
                counted = true;
            }
            if (queue.m_items.empty()) {
                queue.ClearWakeLocked();
                return ran;
            }
            if (budget == 0) return ran;  // the wake stays set: the loop comes back soon
            --budget;
            item = std::move(queue.m_items.front());
            queue.m_items.pop_front();
        }
        if (item.task) item.task();
        Complete(item.completion, 1);
        ++ran;
    }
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
