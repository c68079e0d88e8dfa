#include "foundation/lock_object.h"

#include <new>

LLockObject::LLockObject()
{
    pthread_mutexattr_t attributes;
    bool made = false;
    if (pthread_mutexattr_init(&attributes) == 0) {
        made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutex_init(&mutex_, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (!made) {
        // glibc's static form needs no resources, so the lock is always usable.
        pthread_mutex_t fallback = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        mutex_ = fallback;
    }
}

LLockObject::~LLockObject()
{
    pthread_mutex_destroy(&mutex_);
}

void LLockObject::Lock()
{
    pthread_mutex_lock(&mutex_);
}

void LLockObject::Unlock()
{
    pthread_mutex_unlock(&mutex_);
}

bool LLockObject::TryLock()
{
    return pthread_mutex_trylock(&mutex_) == 0;
}

LLockedQueue::~LLockedQueue()
{
    while (head_) {
        Node* next = head_->next;
        delete head_;
        head_ = next;
    }
}

bool LLockedQueue::Push(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    Node* node = new (std::nothrow) Node{nullptr, {a, b, c}};
    if (!node)
        return false;
    std::lock_guard<std::mutex> hold(mutex_);
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    return true;
}

bool LLockedQueue::Pop(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c)
{
    Node* node;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        node = head_;
        if (!node)
            return false;
        head_ = node->next;
        if (!head_)
            tail_ = nullptr;
    }
    a = node->words[0];
    b = node->words[1];
    c = node->words[2];
    delete node;
    return true;
}

bool LLockedQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return head_ == nullptr;
}
