/*
 * Waits on the main thread. Each wait alternates one run-loop turn plus an event pump (Turn) with
 * checks of its descriptor, its condition and a steady-clock deadline. When the window layer's
 * pump service is installed it does the pumping; otherwise pending events go straight to the event
 * loop. Off the main thread every wait returns "timed out" at once.
 */
#include "foundation/run_loop_wait.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "foundation/main_thread_handoff.h"
#include "foundation/poll_set.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "platform/eventloop/run_loop.h"

namespace {

// Release on store and acquire on load, so the main thread sees a fully built service.
std::atomic<LEventPumpService*> g_pumpService{nullptr};

// A wait looks at its condition at least this often, so a condition that
// another thread changes without any event is still seen.
constexpr std::uint32_t kLongestTurnMs = 1000;

// Elapsed time of one wait on the monotonic clock (a wall-clock jump must not
// end or stretch a wait).
class WaitClock {
public:
    WaitClock()
        : m_start(std::chrono::steady_clock::now()) {}
    std::uint64_t ElapsedMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
    }
    // The length of the next turn: what is left of a timed wait, else the cap.
    int TurnMs(bool timed, std::uint32_t ms) const {
        if (!timed) return static_cast<int>(kLongestTurnMs);
        std::uint64_t elapsed = ElapsedMs();
        // With ms = 2500 and 1800 elapsed, the turn is 700; with 600 elapsed it is min(1900, 1000)
        // = 1000. An untimed wait always turns for 1000.
        return elapsed >= ms ? 0 : static_cast<int>(std::min<std::uint64_t>(ms - elapsed, kLongestTurnMs));
    }
    // An untimed wait never expires.
    bool Expired(bool timed, std::uint32_t ms) const { return timed && ElapsedMs() >= ms; }

private:
    std::chrono::steady_clock::time_point m_start;
};

bool Holds(const LWaitCondition& condition) {
    // An empty std::function counts as "not yet" instead of being called.
    return condition && condition();
}

bool Readable(int fd) {
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // A zero timeout only looks at the descriptor's state now and never blocks.
    return LPollRetrying(&entry, 1, 0) > 0;
}

bool WindowClosed(const LWindowHandle* window) {
    // A null window counts as closed.
    return !window || !window->IsOpen();
}

LWaitCondition ClosedCondition(const LWindowHandle* window) {
    // The lambda holds the raw pointer, so the window handle must stay valid for the whole wait.
    return [window] { return WindowClosed(window); };
}

// One turn of the loop and one pump.
void Turn(int ms, const int* fds, std::size_t count) {
    // The given descriptors are passed to the turn so that input on them ends it early.
    vd::eventloop::RunLoopTurn(ms, fds, count);
    LPumpPendingEvents();
}

}  // namespace

void LInstallEventPumpService(LEventPumpService* service) {
    g_pumpService.store(service, std::memory_order_release);
}

bool LModalSessionStep() {
    if (!LIsMainThread()) return false;
    LEventPumpService* service = g_pumpService.load(std::memory_order_acquire);
    return service && service->ModalSessionStep();
}

void LPumpPendingEvents() {
    if (!LIsMainThread()) return;
    // A running modal session takes this pump in place of the ordinary dispatch.
    if (LModalSessionStep()) return;
    if (LEventPumpService* service = g_pumpService.load(std::memory_order_acquire))
        service->PumpPendingEvents();
    else
        vd::eventloop::ProcessPendingEvents();
}

int LRunLoopWait(const LWaitCondition& condition, bool timed, std::uint32_t ms) {
    if (!LIsMainThread()) return kRunLoopWaitTimedOut;
    // A condition that already holds ends the wait before any turn runs.
    if (Holds(condition)) return kRunLoopWaitCondition;
    WaitClock clock;
    for (;;) {
        Turn(clock.TurnMs(timed, ms), nullptr, 0);
        // Expiry is checked before the condition, so when both happen in the same turn the result
        // is 2.
        if (clock.Expired(timed, ms)) return kRunLoopWaitTimedOut;
        if (Holds(condition)) return kRunLoopWaitCondition;
    }
}

int LWaitForSocketReadable(int fd, const LWaitCondition& condition, bool timed, std::uint32_t ms) {
    if (!LIsMainThread()) return kRunLoopWaitTimedOut;
    // The watch is registered for the whole wait and goes away on return.
    vd::eventloop::SocketWatch watch(fd);
    if (Holds(condition)) return kRunLoopWaitCondition;
    WaitClock clock;
    for (;;) {
        // Readiness is checked ahead of the turn and the condition, so a readable descriptor wins
        // over a condition that also holds.
        if (Readable(fd)) return kRunLoopWaitReady;
        Turn(clock.TurnMs(timed, ms), &fd, 1);
        if (clock.Expired(timed, ms)) return kRunLoopWaitTimedOut;
        if (Holds(condition)) return kRunLoopWaitCondition;
    }
}

int LWaitForAnySocketReadable(LPollSet& set, const LWaitCondition& condition, bool timed, std::uint32_t ms) {
    if (!LIsMainThread()) return kRunLoopWaitTimedOut;
    std::vector<int> fds;
    for (std::size_t i = 0; i < set.Count(); ++i)
        fds.push_back(set.Descriptor(i));
    // One watch per descriptor, even when the set names one twice.
    std::vector<int> distinct = fds;
    std::sort(distinct.begin(), distinct.end());
    // For a set naming descriptors 5, 7 and 5, watches are made for 5 and 7 only, while fds keeps
    // all three for the turns.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::unique_ptr<vd::eventloop::SocketWatch>> watches;
    for (int fd : distinct)
        watches.push_back(std::make_unique<vd::eventloop::SocketWatch>(fd));

    WaitClock clock;
    for (;;) {
        // Unlike the single-socket wait, the condition is checked before readiness on every round.
        if (Holds(condition)) return kRunLoopWaitCondition;
        if (set.Poll()) return kRunLoopWaitReady;
        Turn(clock.TurnMs(timed, ms), fds.data(), fds.size());
        if (clock.Expired(timed, ms)) return kRunLoopWaitTimedOut;
    }
}

bool LPumpEventsAndTestWindowClosed(const LWindowHandle* window) {
    LPumpPendingEvents();
    return WindowClosed(window);
}

int LWaitForWindowClose(const LWindowHandle* window, std::uint32_t ms) {
    return LRunLoopWait(ClosedCondition(window), true, ms);
}

int LWaitForCondition(const LWaitCondition& condition, std::uint32_t ms) {
    return LRunLoopWait(condition, true, ms);
}

int LWaitForWindowCloseOrSocket(const LWindowHandle* window, const LSignalObject& signal, std::uint32_t ms) {
    // A signal shows up as the signal's read descriptor polling readable.
    return LWaitForSocketReadable(signal.ReadFd(), ClosedCondition(window), true, ms);
}

int LWaitForWindowCloseOrSockets(const LWindowHandle* window, LPollSet& set, std::uint32_t ms) {
    return LWaitForAnySocketReadable(set, ClosedCondition(window), true, ms);
}

bool LWaitForWindowCloseTimeout(const LWindowHandle* window, std::uint32_t ms) {
    // A wait that runs out means the window stayed open; any earlier end means it closed.
    return LRunLoopWait(ClosedCondition(window), true, ms) == kRunLoopWaitTimedOut;
}

void LEventQueueProcessTimer::AwakeRunLoop() {
    static std::atomic<bool> awakeInProgress{false};
    // The flag folds repeated calls into one timer; calls made before it fires are dropped.
    if (awakeInProgress.exchange(true)) return;
    // Clearing the flag one second later lets the next call arm a new timer, and the timer firing
    // wakes the loop. A call from another thread posts the scheduling to the main thread.
    auto schedule = [] { vd::eventloop::RunOnMainThreadAfter(1000, [] { awakeInProgress.store(false); }); };
    if (LIsMainThread())
        schedule();
    else
        vd::eventloop::PostToMainThread(schedule);
}
