/*
 * Each turn takes one of two paths. With a Qt application, Qt's processEvents does the waiting and
 * the main task queue is drained afterwards. Without one, a turn polls the queue's wake descriptor
 * and the watched descriptors. Calls from any thread other than the main thread return at once,
 * except RunOnMainThreadAfter, which then posts the task to the main queue.
 */
#include "platform/eventloop/run_loop.h"

#include <poll.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <vector>

#include "platform/eventloop/main_thread.h"

namespace vd::eventloop {

void RunLoopTurn(int ms, const int* watched, std::size_t watchedCount) {
    if (!IsMainThread()) return;
    if (QCoreApplication::instance()) {
        MainQueueAttached();  // make sure the task queue wakes this loop
        if (ms == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } else {
            // The timer has no handler: its expiry is just an event that ends WaitForMoreEvents
            // after ms. With ms < 0 it never starts, so the wait has no limit.
            QTimer turnEnd;
            turnEnd.setSingleShot(true);
            if (ms > 0) turnEnd.start(ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        RunMainThreadTasks();
        return;
    }
    // The queue's wake descriptor goes first, so queued tasks end the wait even when no
    // descriptors are watched.
    std::vector<pollfd> entries;
    entries.push_back(pollfd{MainQueueWakeDescriptor(), POLLIN, 0});
    for (std::size_t i = 0; i < watchedCount; ++i)
        entries.push_back(pollfd{watched[i], POLLIN, 0});
    // A signal that interrupts the wait restarts it; a timeout or any other error simply ends the
    // turn.
    while (poll(entries.data(), entries.size(), ms) < 0 && errno == EINTR) {}
    RunMainThreadTasks();
}

void ProcessPendingEvents() {
    if (!IsMainThread()) return;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    RunMainThreadTasks();
}

SocketWatch::SocketWatch(int fd) {
    if (fd >= 0 && QCoreApplication::instance() && IsMainThread())
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
}

SocketWatch::~SocketWatch() = default;

void RunOnMainThreadAfter(int ms, MainTask task) {
    if (QCoreApplication::instance() && IsMainThread()) {
        QTimer::singleShot(ms < 0 ? 0 : ms, QCoreApplication::instance(), std::move(task));
        return;
    }
    PostToMainThread(std::move(task));
}

}  // namespace vd::eventloop
