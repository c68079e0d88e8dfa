/*
 * Hashes the lock name plus the user's id into a System V key, and holds that semaphore from
 * construction to destruction.
 */
#include "install/component_lock.h"

#include <unistd.h>

#include <cstdint>
#include <string>

key_t LComponentLockKey(const char* text) {
    uint32_t h = 11223;
    for (const char* p = text; *p; ++p)
        h = h * 32u + static_cast<unsigned char>(*p);
    return static_cast<key_t>(h);
}

key_t LComponentLockKeyForUser() {
    const std::string name = std::string(kLComponentLockName) + "." + std::to_string(::getuid());
    return LComponentLockKey(name.c_str());
}

LComponentLock::LComponentLock(bool wait) {
    m_held = m_semaphore.Open(LComponentLockKeyForUser(), true) && (wait ? m_semaphore.Lock() : m_semaphore.TryLock());
}

LComponentLock::~LComponentLock() {
    if (m_held) m_semaphore.Unlock();
}
