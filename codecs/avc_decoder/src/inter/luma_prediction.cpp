// Luma inter prediction of one macroblock: vectors (for partition types), reference picture ids,
// interpolation of every partition and list into the scratch blocks, one combine.
#include <cstring>

#include "macroblock/decoder_kernels.h"
#include "api/picture_store.h"
#include "inter/inter_internal.h"
#include "inter/inter_prediction.h"
#include "inter/motion_vectors.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "reconstruction/reconstruction_services.h"
#include "syntax/slice_header.h"

namespace avcu_inter {
namespace {

// Predicts the luma of one macroblock from its type code. The named routines at the end pick the
// clip value and call a partition, skip or direct function, which first writes vectors into the
// macroblock record and then runs the common plan step. That step records picture ids,
// interpolates each partition and list into scratch blocks and combines them with the residual in
// one kernel call. Motion must be complete before the plan step, since it reads references and
// vectors from the record. The interpolation request in the context is shared and overwritten for
// each partition.
struct Geometry {
    int x, y, width, height;
};

// Partitions are numbered left to right, then top to bottom. Part 1 of shape 1 starts at (0, 8),
// part 1 of shape 2 at (8, 0), and part 3 of shape 3 at (8, 8).
Geometry LumaPartition(int shape, int part) {
    switch (shape) {
        case 1: return {0, 8 * part, 16, 8};
        case 2: return {8 * part, 0, 8, 16};
        case 3: return {8 * (part & 1), 8 * (part >> 1), 8, 8};
        default: return {0, 0, 16, 16};
    }
}

// Vector steps of a partition type: per list, first partition before second.
void DeriveVectors(const Plan& plan, AvcuMacroblock* mb) {
    // The second partition's prediction reads the vector the first one just stored for the same
    // list, so the part loop must run upwards.
    for (int list = 0; list < 2; ++list) {
        for (int part = 0; part < plan.count; ++part) {
            if (!(plan.use[part] & (1 << list))) continue;
            // Shape and part form one key: 0 is 16x16, 2 and 3 are the 16x8 halves, 4 and 5 the
            // 8x16 halves. Key 1 cannot occur, as a 16x16 plan has one partition, and shape 3
            // belongs to direct plans, which do not come here.
            switch (plan.shape * 2 + part) {
                case 0: DecodeMotionVectorFor16x16(list, mb); break;
                case 2: DecodeMotionVectorFor16x8_top(list, mb); break;
                case 3: DecodeMotionVectorFor16x8_bottom(list, mb); break;
                case 4: DecodeMotionVectorFor8x16_left(list, mb); break;
                default: DecodeMotionVectorFor8x16_right(list, mb); break;
            }
        }
    }
}

void SetReferencePictureIds(const Plan& plan, AvcuSliceHeader* slice, AvcuMacroblock* mb) {
    for (int part = 0; part < plan.count; ++part) {
        int quadrants[4];
        const int n = QuadrantsOf(plan.shape, part, quadrants);
        for (int list = 0; list < 2; ++list) {
            // Ids of a list the partition does not use are left as they were.
            if (!(plan.use[part] & (1 << list))) continue;
            uint8_t* ids = list ? mb->ref_pic_id_l1 : mb->ref_pic_id_l0;
            for (int i = 0; i < n; ++i) {
                const AvcuPictureStore* picture = Reference(slice, mb, list, quadrants[i]);
                // Each quadrant owns four consecutive bytes, one per 4x4 block, so quadrant 2
                // fills bytes 8 to 11. Only the low 8 bits of decode_index are kept, and 0xFF
                // stands for no picture.
                std::memset(ids + 4 * quadrants[i], picture ? static_cast<uint8_t>(picture->decode_index) : 0xFF, 4);
            }
        }
    }
}

// Interpolates partition `part` from `list` into `dst` (row step `step`).
void PredictPartition(AvcuPredictionContext* ctx, const Plan& plan, int part, int list, uint16_t* dst, int32_t step) {
    AvcuMacroblock* mb = ctx->mb;
    // The partition's first quadrant speaks for all of it, because a partition has one reference
    // and one vector per list.
    const int quadrant = PartitionQuadrant(plan.shape, part);
    const AvcuPictureStore* picture = Reference(ctx->slice, mb, list, quadrant);
    if (picture == nullptr) return;  // never dereferenced; the slice routine refuses such slices first
    const Geometry g = LumaPartition(plan.shape, part);
    const int16_t* v = list ? mb->mv_l1[4 * quadrant] : mb->mv_l0[4 * quadrant];
    // Only the per-block fields are set here. Source step, frame size and bit depth stay as the
    // slice routine put them for the whole pass.
    AvcuInterpolationRequest& r = ctx->interp;
    r.src[0] = picture->planes[0];
    r.dst[0] = dst;
    r.dst_step = step;
    r.block_width = g.width;
    r.block_height = g.height;
    // The block position is in picture samples and the vector is passed separately with its
    // fraction, so nothing is rounded here.
    r.block_x = ctx->mb_x + g.x;
    r.block_y = ctx->mb_y + g.y;
    r.mv_x = v[0];
    r.mv_y = v[1];
    Interpolate(ctx, 1);
}

}  // namespace

void PredictLumaPlan(AvcuPredictionContext* ctx, const Plan& plan, int max) {
    AvcuMacroblock* mb = ctx->mb;
    // Reads ref_idx, which direct macroblocks receive only when their motion is derived.
    SetReferencePictureIds(plan, ctx->slice, mb);
    // Not cleared: the partitions write every sample the combine reads.
    alignas(16) uint16_t first[256];
    alignas(16) uint16_t second[256];
    const AvcuCombinePattern pattern = PatternOf(plan);
    if (pattern == AvcuCombinePattern::kSingle || pattern == AvcuCombinePattern::kBi) {
        for (int part = 0; part < plan.count; ++part) {
            const Geometry g = LumaPartition(plan.shape, part);
            // Partitions sit in the 16 wide scratch block where they sit in the macroblock: the
            // lower 16x8 starts at 128, the right 8x16 at 8, quadrant 3 at 136.
            const int offset = 16 * g.y + g.x;
            if (plan.use[part] == kBi) {
                PredictPartition(ctx, plan, part, 0, first + offset, 16);
                PredictPartition(ctx, plan, part, 1, second + offset, 16);
            } else {
                // A single-list partition goes to the first block whichever list it uses, so the
                // combine need not know the list.
                PredictPartition(ctx, plan, part, plan.use[part] == kL1 ? 1 : 0, first + offset, 16);
            }
        }
    } else {
        // One partition single-list (list Y), the other bi: list Y of both into the first block,
        // the bi partition's other list packed at the start of the second.
        const int single = plan.use[0] == kBi ? 1 : 0;
        const int list_y = plan.use[single] == kL1 ? 1 : 0;
        for (int part = 0; part < 2; ++part) {
            const Geometry g = LumaPartition(plan.shape, part);
            PredictPartition(ctx, plan, part, list_y, first + 16 * g.y + g.x, 16);
        }
        // The row step equals the partition width, 16 for 16x8 and 8 for 8x16, which leaves no
        // gaps between rows.
        PredictPartition(ctx, plan, 1 - single, 1 - list_y, second, plan.shape == 1 ? 16 : 8);
    }
    // Covers the whole macroblock at once, so all partitions must be in the scratch blocks by now.
    // Pattern and shape tell the kernel how those blocks are laid out.
    KernelsOrPlain(ctx->kernels)->combine_luma(pattern, plan.shape, ResidualOf(mb)->luma, first, second, mb->transform_size_8x8_flag,
                          ctx->dst_stride[0], ctx->dst[0], max);
}

void PredictLumaPartitions(AvcuPredictionContext* ctx, uint32_t code, int max) {
    const Plan plan = PlanOfCode(code);
    DeriveVectors(plan, ctx->mb);
    PredictLumaPlan(ctx, plan, max);
}

void PredictLumaPSkip(AvcuPredictionContext* ctx, int max) {
    // Uses ref_idx_l0 as it stands in the record, so that has to be filled in before this call.
    DecodeMotionVectorForPSkip(ctx->mb);
    PredictLumaPlan(ctx, PlanOfCode(147), max);
}

void PredictLumaDirect(AvcuPredictionContext* ctx, int max) {
    AvcuMacroblock* mb = ctx->mb;
    // Fills ref_idx, list flags and vectors, from which PlanOfDirect then finds the split. The
    // split is kept in colocated_kind for the chroma pass to reuse.
    mb->colocated_mb = DeriveSpatialDirectMotion(mb, ctx->slice);
    const Plan plan = PlanOfDirect(mb);
    mb->colocated_kind = static_cast<uint8_t>(plan.shape);
    PredictLumaPlan(ctx, plan, max);
}

int LumaMax8(const AvcuPredictionContext*) { return 255; }
// Also serves 9-bit streams, where it gives 511; 10 bits give 1023, as does a depth outside 9 to
// 10.
int LumaMax10(const AvcuPredictionContext* ctx) { return ClipOf(ctx->interp.bit_depth, 9, 10, 1023); }

}  // namespace avcu_inter

using avcu_inter::LumaMax10;
using avcu_inter::LumaMax8;

// Each code yields a pair of routines that differ only in the clip value; the slice dispatch uses
// the 10-bit one for every depth other than 8.
#define AVCU_DEFINE_LUMA(code, stem)                                                        \
    void DecodeInterPredictionSamples_##stem##_8bit(AvcuPredictionContext* context) {      \
        avcu_inter::PredictLumaPartitions(context, code, LumaMax8(context));               \
    }                                                                                       \
    void DecodeInterPredictionSamples_##stem##_10bit(AvcuPredictionContext* context) {     \
        avcu_inter::PredictLumaPartitions(context, code, LumaMax10(context));              \
    }
AVCU_B_PARTITION_ROUTINES(AVCU_DEFINE_LUMA)
AVCU_DEFINE_LUMA(20, P_L0_16x16)
AVCU_DEFINE_LUMA(21, P_L0_L0_16x8)
AVCU_DEFINE_LUMA(22, P_L0_L0_8x16)
#undef AVCU_DEFINE_LUMA

void DecodeInterPredictionSamples_P_Skip_8bit(AvcuPredictionContext* context) {
    avcu_inter::PredictLumaPSkip(context, LumaMax8(context));
}
void DecodeInterPredictionSamples_P_Skip_10bit(AvcuPredictionContext* context) {
    avcu_inter::PredictLumaPSkip(context, LumaMax10(context));
}
// B_Skip (227); B_Direct_16x16 (107) forwards to it.
void DecodeInterPredictionSamples_B_SubMb_8bit(AvcuPredictionContext* context) {
    avcu_inter::PredictLumaDirect(context, LumaMax8(context));
}
void DecodeInterPredictionSamples_B_SubMb_10bit(AvcuPredictionContext* context) {
    avcu_inter::PredictLumaDirect(context, LumaMax10(context));
}
void DecodeInterPredictionSamples_B_8x8_8bit(AvcuPredictionContext* context) {
    DecodeInterPredictionSamples_B_SubMb_8bit(context);
}
void DecodeInterPredictionSamples_B_8x8_10bit(AvcuPredictionContext* context) {
    DecodeInterPredictionSamples_B_SubMb_10bit(context);
}
