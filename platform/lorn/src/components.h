// Creators of the host's own components, and small helpers they share.
#pragma once

#include <string>

#include "lorn/host.h"

namespace lorn {

int32_t CreateXmlParser(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateSaxParser(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateParametersReader(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateParametersWriter(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateAVBuffer(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateHostSettings(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateCriticalSection(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateGenericMXFContainer(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

// A new host string holding UTF-8 text (one reference); LORN_E_POINTER for a null out.
int32_t NewString(const std::string& utf8, ILornString** out);
// The UTF-8 text of any host string (empty for null).
std::string UTF8Of(ILornString* string);

// Hands `object` (one reference, the creator's) to the caller as `iid`, dropping the creator's
// reference either way.
template <class Object>
int32_t HandOut(Object* object, const lornUID& iid, void** out) {
    if (object == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    const int32_t result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

}  // namespace lorn
