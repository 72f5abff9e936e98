// The CABAC elements of a macroblock ahead of its residual (mb_type, transform_size_8x8_flag, the
// intra prediction modes, ref_idx, mvd, coded_block_pattern, mb_qp_delta) on an open cursor. The
// macroblock handlers inline them one after another on a single cursor, whose registers then stay
// out of memory from mb_type to mb_qp_delta; the element functions of mb_type_elements.h,
// mb_elements.h and inter_pred_cabac.h open a cursor for their one element. `slots` is the first
// context slot of the slice.
#pragma once

#include <cstdint>
#include <cstring>

#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac/intra_mode_prediction.h"
#include "cabac/neighbour_blocks.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

namespace avcu_cabac {

inline constexpr uint32_t kCodeINxN = 64;
inline constexpr uint32_t kCodeIPcm = 95;
inline constexpr uint32_t kCodeBDirect16x16 = 107;

// ---- mb_type and transform_size_8x8_flag -------------------------------------------------------

// The I mb_type bins from the first one (ctx + nxn): I_NxN, I_PCM after a terminate bin 1, else
// I_16x16 with its luma, chroma and prediction-mode bins.
[[gnu::always_inline]] inline uint32_t IntraMbType(AvcuCabacCursor& cursor, uint8_t* ctx, uint32_t nxn, uint32_t luma,
                                                   uint32_t chroma1, uint32_t chroma2, uint32_t mode1, uint32_t mode2) {
    if (cursor.DecisionBranching(ctx + nxn) == 0) return kCodeINxN;
    if (cursor.Terminate()) return kCodeIPcm;
    const uint32_t luma_bit = cursor.Decision(ctx + luma);
    uint32_t chroma = cursor.DecisionBranching(ctx + chroma1);
    if (chroma) chroma += cursor.Decision(ctx + chroma2);
    const uint32_t high = cursor.Decision(ctx + mode1);
    const uint32_t low = cursor.Decision(ctx + mode2);
    return 65 + 12 * luma_bit + 4 * chroma + 2 * high + low;
}

[[gnu::always_inline]] inline uint32_t MbTypeI(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb) {
    auto not_nxn = [mb](const AvcuMacroblock* n, uint32_t bit) -> uint32_t {
        return (mb->neighbour_flags & bit) != 0 && n != nullptr && n->mb_type != kCodeINxN ? 1u : 0u;
    };
    const uint32_t increment = not_nxn(mb->mb_a, kAvcuNeighbourLeft) + not_nxn(mb->mb_b, kAvcuNeighbourTop);
    return IntraMbType(cursor, slots + kAvcuCtxMbType - 3, 3 + increment, 6, 7, 8, 9, 10);
}

[[gnu::always_inline]] inline uint32_t MbTypeP(AvcuCabacCursor& cursor, uint8_t* slots) {
    uint8_t* ctx = slots + kAvcuCtxMbType - 14;
    if (cursor.DecisionBranching(ctx + 14)) return IntraMbType(cursor, ctx, 17, 18, 19, 19, 20, 20);
    // The second bin picks the third bin's context: no branch between them.
    const uint32_t b1 = cursor.Decision(ctx + 15);
    const uint32_t b2 = cursor.Decision(ctx + 16 + b1);
    static constexpr uint8_t kCodes[4] = {20, 3, 22, 21};
    return kCodes[2 * b1 + b2];
}

[[gnu::always_inline]] inline uint32_t MbTypeB(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb) {
    uint8_t* ctx = slots + kAvcuCtxMbType - 27;
    auto counts = [mb](const AvcuMacroblock* n, uint32_t bit) -> uint32_t {
        return (mb->neighbour_flags & bit) != 0 && n != nullptr && (n->mb_type & 0x80u) == 0 && n->mb_type != kCodeBDirect16x16
                   ? 1u
                   : 0u;
    };
    const uint32_t increment = counts(mb->mb_a, kAvcuNeighbourLeft) + counts(mb->mb_b, kAvcuNeighbourTop);
    if (cursor.DecisionBranching(ctx + 27 + increment) == 0) return kCodeBDirect16x16;
    if (cursor.DecisionBranching(ctx + 30) == 0) return cursor.Decision(ctx + 32) ? 40u : 20u;
    uint32_t n = cursor.Decision(ctx + 31) << 3;
    n |= cursor.Decision(ctx + 32) << 2;
    n |= cursor.Decision(ctx + 32) << 1;
    n |= cursor.Decision(ctx + 32);
    static constexpr uint8_t kDirect[16] = {60, 21, 22, 41, 42, 25, 26, 37, 0, 0, 0, 0, 0, 0, 38, 3};
    static constexpr uint8_t kSixth[5] = {29, 45, 53, 57, 61};
    if (n == 13) return IntraMbType(cursor, ctx, 32, 33, 34, 34, 35, 35);
    if (n >= 8 && n <= 12) return kSixth[n - 8] + cursor.Decision(ctx + 32);
    return kDirect[n];
}

[[gnu::always_inline]] inline uint32_t TransformSize8x8Flag(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb) {
    auto flag = [mb](const AvcuMacroblock* n, uint32_t bit) -> uint32_t {
        return (mb->neighbour_flags & bit) != 0 && n != nullptr ? n->transform_size_8x8_flag : 0u;
    };
    const uint32_t increment = flag(mb->mb_a, kAvcuNeighbourLeft) + flag(mb->mb_b, kAvcuNeighbourTop);
    return cursor.Decision(slots + kAvcuCtxTransformSize8x8Flag + increment);
}

// ---- Intra prediction modes --------------------------------------------------------------------

[[gnu::always_inline]] inline uint32_t IntraChromaPredMode(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb) {
    auto term = [](const AvcuMacroblock* n) -> uint32_t {
        return n != nullptr && IsIntraMacroblock(n) && n->mb_type != kCodeIPcm && n->intra_chroma_pred_mode != 0 ? 1u : 0u;
    };
    uint8_t* ctx = slots + kAvcuCtxIntraChromaPredMode;
    const uint32_t increment = term(Available(mb, mb->mb_a, kAvcuNeighbourLeft)) + term(Available(mb, mb->mb_b, kAvcuNeighbourTop));
    if (cursor.DecisionBranching(ctx + increment) == 0) return 0;
    if (cursor.DecisionBranching(ctx + 3) == 0) return 1;
    return 2 + cursor.Decision(ctx + 3);
}

// One prediction mode: prev_intra4x4/8x8_pred_mode_flag, else rem_intra4x4/8x8_pred_mode (its three
// bins on one context held in a register).
[[gnu::always_inline]] inline uint8_t ReadIntraMode(AvcuCabacCursor& cursor, uint8_t* prev_flag, uint8_t* rem_mode, uint32_t predicted) {
    if (cursor.DecisionBranching(prev_flag)) return static_cast<uint8_t>(predicted);
    uint32_t state = *rem_mode;
    uint32_t rem = cursor.Decision(state);
    rem |= cursor.Decision(state) << 1;
    rem |= cursor.Decision(state) << 2;
    *rem_mode = static_cast<uint8_t>(state);
    return static_cast<uint8_t>(rem < predicted ? rem : rem + 1);
}

// prev_intra4x4/8x8_pred_mode_flag and rem_intra4x4/8x8_pred_mode of every block of an I_NxN
// macroblock into mb->intra_pred_mode.
[[gnu::always_inline]] inline void LumaIntraModes(AvcuCabacCursor& cursor, uint8_t* slots, bool constrained, bool mbaff,
                                                  AvcuMacroblock* mb) {
    uint8_t* prev_flag = slots + kAvcuCtxPrevIntraPredModeFlag;
    uint8_t* rem_mode = slots + kAvcuCtxRemIntraPredMode;
    DecodeLumaIntraModes(mb, constrained, mbaff, [&cursor, prev_flag, rem_mode](uint8_t predicted) __attribute__((always_inline)) {
        return ReadIntraMode(cursor, prev_flag, rem_mode, predicted);
    });
}

// ---- coded_block_pattern and mb_qp_delta -------------------------------------------------------

// condTermFlagN of the luma prefix bins for neighbour n, one bit per 8x8 quadrant of n: 0 for an
// unavailable or I_PCM neighbour, 1 for a skipped one, else the quadrant's coded bit inverted.
inline uint32_t LumaPatternTerms(const AvcuMacroblock* n) {
    if (n == nullptr || n->mb_type == kCodeIPcm) return 0;
    if (IsSkippedMacroblock(n)) return 15;
    return ~static_cast<uint32_t>(n->CodedBlockPatternLuma) & 15u;
}

// The four prefix bins; inside the macroblock the terms come from the bins already decoded, so that
// no bin waits for a store of the pattern.
[[gnu::always_inline]] inline uint32_t CodedBlockPatternLuma(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb,
                                                             bool mbaff) {
    uint8_t* ctx = slots + kAvcuCtxCbpLuma;
    const uint32_t top = LumaPatternTerms(Available(mb, mb->mb_b, kAvcuNeighbourTop));
    uint32_t left0;
    uint32_t left2;
    if (!mbaff) {
        const uint32_t left = LumaPatternTerms(Available(mb, mb->mb_a, kAvcuNeighbourLeft));
        left0 = (left >> 1) & 1u;
        left2 = (left >> 3) & 1u;
    } else {
        const LeftNeighbour upper = FindLeft(mb, 0, 4, true);
        const LeftNeighbour lower = FindLeft(mb, 2, 4, true);
        left0 = (LumaPatternTerms(upper.record) >> (LumaBlock(3, upper.row) >> 2)) & 1u;
        left2 = (LumaPatternTerms(lower.record) >> (LumaBlock(3, lower.row) >> 2)) & 1u;
    }
    const uint32_t b0 = cursor.Decision(ctx + left0 + 2 * ((top >> 2) & 1u));
    const uint32_t b1 = cursor.Decision(ctx + (b0 ^ 1u) + 2 * ((top >> 3) & 1u));
    const uint32_t b2 = cursor.Decision(ctx + left2 + 2 * (b0 ^ 1u));
    const uint32_t b3 = cursor.Decision(ctx + (b2 ^ 1u) + 2 * (b1 ^ 1u));
    return b0 | (b1 << 1) | (b2 << 2) | (b3 << 3);
}

// 0, 1 or 3 (3 stands for the standard's 2: DC and AC).
[[gnu::always_inline]] inline uint32_t CodedBlockPatternChroma(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMacroblock* mb) {
    const AvcuMacroblock* a = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    // Bit 0: the neighbour has chroma coefficients, bit 1: AC ones; I_PCM counts as both.
    auto terms = [](const AvcuMacroblock* n) -> uint32_t {
        if (n == nullptr || IsSkippedMacroblock(n)) return 0;
        if (n->mb_type == kCodeIPcm) return 3;
        const uint32_t pattern = n->CodedBlockPatternChroma;
        return (pattern & 1u) | ((pattern & 3u) == 3u ? 2u : 0u);
    };
    const uint32_t ta = terms(a);
    const uint32_t tb = terms(b);
    uint8_t* ctx = slots + kAvcuCtxCbpChroma;
    if (cursor.DecisionBranching(ctx + (ta & 1u) + 2 * (tb & 1u)) == 0) return 0;
    return 1 + 2 * cursor.Decision(ctx + 4 + (ta >> 1) + 2 * (tb >> 1));
}

// The unary part is bounded by `limit` (2 x the largest |mb_qp_delta| at the bit depth): running
// past it sets *damaged and gives 0.
[[gnu::always_inline]] inline int32_t MbQpDelta(AvcuCabacCursor& cursor, uint8_t* slots, int32_t last_mb_qp_delta, int32_t limit,
                                                int32_t* damaged) {
    uint8_t* ctx = slots + kAvcuCtxMbQpDelta;
    if (cursor.DecisionBranching(ctx + (last_mb_qp_delta != 0 ? 1 : 0)) == 0) return 0;
    int32_t k = 1;
    if (cursor.DecisionBranching(ctx + 2)) {
        // The rest of the unary run on one context.
        uint32_t state = ctx[3];
        do {
            if (++k > limit) {
                ctx[3] = static_cast<uint8_t>(state);
                *damaged = 1;
                return 0;
            }
        } while (cursor.DecisionBranching(state));
        ctx[3] = static_cast<uint8_t>(state);
    }
    return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

inline int32_t MbQpDeltaLimit(const AvcuMbParams& params) { return 2 * (26 + params.QpBdOffsetY / 2); }

// ---- ref_idx and mvd ---------------------------------------------------------------------------

// PartitionUsesList (inter_pred_cabac.h). In a P slice (p_slice) every inter type that can be a
// neighbour uses list 0 in all its partitions: P_8x8, which the decoder refuses, ends its slice
// before a later macroblock can look at it.
[[gnu::always_inline]] inline bool UsesList(const AvcuMacroblock* n, int quadrant, int list, bool p_slice = false) {
    if (p_slice) return (n->mb_type & 0xE0u) == 0;
    const uint32_t code = n->mb_type;
    if ((code & 0x80u) != 0 || (code & 0x60u) == 0x40u || code == kCodeBDirect16x16) return false;
    if ((code & 0xDCu) != 0) {
        const uint32_t shape = code & 3u;
        const bool second = (shape == 1 && quadrant >= 2) || (shape == 2 && (quadrant & 1) != 0);
        return ((code >> ((second ? 2 : 4) + list)) & 1u) != 0;
    }
    return ((static_cast<uint32_t>(n->sub_mb_type[quadrant]) >> (3 + list)) & 1u) != 0;
}

// condTermFlagN of ref_idx: the neighbour's partition uses the list with an index above 0 (above 1
// when a frame macroblock looks at a field macroblock, whose indices count fields).
[[gnu::always_inline]] inline uint32_t RefIdxTerm(const AvcuMacroblock* mb, const AvcuMacroblock* n, int quadrant, int list,
                                                  bool mbaff, bool p_slice) {
    if (n == nullptr || !UsesList(n, quadrant, list, p_slice)) return 0;
    const int8_t ref = list ? n->ref_idx_l1[quadrant] : n->ref_idx_l0[quadrant];
    const int threshold = mbaff && mb->mb_structure == 2 && n->mb_structure != 2 ? 1 : 0;
    return ref > threshold ? 1u : 0u;
}

// ctxIdxInc of the first ref_idx bin of the partition whose top-left 8x8 block is `block8x8`.
[[gnu::always_inline]] inline uint32_t RefIdxIncrement(const AvcuMacroblock* mb, int list, int block8x8, bool mbaff,
                                                       bool p_slice = false) {
    uint32_t term_a;
    if (block8x8 & 1) {
        term_a = RefIdxTerm(mb, mb, block8x8 ^ 1, list, mbaff, p_slice);
    } else {
        const LeftNeighbour left = FindLeft(mb, 2 * (block8x8 >> 1), 4, mbaff);
        term_a = RefIdxTerm(mb, left.record, 2 * (left.row >> 1) + 1, list, mbaff, p_slice);
    }
    const uint32_t term_b = block8x8 >= 2 ? RefIdxTerm(mb, mb, block8x8 - 2, list, mbaff, p_slice)
                                          : RefIdxTerm(mb, Available(mb, mb->mb_b, kAvcuNeighbourTop), block8x8 + 2, list,
                                                       mbaff, p_slice);
    return term_a + 2 * term_b;
}

// The largest index a ref_idx of `list` may carry in this macroblock.
inline uint32_t LargestRefIdx(const AvcuMbParams& params, const AvcuMacroblock* mb, int list, bool mbaff) {
    uint32_t largest = list ? params.num_ref_idx_l1_active_minus1 : params.num_ref_idx_l0_active_minus1;
    if (mbaff && mb->mb_structure != 2) largest = 2 * largest + 1;
    return largest;
}

// A unary value longer than `largest` sets *damaged and gives 0.
[[gnu::always_inline]] inline uint32_t RefIdx(AvcuCabacCursor& cursor, uint8_t* slots, uint32_t increment, uint32_t largest,
                                              int32_t* damaged) {
    uint8_t* ctx = slots + kAvcuCtxRefIdx;
    if (cursor.DecisionBranching(ctx + increment) == 0) return 0;
    if (largest < 1) {
        *damaged = 1;
        return 0;
    }
    if (cursor.DecisionBranching(ctx + 4) == 0) return 1;
    // The rest of the unary run on one context.
    uint32_t value = 2;
    uint32_t state = ctx[5];
    for (;;) {
        if (value > largest) {
            ctx[5] = static_cast<uint8_t>(state);
            *damaged = 1;
            return 0;
        }
        if (cursor.DecisionBranching(state) == 0) break;
        ++value;
    }
    ctx[5] = static_cast<uint8_t>(state);
    return value;
}

// absMvdComp of both components of neighbour block n added to sum: 0 unless the neighbour block's
// partition uses the list; vertical components are brought to the current macroblock's frame/field
// scale.
[[gnu::always_inline]] inline void AddAbsMvd(const AvcuMacroblock* mb, NeighbourBlock n, int list, bool mbaff, bool p_slice,
                                             int32_t sum[2]) {
    if (n.record == nullptr || !UsesList(n.record, n.block >> 2, list, p_slice)) return;
    const int16_t* value = (list ? n.record->mvd_l1 : n.record->mvd_l0)[n.block];
    const int32_t horizontal = value[0] < 0 ? -static_cast<int32_t>(value[0]) : value[0];
    int32_t vertical = value[1] < 0 ? -static_cast<int32_t>(value[1]) : value[1];
    if (mbaff) {
        const bool current_frame = mb->mb_structure == 2;
        const bool neighbour_frame = n.record->mb_structure == 2;
        if (current_frame && !neighbour_frame) {
            vertical *= 2;
        } else if (!current_frame && neighbour_frame) {
            vertical /= 2;
        }
    }
    sum[0] += horizontal;
    sum[1] += vertical;
}

// The sums of absMvdComp over neighbours A and B of 4x4 block `block4x4`, both components.
[[gnu::always_inline]] inline void MvdNeighbourSums(const AvcuMacroblock* mb, int block4x4, int list, bool mbaff, int32_t sum[2],
                                                    bool p_slice = false) {
    sum[0] = 0;
    sum[1] = 0;
    AddAbsMvd(mb, LeftLumaBlock(mb, block4x4, mbaff), list, mbaff, p_slice, sum);
    AddAbsMvd(mb, TopLumaBlock(mb, block4x4), list, mbaff, p_slice, sum);
}

// One mvd component; ctx is the component's first slot, sum its neighbours' absMvdComp sum. A value
// outside 16 bits (and so a suffix of more than 11 one bins) sets *damaged and gives 0.
[[gnu::always_inline]] inline int32_t Mvd(AvcuCabacCursor& cursor, uint8_t* ctx, int32_t sum, int32_t* damaged) {
    if (cursor.DecisionBranching(ctx + (sum > 2 ? 1 : 0) + (sum > 32 ? 1 : 0)) == 0) return 0;
    int32_t magnitude = 1;
    while (magnitude < 4 && cursor.DecisionBranching(ctx + magnitude + 2)) ++magnitude;
    if (magnitude == 4) {
        // Prefix bins 4 to 8 on one context.
        uint32_t state = ctx[6];
        while (magnitude < 9 && cursor.DecisionBranching(state)) ++magnitude;
        ctx[6] = static_cast<uint8_t>(state);
    }
    if (magnitude == 9) {
        // Exp-Golomb suffix of order 3. No 16-bit difference needs k beyond 14.
        int k = 3;
        while (cursor.Bypass()) {
            magnitude += 1 << k;
            if (++k > 14) {
                *damaged = 1;
                return 0;
            }
        }
        magnitude += static_cast<int32_t>(cursor.BypassBits(static_cast<uint32_t>(k)));
    }
    const int32_t value = cursor.Bypass() ? -magnitude : magnitude;
    if (value > 32767 || value < -32768) {
        *damaged = 1;
        return 0;
    }
    return value;
}

// The B types with one or two partitions (those InterPartitions walks).
inline bool IsBTwoPartitionType(uint32_t code) {
    switch (code) {
        case 20: case 21: case 22: case 25: case 26: case 29: case 30: case 37: case 38: case 40: case 41:
        case 42: case 45: case 46: case 53: case 54: case 57: case 58: case 60: case 61: case 62:
            return true;
        default:
            return false;
    }
}

// The 8x8 quadrants a partition of shape 0 (16x16), 1 (16x8) or 2 (8x16) covers, the top-left one
// first.
struct PartitionQuadrants {
    int quadrants[4];
    int count;
};

constexpr PartitionQuadrants QuadrantsOf(int shape, int index) {
    if (shape == 0) return {{0, 1, 2, 3}, 4};
    if (shape == 1) return index == 0 ? PartitionQuadrants{{0, 1, 0, 0}, 2} : PartitionQuadrants{{2, 3, 0, 0}, 2};
    return index == 0 ? PartitionQuadrants{{0, 2, 0, 0}, 2} : PartitionQuadrants{{1, 3, 0, 0}, 2};
}

// ref_idx (and with `mvd_too` the mvd) of list `list` into the quadrants of a partition.
template <int kShape, int kIndex>
[[gnu::always_inline]] inline void StorePartition(int list, int ref_idx, bool mvd_too, int32_t horizontal, int32_t vertical,
                                                  AvcuMacroblock* mb) {
    constexpr PartitionQuadrants kPartition = QuadrantsOf(kShape, kIndex);
    int8_t* refs = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
    int16_t(*mvd)[2] = list ? mb->mvd_l1 : mb->mvd_l0;
    const uint32_t pair = static_cast<uint16_t>(horizontal) | static_cast<uint32_t>(static_cast<uint16_t>(vertical)) << 16;
    const uint64_t two = pair | static_cast<uint64_t>(pair) << 32;
    for (int q = 0; q < kPartition.count; ++q) {
        const int quadrant = kPartition.quadrants[q];
        refs[quadrant] = static_cast<int8_t>(ref_idx);
        if (mvd_too) {
            std::memcpy(mvd[4 * quadrant], &two, 8);
            std::memcpy(mvd[4 * quadrant + 2], &two, 8);
        }
    }
}

// mb_pred of a macroblock of shape kShape (code in mb->mb_type) in syntax order: all ref_idx_l0,
// all ref_idx_l1, all mvd_l0, all mvd_l1. `lists` is 1 in P slices. Entries of a list that a
// partition does not use get ref_idx -1 and mvd (-1, -1).
template <int kShape>
[[gnu::always_inline]] inline void InterPartitionsOfShape(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMbParams& params,
                                                          const int present[2], int lists, bool mbaff, AvcuMacroblock* mb,
                                                          int32_t* damaged) {
    constexpr int kCount = kShape == 0 ? 1 : 2;
    const uint32_t code = mb->mb_type;
    auto uses = [code](int index, int list) { return ((code >> ((index == 0 ? 4 : 2) + list)) & 1u) != 0; };
    int ref[2][2] = {{0, 0}, {0, 0}};
    auto ref_idx = [&]<int kIndex>(int list) __attribute__((always_inline)) {
        if (!uses(kIndex, list)) {
            StorePartition<kShape, kIndex>(list, -1, true, -1, -1, mb);
            return true;
        }
        if (present[list]) {
            constexpr int kFirst = QuadrantsOf(kShape, kIndex).quadrants[0];
            const uint32_t increment = RefIdxIncrement(mb, list, kFirst, mbaff, lists == 1);
            ref[list][kIndex] = static_cast<int>(RefIdx(cursor, slots, increment, LargestRefIdx(params, mb, list, mbaff), damaged));
            if (*damaged) return false;
        }
        // Later partitions' contexts read this one's ref_idx.
        StorePartition<kShape, kIndex>(list, ref[list][kIndex], false, 0, 0, mb);
        return true;
    };
    auto mvd = [&]<int kIndex>(int list) __attribute__((always_inline)) {
        if (!uses(kIndex, list)) return true;
        int32_t sum[2];
        MvdNeighbourSums(mb, 4 * QuadrantsOf(kShape, kIndex).quadrants[0], list, mbaff, sum, lists == 1);
        const int32_t horizontal = Mvd(cursor, slots + kAvcuCtxMvdX, sum[0], damaged);
        const int32_t vertical = Mvd(cursor, slots + kAvcuCtxMvdY, sum[1], damaged);
        if (*damaged) return false;
        StorePartition<kShape, kIndex>(list, ref[list][kIndex], true, horizontal, vertical, mb);
        return true;
    };
    for (int list = 0; list < lists; ++list) {
        if (!ref_idx.template operator()<0>(list)) return;
        if (kCount == 2 && !ref_idx.template operator()<1>(list)) return;
    }
    for (int list = 0; list < lists; ++list) {
        if (!mvd.template operator()<0>(list)) return;
        if (kCount == 2 && !mvd.template operator()<1>(list)) return;
    }
}

[[gnu::always_inline]] inline void InterPartitions(AvcuCabacCursor& cursor, uint8_t* slots, const AvcuMbParams& params,
                                                   const int present[2], int lists, bool mbaff, AvcuMacroblock* mb,
                                                   int32_t* damaged) {
    switch (mb->mb_type & 3u) {
        case 0:
            InterPartitionsOfShape<0>(cursor, slots, params, present, lists, mbaff, mb, damaged);
            return;
        case 1:
            InterPartitionsOfShape<1>(cursor, slots, params, present, lists, mbaff, mb, damaged);
            return;
        default:
            InterPartitionsOfShape<2>(cursor, slots, params, present, lists, mbaff, mb, damaged);
            return;
    }
}

}  // namespace avcu_cabac
