// Turns of the main thread's event loop, for code that must wait on the main
// thread without freezing the windows: the stand-in for running the run loop
// once in the default mode, for socket run-loop sources and for one-shot
// main-thread timers.
//
// Main thread only. With a Qt application the turns run Qt's event loop (so
// timers, posted events, window-system events and the main task queue are
// served); without one a turn polls the main task queue and the given
// descriptors, so the waits still work in a program without windows.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/eventloop/main_queue.h"

class QSocketNotifier;

namespace vd::eventloop {

// Waits until at least one event source fires or ms pass (ms < 0: no limit),
// dispatches what is ready and runs queued main tasks. watched lists the
// descriptors a turn must wake for when there is no Qt application (with one,
// SocketWatch objects make them wake the loop).
void RunLoopTurn(int ms, const int* watched = nullptr, std::size_t watchedCount = 0);

// Dispatches every pending event and queued main task without waiting.
void ProcessPendingEvents();

// While it lives, a readable descriptor wakes the main event loop (a Qt socket
// notifier with no handler). A descriptor must not have two watches.
class SocketWatch {
public:
    explicit SocketWatch(int fd);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Main thread: runs the task once after ms on the main thread (a Qt
// single-shot timer); without a Qt application it is queued as a main task.
void RunOnMainThreadAfter(int ms, MainTask task);

}  // namespace vd::eventloop
