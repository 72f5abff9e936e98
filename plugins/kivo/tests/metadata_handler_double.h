// A stand-in for the clip-XML metadata handler the master-clip list creates at start: it answers
// the handler's interfaces and ignores every event. Tests make it creatable under
// CompID_KivoMetadataHandler until the real handler is built.
#pragma once

#include "frame/lornids.h"
#include "frame/lornunknown.h"
#include "lorn/lorn_xml.h"

namespace kivo_test {

class MetadataHandlerDouble final : public UTIL::ILornSaxDocumentHandler,
                                    public UTIL::ILornSaxErrorHandler,
                                    public CLornUnknown {
public:
    explicit MetadataHandlerDouble(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
        return LornCreateComponent<MetadataHandlerDouble>(host, outer, iid, out);
    }

    LORN_DELEGATING_UNKNOWN
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
            *out = static_cast<UTIL::ILornSaxDocumentHandler*>(this);
        } else if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
            *out = static_cast<UTIL::ILornSaxErrorHandler*>(this);
        } else {
            return CLornUnknown::InternalQueryInterface(iid, out);
        }
        AddRef();
        return LORN_OK;
    }

    int32_t Start() override { return LORN_OK; }
    int32_t End() override { return LORN_OK; }
    int32_t Element(ILornString*) override { return LORN_OK; }
    int32_t Attribute(ILornString*, ILornString*) override { return LORN_OK; }
    int32_t Text(ILornString*) override { return LORN_OK; }
    int32_t Warning(ILornString*) override { return LORN_OK; }
    int32_t Error(ILornString*) override { return LORN_OK; }
    int32_t FatalError(ILornString*) override { return LORN_OK; }
};

}  // namespace kivo_test
