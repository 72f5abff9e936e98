// One owning reference to an AAF interface, for the host components that build or read AAF files.
#pragma once

#include "aaf/AAF.h"

namespace lorn {

template <class T>
class Com {
public:
    Com() = default;
    ~Com() { Reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T** Out() {
        Reset();
        return &m_P;
    }
    T* operator->() const { return m_P; }
    T* get() const { return m_P; }
    explicit operator bool() const { return m_P != nullptr; }
    void Reset() {
        if (m_P != nullptr) {
            m_P->Release();
            m_P = nullptr;
        }
    }
    // Gives the reference away.
    T* Detach() {
        T* p = m_P;
        m_P = nullptr;
        return p;
    }
    template <class U>
    bool As(REFIID iid, Com<U>& out) const {
        return m_P != nullptr && m_P->QueryInterface(iid, reinterpret_cast<void**>(out.Out())) >= 0 && out;
    }

private:
    T* m_P = nullptr;
};

}  // namespace lorn
