// Neighbouring blocks of the CABAC context rules: which record and which 4x4 block of it lies left
// of or above a block of the current macroblock. In MBAFF frames the left pair may be of the other
// frame/field kind (6.4.12.2); the upper neighbour is always mb_b as the slice loop set it.
#pragma once

#include <cstdint>

#include "macroblock/macroblock.h"

namespace avcu_cabac {

inline const AvcuMacroblock* Available(const AvcuMacroblock* mb, const AvcuMacroblock* neighbour, uint32_t bit) {
    return (mb->neighbour_flags & bit) != 0 ? neighbour : nullptr;
}

// Block at (column, row) of the 4x4 luma grid -> luma4x4BlkIdx, and back.
inline int LumaBlock(int column, int row) { return 8 * (row >> 1) + 4 * (column >> 1) + 2 * (row & 1) + (column & 1); }
inline int LumaColumn(int block) { return 2 * ((block >> 2) & 1) + (block & 1); }
inline int LumaRow(int block) { return 2 * (block >> 3) + ((block >> 1) & 1); }

struct LeftNeighbour {
    const AvcuMacroblock* record;  // null: unavailable
    int row;                       // 4x4 row in the record
};

// The record and 4x4 row that hold the sample left of row `row` of a component `rows` 4x4 blocks
// high.
inline LeftNeighbour FindLeft(const AvcuMacroblock* mb, int row, int rows, bool mbaff) {
    const AvcuMacroblock* a = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
    if (a == nullptr || !mbaff) return {a, row};
    const bool current_frame = mb->mb_structure == 2;
    const bool left_frame = a->mb_structure == 2;
    if (current_frame == left_frame) return {a, row};
    if (current_frame) return {a, (row + rows * (mb->mb_addr & 1)) >> 1};
    return {row < rows / 2 ? a : a + 1, (2 * row) % rows};
}

struct NeighbourBlock {
    const AvcuMacroblock* record;  // null: unavailable
    int block;                     // luma4x4BlkIdx in the record
};

inline NeighbourBlock LeftLumaBlock(const AvcuMacroblock* mb, int block, bool mbaff) {
    const int column = LumaColumn(block);
    const int row = LumaRow(block);
    if (column > 0) return {mb, LumaBlock(column - 1, row)};
    const LeftNeighbour left = FindLeft(mb, row, 4, mbaff);
    return {left.record, LumaBlock(3, left.row)};
}

inline NeighbourBlock TopLumaBlock(const AvcuMacroblock* mb, int block) {
    const int column = LumaColumn(block);
    const int row = LumaRow(block);
    if (row > 0) return {mb, LumaBlock(column, row - 1)};
    return {Available(mb, mb->mb_b, kAvcuNeighbourTop), LumaBlock(column, 3)};
}

}  // namespace avcu_cabac
