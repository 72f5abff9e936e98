// The inter prediction elements of CABAC macroblocks with one or two partitions: ref_idx_lX and
// mvd_lX, decoded in mb_pred order into the record's ref_idx and mvd entries, where motion vector
// derivation and the context selection of later macroblocks read them.
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceContext;

// What the drivers return for a type they have no partition walk for (nothing is read).
inline constexpr int32_t kAvcuInterPredNotHandled = 19;

// ref_idx_lX of the partition whose top-left 8x8 block is `block8x8`. The unary value is bounded by
// num_ref_idx_lX_active_minus1 (2 * (it + 1) - 1 for a field macroblock of an MBAFF frame): a
// longer run sets *damaged and gives 0.
uint32_t DecodeRefIdxCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int list, int block8x8, int32_t* damaged);
// DecodeRefIdxCabac when `present`, else 0 without reading.
uint32_t DecodeRefIdxIfPresentCabac(AvcuSliceContext* context, int present, int list, int block8x8, const AvcuMacroblock* mb,
                                    int32_t* damaged);
// One component (0 horizontal, 1 vertical) of mvd_lX of the partition whose top-left 4x4 block is
// `block4x4`. A value outside 16 bits (and so a suffix of more than 11 one bins) sets *damaged and
// gives 0.
int32_t DecodeMvdCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int component, int block4x4, int list,
                       int32_t* damaged);

// mb_pred of P_L0_16x16, P_L0_L0_16x8 and P_L0_L0_8x16 (codes 20-22), and of the 21 B types with one
// or two partitions. 0, or kAvcuInterPredNotHandled for any other code. Entries of a list that a
// partition does not use get ref_idx -1 and mvd (-1, -1).
int32_t DecodeInterPredCabac_P(AvcuSliceContext* context, int ref_idx_l0_present, AvcuMacroblock* mb, int32_t* damaged);
int32_t DecodeInterPredCabac_B(AvcuSliceContext* context, int ref_idx_l0_present, int ref_idx_l1_present,
                               AvcuMacroblock* mb, int32_t* damaged);

void StoreRefIdx16x16(int list, int value, AvcuMacroblock* mb);
void StoreMvd16x16(int list, int horizontal, int vertical, AvcuMacroblock* mb);
// first: 0 or 8 (16x8), 0 or 4 (8x16).
void StoreMvd16x8(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb);
void StoreMvd8x16(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb);

// Whether the partition of record `n` that covers 8x8 block `quadrant` is predicted from `list` by
// coded prediction syntax: never for skipped, intra and B_Direct_16x16 records; by the mb_type list
// bits of the covering partition, or for 8x8 types by the quadrant's sub_mb_type.
bool PartitionUsesList(const AvcuMacroblock* n, int quadrant, int list);
