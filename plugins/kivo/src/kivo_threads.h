// Threads of the one-file sample reader that stop only by interruption: a stop request is seen at
// the thread's interruption points (its condition waits and explicit points), where it unwinds the
// thread with ThreadInterrupted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Vesk::Impl {

struct ThreadInterrupted {};

namespace interruption {

// The stop request of the interruptible thread running the caller (null on other threads).
extern thread_local const std::atomic<bool>* t_Requested;

inline bool Requested() { return t_Requested != nullptr && t_Requested->load(std::memory_order_acquire); }

// Throws ThreadInterrupted when the calling thread has been asked to stop.
inline void Point() {
    if (Requested()) {
        throw ThreadInterrupted{};
    }
}

// Waits on `wake` (its mutex held by `lock`) until `ready()`; an interruption point.
template <class Ready>
void Wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Ready ready) {
    wake.wait(lock, [&] { return Requested() || ready(); });
    Point();
}

}  // namespace interruption

// A thread whose waits all go through one wake-up condition: Interrupt() raises the stop request
// and signals that condition under its mutex, so a waiting thread wakes and unwinds.
class InterruptibleThread {
public:
    InterruptibleThread(std::function<void()> body, std::mutex& wakeMutex, std::condition_variable& wake);
    ~InterruptibleThread();
    InterruptibleThread(const InterruptibleThread&) = delete;
    InterruptibleThread& operator=(const InterruptibleThread&) = delete;

    // Interrupts the thread and joins it.
    void Stop();

private:
    std::atomic<bool> m_Requested{false};
    std::mutex& m_WakeMutex;
    std::condition_variable& m_Wake;
    std::thread m_Thread;
};

}  // namespace Vesk::Impl
