// Prediction of Intra4x4/Intra8x8 luma modes from the neighbouring blocks (8.3.1.1, 8.3.2.1), shared
// by both entropy modes; only the reading of prev_intra_pred_mode_flag/rem_intra_pred_mode differs.
#pragma once

#include <cstdint>
#include <cstring>

#include "cabac/neighbour_blocks.h"

namespace avcu_cabac {

// Mode contributed by a neighbouring block, or -1 when the prediction falls back to DC outright.
inline int NeighbourIntraMode(const AvcuMacroblock* n, int entry, bool constrained) {
    if (n == nullptr) return -1;
    if (constrained && !IsIntraMacroblock(n)) return -1;
    return n->mb_type == 64 /* I_NxN */ ? n->intra_pred_mode[entry] : 2;
}

inline uint8_t PredictedIntraMode(int mode_a, int mode_b) {
    if (mode_a < 0 || mode_b < 0) return 2;
    return static_cast<uint8_t>(mode_a < mode_b ? mode_a : mode_b);
}

// Fills mb->intra_pred_mode of an I_NxN macroblock; read_mode(predicted) returns the decoded mode.
template <class ReadMode>
void DecodeLumaIntraModes(AvcuMacroblock* mb, bool constrained, bool mbaff, ReadMode read_mode) {
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    if (mb->transform_size_8x8_flag == 0) {
        for (int block = 0; block < 16; ++block) {
            const int column = LumaColumn(block);
            const int row = LumaRow(block);
            int mode_a;
            if (column > 0) {
                mode_a = mb->intra_pred_mode[LumaBlock(column - 1, row)];
            } else {
                const LeftNeighbour left = FindLeft(mb, row, 4, mbaff);
                mode_a = NeighbourIntraMode(left.record, LumaBlock(3, left.row), constrained);
            }
            const int mode_b = row > 0 ? mb->intra_pred_mode[LumaBlock(column, row - 1)]
                                       : NeighbourIntraMode(b, LumaBlock(column, 3), constrained);
            mb->intra_pred_mode[block] = read_mode(PredictedIntraMode(mode_a, mode_b));
        }
        return;
    }
    uint8_t modes[4];
    for (int k = 0; k < 4; ++k) {
        int mode_a;
        if (k & 1) {
            mode_a = modes[k - 1];
        } else {
            const LeftNeighbour left = FindLeft(mb, 2 * (k >> 1), 4, mbaff);
            // A 4x4-coded neighbour gives the mode of its block at the right edge of the 8x8 block
            // (n = 1); a frame macroblock's block 2 beside a field pair takes the 4x4 block that holds
            // the neighbouring row (n = 3).
            int entry = 4 * (LumaBlock(3, left.row) >> 2) + 1;
            if (mbaff && k == 2 && left.record != nullptr && mb->mb_structure == 2 && left.record->mb_structure != 2) {
                entry = LumaBlock(3, left.row);
            }
            mode_a = NeighbourIntraMode(left.record, entry, constrained);
        }
        const int mode_b = k >= 2 ? modes[k - 2] : NeighbourIntraMode(b, k == 0 ? 10 : 14, constrained);
        modes[k] = read_mode(PredictedIntraMode(mode_a, mode_b));
    }
    for (int k = 0; k < 4; ++k) std::memset(mb->intra_pred_mode + 4 * k, modes[k], 4);
}

}  // namespace avcu_cabac
