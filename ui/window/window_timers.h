// LTimerOwner: one-shot main-loop timers by integer id for a window (display
// refresh, recorder polling, blinking, delayed actions). OnTimer (id) runs on
// the main thread; a timer fires once and the owner arms it again from
// OnTimer for a repeating tick.
//
// SetTimer and KillTimer may be called from any thread; the timers
// themselves are Qt timers of the main thread, armed there (at once on the
// main thread, through the main queue from elsewhere, counting from the
// moment of the call). SetTimer on an armed id moves its fire time. A timer
// killed, or set again, before its callback ran never calls OnTimer for the
// earlier arming. The owner is destroyed on the main thread, as a part of
// its window; after that no OnTimer reaches it.
#pragma once

#include <memory>

class LTimerOwnerState;

class LTimerOwner {
public:
    LTimerOwner();
    virtual ~LTimerOwner();
    LTimerOwner(const LTimerOwner&) = delete;
    LTimerOwner& operator=(const LTimerOwner&) = delete;

    // The object this owner part belongs to (its window, for OnTimer).
    void SetOwner(void* owner) { m_owner = owner; }
    void* Owner() const { return m_owner; }

    // Ids below 0 are ignored.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    void KillAllTimers();

    virtual void OnTimer(int id) = 0;

private:
    std::shared_ptr<LTimerOwnerState> m_state;
    void* m_owner = nullptr;
};
