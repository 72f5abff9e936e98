#include "mostel/mutex.h"

#include <cstdlib>

// pthread failures here are programming errors (unlocking a lock not held, destroying a held
// lock); they abort rather than let state guarded by the lock go unprotected.

Mutex::Mutex() {
    if (pthread_mutex_init(&mx_mutex, nullptr) != 0) std::abort();
}

Mutex::~Mutex() { pthread_mutex_destroy(&mx_mutex); }

void Mutex::Lock() {
    if (pthread_mutex_lock(&mx_mutex) != 0) std::abort();
}

void Mutex::Unlock() {
    if (pthread_mutex_unlock(&mx_mutex) != 0) std::abort();
}

bool Mutex::TryLock() { return pthread_mutex_trylock(&mx_mutex) == 0; }
