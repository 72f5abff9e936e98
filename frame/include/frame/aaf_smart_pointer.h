// Owning pointers to AAF interfaces. One reference is owned per non-null pointer; failures are
// thrown as pointers to constant texts ("_rep", "pObj"), which every exported method answers with
// 0x8000FFFF in its catch-all.
#pragma once

#include <utility>

#include "aaf/AAFTypes.h"

// How a pointer takes and gives back its reference.
template <class ReferencedObject>
class AAFCountedReference {
public:
    virtual void acquire(ReferencedObject* pObj) = 0;
    virtual void release(ReferencedObject* pObj) = 0;
    virtual ~AAFCountedReference() = default;
};

class AAFRefCountedCOMReference : public AAFCountedReference<IUnknown> {
public:
    void acquire(IUnknown* pObj) override {
        if (pObj == nullptr) {
            throw "pObj";
        }
        pObj->AddRef();
    }
    void release(IUnknown* pObj) override {
        if (pObj == nullptr) {
            throw "pObj";
        }
        pObj->Release();
    }
};

template <class T, class ReferencePolicy>
class AAFSmartPointerBase : public ReferencePolicy {
public:
    AAFSmartPointerBase() noexcept = default;
    AAFSmartPointerBase(const AAFSmartPointerBase& other) : _rep(other._rep) {
        if (_rep != nullptr) {
            this->acquire(_rep);
        }
    }
    ~AAFSmartPointerBase() override {
        if (_rep != nullptr) {
            ReferencePolicy::release(std::exchange(_rep, nullptr));  // the policy's own, not an override
        }
    }

    AAFSmartPointerBase& operator=(const AAFSmartPointerBase& other) {
        if (this != &other) {
            *this = other._rep;
        }
        return *this;
    }
    // The new reference is taken before the old one is given back.
    AAFSmartPointerBase& operator=(T* src) {
        if (src != _rep) {
            if (src != nullptr) {
                this->acquire(src);
            }
            T* old = std::exchange(_rep, src);
            if (old != nullptr) {
                this->release(old);
            }
        }
        return *this;
    }

    T* operator->() const {
        if (_rep == nullptr) {
            throw "_rep";
        }
        return _rep;
    }
    // Out-parameter form: whatever is held is given back first, so refilling never leaks.
    T** operator&() {
        if (_rep != nullptr) {
            T* old = std::exchange(_rep, nullptr);
            this->release(old);
        }
        return &_rep;
    }
    operator T*() const noexcept { return _rep; }

protected:
    T* _rep = nullptr;
};

// The pointer the plug-ins declare, one instance per AAF interface.
template <class T>
class IAAFSmartPointer : public AAFSmartPointerBase<T, AAFRefCountedCOMReference> {
public:
    using AAFSmartPointerBase<T, AAFRefCountedCOMReference>::AAFSmartPointerBase;
    using AAFSmartPointerBase<T, AAFRefCountedCOMReference>::operator=;
    IAAFSmartPointer() noexcept = default;
    IAAFSmartPointer(const IAAFSmartPointer& other) = default;
    IAAFSmartPointer& operator=(const IAAFSmartPointer& other) = default;
};
