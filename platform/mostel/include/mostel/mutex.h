// The kit's lock: an ordinary non-recursive mutex, locked and unlocked in pairs within one
// operation.
#pragma once

#include <pthread.h>

class Mutex {
public:
    Mutex();
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();  // true when the lock was taken

    // Holds the lock for a scope.
    class Guard {
    public:
        explicit Guard(Mutex& mutex) : mx_mutex(mutex) { mx_mutex.Lock(); }
        ~Guard() { mx_mutex.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Mutex& mx_mutex;
    };

private:
    pthread_mutex_t mx_mutex;
};
