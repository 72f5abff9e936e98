// The handle mechanism of the clip model. Callers never hold implementation objects: they hold
// handles (CReferer over an item interface) that forward every call to the implementation they
// are bound to. Each implementation carries a CRefer, a mutex-guarded count that starts at 1 for
// its creator; binding a handle adds one, releasing it gives one back, and the release that
// finds the count at 1 destroys the object. Item implementations (CComponentImp) pass every
// reference on to their owner as well, so a handle on an item keeps its clip alive.
//
// Values inside items are optional (CValue) and are read and written through CSubstitute,
// which applies the access rules and yields the two codes every item shares.
//
// Only the counts are safe across threads; everything else expects one caller at a time.
#pragma once

#include <mostel/mutex.h>

#include <string>

namespace kivo_middle_clip_manager {

class CRefer {
public:
    CRefer();
    virtual ~CRefer();
    CRefer(const CRefer&) = delete;
    CRefer& operator=(const CRefer&) = delete;

    virtual void AddRef();
    // Gives one reference back; the release that finds the count at 1 (or below) destroys the
    // object through its virtual destructor, after the lock is let go. The count never reaches 0.
    virtual void Release();

protected:
    unsigned long long getCount();

private:
    unsigned long long mx_ulCount;
    Mutex mx_mutex;
};

// Handle template over an item interface I. An item interface declares SetImp(I*, CRefer*) as
// its first operation after the destructor (the location interface does not; its handle adds
// the slot after the interface's); a handle is the only thing that accepts a binding.
template <class I>
class CReferer : public I {
public:
    CReferer() = default;
    // The copy shares the binding and takes its own reference.
    CReferer(const CReferer& other) : I(), mx_pImp(other.mx_pImp), mx_pRefer(other.mx_pRefer) {
        if (mx_pRefer) mx_pRefer->AddRef();
    }
    CReferer& operator=(const CReferer&) = delete;
    ~CReferer() override { release(); }

    // The new reference is taken before the old one goes, so re-binding a handle to the object
    // it already holds never destroys that object. A null argument changes nothing.
    virtual bool SetImp(I* imp, CRefer* refer) {
        if (!imp || !refer) return false;
        mx_pImp = imp;
        refer->AddRef();
        if (mx_pRefer) mx_pRefer->Release();
        mx_pRefer = refer;
        return true;
    }
    virtual void release() {
        CRefer* refer = mx_pRefer;
        mx_pRefer = nullptr;
        mx_pImp = nullptr;
        if (refer) refer->Release();
    }
    // The bound implementation, or null. Handles of the null-object kind answer their null object.
    virtual I* getImp() { return mx_pImp; }

private:
    I* mx_pImp = nullptr;
    CRefer* mx_pRefer = nullptr;
};

// One optional value: the value and whether it was set.
template <class T>
class CValue {
public:
    CValue() : mx_value(), mx_bSet(false) {}
    bool IsSet() const { return mx_bSet; }
    const T& Get() const { return mx_value; }
    void Set(const T& value) {
        mx_value = value;
        mx_bSet = true;
    }
    // Drops the flag; the value itself stays.
    void Clear() { mx_bSet = false; }

private:
    T mx_value;
    bool mx_bSet;
};

// Guarded access to CValue members: 0xFFFCFFFB when the access rule refuses, 0xFFFCFFFA when
// reading a value never set. Values are not validated here; the item does that before.
class CSubstitute {
public:
    virtual long get(CValue<unsigned long>& value, unsigned long& out);
    virtual long get(CValue<unsigned long long>& value, unsigned long long& out);
    virtual long get(CValue<double>& value, double& out);
    virtual long get(CValue<std::string>& value, std::string& out);
    virtual long get(CValue<bool>& value, bool& out);
    virtual long set(CValue<unsigned long>& value, unsigned long in);
    virtual long set(CValue<unsigned long long>& value, unsigned long long in);
    virtual long set(CValue<double>& value, double in);
    virtual long set(CValue<std::string>& value, const std::string& in);
    virtual long set(CValue<bool>& value, bool in);
    virtual bool isPermitted() = 0;
    virtual bool isPermittedToSet();
    virtual bool isPermittedToGet();
    virtual ~CSubstitute();
};

// Base of every metadata-item implementation: its own count, passed on to its owner's count.
class CComponentImp : public CRefer, public CSubstitute {
public:
    explicit CComponentImp(CRefer& parent);
    ~CComponentImp() override;

    void AddRef() override;
    void Release() override;
    // The owner lets the item go: the handles' references stop counting on the owner, then the
    // owner's own reference on the item is dropped (which destroys it when no handle is bound).
    virtual void ReleaseImp();
    virtual void ForbidAccess();
    virtual bool CanAccess();
    bool isPermitted() override;

protected:
    // References on this item that never counted on the owner; ReleaseImp leaves them alone.
    virtual unsigned long long referencesWithoutOwner() { return 0; }

private:
    CRefer* mx_pParent;
    bool mx_bAccess;
};

}  // namespace kivo_middle_clip_manager
