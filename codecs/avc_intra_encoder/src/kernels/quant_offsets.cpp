// Rounding offsets of the quantisers and the chroma QP mapping. Offsets are digits n (4..7) scaled to
// n/16 of a quantisation step at the coding pass's shift: n << (12 + per) for luma, n << (11 + per)
// for chroma. Frame pictures round luma by the frequency sum u + v; MBAFF pictures use a digit
// table of their own.
#include "kernels/quant_offsets.h"

namespace {

// Digits of the MBAFF luma table, entry 8u + v, per 0..10.
constexpr uint8_t kInterlacedLumaDigits[11][64] = {
    {7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 6, 6,  7, 7, 7, 7, 6, 6, 6, 6,  7, 7, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6},
    {7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 6, 6,  7, 7, 7, 7, 6, 6, 6, 6,  7, 7, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 5},
    {7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 7, 6,  7, 7, 7, 7, 6, 6, 6, 6,  7, 7, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 5, 5, 5},
    {7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 6, 6, 6,  7, 7, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 5,  6, 6, 6, 5, 5, 5, 5, 5},
    {7, 7, 7, 7, 7, 7, 7, 6,  7, 7, 7, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 5, 5, 5,  6, 5, 5, 5, 5, 5, 5, 5},
    {7, 7, 7, 7, 7, 6, 6, 6,  7, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 5, 5,  6, 6, 6, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5},
    {7, 7, 7, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 5, 5,  6, 6, 6, 6, 5, 5, 5, 5,  6, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5},
    {7, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 5, 5,  6, 6, 6, 6, 5, 5, 5, 5,  6, 6, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 4},
    {7, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 5, 5,  6, 6, 6, 6, 5, 5, 5, 5,  6, 6, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 4, 4, 4},
    {7, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 6, 6, 5,  6, 6, 6, 6, 5, 5, 5, 5,  6, 6, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 4,  5, 5, 5, 4, 4, 4, 4, 4},
    {7, 6, 6, 6, 6, 6, 6, 6,  6, 6, 6, 6, 6, 5, 5, 5,  6, 6, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5, 5, 5, 4, 4, 4,  5, 4, 4, 4, 4, 4, 4, 4},
};

// A threshold that is not reached: u + v in a 4x4 block is at most 3 + 3 = 6.
constexpr int kNever = 99;

// Progressive luma: 7 at DC and for low sums, then 6, 5 and 4 as u + v grows against per.
constexpr int ProgressiveLumaDigit(int per, int k) {
    const int s = k / 8 + k % 8;
    // DC needs its own test because 7 - per is negative from per 8 on. At per 0, sums up to 7 give
    // 7 and the rest, up to 14, give 6; at per 10, sums 1 to 4 give 6, 5 to 10 give 5 and 11 to 14
    // give 4.
    if (k == 0 || s <= 7 - per) return 7;
    // Tested before the limit for 5, because a sum that reaches 21 - per has also passed 15 - per.
    if (s >= 21 - per) return 4;
    if (s >= 15 - per) return 5;
    return 6;
}

// Same scheme for 4x4 chroma with limits by table: a is the largest sum rounded with 7, b the
// smallest with 5, c the smallest with 4. At per 8 the sum 0 gives 7, 1 gives 6, 2 to 5 give 5 and
// 6 gives 4. The arrays limit per to 0..9.
constexpr int ChromaDigit(int per, int k) {
    constexpr int a[10] = {3, 2, 2, 1, 1, 0, 0, 0, 0, 0};
    constexpr int b[10] = {kNever, kNever, 6, 6, 5, 5, 4, 3, 2, 2};
    constexpr int c[10] = {kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 6, 5};
    const int s = k / 4 + k % 4;
    if (s <= a[per]) return 7;
    if (s >= c[per]) return 4;
    if (s >= b[per]) return 5;
    return 6;
}

// The array is wrapped in a struct because a function cannot return a bare array.
struct LumaOffsets {
    int32_t v[11][64];
};
struct ChromaOffsets {
    int32_t v[10][16];
};

// Row 0 starts with 7 << 12 = 28672; the largest entry, DC at per 10, is 7 << 22 = 29360128 and
// fits int32.
constexpr LumaOffsets ProgressiveLuma() {
    LumaOffsets t{};
    for (int per = 0; per < 11; ++per)
        for (int k = 0; k < 64; ++k) t.v[per][k] = ProgressiveLumaDigit(per, k) << (12 + per);
    return t;
}

// The digits are bytes, but they are promoted to int before the shift, so no bits are lost.
constexpr LumaOffsets InterlacedLuma() {
    LumaOffsets t{};
    for (int per = 0; per < 11; ++per)
        for (int k = 0; k < 64; ++k) t.v[per][k] = kInterlacedLumaDigits[per][k] << (12 + per);
    return t;
}

// The shift is one less than for luma: DC runs from 7 << 11 = 14336 at per 0 to 7 << 20 = 7340032
// at per 9.
constexpr ChromaOffsets Chroma() {
    ChromaOffsets t{};
    for (int per = 0; per < 10; ++per)
        for (int k = 0; k < 16; ++k) t.v[per][k] = ChromaDigit(per, k) << (11 + per);
    return t;
}

// Being constexpr, the tables are computed at compile time, so an index out of range in the
// functions above would stop the build, and no start-up order has to be respected.
constexpr LumaOffsets kProgressiveLuma = ProgressiveLuma();
constexpr LumaOffsets kInterlacedLuma = InterlacedLuma();
constexpr ChromaOffsets kChroma = Chroma();

}  // namespace

// The public names are references to the arrays inside the structs, so nothing is copied and the
// dimensions stay part of the type.
const int32_t (&Y_LevelOffset_p)[11][64] = kProgressiveLuma.v;
const int32_t (&Y_LevelOffset_i)[11][64] = kInterlacedLuma.v;
const int32_t (&C_LevelOffset_p)[10][16] = kChroma.v;
// Both chroma names refer to one array: frame and MBAFF pictures round chroma alike, and a change
// to ChromaDigit affects both.
const int32_t (&C_LevelOffset_i)[10][16] = kChroma.v;

// Identity up to 29, then flattening to 39 at 51. The last four entries repeat 39 because
// ChromaQpOf can reach 51 + 4 = 55; for q 30 and offset 4 it reads entry 34, which is 32. Negative
// indices bypass the table.
const uint8_t QP_SCALE_CR[56] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34,
                                 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39};
