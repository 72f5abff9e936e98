// The host's lock objects: recursive per thread, with a try-lock.
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "components.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_lock.h"
#include "refcounted.h"

namespace lorn {

namespace {

class CriticalSection final : public RefCounted<ILornTryLock> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornLock, id::IID_ILornTryLock);
    }
    int32_t Lock() override {
        std::unique_lock<std::mutex> lock(m_Lock);
        const std::thread::id self = std::this_thread::get_id();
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

}  // namespace

int32_t CreateCriticalSection(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    return HandOut(new (std::nothrow) CriticalSection(), iid, out);
}

}  // namespace lorn
