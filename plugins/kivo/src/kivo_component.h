// What every Kivo component's exported methods share: failures thrown inside become results, and
// an answered interface carries one reference.
#pragma once

#include "frame/lorn_guard.h"
#include "lorn/lorn_types.h"

namespace Vesk::Impl {

template <class Interface>
int32_t AnswerInterface(Interface* part, void** out) {
    *out = part;
    part->AddRef();
    return LORN_OK;
}

}  // namespace Vesk::Impl
