// What the luma and chroma prediction routines share: the partition plan of a type code, the
// reference lookup and the call into the interpolation primitives.
#pragma once

#include <cstdint>

#include "inter/combine_kernels.h"

struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuPredictionContext;
struct AvcuSliceHeader;

namespace avcu_inter {

// List use of a partition: bit 0 list 0, bit 1 list 1.
enum : uint8_t { kL0 = 1, kL1 = 2, kBi = 3 };

// Shapes: 0 one 16x16 partition, 1 two 16x8, 2 two 8x16, 3 four 8x8 quadrants (direct only).
struct Plan {
    int shape;
    uint8_t use[4];  // per partition
    int count;       // partitions
};

// The plan of a B (or P) partition type code 20 .. 62; shape from the low two bits.
Plan PlanOfCode(uint32_t code);
// A direct macroblock after its motion was derived: list use from quadrant 0, and the coarsest
// split whose parts carry one vector each.
Plan PlanOfDirect(const AvcuMacroblock* mb);

// First quadrant, first 4x4 block and covered quadrants of partition `part` of `shape`.
int PartitionQuadrant(int shape, int part);
int QuadrantsOf(int shape, int part, int* quadrants);  // returns the count

// Pattern of the combine kernels for a plan (kSingle, kBi, or a mixed one).
AvcuCombinePattern PatternOf(const Plan& plan);

// The reference picture that ref_idx[list][quadrant] selects, or null when that entry is empty or
// the index is out of range.
AvcuPictureStore* Reference(const AvcuSliceHeader* slice, const AvcuMacroblock* mb, int list, int quadrant);

// Runs the luma (planes == 1) or chroma (planes == 2) primitive on the context's request.
void Interpolate(AvcuPredictionContext* ctx, int planes);

// Clip value of a sample set: (1 << bit_depth) - 1 for depths the set serves, else `fallback`.
int ClipOf(uint32_t bit_depth, uint32_t low, uint32_t high, int fallback);

}  // namespace avcu_inter
