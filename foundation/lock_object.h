// LLockObject: the program's recursive mutex; LLockedQueue: a mutex-guarded
// first-in first-out queue of three-word records.
//
// A thread may lock an LLockObject again while it holds it. LLockGuard holds
// one for a scope; the lower-case lock()/unlock()/try_lock() let the standard
// adaptors (std::unique_lock, std::scoped_lock) take it too.
// LLockedQueue may be pushed and popped from any thread; the caller owns what
// the words point to.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <mutex>

class LLockObject {
public:
    LLockObject();
    ~LLockObject();
    LLockObject(const LLockObject&) = delete;
    LLockObject& operator=(const LLockObject&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    pthread_mutex_t m_mutex;
};

class LLockGuard {
public:
    explicit LLockGuard(LLockObject& lock)
        : m_lock(lock) {
        m_lock.Lock();
    }
    ~LLockGuard() { m_lock.Unlock(); }
    LLockGuard(const LLockGuard&) = delete;
    LLockGuard& operator=(const LLockGuard&) = delete;

private:
    LLockObject& m_lock;
};

class LLockedQueue {
public:
    LLockedQueue() = default;
    // Frees the nodes still queued (not what their words point to).
    ~LLockedQueue();
    LLockedQueue(const LLockedQueue&) = delete;
    LLockedQueue& operator=(const LLockedQueue&) = delete;

    // Appends a record at the tail; false only when no memory was left.
    bool Push(std::uint64_t a, std::uint64_t b, std::uint64_t c);
    // Takes the oldest record into a, b and c and returns true; false with the
    // outputs untouched when the queue is empty.
    bool Pop(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c);
    bool IsEmpty() const;

private:
    struct Node {
        Node* next;
        std::uint64_t words[3];
    };
    mutable std::mutex m_mutex;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};
