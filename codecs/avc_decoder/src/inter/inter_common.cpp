// Partition plans, reference lookup and the primitive call shared by luma and chroma prediction.
#include "api/picture_store.h"
#include "inter/inter_internal.h"
#include "ipp/ipp_interp.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "syntax/slice_header.h"

namespace avcu_inter {

namespace {

// The list use of the two partitions follows no bit pattern of the code; spell it out.
constexpr Plan MakePlan(uint32_t code) {
    // The low two bits of a code are its shape: 25 gives 1 (16x8) and 26 gives 2 (8x16). 147 has
    // both bits set and would come out as 3, hence the exception.
    const int shape = code == 147 ? 0 : static_cast<int>(code & 3u);  // P_Skip: one 16x16 partition
    Plan plan{shape, {kL0, kL0, 0, 0}, shape == 0 ? 1 : 2};
    uint8_t a = kL0, b = kL0;
    switch (code) {
        // With one partition the second use is never read; 0 marks it as using no list.
        case 20: case 147: b = 0; break;
        case 40: a = kL1; b = 0; break;
        case 60: a = kBi; b = 0; break;
        case 25: case 26: b = kL1; break;
        case 29: case 30: b = kBi; break;
        case 37: case 38: a = kL1; break;
        case 41: case 42: a = kL1; b = kL1; break;
        case 45: case 46: a = kL1; b = kBi; break;
        case 53: case 54: a = kBi; break;
        case 57: case 58: a = kBi; b = kL1; break;
        case 61: case 62: a = kBi; b = kBi; break;
        // Codes not listed keep list 0 for both partitions, so 21 and 22 are the 16x8 and 8x16
        // forms with list 0 twice. Table entries that no case names are filled the same way.
        default: break;
    }
    plan.use[0] = a;
    plan.use[1] = b;
    return plan;
}

// One plan per code below 64, computed at compile time by the constexpr constructor, so a lookup
// is a plain indexed copy.
struct PlanTable {
    Plan plans[64];
    constexpr PlanTable() : plans() {
        for (uint32_t code = 0; code < 64; ++code) plans[code] = MakePlan(code);
    }
};

// Copied whole from memory: a plan composed field by field at run time went out through the stack
// in pieces and came back as one load, which stalls.
constexpr PlanTable kPlanTable;

}  // namespace

Plan PlanOfCode(uint32_t code) {
    if (code < 64) return kPlanTable.plans[code];
    // 147 lies beyond the table but has the same plan as 20: one 16x16 partition from list 0.
    // Other large codes are built on the spot.
    return code == 147 ? kPlanTable.plans[20] : MakePlan(code);
}

namespace {

// Compares the first vector and the reference index of two quadrants. The other three vectors of
// each quadrant are not looked at.
bool SameMotion(const AvcuMacroblock* mb, uint8_t use, int q0, int q1) {
    for (int list = 0; list < 2; ++list) {
        // A use value is a mask with bit 0 for list 0 and bit 1 for list 1. Skipping an unused
        // list keeps leftover values there from splitting the macroblock.
        if (!(use & (1 << list))) continue;
        const int16_t(*mv)[2] = list ? mb->mv_l1 : mb->mv_l0;
        const int8_t* ref = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
        if (mv[4 * q0][0] != mv[4 * q1][0] || mv[4 * q0][1] != mv[4 * q1][1] || ref[q0] != ref[q1]) return false;
    }
    return true;
}

}  // namespace

Plan PlanOfDirect(const AvcuMacroblock* mb) {
    // The flags of quadrant 0 decide for the whole macroblock. Anything but 1 in the list 0 flag
    // selects list 1, without a look at the list 1 flag.
    const uint8_t use = mb->pred_flag_l0[0] == 1 ? (mb->pred_flag_l1[0] == 1 ? kBi : kL0) : kL1;
    Plan plan{0, {use, use, use, use}, 1};
    // Merges quadrants with equal motion so that fewer, larger blocks are interpolated. Equality
    // carries over, so three comparisons with quadrant 0 cover all four.
    if (SameMotion(mb, use, 0, 1) && SameMotion(mb, use, 0, 2) && SameMotion(mb, use, 0, 3)) return plan;
    // Quadrants 0 and 1 are the top half, 2 and 3 the bottom. If rows and columns both matched,
    // all four would be equal and the function would have returned above, so the order of these
    // two tests does not affect the result.
    if (SameMotion(mb, use, 0, 1) && SameMotion(mb, use, 2, 3)) {
        plan.shape = 1;
    } else if (SameMotion(mb, use, 0, 2) && SameMotion(mb, use, 1, 3)) {
        plan.shape = 2;
    } else {
        plan.shape = 3;
    }
    plan.count = plan.shape == 3 ? 4 : 2;
    return plan;
}

// Gives the first quadrant a partition covers, where its vector and reference index are read. Part
// 1 is quadrant 2 for 16x8 but quadrant 1 for 8x16.
int PartitionQuadrant(int shape, int part) {
    switch (shape) {
        case 1: return part ? 2 : 0;
        case 2: return part ? 1 : 0;
        case 3: return part;
        default: return 0;
    }
}

// Lists all quadrants of a partition and returns how many were written. The array needs room for
// four, and its first entry agrees with PartitionQuadrant for shapes 0 to 3.
int QuadrantsOf(int shape, int part, int* quadrants) {
    switch (shape) {
        case 0:
            for (int q = 0; q < 4; ++q) quadrants[q] = q;
            return 4;
        case 1:
            quadrants[0] = part ? 2 : 0;
            quadrants[1] = part ? 3 : 1;
            return 2;
        case 2:
            quadrants[0] = part ? 1 : 0;
            quadrants[1] = part ? 3 : 2;
            return 2;
        default:
            quadrants[0] = part;
            return 1;
    }
}

AvcuCombinePattern PatternOf(const Plan& plan) {
    bool any_bi = false;
    bool all_bi = true;
    for (int i = 0; i < plan.count; ++i) {
        any_bi = any_bi || plan.use[i] == kBi;
        all_bi = all_bi && plan.use[i] == kBi;
    }
    // An empty plan would also end up here because all_bi starts true, so count must be at least
    // 1.
    if (all_bi) return AvcuCombinePattern::kBi;
    if (!any_bi) return AvcuCombinePattern::kSingle;
    // The mixed patterns describe two halves, and looking at partition 0 alone is enough only for
    // plans with two partitions.
    return plan.use[0] == kBi ? AvcuCombinePattern::kBiSingle : AvcuCombinePattern::kSingleBi;
}

// Returns null when the index is negative or past the list, or when the list entry itself is null,
// so callers must test the result before using it.
AvcuPictureStore* Reference(const AvcuSliceHeader* slice, const AvcuMacroblock* mb, int list, int quadrant) {
    const int index = list ? mb->ref_idx_l1[quadrant] : mb->ref_idx_l0[quadrant];
    if (index < 0 || index >= kAvcuRefListEntries) return nullptr;
    return list ? slice->RefPicList1[index] : slice->RefPicList0[index];
}

void Interpolate(AvcuPredictionContext* ctx, int planes) {
    const AvcuInterpolationRequest& in = ctx->interp;
    // Must come before the kernel call, because the kernel reads the reference planes as soon as
    // it runs.
    AwaitReferenceRows(&in, planes);
    InterpolationRequest16u request;
    request.src[0] = in.src[0];
    // The second source and destination are copied even for one plane, where they may be left from
    // an earlier request.
    request.src[1] = in.src[1];
    request.src_step = in.src_step;
    request.dst[0] = in.dst[0];
    request.dst[1] = in.dst[1];
    request.dst_step = in.dst_step;
    request.frame_width = in.frame_width;
    request.frame_height = in.frame_height;
    request.block_width = in.block_width;
    request.block_height = in.block_height;
    request.block_x = in.block_x;
    request.block_y = in.block_y;
    request.mv_x = in.mv_x;
    request.mv_y = in.mv_y;
    request.bit_depth = in.bit_depth;
    const AvcuDecoderKernels* kernels = KernelsOrPlain(ctx->kernels);
    // Exactly 1 selects luma; any other count goes to the chroma kernel, which takes both planes
    // in one request.
    if (planes == 1) {
        kernels->interpolate_luma(&request);
    } else {
        kernels->interpolate_chroma(&request);
    }
}

int ClipOf(uint32_t bit_depth, uint32_t low, uint32_t high, int fallback) {
    // Both bounds are inclusive. Depth 10 within 8 to 14 gives 1024 - 1 = 1023. The range test
    // runs before the shift, so high must stay below 32 to keep the shift defined.
    return bit_depth >= low && bit_depth <= high ? static_cast<int>((1u << bit_depth) - 1u) : fallback;
}

}  // namespace avcu_inter
