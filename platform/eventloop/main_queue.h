// The main thread's task queue: how work from any thread reaches the main
// thread, the stand-in for the main dispatch queue and for performing a
// selector on the main thread.
//
// Tasks run on the main thread one after the other in the order they were
// queued (one queue for every poster, so each poster's tasks keep their
// order). The queue is drained by Qt's event loop on the main thread (a
// socket notifier on an eventfd) and by the program's own run-loop waits; a
// nested event loop inside a task keeps draining the tasks behind it.
//
// Posting never touches Qt: a task crosses threads under our own mutex and the
// wake-up is one eventfd write, so ThreadSanitizer sees every hand-over.
// Threads that must never block or allocate (the render and capture threads)
// raise a MainSignal instead: no lock, no memory, the signal object itself is
// the queue's entry. Signals and tasks run in the order they were queued.
// The queue attaches itself to the Qt application when that is made; without
// one, posted tasks wait in the queue and waiting posts fail at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vd::eventloop {

using MainTask = std::function<void()>;

// A wake-up of the main thread for a waiting object. Raised again while it
// waits, it stays one entry at its first place in the queue: Fire runs once
// for all the raises before it (the object counts them itself when it needs
// to). From the moment Fire is called a new raise queues it again.
class MainSignal {
public:
    MainSignal() = default;
    MainSignal(const MainSignal&) = delete;
    MainSignal& operator=(const MainSignal&) = delete;

    // Main thread.
    virtual void Fire() = 0;

protected:
    virtual ~MainSignal() = default;

private:
    friend struct MainSignalAccess;
    std::atomic<bool> m_raised{false};
    // Set by the raise that queued it, read by the main thread that takes it.
    MainSignal* m_next = nullptr;
    std::uint64_t m_order = 0;
    // The queue's hold on the object while it waits.
    std::shared_ptr<MainSignal> m_keep;
};

// Queues the signal for the main thread; any thread, lock-free, allocates
// nothing. false when it was waiting already (its coming Fire covers this
// raise too). Without a Qt application it waits in the queue.
bool RaiseOnMainThread(const std::shared_ptr<MainSignal>& signal);

// Queues the task for the main thread and returns at once, also on the main
// thread itself. false only when the task could not be queued (no memory).
bool PostToMainThread(MainTask task);

// Runs the task on the main thread and returns when it has run: at once on
// the main thread, else queued behind everything posted before. false when it
// could not run: there is no Qt application (no event loop will ever drain
// the queue), or the application ended while the task was waiting.
bool RunOnMainThreadAndWait(MainTask task);

// Main thread: runs the tasks queued before the call, in order (tasks posted
// while they run wait for the next turn of the event loop); returns how many
// ran. Does nothing elsewhere.
int RunMainThreadTasks();

// True when a Qt application exists and the queue is attached to its loop.
bool MainQueueAttached();

// The descriptor that is readable while tasks are queued (for waits that
// poll without Qt).
int MainQueueWakeDescriptor();

}  // namespace vd::eventloop
