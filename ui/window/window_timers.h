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

#include <atomic>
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

// LTimerCallBack<T>: the one repeating main-loop timer an object keeps (the
// free-disk-space check of the main window, say). The owner arms it with a
// member function of its own; the callback runs on the main thread, first
// after firstMs and then every intervalMs (0: once). Disarm stops it, and
// destroying the holder (with or before its owner, on the main thread)
// removes the timer, so the callback never runs after the holder is gone.
template <class T> class LTimerCallBack : private LTimerOwner {
public:
    using Callback = void (T::*)();

    LTimerCallBack(T* owner, Callback callback)
        : m_owner(owner),
          m_callback(callback) {}
    ~LTimerCallBack() override { Disarm(); }

    void Arm(int firstMs, int intervalMs) {
        m_intervalMs.store(intervalMs > 0 ? intervalMs : 0);
        m_armed.store(true);
        SetTimer(0, firstMs);
    }
    void Disarm() {
        m_armed.store(false);
        KillTimer(0);
    }
    bool IsArmed() const { return m_armed.load(); }

private:
    void OnTimer(int) override {
        const int interval = m_intervalMs.load();
        if (interval > 0)
            SetTimer(0, interval);
        else
            m_armed.store(false);
        if (m_owner && m_callback) (m_owner->*m_callback)();
    }

    T* m_owner;
    Callback m_callback;
    std::atomic<int> m_intervalMs{0};
    std::atomic<bool> m_armed{false};
};
