// Holds a host try-lock for one scope: never waits, and gives the lock back only if it took it.
#pragma once

#include "lorn/lorn_lock.h"

class LornTryLock {
public:
    // The lock object is borrowed, not owned; it must outlive the holder.
    explicit LornTryLock(ILornTryLock* lock) noexcept : m_Lock(lock) {}
    LornTryLock(const LornTryLock&) = delete;
    LornTryLock& operator=(const LornTryLock&) = delete;
    ~LornTryLock() {
        if (m_Locked) {
            m_Lock->Unlock();
        }
    }

    // Once taken, the lock is not asked again; after a refusal the next call tries again.
    bool TryLock() noexcept {
        if (m_Lock != nullptr && !m_Locked) {
            m_Locked = m_Lock->TryLock() >= 0;
        }
        return m_Locked;
    }

private:
    bool m_Locked = false;
    ILornTryLock* m_Lock;
};
