// Shared by the interpolation sources.
#pragma once

#include <cstdint>

namespace ipp_interp {

// A reference coordinate clamped into 0 .. size - 1 (size > 0).
inline int32_t Clamp(int64_t v, int32_t size) {
    return static_cast<int32_t>(v < 0 ? 0 : (v >= size ? size - 1 : v));
}

}  // namespace ipp_interp
