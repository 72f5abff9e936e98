// The scan walks, shared by the plain forms and the vector members. `Empty` says whether a block's
// levels are all zero: static bool Block64(const int16_t*) and static bool Ac15(const int16_t*)
// (entries 1..15 of a 4x4 block). The walks themselves are table lookups over fixed counts.
#pragma once

#include <cstdint>

#include "kernels/scan_kernels.h"

namespace {

// Levels, runs and summaries of `Count` coefficients taken as value(i) in coding order.
template <int Count, class Value>
inline void WalkList(Value value, int16_t* level, int16_t* run, int16_t* totalZeros, int16_t* trailingOnes,
                     int16_t* totalCoeff, bool capOnes) {
    int zeros = 0, count = 0, allZeros = 0, ones = 0;
    for (int i = 0; i < Count; ++i) {
        const int16_t v = value(i);
        if (v == 0) {
            ++zeros;
            continue;
        }
        level[count] = v;
        run[count] = static_cast<int16_t>(zeros);
        allZeros += zeros;
        zeros = 0;
        ones = (v == 1 || v == -1) ? ones + 1 : 0;
        ++count;
    }
    *totalZeros = static_cast<int16_t>(allZeros);
    *trailingOnes = static_cast<int16_t>(capOnes && ones > 3 ? 3 : ones);
    *totalCoeff = static_cast<int16_t>(count);
}

struct PlainEmpty {
    static bool Block64(const int16_t* block) {
        for (int i = 0; i < 64; ++i)
            if (block[i] != 0) return false;
        return true;
    }
    static bool Ac15(const int16_t* block) {
        for (int i = 1; i < 16; ++i)
            if (block[i] != 0) return false;
        return true;
    }
};

// `ZeroFlags` true: the emptiness of a luma block comes from the quantiser's flags.
template <class Empty, bool ZeroFlags = false>
int32_t ScanLumaCavlcBody(const MacroblockLevels* levels, CavlcList* lists, int32_t field, bool capOnes) {
    const uint8_t* scan = field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
    int32_t mask = 0;
    for (int b = 0; b < 4; ++b) {
        const int16_t* block = levels->luma_levels + 64 * b;
        const bool empty = ZeroFlags ? levels->zero_block_flags[b] != 0 : Empty::Block64(block);
        if (empty) continue;
        mask |= 1 << b;
        for (int n = 0; n < 4; ++n) {
            CavlcList& list = lists[4 * b + n];
            WalkList<16>([&](int i) { return block[scan[4 * i + n]]; }, list.level, list.run, &list.total_zeros,
                         &list.trailing_ones, &list.total_coeff, capOnes);
        }
    }
    return mask;
}

template <class Empty>
int32_t ScanLumaCabacBody(const int16_t* lumaLevels, CabacRunLevel8x8* blocks, int32_t field) {
    const uint8_t* scan = field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
    int32_t mask = 0;
    for (int b = 0; b < 4; ++b) {
        const int16_t* block = lumaLevels + 64 * b;
        CabacRunLevel8x8& out = blocks[b];
        out.runs[63] = -1;
        if (Empty::Block64(block)) continue;
        mask |= 1 << b;
        int16_t zerosBefore = 0, ones = 0, count = 0;
        WalkList<64>([&](int i) { return block[scan[i]]; }, out.levels, out.runs, &zerosBefore, &ones, &count, false);
        if (count < 64) out.runs[63] = static_cast<int16_t>(-1 - count);
    }
    return mask;
}

// 4:2:2 DC order c0..c7 from the row-by-row 2 x 4 array.
constexpr uint8_t kDc422Order[8] = {0, 2, 1, 4, 6, 3, 5, 7};

template <class Empty>
int32_t ScanUv422Body(const MacroblockLevels* levels, CavlcList* ac, CavlcDcList* dc, int32_t field, bool capOnes) {
    const uint8_t* scan = field ? FIELD_SCAN_T : SNGL_SCAN_T;
    int32_t result = 0;
    for (int c = 0; c < 2; ++c) {
        const int16_t* values = levels->chroma_dc_levels + 8 * c;
        CavlcDcList& list = dc[c];
        WalkList<8>([&](int i) { return values[kDc422Order[i]]; }, list.level, list.run, &list.total_zeros,
                    &list.trailing_ones, &list.total_coeff, capOnes);
        if (list.total_coeff != 0) result = 1;
    }
    for (int b = 0; b < 16; ++b) {
        const int16_t* block = levels->chroma_ac_levels + 16 * b;
        CavlcList& list = ac[b];
        if (Empty::Ac15(block)) {
            list.total_coeff = 0;
            list.trailing_ones = 0;
            continue;
        }
        WalkList<15>([&](int i) { return block[scan[i + 1]]; }, list.level, list.run, &list.total_zeros,
                     &list.trailing_ones, &list.total_coeff, capOnes);
        result = 2;
    }
    return result;
}

}  // namespace
