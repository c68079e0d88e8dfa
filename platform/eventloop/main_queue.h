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
// The queue attaches itself to the Qt application when that is made; without
// one, posted tasks wait in the queue and waiting posts fail at once.
#pragma once

#include <functional>

namespace vd::eventloop {

using MainTask = std::function<void()>;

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
