// The colour arithmetic and 80x45 sampling both AVC thumbnail makers share.
#pragma once

#include <cstdint>

namespace kivo_middle_bitmap {

// One pixel pair as 10-bit samples.
struct UyvyPair {
    int32_t u, y0, v, y1;
};

// Blue, green, red of pixel n (0 or 1) of a pair, each byte in 1..254.
void PairToBgr(const UyvyPair& pair, int n, unsigned char* bgr);

// Samples an 80x45 picture from a width x height one: column step floor(width / 80), row step
// floor(height / 45); output row k (0 = top) goes to stored row firstStoredRow - k of the 80-pixel
// BGR rows in `out`. `pairAt(row, pairIndex)` reads the picture.
template <typename PairAt>
void ScaleTo80x45(int width, int height, int firstStoredRow, PairAt pairAt, unsigned char* out)
{
    const int stepX = width / 80;
    const int stepY = height / 45;
    for (int k = 0; k < 45; ++k) {
        unsigned char* row = out + static_cast<long>(firstStoredRow - k) * 240;
        for (int x = 0; x < 80; ++x) {
            const int column = stepX * x;
            PairToBgr(pairAt(stepY * k, column / 2), column & 1, row + 3 * x);
        }
    }
}

}  // namespace kivo_middle_bitmap
