// The host's lock objects (LornCompID_CriticalSection, asked with IID_ILornLock or
// IID_ILornTryLock). A lock may be taken again by the thread that holds it; each Lock needs its
// Unlock. Unlock by a thread that does not hold the lock gives LORN_E_FAIL.
#pragma once

#include "lorn/lorn_unknown.h"

class ILornLock : public ILornUnknown {
public:
    virtual int32_t Lock() = 0;
    virtual int32_t Unlock() = 0;

protected:
    ~ILornLock() = default;
};

class ILornTryLock : public ILornLock {
public:
    // Takes the lock when it is free (or already held by this thread); LORN_E_FAIL when another
    // thread holds it.
    virtual int32_t TryLock() = 0;

protected:
    ~ILornTryLock() = default;
};
