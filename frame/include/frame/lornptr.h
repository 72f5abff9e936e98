// Owning holders of framework and AAF interface pointers. Access through an empty holder throws
// the int 0x80000005, which the bundle's exported methods turn into their result.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "lorn/lorn_types.h"

// T is any interface with AddRef and Release (framework, AAF, or a bundle's own class).
template <class T>
class LornPtr {
public:
    LornPtr() noexcept = default;
    LornPtr(const LornPtr& other) noexcept : m_Ptr(other.m_Ptr) {
        if (m_Ptr != nullptr) {
            m_Ptr->AddRef();
        }
    }
    LornPtr(LornPtr&& other) noexcept : m_Ptr(std::exchange(other.m_Ptr, nullptr)) {}
    ~LornPtr() {
        if (m_Ptr != nullptr) {
            m_Ptr->Release();
        }
    }

    LornPtr& operator=(const LornPtr& other) noexcept {
        if (this != std::addressof(other)) {
            *this = other.m_Ptr;
        }
        return *this;
    }
    // std::addressof: the holder's own operator& would empty `other`.
    LornPtr& operator=(LornPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            T* old = std::exchange(m_Ptr, std::exchange(other.m_Ptr, nullptr));
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }
    // The new reference is taken before the old one is dropped.
    LornPtr& operator=(T* p) noexcept {
        if (p != m_Ptr) {
            if (p != nullptr) {
                p->AddRef();
            }
            T* old = std::exchange(m_Ptr, p);
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }

    T* operator->() const {
        if (m_Ptr == nullptr) {
            throw static_cast<int>(LORN_E_POINTER);
        }
        return m_Ptr;
    }
    // Hands the pointer and its reference to the caller.
    T* detach() {
        if (m_Ptr == nullptr) {
            throw static_cast<int>(LORN_E_POINTER);
        }
        return std::exchange(m_Ptr, nullptr);
    }

    // Out-argument of a host call that returns an interface with one reference. A pointer held
    // so far is released first, so refilling a holder never leaks.
    T** operator&() noexcept {
        Reset();
        return &m_Ptr;
    }
    void** OutArg() noexcept {
        Reset();
        return reinterpret_cast<void**>(&m_Ptr);
    }

    T* get() const noexcept { return m_Ptr; }
    explicit operator bool() const noexcept { return m_Ptr != nullptr; }
    void Reset() noexcept {
        if (T* old = std::exchange(m_Ptr, nullptr)) {
            old->Release();
        }
    }

private:
    T* m_Ptr = nullptr;
};

// A list of owned interface pointers in insertion order; null elements are kept as they are.
template <class T>
class LornPtrList {
public:
    LornPtrList() = default;
    LornPtrList(const LornPtrList&) = delete;
    LornPtrList& operator=(const LornPtrList&) = delete;
    virtual ~LornPtrList() { clear(); }

    void push_back(T* p) {
        if (p != nullptr) {
            p->AddRef();
        }
        try {
            m_Items.push_back(p);
        } catch (...) {
            if (p != nullptr) {
                p->Release();
            }
            throw;
        }
    }
    void clear() noexcept {
        for (size_t i = 0; i < m_Items.size(); ++i) {
            if (m_Items[i] != nullptr) {
                m_Items[i]->Release();
            }
        }
        m_Items.clear();
    }

    size_t size() const noexcept { return m_Items.size(); }
    bool empty() const noexcept { return m_Items.empty(); }
    T* operator[](size_t index) const { return m_Items[index]; }
    T* at(size_t index) const { return m_Items.at(index); }
    typename std::vector<T*>::const_iterator begin() const noexcept { return m_Items.begin(); }
    typename std::vector<T*>::const_iterator end() const noexcept { return m_Items.end(); }

private:
    std::vector<T*> m_Items;
};
