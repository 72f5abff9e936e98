/*
 * Supplies the reference counting and aggregation shared by the bundle's objects, and the class
 * factory that creates them. Each object holds a private unknown that leads straight to its own
 * Internal methods, and a delegate that is the outer object if there is one and the private
 * unknown otherwise. The class factory uses the same base and passes creation on to a stored
 * function. A counter common to the objects rises on construction and falls on destruction, and
 * LornCanUnloadNow reads it.
 */
#include "frame/lornunknown.h"

#include <cstdio>

#include "frame/lornids.h"

std::atomic<int32_t> CLornUnknown::m_ActiveObjects{0};

CLornUnknown::CLornUnknown() : CLornUnknown(nullptr) {}

CLornUnknown::CLornUnknown(ILornUnknown* outer)
    : m_Delegate(outer != nullptr ? outer : &m_PrivateUnknown), m_PrivateUnknown(this) {
    m_ActiveObjects.fetch_add(1);
}

CLornUnknown::~CLornUnknown() { m_ActiveObjects.fetch_sub(1); }

int32_t CLornUnknown::InitializeInstance(ILornUnknown*) { return LORN_OK; }

void CLornUnknown::FinalRelease() {}

void CLornUnknown::ReclaimMemory() { delete this; }

// Hands out the private unknown and not the delegate, so that an outer object gets a hold on this
// object's own lifetime. A derived class tests its own ids first and passes the rest here, as
// CLornClassFactory does.
int32_t CLornUnknown::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    if (IsEqualUID(iid, IID_ILornUnknown)) {
        *out = &m_PrivateUnknown;
        m_PrivateUnknown.AddRef();
        return LORN_OK;
    }
    return LORN_E_NOINTERFACE;
}

uint32_t CLornUnknown::InternalAddRef() { return static_cast<uint32_t>(m_RefCount.fetch_add(1) + 1); }

uint32_t CLornUnknown::InternalRelease() {
    // Only the thread whose decrement reaches 0 may destroy the object.
    const int32_t left = m_RefCount.fetch_sub(1) - 1;
    if (left == 0) {
        // FinalRelease runs while the object is still whole. ReclaimMemory deletes it, so nothing
        // after that may touch a member; the return uses the local `left`.
        FinalRelease();
        ReclaimMemory();
    }
    return static_cast<uint32_t>(left);
}

int32_t CLornUnknown::GetActiveObjectCount() { return m_ActiveObjects.load(); }

int32_t CLornUnknown::PrivateUnknown::QueryInterface(const lornUID& iid, void** out) {
    return m_Owner->InternalQueryInterface(iid, out);
}

uint32_t CLornUnknown::PrivateUnknown::AddRef() { return m_Owner->InternalAddRef(); }

uint32_t CLornUnknown::PrivateUnknown::Release() { return m_Owner->InternalRelease(); }

CLornClassFactory::CLornClassFactory(LornCreateFunc creator) : m_pfnCreate(creator) {
    // A null creator is only reported at this point; CreateInstance refuses to work with one, and
    // Create turns it away before constructing anything.
    if (m_pfnCreate == nullptr) {
        std::fprintf(stderr, "assertion failed: m_pfnCreate\n");
    }
}

CLornClassFactory::~CLornClassFactory() { m_pfnCreate = nullptr; }

int32_t CLornClassFactory::CreateInstance(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid,
                                          void** out) {
    if (m_pfnCreate == nullptr) {
        std::fprintf(stderr, "assertion failed: m_pfnCreate\n");
        return LORN_E_UNEXPECTED;
    }
    if (host == nullptr || out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    // Aggregation works only by asking for the non-delegating unknown.
    if (outer != nullptr && !IsEqualUID(iid, IID_ILornUnknown)) {
        return LORN_E_NOAGGREGATION;
    }
    return m_pfnCreate(host, outer, iid, out);
}

int32_t CLornClassFactory::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_ILornClassFactory)) {
        *out = static_cast<ILornClassFactory*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t CLornClassFactory::Create(LornCreateFunc creator, const lornUID& iid, void** out) {
    if (creator == nullptr || out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    CLornClassFactory* factory = new (std::nothrow) CLornClassFactory(creator);
    if (factory == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    // This temporary reference keeps the factory alive during the query. The count goes from 0 to
    // 1, then to 2 if the query succeeds, and Release leaves the caller with 1.
    factory->AddRef();
    const int32_t result = factory->QueryInterface(iid, out);
    factory->Release();  // destroys the factory when the query failed
    return result;
}

namespace Vesk {

// Gives up the factory held before and then asks the host for one, so after a failure the old one
// is gone. Non-negative results are all returned as LORN_OK.
int32_t KeepHostFactory(ILornUnknown* host, LornPtr<ILornComponentFactory>& factory) noexcept {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    factory.Reset();
    const int32_t result = host->QueryInterface(IID_ILornComponentFactory, factory.OutArg());
    return result < 0 ? result : LORN_OK;
}

}  // namespace Vesk
