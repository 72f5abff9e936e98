// Shared by the interpolation sources. Internal to each: the vector sources are compiled for their
// own instruction sets, and one shared out-of-line copy could be taken from the AVX2 one.
#pragma once

#include <cstdint>
#include <cstring>

namespace ipp_interp {

// A reference coordinate clamped into 0 .. size - 1 (size > 0).
static inline int32_t Clamp(int64_t v, int32_t size) {
    return static_cast<int32_t>(v < 0 ? 0 : (v >= size ? size - 1 : v));
}

// Gathers `rows` rows of `columns` (at most 32) samples from (x, y) on into `window`, coordinates
// clamped into the plane, as the plain forms read them. Only rows or columns beyond the plane need
// the clamp: rows are chosen once each, columns once per window, and a window inside the plane
// across copies whole rows.
static inline void GatherWindow(const uint16_t* plane, int32_t step, int32_t width, int32_t height, int64_t x, int64_t y,
                         int columns, int rows, uint16_t* window, int window_step) {
    const bool across = x >= 0 && x + columns <= width;
    int32_t offsets[32];
    if (!across) {
        for (int c = 0; c < columns; ++c) offsets[c] = Clamp(x + c, width);
    }
    for (int r = 0; r < rows; ++r, window += window_step) {
        const uint16_t* row = plane + static_cast<int64_t>(Clamp(y + r, height)) * step;
        if (across) {
            std::memcpy(window, row + x, sizeof(uint16_t) * static_cast<size_t>(columns));
        } else {
            for (int c = 0; c < columns; ++c) window[c] = row[offsets[c]];
        }
    }
}

// Moves a window of six rows down by one, `next` entering last. Element by element: a loop over
// the array was made into a call to memmove, which kept the rows in memory.
template <typename V>
[[gnu::always_inline]] static inline void Roll(V (&rows)[6], V next) {
    rows[0] = rows[1];
    rows[1] = rows[2];
    rows[2] = rows[3];
    rows[3] = rows[4];
    rows[4] = rows[5];
    rows[5] = next;
}

// Block sizes the interpolation accepts: luma 4, 8 or 16 each way; chroma 2, 4 or 8 across and
// 2, 4, 8 or 16 down.
static inline bool ValidLumaSize(int32_t n) { return n == 4 || n == 8 || n == 16; }
static inline bool ValidChromaWidth(int32_t n) { return n == 2 || n == 4 || n == 8; }
static inline bool ValidChromaHeight(int32_t n) { return n == 2 || n == 4 || n == 8 || n == 16; }

}  // namespace ipp_interp
