// Small helpers the containers build AAF objects with: an interface query that throws its failure,
// and the release of a held pointer.
#pragma once

#include "aaf/AAF.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/lorncheck.h"
#include "lorn/lorn_types.h"

namespace Vesk::Impl {

// `object` asked for `iid`; a null object throws 0x80000005, a failed query its negative result.
template <class T>
IAAFSmartPointer<T> QueryAs(IUnknown* object, const IID& iid) {
    IAAFSmartPointer<T> out;
    if (object == nullptr) throw static_cast<int>(LORN_E_POINTER);
    lorncheck(object->QueryInterface(iid, reinterpret_cast<void**>(&out)));
    return out;
}

template <class T>
void ReleaseInto(T*& pointer) {
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
    }
}

}  // namespace Vesk::Impl

#define VESK_QUERY(T, object) ::Vesk::Impl::QueryAs<T>(object, IID_##T)
