// Pieces the plain and vector analysis kernels share: the Walsh functions, the gathering of an 8x8
// block's reference samples for the edge filter, the 6-bit line with its runs, the chroma level
// thresholds, and the chroma predictions' transforms, which the cost kernels form from the
// neighbours (the members differ only in how they sum the differences).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/analysis_kernels.h"

namespace kelvar_analysis {

extern const int8_t kWalsh8[8][8];
extern const int8_t kWalsh4[4][4];

// The references of 8x8 block `block` of the current macroblock's 8-bit luma copy, each shifted
// right by `shift`, into a 16-bit area of rows of 32 (the block's origin at entry 33) as the
// coding pass's edge filter reads them.
void GatherLumaBlock(const EncSlice* slice, int32_t block, int shift, uint16_t* area);
// The filtered reference line (a LumaEdge) of block `block` at 8 or 6 bits (shift 0 or 2).
using LineFilter = void (*)(const uint16_t*, int32_t, uint16_t*);
template <LineFilter Filter>
void FilteredLine(const EncSlice* slice, int32_t block, int shift, int32_t availability, uint16_t* filtered) {
    alignas(16) uint16_t area[10 * 32];
    GatherLumaBlock(slice, block, shift, area);
    Filter(area + 33, availability, filtered);
}
// The 6-bit record from a filtered LumaEdge of 6-bit values.
void BuildEdge6bit(const uint16_t* filtered, LumaEdge6bit* out);

// The texture class (AC magnitudes of 20 or more, per 16) and spread class (largest minus smallest
// quadrant sum of magnitudes, plus 126, per 512, at most 3) of one 8x8 block of coefficients.
void BlockClasses(const int16_t* coefficients, int* textureClass, int* spreadClass);

// Number of thresholds the largest Cb DC (1200, 1300, 1400) and Cr DC (1160, 1240, 1320) reach;
// the larger of the two.
inline int32_t ChromaLevelOf(int cb, int cr) {
    const int levelCb = (cb >= 1200) + (cb >= 1300) + (cb >= 1400);
    const int levelCr = (cr >= 1160) + (cr >= 1240) + (cr >= 1320);
    return std::max(levelCb, levelCr);
}

// Plane parameters of one 8-bit chroma component with `rows` rows (8 or 16); the sample at (x, y)
// is (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 clipped to 0..255.
struct ChromaPlane8 {
    int a, b, c, yCF;
};
inline ChromaPlane8 ChromaPlane8Of(const uint8_t* e, int rows) {
    const int yCF = rows == 16 ? 4 : 0;
    auto top = [&](int i) { return static_cast<int>(e[i]); };  // e[-1] is the corner
    auto left = [&](int i) { return i < 0 ? static_cast<int>(e[-1]) : static_cast<int>(e[8 + i]); };
    int h = 0, v = 0;
    for (int x = 0; x < 4; ++x) h += (x + 1) * (top(4 + x) - top(2 - x));
    for (int y = 0; y < 4 + yCF; ++y) v += (y + 1) * (left(4 + yCF + y) - left(2 + yCF - y));
    const int b = (34 * h + 32) >> 6;
    const int c = ((rows == 16 ? 5 : 34) * v + 32) >> 6;
    return {16 * (left(rows - 1) + top(7)), b, c, yCF};
}

// The value of the 4x4 block at (xO, yO) in DC slot 0, 4, 5 or 6.
inline int ChromaDcValue(int slot, const uint8_t* e, int xO, int yO) {
    int st = 0, sl = 0;
    for (int i = 0; i < 4; ++i) {
        st += e[xO + i];
        sl += e[8 + yO + i];
    }
    switch (slot) {
    case 0:
        if ((xO == 0) == (yO == 0)) return (st + sl + 4) >> 3;
        return xO > 0 ? (st + 2) >> 2 : (sl + 2) >> 2;
    case 4: return (st + 2) >> 2;
    case 5: return (sl + 2) >> 2;
    default: return 128;
    }
}

// Half the Walsh transform of the slot's prediction of both components, in the chroma coefficient
// layout (for the plane slot the estimate from a, b and c that the mode decision uses).
template <int kRows, int kSlot>
void ChromaPredictionTransform(int16_t* p, const uint8_t* edgeCb, const uint8_t* edgeCr) {
    std::memset(p, 0, sizeof(int16_t) * 2 * 8 * kRows);
    for (int m = 0; m < 2; ++m) {
        const uint8_t* e = m ? edgeCr : edgeCb;
        int16_t* component = p + 8 * kRows * m;
        for (int r = 0; r < kRows / 4; ++r) {
            for (int q = 0; q < 2; ++q) {
                int16_t* block = component + 32 * r + 4 * q;  // entry (k, j) at 8k + j
                if (kSlot == 1) {
                    for (int k = 0; k < 4; ++k) {
                        int s = 0;
                        for (int y = 0; y < 4; ++y) s += kWalsh4[k][y] * e[8 + 4 * r + y];
                        block[8 * k] = static_cast<int16_t>(2 * s);
                    }
                } else if (kSlot == 2) {
                    for (int j = 0; j < 4; ++j) {
                        int s = 0;
                        for (int x = 0; x < 4; ++x) s += kWalsh4[j][x] * e[4 * q + x];
                        block[j] = static_cast<int16_t>(2 * s);
                    }
                } else if (kSlot == 3) {
                    const ChromaPlane8 pl = ChromaPlane8Of(e, kRows);
                    const int corner = pl.a + 16 + pl.b * (4 * q - 3) + pl.c * (4 * r - 3 - pl.yCF);
                    const int dc = (std::max(corner, 0) >> 2) + ((3 * pl.b) >> 3) + ((3 * pl.c) >> 3);
                    block[0] = static_cast<int16_t>(std::clamp(dc, 0, 2047));
                    block[1] = static_cast<int16_t>((-pl.b) >> 2);
                    block[3] = static_cast<int16_t>((-pl.b) >> 3);
                    block[8] = static_cast<int16_t>((-pl.c) >> 2);
                    block[24] = static_cast<int16_t>((-pl.c) >> 3);
                } else {
                    block[0] = static_cast<int16_t>(8 * ChromaDcValue(kSlot, e, 4 * q, 4 * r));
                }
            }
        }
    }
}

// The 6-bit prediction of a luma slot at (x, y), read from the record (slot 11 is mid-grey 32).
template <int kSlot>
inline int Predict6bit(const LumaEdge6bit* r, int x, int y) {
    auto E = [&](int k) { return k < 8 ? r->edge[k] : r->edge[k - 1]; };  // k 0..7, 9..16
    auto T3 = [&](int k) { return r->t3[k + 1]; };
    auto T2 = [&](int k) { return r->t2[k + 1]; };
    auto sum = [&](int from, int to) {
        int s = 0;
        for (int k = from; k <= to; ++k) s += r->edge[k];
        return s;
    };
    switch (kSlot) {
    case 0: return E(9 + x);
    case 1: return E(7 - y);
    case 2: return (sum(0, 15) + 8) >> 4;
    case 3: return T3(10 + x + y);
    case 4: return T3(8 + x - y);
    case 5: {
        const int z = 2 * x - y;
        if (z >= 0 && z % 2 == 0) return T2(8 + z / 2);
        if (z >= 1) return T3(8 + (z + 1) / 2);
        return T3(9 + z);
    }
    case 6: {
        const int z = 2 * y - x;
        if (z >= 0 && z % 2 == 0) return T2(7 - z / 2);
        if (z >= 1) return T3(8 - (z + 1) / 2);
        return T3(7 - z);
    }
    case 7: return y % 2 == 0 ? T2(9 + x + y / 2) : T3(10 + x + (y - 1) / 2);
    case 8: {
        const int z = x + 2 * y;
        if (z > 13) return r->edge[0];
        return z % 2 == 0 ? T2(6 - z / 2) : T3(6 - (z - 1) / 2);
    }
    case 9: return (sum(8, 15) + 4) >> 3;
    case 10: return (sum(0, 7) + 4) >> 3;
    default: return 32;
    }
}

}  // namespace kelvar_analysis
