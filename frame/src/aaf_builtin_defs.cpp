#include "frame/aaf_builtin_defs.h"

#include "aaf/AAFClassDefUIDs.h"
#include "frame/aaf_data_defs.h"

namespace {

// One lookup into an empty slot; a failed lookup leaves the slot empty so the next request tries
// again.
template <class Def, class Lookup>
Def* Cached(IAAFSmartPointer<Def>& slot, Lookup lookup) {
    if (static_cast<Def*>(slot) == nullptr) {
        const HRESULT hr = lookup(&slot);
        if (!AAFRESULT_SUCCEEDED(hr)) {
            throw "AAFRESULT_SUCCEEDED (hr)";
        }
    }
    return slot;
}

}  // namespace

CAAFBuiltinDefs::CAAFBuiltinDefs(IAAFDictionary* pDict) : m_pDict(pDict) {
    if (pDict == nullptr) {
        throw "pDict";
    }
}

// The slots go in the reverse order of the fields: types, data definitions, then classes.
CAAFBuiltinDefs::~CAAFBuiltinDefs() = default;

#define VESK_AAF_ACCESSOR(name, id)                                                               \
    IAAFClassDef* CAAFBuiltinDefs::name() {                                                       \
        return Cached(m_##name, [this](IAAFClassDef** out) { return m_pDict->LookupClassDef(id, out); }); \
    }
VESK_AAF_BUILTIN_CLASSES(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR

#define VESK_AAF_ACCESSOR(name, id)                                                              \
    IAAFDataDef* CAAFBuiltinDefs::name() {                                                       \
        return Cached(m_##name, [this](IAAFDataDef** out) { return m_pDict->LookupDataDef(id, out); }); \
    }
VESK_AAF_BUILTIN_DATA_DEFS(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR

#define VESK_AAF_ACCESSOR(name, id)                                                              \
    IAAFTypeDef* CAAFBuiltinDefs::name() {                                                       \
        return Cached(m_##name, [this](IAAFTypeDef** out) { return m_pDict->LookupTypeDef(id, out); }); \
    }
VESK_AAF_BUILTIN_TYPES(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR
