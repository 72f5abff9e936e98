// What every Kivo component's exported methods share: failures thrown inside become results, an
// answered interface carries one reference, and a parameter document reaches the component's own
// handler through the host's reader.
#pragma once

#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_types.h"

namespace Vesk::Impl {

template <class Interface>
int32_t AnswerInterface(Interface* part, void** out) {
    *out = part;
    part->AddRef();
    return LORN_OK;
}

// Parses `values` with a reader from `factory`, handing what it reads to `self`'s handler
// interface (asked of `self`, so an aggregating outer object answers).
inline int32_t ReadParameterValues(ILornComponentFactory* factory, IParametersHandler& self,
                                   const ILornString* values) {
    if (values == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (factory == nullptr) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        LornPtr<IParametersReader> reader;
        lorncheck(factory->CreateInstance(CompID_ParametersReader, nullptr, IID_IParametersReader, reader.OutArg()));
        if (!reader) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        LornPtr<IParametersHandler> handler;
        lorncheck(self.QueryInterface(IID_IParametersHandler, handler.OutArg()));
        lorncheck(reader->SetHandler(handler.get()));
        lorncheck(reader->Parse(values));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
