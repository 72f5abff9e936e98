// Motion data of inter macroblocks: vector prediction for the 16x16, 16x8 and 8x16 partitions of
// one list (prediction plus the decoded difference, stored into every 4x4 block of the partition),
// the P_Skip vector, and spatial direct prediction with 8x8 inference for B_Skip and
// B_Direct_16x16.
//
// Neighbours are the records' mb_a .. mb_d (null when not available). A neighbour block is usable
// for list X when its macroblock is present, inter, and predicts its quadrant from X; otherwise it
// contributes reference index -1 and vector (0, 0).
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceHeader;

struct AvcuMotionVector {
    int16_t x;
    int16_t y;
};

void DecodeMotionVectorFor16x16(int list, AvcuMacroblock* mb);
void DecodeMotionVectorFor16x8_top(int list, AvcuMacroblock* mb);
void DecodeMotionVectorFor16x8_bottom(int list, AvcuMacroblock* mb);
void DecodeMotionVectorFor8x16_left(int list, AvcuMacroblock* mb);
void DecodeMotionVectorFor8x16_right(int list, AvcuMacroblock* mb);

// Sets the list-0 flags, clears the list-1 flags and stores the P_Skip vector in all list-0 blocks.
void DecodeMotionVectorForPSkip(AvcuMacroblock* mb);

// The 16x16 prediction of the list's vector against ref_idx[list][0]; stores nothing.
AvcuMotionVector PredictMotionVectorFor16x16(int list, const AvcuMacroblock* mb);

// Sets ref_idx, pred_flag and mv of both lists in all quadrants and returns the co-located record
// (the record at mb_addr in RefPicList1[0]). The caller makes sure RefPicList1[0] exists and holds
// a record at that address.
AvcuMacroblock* DeriveSpatialDirectMotion(AvcuMacroblock* mb, const AvcuSliceHeader* slice);
