/*
 * Implements a recursive mutex over a pthread mutex, and a singly linked first-in first-out queue
 * of three-word records guarded by a std::mutex. Push links a node at the tail under the lock; Pop
 * unlinks the head under the lock, then reads and frees it after releasing it.
 */
#include "foundation/lock_object.h"

#include <new>

LLockObject::LLockObject() {
    pthread_mutexattr_t attributes;
    bool made = false;
    if (pthread_mutexattr_init(&attributes) == 0) {
        made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutex_init(&m_mutex, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    // When any setup step failed, the mutex is set from the static recursive initializer instead.
    if (!made) {
        // glibc's static form needs no resources, so the lock is always usable.
        pthread_mutex_t fallback = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        m_mutex = fallback;
    }
}

LLockObject::~LLockObject() {
    pthread_mutex_destroy(&m_mutex);
}

void LLockObject::Lock() {
    pthread_mutex_lock(&m_mutex);
}

void LLockObject::Unlock() {
    pthread_mutex_unlock(&m_mutex);
}

bool LLockObject::TryLock() {
    return pthread_mutex_trylock(&m_mutex) == 0;
}

LLockedQueue::~LLockedQueue() {
    while (m_head) {
        Node* next = m_head->next;
        delete m_head;
        m_head = next;
    }
}

bool LLockedQueue::Push(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // Allocated before locking, so the lock covers only the linking; nothrow turns an allocation
    // failure into false.
    Node* node = new (std::nothrow) Node{nullptr, {a, b, c}};
    if (!node) return false;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    return true;
}

bool LLockedQueue::Pop(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c) {
    Node* node;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        node = m_head;
        if (!node) return false;
        m_head = node->next;
        // Emptying the queue clears the tail too, so the next Push sets the head.
        if (!m_head) m_tail = nullptr;
    }
    // The node is unlinked, so it is read and freed outside the lock.
    a = node->words[0];
    b = node->words[1];
    c = node->words[2];
    delete node;
    return true;
}

bool LLockedQueue::IsEmpty() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_head == nullptr;
}
