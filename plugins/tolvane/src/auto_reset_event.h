// An auto-reset event: Set wakes one Wait (or the next one to come); sets before a wait count as one.
#pragma once

#include <condition_variable>
#include <mutex>

class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Signalled = true;
        }
        m_Changed.notify_one();
    }
    // Returns once the event is set, consuming the set state.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait(lock, [this] { return m_Signalled; });
        m_Signalled = false;
    }
    // Consumes the set state without waiting; false when the event was not set.
    bool TryWait() {
        std::lock_guard<std::mutex> lock(m_Lock);
        const bool was = m_Signalled;
        m_Signalled = false;
        return was;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Signalled = false;
};
