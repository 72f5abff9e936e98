// Helpers shared by the deblocking sources.
#pragma once

#include <cstdint>

#include "deblocking/deblocking.h"
#include "macroblock/macroblock.h"

namespace deblock {

inline bool IsFieldMb(const AvcuMacroblock* mb) { return mb->mb_structure != 2; }

// luma4x4BlkIdx of the 4x4 block at column bx, row by (0 .. 3).
inline int BlockIndex(int bx, int by) { return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1); }

// bS of one segment: q_block of q_mb against p_block of p_mb.
uint8_t SegmentStrength(const AvcuMacroblock* q_mb, int q_block, const AvcuMacroblock* p_mb, int p_block,
                        bool mb_edge, bool vertical, bool mixed, int mv_threshold);

// bS rows of the edges of one direction of `mb`: rows[e] holds the four segments of edge e, one
// byte each, segment 0 first in memory. Only the edges of `edges` (bit e) are derived, the others
// are 0; edge 0 lies against `p_mb` (null: not derived), joins a frame and a field macroblock when
// `mixed`, and may take bS 4 when `strong` (else 3). Same values as SegmentStrength, for records
// whose vectors and pictures are alike within each motion partition of their type. Returns the
// edges (bit e) with some bS.
uint32_t DirectionStrengths(const AvcuMacroblock* mb, const AvcuMacroblock* p_mb, bool vertical, bool mixed,
                            bool strong, int mv_threshold, uint32_t edges, uint32_t rows[4]);

}  // namespace deblock
