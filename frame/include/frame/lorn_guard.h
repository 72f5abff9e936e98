// The guard every exported method of a bundle runs its body in: no exception may cross the bundle
// boundary, and failures inside a bundle are thrown ints.
#pragma once

#include <cstdint>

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

}  // namespace Vesk::Impl
