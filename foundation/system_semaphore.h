// LSystemSemaphore: a lock shared between processes, made of semaphore 0 of a
// System V semaphore set.
//
// The set is taken with SEM_UNDO, so the system gives the lock back when the
// holding process dies, however it dies (kill -9 included). The owner makes
// the set (Open with create), takes and releases the lock, and removes the set
// when no process needs it any more. Calls block the calling thread; they are
// for worker threads and start-up code, not for the main thread's event loop.
#pragma once

#include <sys/types.h>

class LSystemSemaphore {
public:
    LSystemSemaphore() = default;
    // Does not remove the set: other processes may still use it.
    ~LSystemSemaphore() = default;
    LSystemSemaphore(const LSystemSemaphore&) = delete;
    LSystemSemaphore& operator=(const LSystemSemaphore&) = delete;

    // Opens the set of the key, making it (one semaphore, mode 0600, free)
    // when create is set and it does not exist yet. false when the set cannot
    // be opened; every call that returns false records why
    // (foundation/result.h).
    bool Open(key_t key, bool create);
    // A key from an existing file and a project number (ftok); -1 on failure.
    static key_t KeyForFile(const char* path, int project);

    // Blocks until the lock is held and returns true. Does nothing and
    // returns false when no set is open or the system refuses (the set was
    // removed, say).
    bool Lock();
    // Takes the lock only when it is free at once.
    bool TryLock();
    // Gives the lock back (only after a successful Lock or TryLock).
    bool Unlock();
    // Removes the set from the system (the owner, when no process needs it).
    bool Remove();

    int SetId() const { return m_setId; }

private:
    bool Operate(short delta, short flags, const char* what);

    int m_setId = -1;
};
