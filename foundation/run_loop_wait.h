// Run-loop waits: how code on the main thread waits for a socket, a signal, a
// condition or a window to close without freezing the windows.
//
// Each wait runs the main event loop in turns (until one source fires or the
// turn's time ends), then pumps pending events, then re-checks. While a modal
// window is up, input meant for other windows is dropped: the window layer
// installs an LEventPumpService that knows windows and modality; without it
// the pump just dispatches pending events.
//
// Main thread only (elsewhere every wait returns "timed out" at once). Results:
// 0 the awaited descriptor is readable, 1 the condition holds, 2 time ran out.
// A socket wait must not be used for a descriptor that another event-loop
// watch already serves.
#pragma once

#include <cstdint>
#include <functional>

class LPollSet;
class LSignalObject;
class LWindowHandle;

constexpr int kRunLoopWaitReady = 0;
constexpr int kRunLoopWaitCondition = 1;
constexpr int kRunLoopWaitTimedOut = 2;

// True when the wait is over.
using LWaitCondition = std::function<bool()>;

// What the window layer lends the waits (installed at its start-up).
class LEventPumpService {
public:
    // One step of the current modal session; false when none runs.
    virtual bool ModalSessionStep() = 0;
    // Dispatches every pending event, dropping input aimed at windows that a
    // modal window blocks.
    virtual void PumpPendingEvents() = 0;

protected:
    ~LEventPumpService() = default;
};

// Installs (or with null removes) the window layer's service.
void LInstallEventPumpService(LEventPumpService* service);

bool LModalSessionStep();
// A modal-session step when one runs, else every pending event.
void LPumpPendingEvents();

// 1 when the condition holds (checked first, then after every turn), 2 when
// timed and ms passed. The condition is re-checked at least once a second.
int LRunLoopWait(const LWaitCondition& condition, bool timed, std::uint32_t ms);
// 0 when the descriptor polls readable, else as LRunLoopWait.
int LWaitForSocketReadable(int fd, const LWaitCondition& condition, bool timed, std::uint32_t ms);
// 0 when any descriptor of the set polls readable, else as LRunLoopWait.
int LWaitForAnySocketReadable(LPollSet& set, const LWaitCondition& condition, bool timed, std::uint32_t ms);

// Window waits: a window counts as closed when it is not open (no root view,
// root view out of its window, or closing).
bool LPumpEventsAndTestWindowClosed(const LWindowHandle* window);
// 1 closed, 2 time-out.
int LWaitForWindowClose(const LWindowHandle* window, std::uint32_t ms);
// 1 the condition holds, 2 time-out.
int LWaitForCondition(const LWaitCondition& condition, std::uint32_t ms);
// 0 signalled, 1 closed, 2 time-out.
int LWaitForWindowCloseOrSocket(const LWindowHandle* window, const LSignalObject& signal, std::uint32_t ms);
// 0 a descriptor is readable, 1 closed, 2 time-out.
int LWaitForWindowCloseOrSockets(const LWindowHandle* window, LPollSet& set, std::uint32_t ms);
// true when the time passed with the window still open, false when it closed.
bool LWaitForWindowCloseTimeout(const LWindowHandle* window, std::uint32_t ms);

// Makes sure the main event loop wakes within a second (for waits whose
// condition changes without any event). Any thread.
class LEventQueueProcessTimer {
public:
    static void AwakeRunLoop();
};
