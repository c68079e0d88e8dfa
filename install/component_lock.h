// The lock that lets one process at a time download and install components:
// semaphore 0 of a System V set (mode 0600) whose key is the hash of the lock
// name, "." and the user's id, so each user's private components folder has
// its own lock. It is taken with undo, so a process that dies holding it
// gives it back; it is given back by one post and the set is never removed
// while others may wait on it.
//
// Blocking: for worker threads and start-up code. One holder object per
// thread.
#pragma once

#include <sys/types.h>

#include "foundation/system_semaphore.h"

inline constexpr const char* kLComponentLockName = "com.korvanesoftware.LProcessDownloadAndInstallComponent";

// h = 11223, then h = h * 32 + c for each byte of the text (modulo 2^32).
key_t LComponentLockKey(const char* text);
// The key of the lock name followed by "." and the user's id.
key_t LComponentLockKeyForUser();

// Takes the lock on construction (waiting for it, or only when it is free at
// once), gives it back on destruction.
class LComponentLock {
public:
    explicit LComponentLock(bool wait = true);
    ~LComponentLock();
    LComponentLock(const LComponentLock&) = delete;
    LComponentLock& operator=(const LComponentLock&) = delete;

    // False when the lock could not be taken (the constructor's thread has
    // the failure recorded, foundation/result.h).
    bool Held() const { return m_held; }

private:
    LSystemSemaphore m_semaphore;
    bool m_held = false;
};
