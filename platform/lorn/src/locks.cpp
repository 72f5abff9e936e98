// The host's lock objects: recursive per thread, with a try-lock.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "components.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_lock.h"
#include "refcounted.h"

namespace lorn {

namespace {

// Recursion is counted by hand: m_Lock guards m_Owner and m_Depth and is held only while a call
// runs or checks its wait, whereas a non-zero m_Depth marks the object as held. m_Owner has a
// meaning only then.
class CriticalSection final : public RefCounted<ILornTryLock> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornLock, id::IID_ILornTryLock);
    }
    int32_t Lock() override {
        std::unique_lock<std::mutex> lock(m_Lock);
        const std::thread::id self = std::this_thread::get_id();
        // The owner passes at once, so a second Lock from the same thread raises m_Depth from 1 to
        // 2 and then needs two Unlocks. Other threads sleep until the depth is 0.
        m_Free.wait(lock, [&]() { return m_Depth == 0 || m_Owner == self; });
        m_Owner = self;
        ++m_Depth;
        return LORN_OK;
    }
    int32_t Unlock() override {
        std::unique_lock<std::mutex> lock(m_Lock);
        if (m_Depth == 0 || m_Owner != std::this_thread::get_id()) {
            return LORN_E_FAIL;
        }
        // Only the last matching Unlock frees the object. One wake-up is enough, because just one
        // waiter can take it and the owner itself never waits.
        if (--m_Depth == 0) {
            m_Owner = std::thread::id();
            lock.unlock();
            m_Free.notify_one();
        }
        return LORN_OK;
    }
    int32_t TryLock() override {
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::thread::id self = std::this_thread::get_id();
        if (m_Depth != 0 && m_Owner != self) {
            return LORN_E_FAIL;
        }
        m_Owner = self;
        ++m_Depth;
        return LORN_OK;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Free;
    std::thread::id m_Owner;
    uint32_t m_Depth = 0;
};

// Creations left until the refused one (0: none refused), and the code it is refused with.
std::atomic<uint32_t> g_FailCountdown{0};
std::atomic<int32_t> g_FailResult{LORN_E_FAIL};

// True for the one creation a test asked to refuse.
bool RefuseThisCreation() {
    // A failed exchange reloads left, so concurrent creations each take a count of their own: from
    // 3, two pass and the third, which moves 1 to 0, is refused.
    uint32_t left = g_FailCountdown.load();
    while (left != 0) {
        if (g_FailCountdown.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return false;
}

}  // namespace

void FailCriticalSectionCreation(uint32_t n, int32_t result) {
    // The code goes in before the countdown, so a creation that sees the new count finds its code
    // already there.
    g_FailResult.store(result);
    g_FailCountdown.store(n);
}

int32_t CreateCriticalSection(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    if (RefuseThisCreation()) {
        return g_FailResult.load();
    }
    return HandOut(new (std::nothrow) CriticalSection(), iid, out);
}

}  // namespace lorn
