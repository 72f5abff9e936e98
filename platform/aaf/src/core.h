// Basics shared by the runtime's units: failures as exceptions inside, result codes at the
// surface, reference counting with the live-object count, and text helpers.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"

namespace cravel::detail {

// Inside the runtime a failed step throws its result; every interface method catches.
struct Failure {
    HRESULT code;
};

[[noreturn]] inline void Fail(HRESULT code) { throw Failure{code}; }

// Fails with the hooked result when this is the call FailNthCall named.
void FailIfHooked(FailingCall call);
// Hands a just-opened file to the editor SetOpenedFileEditor named, if any.
void EditOpenedFile(IAAFFile* file);

inline void Check(HRESULT hr) {
    if (hr < 0) {
        Fail(hr);
    }
}

template <class T>
T* NotNull(T* p) {
    if (p == nullptr) {
        Fail(AAFRESULT_NULL_PARAM);
    }
    return p;
}

// The result for the exception being handled (call only inside a catch block).
HRESULT CurrentExceptionResult() noexcept;

template <class F>
HRESULT Guard(F&& body) noexcept {
    try {
        body();
        return AAFRESULT_SUCCESS;
    } catch (...) {
        return CurrentExceptionResult();
    }
}

void CountBorn() noexcept;
void CountDied() noexcept;

// Base of every runtime object with a count of its own. Objects start with no reference; the
// maker takes the first one.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    uint32_t Retain() noexcept { return m_Count.fetch_add(1) + 1; }
    uint32_t Unretain() noexcept {
        const uint32_t left = m_Count.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    RefCounted() noexcept { CountBorn(); }
    virtual ~RefCounted() { CountDied(); }

private:
    std::atomic<uint32_t> m_Count{0};
};

// Owning pointer over Retain and Unretain (runtime objects and definitions alike).
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(T* p) noexcept : m_Ptr(p) {  // NOLINT: implicit by design
        if (m_Ptr != nullptr) {
            m_Ptr->Retain();
        }
    }
    Ref(const Ref& other) noexcept : Ref(other.m_Ptr) {}
    Ref(Ref&& other) noexcept : m_Ptr(std::exchange(other.m_Ptr, nullptr)) {}
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& other) noexcept {
        Ref copy(other);
        std::swap(m_Ptr, copy.m_Ptr);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        std::swap(m_Ptr, moved.m_Ptr);
        return *this;
    }
    void Reset() noexcept {
        if (T* old = std::exchange(m_Ptr, nullptr)) {
            old->Unretain();
        }
    }
    T* get() const noexcept { return m_Ptr; }
    T* operator->() const noexcept { return m_Ptr; }
    T& operator*() const noexcept { return *m_Ptr; }
    explicit operator bool() const noexcept { return m_Ptr != nullptr; }

private:
    T* m_Ptr = nullptr;
};

// Answers QueryInterface through the object's Face table.
template <class Self>
HRESULT QueryFace(Self* self, REFIID iid, void** out) noexcept {
    if (out == nullptr) {
        return AAFRESULT_NULL_PARAM;
    }
    void* face = self->Face(iid);
    if (face == nullptr) {
        *out = nullptr;
        return AAFRESULT_NOINTERFACE;
    }
    self->Retain();
    *out = face;
    return AAFRESULT_SUCCESS;
}

#define CRAVEL_IUNKNOWN                                                                          \
    HRESULT QueryInterface(REFIID iid, void** out) override { return ::cravel::detail::QueryFace(this, iid, out); } \
    uint32_t AddRef() override { return Retain(); }                                              \
    uint32_t Release() override { return Unretain(); }

// Text: AAF strings are wide characters; sizes are bytes with the terminating zero.
std::wstring WideOrEmpty(aafCharacter_constptr text);
aafUInt32 WideBufLen(const std::wstring& text);
void CopyWide(const std::wstring& text, aafCharacter* buffer, aafUInt32 bufSize);
std::string ToUtf8(const std::wstring& text);

// Time stamps and identifiers of new objects (tests make them fixed).
aafTimeStamp_t NowStamp();
aafUID_t NewUID();

}  // namespace cravel::detail
