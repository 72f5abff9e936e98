// What every Kivo component's exported methods share: failures thrown inside become results, and
// an answered interface carries one reference.
#pragma once

#include "lorn/lorn_types.h"

namespace Vesk::Impl {

// Runs `action` (which answers a result); an integer exception becomes the result, any other
// exception 0x8000FFFF.
template <class Action>
int32_t Guarded(Action action) noexcept {
    try {
        return action();
    } catch (int result) {
        return result;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

template <class Interface>
int32_t AnswerInterface(Interface* part, void** out) {
    *out = part;
    part->AddRef();
    return LORN_OK;
}

}  // namespace Vesk::Impl
