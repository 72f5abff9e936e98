// The aggregatable base of every component a bundle hands out, its class factory, and the
// creator pattern every component class follows.
#pragma once

#include <atomic>
#include <new>

#include "frame/lornptr.h"
#include "lorn/lorn_factory.h"

// Creator of one component class: host unknown, outer unknown, interface id, out.
typedef int32_t (*LornCreateFunc)(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

class CLornUnknown {
public:
    CLornUnknown();
    // With an outer unknown every delegating call goes to it; with none, to the private unknown.
    explicit CLornUnknown(ILornUnknown* outer);
    CLornUnknown(const CLornUnknown&) = delete;
    CLornUnknown& operator=(const CLornUnknown&) = delete;
    virtual ~CLornUnknown();

    virtual int32_t InitializeInstance(ILornUnknown* host);
    // Runs when the count reaches 0, before the memory is reclaimed.
    virtual void FinalRelease();
    virtual void ReclaimMemory();
    // The non-delegating unknown.
    virtual int32_t InternalQueryInterface(const lornUID& iid, void** out);
    virtual uint32_t InternalAddRef();
    virtual uint32_t InternalRelease();

    // Live CLornUnknown objects of this image (components and class factories alike).
    static int32_t GetActiveObjectCount();

protected:
    class PrivateUnknown final : public ILornUnknown {
    public:
        explicit PrivateUnknown(CLornUnknown* owner) : m_Owner(owner) {}
        int32_t QueryInterface(const lornUID& iid, void** out) override;
        uint32_t AddRef() override;
        uint32_t Release() override;

    private:
        CLornUnknown* m_Owner;
    };

    std::atomic<int32_t> m_RefCount{0};
    ILornUnknown* m_Delegate;  // not counted
    PrivateUnknown m_PrivateUnknown;

    static std::atomic<int32_t> m_ActiveObjects;
};

// The three delegating operations every interface of a CLornUnknown-based class forwards.
#define LORN_DELEGATING_UNKNOWN                                                                       \
    int32_t QueryInterface(const lornUID& iid, void** out) override {                                \
        return m_Delegate->QueryInterface(iid, out);                                                  \
    }                                                                                                 \
    uint32_t AddRef() override { return m_Delegate->AddRef(); }                                       \
    uint32_t Release() override { return m_Delegate->Release(); }

class CLornClassFactory : public ILornClassFactory, public CLornUnknown {
public:
    explicit CLornClassFactory(LornCreateFunc creator);
    ~CLornClassFactory() override;

    LORN_DELEGATING_UNKNOWN
    int32_t CreateInstance(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Makes a factory over `creator` and answers its interface `iid`.
    static int32_t Create(LornCreateFunc creator, const lornUID& iid, void** out);

private:
    LornCreateFunc m_pfnCreate;
};

namespace Vesk {

// The InitializeInstance every component shares: keeps the host's component factory.
// 0x80000005 for a null host; a failed query is the result.
int32_t KeepHostFactory(ILornUnknown* host, LornPtr<ILornComponentFactory>& factory) noexcept;

}  // namespace Vesk

// The creator pattern: Class(outer), count 1, InitializeInstance (a failure destroys the object at
// once), the non-delegating query, then the creator's reference is dropped.
template <class Class>
int32_t LornCreateComponent(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    Class* object = nullptr;
    try {
        object = new (std::nothrow) Class(outer);
    } catch (int result) {
        return result;
    } catch (const std::bad_alloc&) {
        return LORN_E_OUTOFMEMORY;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
    if (object == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    object->InternalAddRef();
    int32_t result;
    try {
        result = object->InitializeInstance(host);
    } catch (int thrown) {
        result = thrown < 0 ? thrown : LORN_E_UNEXPECTED;
    } catch (...) {
        result = LORN_E_UNEXPECTED;
    }
    if (result < 0) {
        delete object;
        return result;
    }
    try {
        result = object->InternalQueryInterface(iid, out);
    } catch (int thrown) {
        result = thrown;
    } catch (...) {
        result = LORN_E_UNEXPECTED;
    }
    object->InternalRelease();
    return result;
}
