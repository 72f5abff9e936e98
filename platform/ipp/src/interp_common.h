// Shared by the interpolation sources.
#pragma once

#include <cstdint>

namespace ipp_interp {

// A reference coordinate clamped into 0 .. size - 1 (size > 0).
inline int32_t Clamp(int64_t v, int32_t size) {
    return static_cast<int32_t>(v < 0 ? 0 : (v >= size ? size - 1 : v));
}

// Block sizes the interpolation accepts: luma 4, 8 or 16 each way; chroma 2, 4 or 8 across and
// 2, 4, 8 or 16 down.
inline bool ValidLumaSize(int32_t n) { return n == 4 || n == 8 || n == 16; }
inline bool ValidChromaWidth(int32_t n) { return n == 2 || n == 4 || n == 8; }
inline bool ValidChromaHeight(int32_t n) { return n == 2 || n == 4 || n == 8 || n == 16; }

}  // namespace ipp_interp
